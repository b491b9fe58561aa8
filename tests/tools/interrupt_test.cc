// Runs of the layout tools stopped by a signal at several moments: every
// file is left whole, as it was or as it was going to be, and no file is
// left that the user did not ask for.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};

constexpr int kPieces = 40;
constexpr int kSide = 96;

void child_setup(gpointer) {
  // A signal that the test's own parent ignores must still reach the tool.
  for (int signal_number : kSignals) signal(signal_number, SIG_DFL);
}

// Runs `argv` in `directory` and sends it `signal_number` once its standard
// output has shown `lines` lines starting with `marker`, and `delay` more.
// Returns the wait status; -1 when the program ended before that moment.
int run_and_stop(const std::vector<std::string> &words, const std::string &directory,
                 const std::string &marker, int lines, std::chrono::milliseconds delay,
                 int signal_number) {
  std::vector<char *> argv;
  std::vector<std::string> copy(words);
  for (std::string &word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  GPid pid;
  gint out = -1;
  if (!g_spawn_async_with_pipes(directory.c_str(), argv.data(), nullptr,
                                GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                                child_setup, nullptr, &pid, nullptr, &out, nullptr, nullptr))
    throw std::runtime_error("cannot start " + words[0]);
  FILE *output = fdopen(out, "r");
  char line[4096];
  int seen = 0;
  while (seen < lines && fgets(line, sizeof line, output))
    if (std::string(line).rfind(marker, 0) == 0) seen++;
  std::this_thread::sleep_for(delay);
  const bool reached = seen == lines;
  kill(pid, signal_number);
  int status = 0;
  waitpid(pid, &status, 0);
  fclose(output);
  g_spawn_close_pid(pid);
  return reached ? status : -1;
}

std::string layout_ini() {
  std::string text = "[Main]\nTemplateWidth=" + std::to_string(kPieces * kSide) +
                     "\nTemplateHeight=" + std::to_string(kSide) + "\n[Elements]\n";
  for (int i = 0; i < kPieces; i++)
    text += "p" + std::to_string(i) + ".png=" + std::to_string(i * kSide) + ",0,96,96,alpha\n";
  return text;
}

void paint(const std::string &path, int shade) {
  save_png(make_image(kPieces * kSide, kSide, true,
                      [shade](int x, int y) { return noise_pixel(x, y, shade); })
               .get(),
           path);
}

// Which element's piece of which shade the file holds whole: "p<i> <shade>",
// or "broken".
std::string piece_in(const std::string &path) {
  const PixbufPtr piece = load_image_if_whole(path);
  if (!piece || gdk_pixbuf_get_width(piece.get()) != kSide ||
      gdk_pixbuf_get_height(piece.get()) != kSide)
    return "broken";
  for (int shade : {0, 1})
    for (int i = 0; i < kPieces; i++)
      if (image_is(piece.get(), kSide, kSide,
                   [&](int x, int y) { return noise_pixel(i * kSide + x, y, shade); }))
        return "p" + std::to_string(i) + " " + std::to_string(shade);
  return "broken";
}

TEST(Interrupts, ASlicerRunStoppedByASignalLeavesWholePiecesAndNothingElse) {
  TempDir dir;
  dir.write("layout.ini", layout_ini());
  paint(dir.file("old.png"), 0);
  paint(dir.file("new.png"), 1);
  // With jobs, as many pieces as there are jobs are being written when the
  // signal comes. They run ahead of the lines printed, which leaves only the
  // early moments before the run's end.
  const struct {
    std::vector<std::string> options;
    int writing;
    std::vector<int> moments;
  } runs[] = {{{}, 1, {0, 1, 8, 30}}, {{"--jobs=4"}, 4, {0, 1}}};
  for (const auto &run : runs) {
    for (bool replacing : {false, true}) {
      for (int signal_number : kSignals) {
        for (int moment : run.moments) {
          SCOPED_TRACE(std::string(run.options.empty() ? "one job, " : "4 jobs, ") +
                       (replacing ? "replacing" : "creating") + " pieces, " +
                       strsignal(signal_number) + " after " + std::to_string(moment) + " pieces");
          fs::remove_all(dir.file("out"));
          fs::create_directory(dir.file("out"));
          if (replacing) {
            ASSERT_EQ(run_program(SLICER_PATH, {"layout.ini", "old.png", "out"}, dir.path()).status,
                      0);
          }
          std::vector<std::string> words{SLICER_PATH};
          words.insert(words.end(), run.options.begin(), run.options.end());
          words.insert(words.end(), {"layout.ini", "new.png", "out"});
          const int status = run_and_stop(words, dir.path(), "Processed", moment,
                                          std::chrono::milliseconds(0), signal_number);
          ASSERT_NE(status, -1) << "the run ended before that moment";
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;

          int hidden = 0;
          for (const auto &entry : fs::directory_iterator(dir.file("out"))) {
            const std::string name = entry.path().filename().string();
            const std::string held = piece_in(entry.path().string());
            if (name.rfind(".layout-", 0) == 0 && signal_number == SIGKILL && replacing) {
              // SIGKILL between the link and the rename: the complete new
              // piece under its hidden name, beside the old one.
              hidden++;
              EXPECT_EQ(held.substr(held.size() - 2), " 1") << name;
              continue;
            }
            ASSERT_EQ(name.substr(0, 1), "p") << "left behind: " << name;
            const std::string element = name.substr(0, name.size() - 4);
            EXPECT_TRUE(held == element + " 1" || (replacing && held == element + " 0"))
                << name << " holds " << held;
          }
          EXPECT_LE(hidden, run.writing);
        }
      }
    }
  }
}

TEST(Interrupts, AnOutputImageStoppedByASignalIsTheOldOneOrTheNewOne) {
  // A large piece of noise, which takes the regenerator a while to save.
  constexpr int kLarge = 1600;
  TempDir dir;
  dir.write("big.ini",
            "[Main]\nTemplateWidth=1600\nTemplateHeight=1600\n[Elements]\n"
            "noise.png=0,0,1600,1600\n");
  dir.write("small.ini", "[Main]\nTemplateWidth=8\nTemplateHeight=8\n[Elements]\nnone=0,0,4,4\n");
  fs::create_directory(dir.file("pieces"));
  save_png(
      make_image(kLarge, kLarge, true, [](int x, int y) { return noise_pixel(x, y, 0); }).get(),
      dir.file("pieces/noise.png"));
  for (int signal_number : kSignals) {
    for (int delay : {0, 30, 120}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + ", " + std::to_string(delay) +
                   " ms into the save");
      fs::remove_all(dir.file("out"));
      fs::create_directory(dir.file("out"));
      ASSERT_EQ(run_program(REGENERATOR_PATH, {"small.ini", "out/whole.png"}, dir.path()).status,
                0);
      const std::string old = read_file(dir.file("out/whole.png"));
      const int status =
          run_and_stop({REGENERATOR_PATH, "big.ini", "out/whole.png", "pieces"}, dir.path(),
                       "Saving", 1, std::chrono::milliseconds(delay), signal_number);
      ASSERT_NE(status, -1);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      std::vector<std::string> names;
      for (const auto &entry : fs::directory_iterator(dir.file("out")))
        names.push_back(entry.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"whole.png"});
      if (read_file(dir.file("out/whole.png")) != old) {
        PixbufPtr whole = load_image(dir.file("out/whole.png"));
        EXPECT_EQ(gdk_pixbuf_get_width(whole.get()), kLarge);
      }
    }
  }
}

}  // namespace
