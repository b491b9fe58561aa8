#include "recovery_menu/native/keymap.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <linux/keyboard.h>

namespace {

// Entries as a console with Debian's default (US) keymap gives them through
// KDGKBENT.
constexpr ConsoleKey kEscape{0x001B, 0x001B, 0x001B, 0x001B};
constexpr ConsoleKey kLetterA{0x0B61, 0x0B41, 0x0B61, 0x0B41};
constexpr ConsoleKey kDigit2{0x0032, 0x0040, 0x00B2, 0x0040};
constexpr ConsoleKey kUp{K_UP, K_UP, K_UP, K_UP};
constexpr ConsoleKey kF1{K_F1, K_F11, K_F1, K_F1};
constexpr ConsoleKey kHole{K_HOLE, K_HOLE, K_HOLE, K_HOLE};

struct KeyCase {
  const char *name;
  int code;
  KeyModifiers modifiers;
  std::optional<ConsoleKey> console;
  int symbol;
};

TEST(NativeKeymap, GivesDirectFBsSymbols) {
  const KeyModifiers none{};
  const KeyModifiers shift{true, false, false, false};
  const KeyModifiers caps{false, false, false, true};
  const KeyModifiers altgr{false, false, true, false};
  const KeyCase cases[] = {
      {"Escape from the console", KEY_ESC, none, kEscape, 0x1B},
      {"Escape built in", KEY_ESC, none, std::nullopt, 0x1B},
      {"a", KEY_A, none, kLetterA, 0x61},
      {"Shift a", KEY_A, shift, kLetterA, 0x41},
      {"Caps Lock a", KEY_A, caps, kLetterA, 0x41},
      {"Shift with Caps Lock a", KEY_A, KeyModifiers{false, true, false, true}, kLetterA, 0x61},
      {"Caps Lock 2 stays a digit", KEY_2, caps, kDigit2, '2'},
      {"Shift 2", KEY_2, shift, kDigit2, '@'},
      {"AltGr 2", KEY_2, altgr, kDigit2, 0xB2},
      {"a built in", KEY_A, none, std::nullopt, 'a'},
      {"Shift a built in", KEY_A, shift, std::nullopt, 'A'},
      {"Caps Lock a built in", KEY_A, caps, std::nullopt, 'A'},
      {"Shift / built in", KEY_SLASH, shift, std::nullopt, '?'},
      {"Exit by its code", KEY_EXIT, none, kHole, 0xF062},
      {"Exit without a console", KEY_EXIT, none, std::nullopt, 0xF062},
      {"OK", KEY_OK, none, std::nullopt, key_symbol::kOk},
      {"cursor up", KEY_UP, none, kUp, key_symbol::kCursorUp},
      {"F1", KEY_F1, none, kF1, key_symbol::kFunction + 1},
      {"Shift F1 is F11 in the keymap", KEY_F1, shift, kF1, key_symbol::kFunction + 11},
      {"F12 built in", KEY_F12, none, std::nullopt, key_symbol::kFunction + 12},
      {"a hole in the keymap falls back to the table", KEY_ENTER, none, kHole, 0x0D},
      {"a key that no table names", KEY_PROG1, none, kHole, 0},
  };
  for (const KeyCase &c : cases)
    EXPECT_EQ(key_symbol_of(c.code, c.modifiers, c.console), c.symbol) << c.name;
}

TEST(NativeKeymap, FollowsShiftAltGrAndCapsLock) {
  KeyModifiers modifiers;
  note_modifier(modifiers, KEY_LEFTSHIFT, true);
  note_modifier(modifiers, KEY_RIGHTSHIFT, true);
  note_modifier(modifiers, KEY_LEFTSHIFT, false);
  EXPECT_TRUE(modifiers.right_shift && !modifiers.left_shift);
  note_modifier(modifiers, KEY_RIGHTALT, true);
  EXPECT_TRUE(modifiers.altgr);
  // Caps Lock toggles on each press, not on its release.
  note_modifier(modifiers, KEY_CAPSLOCK, true);
  note_modifier(modifiers, KEY_CAPSLOCK, false);
  EXPECT_TRUE(modifiers.caps_lock);
  note_modifier(modifiers, KEY_CAPSLOCK, true);
  EXPECT_FALSE(modifiers.caps_lock);
}

}  // namespace
