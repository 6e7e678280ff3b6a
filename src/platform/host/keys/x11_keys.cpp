// X11 key events to window key presses; see x11_keys.h.
#include "platform/host/keys/x11_keys.h"

#include <stddef.h>

namespace {

struct LinuxKeyUsage {
  uint16_t code;  // a Linux input key code
  uint8_t usage;  // the USB HID keyboard usage of its key
};

// The keys of a PC keyboard by their Linux input key codes (linux/input-event-codes.h names
// them), in the codes' order.
// clang-format off
constexpr LinuxKeyUsage kLinuxKeys[] = {
    // Esc, 1 to 9, 0, -, =, Backspace, Tab
    {1, 41}, {2, 30}, {3, 31}, {4, 32}, {5, 33}, {6, 34}, {7, 35}, {8, 36}, {9, 37}, {10, 38},
    {11, 39}, {12, 45}, {13, 46}, {14, 42}, {15, 43},
    // Q W E R T Y U I O P [ ] Enter, left Ctrl
    {16, 20}, {17, 26}, {18, 8}, {19, 21}, {20, 23}, {21, 28}, {22, 24}, {23, 12}, {24, 18},
    {25, 19}, {26, 47}, {27, 48}, {28, 40}, {29, 224},
    // A S D F G H J K L ; ' `, left Shift, backslash
    {30, 4}, {31, 22}, {32, 7}, {33, 9}, {34, 10}, {35, 11}, {36, 13}, {37, 14}, {38, 15}, {39, 51},
    {40, 52}, {41, 53}, {42, 225}, {43, 49},
    // Z X C V B N M , . /, right Shift, keypad *, left Alt, Space, Caps Lock
    {44, 29}, {45, 27}, {46, 6}, {47, 25}, {48, 5}, {49, 17}, {50, 16}, {51, 54}, {52, 55},
    {53, 56}, {54, 229}, {55, 85}, {56, 226}, {57, 44}, {58, 57},
    // F1 to F10, Num Lock, Scroll Lock
    {59, 58}, {60, 59}, {61, 60}, {62, 61}, {63, 62}, {64, 63}, {65, 64}, {66, 65}, {67, 66},
    {68, 67}, {69, 83}, {70, 71},
    // keypad 7 8 9 - 4 5 6 + 1 2 3 0 .
    {71, 95}, {72, 96}, {73, 97}, {74, 86}, {75, 92}, {76, 93}, {77, 94}, {78, 87}, {79, 89},
    {80, 90}, {81, 91}, {82, 98}, {83, 99},
    // the key beside the left Shift (102nd), F11, F12
    {86, 100}, {87, 68}, {88, 69},
    // keypad Enter, right Ctrl, keypad /, SysRq, right Alt
    {96, 88}, {97, 228}, {98, 84}, {99, 70}, {100, 230},
    // Home, Up, PgUp, Left, Right, End, Down, PgDn, Insert, Delete
    {102, 74}, {103, 82}, {104, 75}, {105, 80}, {106, 79}, {107, 77}, {108, 81}, {109, 78},
    {110, 73}, {111, 76},
    // keypad =, Pause, the left and right Windows keys, Menu
    {117, 103}, {119, 72}, {125, 227}, {126, 231}, {127, 101},
};
// clang-format on

// The highest Linux key code whose X keycode (code + 8) is the same under the older numbering
// of X servers: up to F12 every keycode is the PC's scan code + 8.
constexpr uint16_t kLastSharedCode = 88;

// Key symbols of the keys that type no character, by the usage of the key that gives them
// (X11/keysymdef.h names them): what the older numbering's other keys are found by.
struct SymbolUsage {
  uint32_t keysym;
  uint8_t usage;
};
// clang-format off
constexpr SymbolUsage kSymbolKeys[] = {
    // BackSpace, Tab, Return, Pause, Scroll_Lock, Escape
    {0xFF08, 42}, {0xFF09, 43}, {0xFF0D, 40}, {0xFF13, 72}, {0xFF14, 71}, {0xFF1B, 41},
    // Home, Left, Up, Right, Down, Prior, Next, End, Print, Insert
    {0xFF50, 74}, {0xFF51, 80}, {0xFF52, 82}, {0xFF53, 79}, {0xFF54, 81}, {0xFF55, 75},
    {0xFF56, 78}, {0xFF57, 77}, {0xFF61, 70}, {0xFF63, 73},
    // Num_Lock, KP_Enter, KP_Multiply, KP_Add, KP_Subtract, KP_Divide, Delete
    {0xFF7F, 83}, {0xFF8D, 88}, {0xFFAA, 85}, {0xFFAB, 87}, {0xFFAD, 86}, {0xFFAF, 84},
    {0xFFFF, 76},
};
// clang-format on
constexpr uint32_t kKeysymF1 = 0xFFBE;  // F1 to F12 follow it
constexpr uint32_t kKeysymUp = 0xFF52;
constexpr uint32_t kKeysymNumLock = 0xFF7F;
constexpr uint32_t kKeysymMetaLeft = 0xFFE7;  // Meta_L, Meta_R, Alt_L, Alt_R follow in order
constexpr uint32_t kKeysymAltRight = 0xFFEA;
constexpr uint32_t kUnicodeKeysyms = 0x01000000;  // + a code point from 0x100 up
constexpr int kEvdevKeycodeOffset = 8;
constexpr int kEvdevUpKeycode = 103 + kEvdevKeycodeOffset;

constexpr uint16_t kShiftMask = 0x01;
constexpr uint16_t kLockMask = 0x02;
constexpr uint16_t kControlMask = 0x04;
constexpr int kFirstModifierWithKeys = 3;  // Mod1: Shift, Lock and Control are fixed

uint16_t usage_of_symbol(uint32_t keysym) {
  if (keysym >= kKeysymF1 && keysym < kKeysymF1 + 12) {
    return static_cast<uint16_t>(kUsageF1 + (keysym - kKeysymF1));
  }
  for (const SymbolUsage &key : kSymbolKeys) {
    if (key.keysym == keysym) return key.usage;
  }
  return 0;
}

// The key symbols of keycode, per_keycode of them; null when the keymap lacks the keycode.
const uint32_t *symbols_of(const X11Keymap &keymap, int keycode) {
  if (keymap.keysyms == nullptr || keymap.per_keycode <= 0) return nullptr;
  int index = keycode - keymap.first_keycode;
  if (index < 0 || index >= keymap.keycode_count) return nullptr;
  return keymap.keysyms + static_cast<size_t>(index) * static_cast<size_t>(keymap.per_keycode);
}

// A symbol of the row, NoSymbol (0) past its end.
uint32_t symbol_at(const X11Keymap &keymap, const uint32_t *row, int column) {
  return row != nullptr && column < keymap.per_keycode ? row[column] : 0;
}

int is_latin1_capital(uint32_t keysym) {
  return (keysym >= 'A' && keysym <= 'Z') || (keysym >= 0xC0 && keysym <= 0xDE && keysym != 0xD7);
}

}  // namespace

uint16_t usage_of_linux_key(uint16_t code) {
  for (const LinuxKeyUsage &key : kLinuxKeys) {
    if (key.code == code) return key.usage;
    if (key.code > code) break;
  }
  return 0;
}

uint32_t keysym_character(uint32_t keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return keysym;
  if (keysym >= kUnicodeKeysyms + 0x100 && keysym <= kUnicodeKeysyms + 0x10FFFF) {
    return keysym - kUnicodeKeysyms;
  }
  switch (keysym) {
    case 0xFF08:  // BackSpace
    case 0xFF09:  // Tab
    case 0xFF0D:  // Return
    case 0xFF1B:  // Escape
      return keysym & 0x7F;
    case 0xFFFF:  // Delete
      return 0x7F;
    default:
      return 0;
  }
}

void x11_keymap_settle(X11Keymap *keymap, const uint8_t *modifier_keycodes, int per_modifier) {
  const uint32_t *up_row = symbols_of(*keymap, kEvdevUpKeycode);
  keymap->evdev = up_row == nullptr || symbol_at(*keymap, up_row, 0) == kKeysymUp;
  if (modifier_keycodes == nullptr || per_modifier <= 0) return;
  uint16_t alt = 0;
  uint16_t num_lock = 0;
  for (int modifier = kFirstModifierWithKeys; modifier < 8; ++modifier) {
    for (int i = 0; i < per_modifier; ++i) {
      const uint32_t *row = symbols_of(*keymap, modifier_keycodes[modifier * per_modifier + i]);
      for (int column = 0; row != nullptr && column < keymap->per_keycode; ++column) {
        if (row[column] >= kKeysymMetaLeft && row[column] <= kKeysymAltRight) {
          alt = static_cast<uint16_t>(alt | (1 << modifier));
        } else if (row[column] == kKeysymNumLock) {
          num_lock = static_cast<uint16_t>(num_lock | (1 << modifier));
        }
      }
    }
  }
  if (alt != 0) keymap->alt_mask = alt;
  if (num_lock != 0) keymap->num_lock_mask = num_lock;
}

WindowKeyPress x11_key_press(const X11Keymap &keymap, uint8_t keycode, uint16_t state) {
  const uint32_t *row = symbols_of(keymap, keycode);
  // The first two groups of the core mapping are its columns 0-1 and 2-3; a group without
  // symbols of its own types those of the first.
  int column = ((state >> 13) & 3) == 1 ? 2 : 0;
  if (symbol_at(keymap, row, column) == 0) column = 0;
  uint32_t unshifted = symbol_at(keymap, row, column);
  // A letter given in capitals alone stands for both cases (the core protocol's rule).
  if (is_latin1_capital(unshifted) && symbol_at(keymap, row, column + 1) == 0) unshifted += 0x20;

  WindowKeyPress press = {};
  int code = keycode - kEvdevKeycodeOffset;
  if (code > 0 && (keymap.evdev || code <= kLastSharedCode)) {
    press.usage = usage_of_linux_key(static_cast<uint16_t>(code));
  } else {
    press.usage = usage_of_symbol(unshifted);
  }
  press.character = keysym_character(unshifted);
  if (state & kShiftMask) press.modifiers |= kShift;
  if (state & kControlMask) press.modifiers |= kCtrl;
  if (state & keymap.alt_mask) press.modifiers |= kAlt;
  press.caps_lock = (state & kLockMask) != 0;
  press.num_lock = (state & keymap.num_lock_mask) != 0;
  return press;
}
