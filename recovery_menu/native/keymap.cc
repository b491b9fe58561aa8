#include "recovery_menu/native/keymap.h"

#include <linux/input-event-codes.h>
#include <linux/keyboard.h>

#include <cstring>

using namespace key_symbol;

namespace {

struct CodeSymbol {
  int code;
  int symbol;
};

// The keys that DirectFB's driver names by their code alone, whatever the keymap.
constexpr CodeSymbol kByCode[] = {
    {KEY_POWER, kPower},
    {KEY_MENU, kMenu},
    {KEY_BACK, kBack},
    {KEY_EXIT, kExit},
    {KEY_OK, kOk},
    {KEY_SELECT, kSelect},
    {KEY_CLEAR, kClear},
    {KEY_INFO, kInfo},
    {KEY_HELP, kHelp},
    {KEY_EPG, kEpg},
    {KEY_RED, kRed},
    {KEY_GREEN, kGreen},
    {KEY_YELLOW, kYellow},
    {KEY_BLUE, kBlue},
    {KEY_CHANNELUP, kChannelUp},
    {KEY_CHANNELDOWN, kChannelDown},
    {KEY_VOLUMEUP, kVolumeUp},
    {KEY_VOLUMEDOWN, kVolumeDown},
    {KEY_MUTE, kMute},
    {KEY_PLAYPAUSE, kPlayPause},
    {KEY_STOPCD, kStop},
    {KEY_PREVIOUSSONG, kPrevious},
    {KEY_NEXTSONG, kNext},
    {KEY_SETUP, kSetup},
};

// A US keyboard's keys that are no characters, for a console that has none.
constexpr CodeSymbol kBuiltInKeys[] = {
    {KEY_ESC, kEscape},        {KEY_BACKSPACE, kBackspace},
    {KEY_TAB, kTab},           {KEY_ENTER, kReturn},
    {KEY_KPENTER, kReturn},    {KEY_LEFTCTRL, kControl},
    {KEY_RIGHTCTRL, kControl}, {KEY_LEFTSHIFT, kShift},
    {KEY_RIGHTSHIFT, kShift},  {KEY_LEFTALT, kAlt},
    {KEY_RIGHTALT, kAltGr},    {KEY_CAPSLOCK, kCapsLock},
    {KEY_NUMLOCK, kNumLock},   {KEY_SCROLLLOCK, kScrollLock},
    {KEY_HOME, kHome},         {KEY_UP, kCursorUp},
    {KEY_PAGEUP, kPageUp},     {KEY_LEFT, kCursorLeft},
    {KEY_RIGHT, kCursorRight}, {KEY_END, kEnd},
    {KEY_DOWN, kCursorDown},   {KEY_PAGEDOWN, kPageDown},
    {KEY_INSERT, kInsert},     {KEY_DELETE, kDelete},
    {KEY_PAUSE, kPause},       {KEY_SYSRQ, kPrint},
    {KEY_LEFTMETA, kMeta},     {KEY_RIGHTMETA, kMeta},
    {KEY_COMPOSE, kSuper},     {KEY_KPASTERISK, '*'},
    {KEY_KPMINUS, '-'},        {KEY_KPPLUS, '+'},
    {KEY_KPSLASH, '/'},
};

// A US keyboard's characters by rows of codes: plain and with Shift.
struct CharacterRow {
  int first_code;
  const char *plain;
  const char *shifted;
};
constexpr CharacterRow kBuiltInRows[] = {
    {KEY_1, "1234567890-=", "!@#$%^&*()_+"},
    {KEY_Q, "qwertyuiop[]", "QWERTYUIOP{}"},
    {KEY_A, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {KEY_BACKSLASH, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {KEY_SPACE, " ", " "},
};

int find_symbol(const CodeSymbol *table, std::size_t size, int code) {
  for (std::size_t i = 0; i < size; ++i) {
    if (table[i].code == code) return table[i].symbol;
  }
  return 0;
}

int built_in_symbol(int code, bool shift) {
  for (const CharacterRow &row : kBuiltInRows) {
    const int at = code - row.first_code;
    if (at >= 0 && at < static_cast<int>(std::strlen(row.plain))) {
      const char plain = row.plain[at];
      // Caps Lock has come in as Shift already, for letters only.
      return static_cast<unsigned char>(shift ? row.shifted[at] : plain);
    }
  }
  if (code >= KEY_F1 && code <= KEY_F10) return kFunction + 1 + (code - KEY_F1);
  if (code == KEY_F11 || code == KEY_F12) return kFunction + 11 + (code - KEY_F11);
  return find_symbol(kBuiltInKeys, sizeof kBuiltInKeys / sizeof kBuiltInKeys[0], code);
}

bool built_in_letter(int code) {
  const int symbol = built_in_symbol(code, false);
  return symbol >= 'a' && symbol <= 'z';
}

// A keymap value as DirectFB reads it: characters by their code point,
// function keys, the cursor and editing keys, the modifiers and locks.
int console_symbol(unsigned short value, bool base_level) {
  const int type = KTYP(value);
  const int index = KVAL(value);
  switch (type) {
    case KT_FN:
      if (index < 20) return kFunction + index + 1;
      break;
    case KT_LATIN:
    case KT_LETTER:
      if (index == 0x1C) return kPrint;
      if (index == 0x7F) return kBackspace;
      if (index == 0xA4) return 0x20AC;  // the euro sign in Latin-9
      return index;
    case KT_PAD:
      if (index <= 9 && !base_level) return '0' + index;
      break;
    default:
      break;
  }
  switch (value) {
    case K_LEFT:
      return kCursorLeft;
    case K_RIGHT:
      return kCursorRight;
    case K_UP:
      return kCursorUp;
    case K_DOWN:
      return kCursorDown;
    case K_ENTER:
      return kReturn;
    case K_CTRL:
      return kControl;
    case K_SHIFT:
      return kShift;
    case K_ALT:
      return kAlt;
    case K_ALTGR:
      return kAltGr;
    case K_INSERT:
      return kInsert;
    case K_REMOVE:
      return kDelete;
    case K_FIND:
      return kHome;
    case K_SELECT:
      return kEnd;
    case K_PGUP:
      return kPageUp;
    case K_PGDN:
      return kPageDown;
    case K_NUM:
      return kNumLock;
    case K_HOLD:
      return kScrollLock;
    case K_PAUSE:
      return kPause;
    case K_BREAK:
      return kBreak;
    case K_CAPS:
      return kCapsLock;
    case K_P0:
      return kInsert;
    case K_P1:
      return kEnd;
    case K_P2:
      return kCursorDown;
    case K_P3:
      return kPageDown;
    case K_P4:
      return kCursorLeft;
    case K_P5:
      return kBegin;
    case K_P6:
      return kCursorRight;
    case K_P7:
      return kHome;
    case K_P8:
      return kCursorUp;
    case K_P9:
      return kPageUp;
    case K_PPLUS:
      return '+';
    case K_PMINUS:
      return '-';
    case K_PSTAR:
      return '*';
    case K_PSLASH:
      return '/';
    case K_PENTER:
      return kReturn;
    case K_PCOMMA:
      return base_level ? kDelete : ',';
    case K_PDOT:
      return base_level ? kDelete : '.';
    case K_PPARENL:
      return '(';
    case K_PPARENR:
      return ')';
    default:
      break;
  }
  return 0;
}

}  // namespace

void note_modifier(KeyModifiers &modifiers, int code, bool press) {
  switch (code) {
    case KEY_LEFTSHIFT:
      modifiers.left_shift = press;
      break;
    case KEY_RIGHTSHIFT:
      modifiers.right_shift = press;
      break;
    case KEY_RIGHTALT:
      modifiers.altgr = press;
      break;
    case KEY_CAPSLOCK:
      if (press) modifiers.caps_lock = !modifiers.caps_lock;
      break;
    default:
      break;
  }
}

int key_symbol_of(int code, const KeyModifiers &modifiers,
                  const std::optional<ConsoleKey> &console) {
  const int by_code = find_symbol(kByCode, sizeof kByCode / sizeof kByCode[0], code);
  if (by_code) return by_code;
  bool shift = modifiers.left_shift || modifiers.right_shift;
  if (console) {
    const bool letter = KTYP(console->plain) == KT_LETTER;
    const bool shifted = shift != (modifiers.caps_lock && letter);
    const unsigned short value = modifiers.altgr ? (shifted ? console->alt_shift : console->alt)
                                                 : (shifted ? console->shift : console->plain);
    const int symbol = console_symbol(value, !shifted && !modifiers.altgr);
    if (symbol) return symbol;
  }
  if (modifiers.caps_lock && built_in_letter(code)) shift = !shift;
  return built_in_symbol(code, shift);
}
