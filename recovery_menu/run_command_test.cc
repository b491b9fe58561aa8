#include "recovery_menu/run_command.h"

#include "recovery_menu/action_result.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The calling thread as DirectFB leaves the menu's: the ending signals
// blocked, and some ignored as a service manager may start it (SIGPIPE);
// all put back as they were by the end of the test.
class RunCommandBlocked : public testing::Test {
 protected:
  static constexpr int kBlocked[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGALRM};
  static constexpr int kIgnored[] = {SIGPIPE, SIGUSR2, SIGHUP};
  sigset_t mask_before_{};
  struct sigaction before_[sizeof kIgnored / sizeof kIgnored[0]]{};

  void SetUp() override {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kBlocked) sigaddset(&blocked, signal);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &mask_before_), 0);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < sizeof kIgnored / sizeof kIgnored[0]; i++)
      ASSERT_EQ(sigaction(kIgnored[i], &ignore, &before_[i]), 0);
  }
  void TearDown() override {
    for (std::size_t i = 0; i < sizeof kIgnored / sizeof kIgnored[0]; i++)
      sigaction(kIgnored[i], &before_[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
  }
};

// The blocked and the ignored signals of the command's own process, as
// /proc/self/status gives them: the command execs grep, so that no shell
// between could set them right.
struct CommandSignals {
  std::uint64_t blocked = ~std::uint64_t{0};
  std::uint64_t ignored = ~std::uint64_t{0};
};

CommandSignals signals_of(int (*run)(const char *)) {
  char path[] = "/tmp/run_command_test_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  const std::string command =
      std::string("exec grep -E '^Sig(Blk|Ign)' /proc/self/status > ") + path;
  const int status = run(command.c_str());
  std::ifstream file(path);
  std::string line;
  CommandSignals found;
  while (status == 0 && std::getline(file, line)) {
    std::istringstream words(line);
    std::string name;
    std::string hex;
    words >> name >> hex;
    (name == "SigBlk:" ? found.blocked : found.ignored) = std::stoull(hex, nullptr, 16);
  }
  unlink(path);
  return found;
}

int by_run_command(const char *command) { return run_command(command); }
int by_system(const char *command) { return std::system(command); }

// Signals 1 to 31; glibc keeps 32 and 33 for itself.
constexpr std::uint64_t kStandardSignals = (std::uint64_t{1} << 31) - 1;

TEST_F(RunCommandBlocked, TheCommandStartsWithNoneBlockedAndNoneIgnored) {
  // What system() hands on, which the menu's commands got before.
  const CommandSignals before = signals_of(by_system);
  ASSERT_NE(before.blocked & kStandardSignals, 0u);
  ASSERT_NE(before.ignored & kStandardSignals, 0u);

  const CommandSignals found = signals_of(by_run_command);
  EXPECT_EQ(found.blocked & kStandardSignals, 0u) << std::hex << found.blocked;
  EXPECT_EQ(found.ignored & kStandardSignals, 0u) << std::hex << found.ignored;
}

TEST_F(RunCommandBlocked, ACommandEndedBySigtermSaysSo) {
  // With SIGTERM blocked, as system() would leave it, the shell would go on
  // past its own kill and end with 0.
  const ActionResult result = action_result(run_command("kill -TERM $$; exit 0"));
  EXPECT_EQ(result.text, "Failed (signal 15).");
  EXPECT_EQ(result.status, 143);
}

TEST_F(RunCommandBlocked, TheCallersSignalsAreAsBefore) {
  sigset_t mask_before;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);
  struct sigaction interrupt_before{};
  sigaction(SIGINT, nullptr, &interrupt_before);

  ASSERT_EQ(run_command("true"), 0);
  sigset_t mask_after;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_after);
  struct sigaction interrupt_after{};
  sigaction(SIGINT, nullptr, &interrupt_after);
  for (int signal = 1; signal < 32; signal++)
    EXPECT_EQ(sigismember(&mask_after, signal), sigismember(&mask_before, signal)) << signal;
  EXPECT_EQ(interrupt_after.sa_handler, interrupt_before.sa_handler);
}

// The wait statuses are system()'s, with the signals in their defaults on
// both sides.
TEST(RunCommand, GivesTheStatusThatSystemGives) {
  for (const char *command :
       {"true", "exit 3", "exit 255", "kill -TERM $$", "kill -KILL $$",
        "exec /nonexistent/command 2> /dev/null", "echo 'a|b' > /dev/null\n"}) {
    EXPECT_EQ(run_command(command), std::system(command)) << command;
  }
}

}  // namespace
