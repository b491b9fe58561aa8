/*
 * Feeds sequences of event batches to the exit test and checks which batch, if any, ends the loop.
 * run_batches stands in for the input loop: it passes on only the last event of each batch and
 * keeps one ExitTest for the whole sequence.
 */
#include "recovery_menu/exit_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum Kind { press, release, button, motion };

struct Event {
  Kind kind;
  int key_symbol;
};

using Batch = std::vector<Event>;

// Key symbols written as numbers; the last test checks that is_exit_key agrees with them.
constexpr int kEscape = 0x1B;
constexpr int kExitKey = 0xF062;
constexpr int kKeyA = 0x61;

const Event kEscRelease{release, kEscape};
const Event kEscPress{press, kEscape};
const Event kExitRelease{release, kExitKey};
const Event kARelease{release, kKeyA};
const Event kTouchPress{button, 0};
const Event kTouchRelease{button, 0};
const Event kTouchMotion{motion, 0};

struct ExitCase {
  const char *name;
  std::vector<Batch> batches;
  // Counted from 0, so a loop ended by the second batch has index 1.
  int ending_batch;  // index of the batch that ends the loop, -1 for none
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

// Feeds each batch's last event to the exit test, as the input loop does.
int run_batches(const std::vector<Batch> &batches) {
  ExitTest test;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    // Every batch must hold at least one event, as back() on an empty vector is undefined.
    const Event &last = batches[i].back();
    if (batch_ends_loop(test, BatchEnd{last.kind == release, last.key_symbol}))
      return static_cast<int>(i);
  }
  return -1;
}

class ExitKeys : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitKeys, EndsLoopOnTwoExitReleases) {
  EXPECT_EQ(run_batches(GetParam().batches), GetParam().ending_batch);
}

// In OtherKeyInBetweenResets the remembered symbol goes from Escape to A, so the third batch finds
// A before it and only stores Escape; one more Escape release, as in the next case, ends the loop
// at index 3. In BatchEndingInPressDoesNotCount the second batch ends in a press and is passed
// over, although it also holds a release.
const ExitCase kExitCases[] = {
    {"EscapeTwice", {{kEscPress}, {kEscRelease}, {kEscPress}, {kEscRelease}}, 3},
    {"EscapeThenExit", {{kEscRelease}, {kExitRelease}}, 1},
    {"ExitTwice", {{kExitRelease}, {kExitRelease}}, 1},
    {"OneEscapeOnly", {{kEscPress, kEscRelease}}, -1},
    {"TwoEscapeReleasesInOneBatchCountOnce", {{kEscRelease, kEscRelease}}, -1},
    {"PressAndReleaseInOneBatchCountAsRelease",
     {{kEscPress, kEscRelease}, {kEscPress, kEscRelease}},
     1},
    {"TouchBatchesInBetweenDoNotCount",
     {{kEscRelease}, {kTouchPress}, {kTouchMotion}, {kTouchRelease}, {kEscRelease}},
     4},
    {"OtherKeyInBetweenResets", {{kEscRelease}, {kARelease}, {kEscRelease}}, -1},
    {"OneMoreEscapeAfterOtherKey", {{kEscRelease}, {kARelease}, {kEscRelease}, {kEscRelease}}, 3},
    {"BatchEndingInPressDoesNotCount", {{kEscRelease}, {kEscRelease, kEscPress}, {kARelease}}, -1},
    {"OnlyLastEventOfBatchCounts", {{kEscRelease}, {kARelease, kEscRelease}}, 1},
    {"ExitKeyBeforeAnyReleaseNeedsASecond", {{kTouchPress}, {kEscRelease}}, -1},
};

INSTANTIATE_TEST_SUITE_P(Batches, ExitKeys, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase> &info) {
                           return info.param.name;
                         });

TEST(ExitKeys, EscapeAndExitAreTheExitKeys) {
  EXPECT_TRUE(is_exit_key(kEscape));
  EXPECT_TRUE(is_exit_key(kExitKey));
  EXPECT_FALSE(is_exit_key(kKeyA));
  // ExitTest starts with symbol 0, so 0 must not be an exit key, or the very first Escape release
  // would end the loop.
  EXPECT_FALSE(is_exit_key(0));
}

}  // namespace
