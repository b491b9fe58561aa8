// bench_save_calls: what the kernel alone costs for each way of writing many
// small files, without any image work. Beside the ways that GdkPixbuf's own
// save takes (a plain create; over a file, a write in place) it times the
// ways the slicer takes to keep every file whole: an unnamed file linked in
// under its name, and over a file, a new one linked in beside it under a
// hidden name, exchanged for it and the old one removed (or renamed over
// it). The ratios between them are the least that a save which keeps files
// whole can cost against one that does not.
//   bench_save_calls <empty dir> <count> <bytes>
// prints "<way> <processor seconds>" for each way, in the order below.
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Files {
  int directory;
  std::vector<char> bytes;
};

std::string piece_name(int index) { return "p" + std::to_string(index) + ".png"; }

void create_plain(const Files &files, const std::string &name) {
  int file = openat(files.directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0 || write(file, files.bytes.data(), files.bytes.size()) < 0) exit(1);
  close(file);
}

int written_unnamed(const Files &files) {
  int file = openat(files.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (file < 0 || write(file, files.bytes.data(), files.bytes.size()) < 0) exit(1);
  return file;
}

void create_unnamed(const Files &files, const std::string &name) {
  int file = written_unnamed(files);
  if (linkat(file, "", files.directory, name.c_str(), AT_EMPTY_PATH) != 0) exit(1);
  close(file);
}

void replace(const Files &files, const std::string &name, bool exchange) {
  int file = written_unnamed(files);
  const std::string hidden = ".layout-" + name;
  if (linkat(file, "", files.directory, hidden.c_str(), AT_EMPTY_PATH) != 0) exit(1);
  if (exchange) {
    if (renameat2(files.directory, hidden.c_str(), files.directory, name.c_str(),
                  RENAME_EXCHANGE) != 0 ||
        unlinkat(files.directory, hidden.c_str(), 0) != 0)
      exit(1);
  } else if (renameat(files.directory, hidden.c_str(), files.directory, name.c_str()) != 0) {
    exit(1);
  }
  close(file);
}

void replace_by_exchange(const Files &files, const std::string &name) {
  replace(files, name, true);
}
void replace_by_rename(const Files &files, const std::string &name) { replace(files, name, false); }

double processor_seconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Way {
  const char *name;
  const char *folder;  // the ways of one folder run in turn over its files
  void (*save)(const Files &, const std::string &);
};

// Each folder's first way makes its files, the later ones write over them.
const Way kWays[] = {
    {"create", "plain", create_plain},
    {"create-unnamed", "whole", create_unnamed},
    {"overwrite", "plain", create_plain},
    {"replace-exchange", "whole", replace_by_exchange},
    {"replace-rename", "whole", replace_by_rename},
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <empty dir> <count> <bytes>\n", argv[0]);
    return 2;
  }
  const int count = atoi(argv[2]);
  const std::vector<char> bytes(atoi(argv[3]), 'x');
  for (const Way &way : kWays) {
    const std::string folder = std::string(argv[1]) + "/" + way.folder;
    mkdir(folder.c_str(), 0755);
    Files files{open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), bytes};
    if (files.directory < 0) return 1;
    const double start = processor_seconds();
    for (int i = 0; i < count; i++) way.save(files, piece_name(i));
    printf("%s %.4f\n", way.name, processor_seconds() - start);
    close(files.directory);
  }
  return 0;
}
