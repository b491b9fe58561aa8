/*
 * Plays short sequences of key events through key_stroke and compares each answer with the one the
 * case expects. A case starts with no key held, and the set carries over from event to event, so
 * the order of events matters. Each case must also release whatever it presses, since the set has
 * to be empty at the end.
 */
#include "recovery_menu/held_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr InputDeviceId kKeyboard = 2;
constexpr InputDeviceId kKeypad = 5;
constexpr int kEscapeCode = 1;
constexpr int kACode = 30;

struct KeyEvent {
  InputDeviceId device;
  int key_code;
  bool press;
  bool stroke;  // what key_stroke must say of it
};

struct HeldKeysCase {
  const char *name;
  std::vector<KeyEvent> events;
};

// gtest calls this to show a case by its name in listings and failures.
void PrintTo(const HeldKeysCase &c, std::ostream *os) { *os << c.name; }

class HeldKeysTest : public testing::TestWithParam<HeldKeysCase> {};

TEST_P(HeldKeysTest, TellsStrokesFromStateReports) {
  HeldKeys held;
  const std::vector<KeyEvent> &events = GetParam().events;
  for (size_t i = 0; i < events.size(); ++i) {
    const KeyEvent &e = events[i];
    // A mismatch does not stop the sequence, so the index tells which event went wrong.
    EXPECT_EQ(key_stroke(held, e.device, e.key_code, e.press), e.stroke) << "event " << i;
  }
  EXPECT_TRUE(held.empty());
}

// In keys_are_their_devices_own, {2, 1} is held while {5, 1} and {2, 30} are released. Neither is
// in the set, so neither is a stroke, and the held key still gets its own release.
const std::vector<HeldKeysCase> kHeldKeysCases{
    HeldKeysCase{"press_then_release",
                 {{kKeyboard, kEscapeCode, true, true}, {kKeyboard, kEscapeCode, false, true}}},
    // What DirectFB reports as it opens a keyboard.
    HeldKeysCase{"releases_never_pressed",
                 {{kKeyboard, kEscapeCode, false, false}, {kKeyboard, kACode, false, false}}},
    HeldKeysCase{"second_release_after_one_press",
                 {{kKeyboard, kEscapeCode, true, true},
                  {kKeyboard, kEscapeCode, false, true},
                  {kKeyboard, kEscapeCode, false, false}}},
    // Auto-repeat: many presses, one release.
    HeldKeysCase{"repeated_presses",
                 {{kKeyboard, kEscapeCode, true, true},
                  {kKeyboard, kEscapeCode, true, true},
                  {kKeyboard, kEscapeCode, true, true},
                  {kKeyboard, kEscapeCode, false, true},
                  {kKeyboard, kEscapeCode, false, false}}},
    HeldKeysCase{"keys_are_their_devices_own",
                 {{kKeyboard, kEscapeCode, true, true},
                  {kKeypad, kEscapeCode, false, false},
                  {kKeyboard, kACode, false, false},
                  {kKeyboard, kEscapeCode, false, true}}},
    HeldKeysCase{"overlapping_strokes",
                 {{kKeyboard, kEscapeCode, true, true},
                  {kKeyboard, kACode, true, true},
                  {kKeyboard, kEscapeCode, false, true},
                  {kKeyboard, kACode, false, true}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HeldKeysTest, testing::ValuesIn(kHeldKeysCases),
                         [](const testing::TestParamInfo<HeldKeysCase> &info) {
                           // gtest accepts only letters, digits and underscores here, and no name
                           // twice.
                           return std::string(info.param.name);
                         });

}  // namespace
