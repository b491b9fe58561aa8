// Key symbols for evdev key codes, as DirectFB's linux_input driver gives
// them, so that the log lines are the same in both backends: the keys of a
// remote control (Exit, OK, Menu...) by their code alone, the others through
// the console's keymap (KDGKBENT) at the level that Shift, AltGr and Caps
// Lock choose, and through a built-in US table where there is no console or
// the keymap has nothing for the key. The symbols are DirectFB's values
// (Unicode for characters, 0xF000 and up for the rest); 0 for none.
#pragma once

#include <optional>

// DirectFB's symbols for the keys that are no characters.
namespace key_symbol {
constexpr int kCursorLeft = 0xF000, kCursorRight = 0xF001, kCursorUp = 0xF002, kCursorDown = 0xF003,
              kInsert = 0xF004, kHome = 0xF005, kEnd = 0xF006, kPageUp = 0xF007, kPageDown = 0xF008,
              kPrint = 0xF009, kPause = 0xF00A, kOk = 0xF00B, kSelect = 0xF00C, kClear = 0xF00E,
              kPower = 0xF00F, kMenu = 0xF012, kHelp = 0xF013, kInfo = 0xF014, kEpg = 0xF01B,
              kRed = 0xF042, kGreen = 0xF043, kYellow = 0xF044, kBlue = 0xF045, kChannelUp = 0xF046,
              kChannelDown = 0xF047, kBack = 0xF048, kVolumeUp = 0xF04C, kVolumeDown = 0xF04D,
              kMute = 0xF04E, kPlayPause = 0xF050, kStop = 0xF052, kPrevious = 0xF05B,
              kNext = 0xF05C, kBegin = 0xF05D, kBreak = 0xF061, kExit = 0xF062, kSetup = 0xF063;
constexpr int kFunction = 0xF100;  // F1 is kFunction + 1
constexpr int kShift = 0xF201, kControl = 0xF202, kAlt = 0xF204, kAltGr = 0xF208, kMeta = 0xF210,
              kSuper = 0xF220;
constexpr int kCapsLock = 0xF300, kNumLock = 0xF301, kScrollLock = 0xF302;
constexpr int kBackspace = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B, kDelete = 0x7F;
}  // namespace key_symbol

// What a console's keymap holds for one key: KDGKBENT's value in each of its
// four tables (plain, Shift, AltGr, AltGr and Shift).
struct ConsoleKey {
  unsigned short plain, shift, alt, alt_shift;
};

// The modifier keys held and the lock, as the keys come.
struct KeyModifiers {
  bool left_shift = false;
  bool right_shift = false;
  bool altgr = false;
  bool caps_lock = false;
};

// Notes a key press or release for the modifiers (a Caps Lock press toggles it).
void note_modifier(KeyModifiers &modifiers, int code, bool press);

// The symbol of the key with the evdev code, given the console's keymap
// entry for it when there is a console.
int key_symbol_of(int code, const KeyModifiers &modifiers,
                  const std::optional<ConsoleKey> &console);
