#include "exit_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum Kind { press, release, button, motion };

struct Event {
  Kind kind;
  int key_symbol;
};

using Batch = std::vector<Event>;

constexpr int escape = 0x1B;
constexpr int exit_key = 0xF062;
constexpr int key_a = 0x61;

const Event esc_release{release, escape};
const Event esc_press{press, escape};
const Event exit_release{release, exit_key};
const Event a_release{release, key_a};
const Event touch_press{button, 0};
const Event touch_release{button, 0};
const Event touch_motion{motion, 0};

struct ExitCase {
  const char* name;
  std::vector<Batch> batches;
  int ending_batch;  // index of the batch that ends the loop, -1 for none
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

// Feeds each batch's last event to the exit test, as the input loop does.
int run_batches(const std::vector<Batch>& batches) {
  ExitTest test;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    const Event& last = batches[i].back();
    if (batch_ends_loop(test, BatchEnd{last.kind == release, last.key_symbol})) return static_cast<int>(i);
  }
  return -1;
}

class ExitKeys : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitKeys, EndsLoopOnTwoExitReleases) { EXPECT_EQ(run_batches(GetParam().batches), GetParam().ending_batch); }

const ExitCase exit_cases[] = {
    {"EscapeTwice", {{esc_press}, {esc_release}, {esc_press}, {esc_release}}, 3},
    {"EscapeThenExit", {{esc_release}, {exit_release}}, 1},
    {"ExitTwice", {{exit_release}, {exit_release}}, 1},
    {"OneEscapeOnly", {{esc_press, esc_release}}, -1},
    {"TwoEscapeReleasesInOneBatchCountOnce", {{esc_release, esc_release}}, -1},
    {"PressAndReleaseInOneBatchCountAsRelease", {{esc_press, esc_release}, {esc_press, esc_release}}, 1},
    {"TouchBatchesInBetweenDoNotCount",
     {{esc_release}, {touch_press}, {touch_motion}, {touch_release}, {esc_release}}, 4},
    {"OtherKeyInBetweenResets", {{esc_release}, {a_release}, {esc_release}}, -1},
    {"OneMoreEscapeAfterOtherKey", {{esc_release}, {a_release}, {esc_release}, {esc_release}}, 3},
    {"BatchEndingInPressDoesNotCount", {{esc_release}, {esc_release, esc_press}, {a_release}}, -1},
    {"OnlyLastEventOfBatchCounts", {{esc_release}, {a_release, esc_release}}, 1},
    {"ExitKeyBeforeAnyReleaseNeedsASecond", {{touch_press}, {esc_release}}, -1},
};

INSTANTIATE_TEST_SUITE_P(Batches, ExitKeys, testing::ValuesIn(exit_cases),
                         [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

TEST(ExitKeys, EscapeAndExitAreTheExitKeys) {
  EXPECT_TRUE(is_exit_key(escape));
  EXPECT_TRUE(is_exit_key(exit_key));
  EXPECT_FALSE(is_exit_key(key_a));
  EXPECT_FALSE(is_exit_key(0));
}

}  // namespace
