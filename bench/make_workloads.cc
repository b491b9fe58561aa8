// bench_workloads <directory>: writes the benchmark workloads there.
//   w1-layout.png   the 4096 × 4096 layout image
//   w1.ini, w1.list its template of 1024 elements and 32 colours, and the
//                   same as plain lines for the floor program
//   w2-10000.ini, w2-100000.ini  large templates for the template reader
//   w3.ini          100 000 pieces of 8 × 8 of the W1 layout, for the jobs
#include "bench/workload.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

void write_workloads(const std::string &dir) {
  const Workload w1 = make_workload(4096, 4096, 1024, 512, 32, 1);
  write_template(w1, dir + "/w1.ini");
  write_element_list(w1, dir + "/w1.list");
  for (int count : {10000, 100000})
    write_template(make_workload(65536, 65536, count, 512, 32, 2),
                   dir + "/w2-" + std::to_string(count) + ".ini");

  write_template(make_small_pieces_workload(4096, 100000, 8), dir + "/w3.ini");

  PixbufPtr layout = make_layout_image(4096, 1);
  g_autoptr(GError) error = nullptr;
  const std::string png = dir + "/w1-layout.png";
  if (!gdk_pixbuf_save(layout.get(), png.c_str(), "png", &error, nullptr))
    throw std::runtime_error("cannot save " + png + ": " + error->message);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  try {
    write_workloads(argv[1]);
  } catch (const std::exception &e) {
    fprintf(stderr, "bench_workloads: %s\n", e.what());
    return 1;
  }
  return 0;
}
