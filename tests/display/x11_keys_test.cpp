// An X server's key events to window key presses: the Linux key codes (by the kernel's own names
// for them) to USB HID usages, key symbols (by X11's names) to characters, and a key press read
// through a keyboard mapping as a server gives it, evdev-numbered or not, into the PC keystroke
// that a layout's key gives.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <vector>

#include "platform/host/keys/x11_keys.h"

namespace {

struct LinuxKeyCase {
  int code;
  uint16_t usage;  // from the USB HID usage tables' keyboard page
};

TEST(X11Keys, LinuxKeyCodesGiveTheUsagesOfTheirKeys) {
  const LinuxKeyCase cases[] = {
      {KEY_A, 4},
      {KEY_B, 5},
      {KEY_M, 16},
      {KEY_Q, 20},
      {KEY_Z, 29},
      {KEY_1, 30},
      {KEY_9, 38},
      {KEY_0, 39},
      {KEY_ENTER, 40},
      {KEY_ESC, 41},
      {KEY_BACKSPACE, 42},
      {KEY_TAB, 43},
      {KEY_SPACE, 44},
      {KEY_MINUS, 45},
      {KEY_EQUAL, 46},
      {KEY_LEFTBRACE, 47},
      {KEY_RIGHTBRACE, 48},
      {KEY_BACKSLASH, 49},
      {KEY_SEMICOLON, 51},
      {KEY_APOSTROPHE, 52},
      {KEY_GRAVE, 53},
      {KEY_COMMA, 54},
      {KEY_DOT, 55},
      {KEY_SLASH, 56},
      {KEY_CAPSLOCK, 57},
      {KEY_F1, 58},
      {KEY_F10, 67},
      {KEY_F11, 68},
      {KEY_F12, 69},
      {KEY_SYSRQ, 70},
      {KEY_SCROLLLOCK, 71},
      {KEY_PAUSE, 72},
      {KEY_INSERT, 73},
      {KEY_HOME, 74},
      {KEY_PAGEUP, 75},
      {KEY_DELETE, 76},
      {KEY_END, 77},
      {KEY_PAGEDOWN, 78},
      {KEY_RIGHT, 79},
      {KEY_LEFT, 80},
      {KEY_DOWN, 81},
      {KEY_UP, 82},
      {KEY_NUMLOCK, 83},
      {KEY_KPSLASH, 84},
      {KEY_KPASTERISK, 85},
      {KEY_KPMINUS, 86},
      {KEY_KPPLUS, 87},
      {KEY_KPENTER, 88},
      {KEY_KP1, 89},
      {KEY_KP5, 93},
      {KEY_KP9, 97},
      {KEY_KP0, 98},
      {KEY_KPDOT, 99},
      {KEY_102ND, 100},
      {KEY_COMPOSE, 101},
      {KEY_KPEQUAL, 103},
      {KEY_LEFTCTRL, 224},
      {KEY_LEFTSHIFT, 225},
      {KEY_LEFTALT, 226},
      {KEY_LEFTMETA, 227},
      {KEY_RIGHTCTRL, 228},
      {KEY_RIGHTSHIFT, 229},
      {KEY_RIGHTALT, 230},
      {KEY_RIGHTMETA, 231},
      // Keys a PC keyboard lacks.
      {KEY_RESERVED, 0},
      {KEY_MUTE, 0},
      {KEY_ZENKAKUHANKAKU, 0},
      {KEY_MAX, 0},
  };
  for (const LinuxKeyCase &c : cases) {
    EXPECT_EQ(usage_of_linux_key(static_cast<uint16_t>(c.code)), c.usage) << "code " << c.code;
  }
  // Every code of the letters and digits, in the kernel's order, is a key of its own.
  std::vector<uint16_t> seen;
  for (int code = KEY_ESC; code <= KEY_KPDOT; ++code) {
    uint16_t usage = usage_of_linux_key(static_cast<uint16_t>(code));
    ASSERT_NE(usage, 0) << "code " << code;
    for (uint16_t other : seen)
      ASSERT_NE(other, usage) << "code " << code;
    seen.push_back(usage);
  }
}

TEST(X11Keys, KeySymbolsGiveTheirCharacters) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {XK_a, 'a'},
      {XK_asciitilde, '~'},
      {XK_eacute, 0xE9},
      {XK_ydiaeresis, 0xFF},
      {XK_nobreakspace, 0xA0},
      {0x1000439, 0x439},  // a key symbol that names a code point (Cyrillic short i)
      {0x110FFFF, 0x10FFFF},
      {0x1110000, 0},  // past the last code point
      {XK_Return, '\r'},
      {XK_BackSpace, '\b'},
      {XK_Tab, '\t'},
      {XK_Escape, 0x1B},
      {XK_Delete, 0x7F},
      {XK_dead_acute, 0},
      {XK_F1, 0},
      {XK_KP_1, 0},
      {XK_Shift_L, 0},
      {XK_aogonek, 0},  // Latin-2's own symbols: the key's US character is typed instead
      {XK_EuroSign, 0},
  };
  for (const auto &[keysym, character] : cases) {
    EXPECT_EQ(keysym_character(keysym), character) << std::hex << "keysym " << keysym;
  }
}

// A keyboard mapping as a server gives it: keycodes 8 to 255, four symbols each, filled in for
// the keys a case needs.
struct Mapping {
  std::vector<uint32_t> symbols = std::vector<uint32_t>(248 * 4, 0);
  std::vector<uint8_t> modifiers = std::vector<uint8_t>(8 * 2, 0);  // 2 keycodes per modifier
  void set(int keycode, std::vector<uint32_t> row) {
    for (size_t i = 0; i < row.size(); ++i)
      symbols[static_cast<size_t>(keycode - 8) * 4 + i] = row[i];
  }
  X11Keymap keymap() {
    X11Keymap keymap;
    keymap.keysyms = symbols.data();
    keymap.first_keycode = 8;
    keymap.keycode_count = 248;
    keymap.per_keycode = 4;
    x11_keymap_settle(&keymap, modifiers.data(), 2);
    return keymap;
  }
};

constexpr uint16_t kShiftState = 0x01, kLockState = 0x02, kControlState = 0x04, kMod1State = 0x08,
                   kMod2State = 0x10, kMod4State = 0x40, kSecondGroupState = 0x2000;

// A German layout on evdev keycodes: Alt on Mod4 (as some desktops set it), Num Lock on Mod2.
Mapping german_evdev_mapping() {
  Mapping mapping;
  mapping.set(KEY_Q + 8, {XK_q, XK_Q, 0x1000439, 0x1000419});  // a second group: Cyrillic
  mapping.set(KEY_W + 8, {XK_W});                              // capitals alone: both cases
  mapping.set(KEY_Y + 8, {XK_z, XK_Z});                        // the German Z
  mapping.set(KEY_APOSTROPHE + 8, {XK_adiaeresis, XK_Adiaeresis});
  mapping.set(KEY_SEMICOLON + 8, {XK_dead_acute, XK_dead_grave});
  mapping.set(KEY_UP + 8, {XK_Up});
  mapping.set(KEY_LEFTALT + 8, {XK_Alt_L, XK_Meta_L});
  mapping.set(KEY_NUMLOCK + 8, {XK_Num_Lock});
  mapping.set(KEY_KP7 + 8, {XK_KP_Home, XK_KP_7});
  mapping.modifiers[6 * 2] = KEY_LEFTALT + 8;  // Mod4
  mapping.modifiers[4 * 2] = KEY_NUMLOCK + 8;  // Mod2
  return mapping;
}

struct PressCase {
  const char *name;
  int keycode;
  uint16_t state;
  uint8_t character;  // of the PC keystroke
  uint8_t scan;
};

TEST(X11Keys, APressGivesThePcKeystrokeOfTheLayoutsKey) {
  Mapping mapping = german_evdev_mapping();
  X11Keymap keymap = mapping.keymap();
  EXPECT_TRUE(keymap.evdev);
  EXPECT_EQ(keymap.alt_mask, kMod4State);
  EXPECT_EQ(keymap.num_lock_mask, kMod2State);
  const PressCase cases[] = {
      {"q", KEY_Q + 8, 0, 'q', 0x10},
      {"Shift+q", KEY_Q + 8, kShiftState, 'Q', 0x10},
      {"q with Caps Lock", KEY_Q + 8, kLockState, 'Q', 0x10},
      {"Ctrl+q", KEY_Q + 8, kControlState, 0x11, 0x10},
      {"Alt+q (Mod4 here)", KEY_Q + 8, kMod4State, 0, 0x10},
      {"Mod1 is no Alt here", KEY_Q + 8, kMod1State, 'q', 0x10},
      {"capitals alone", KEY_W + 8, 0, 'w', 0x11},
      {"the German Z on the US Y key", KEY_Y + 8, kShiftState, 'Z', 0x15},
      {"a umlaut on the quote key", KEY_APOSTROPHE + 8, 0, 0x84, 0x28},
      {"a dead key types the US character", KEY_SEMICOLON + 8, 0, ';', 0x27},
      {"a second group's letter, in no code page 437", KEY_Q + 8, kSecondGroupState, 'q', 0x10},
      {"keypad 7 with Num Lock", KEY_KP7 + 8, kMod2State, '7', 0x47},
      {"keypad 7 without Num Lock is Home", KEY_KP7 + 8, 0, 0, 0x47},
      {"Up", KEY_UP + 8, 0, 0xE0, 0x48},
  };
  for (const PressCase &c : cases) {
    SCOPED_TRACE(c.name);
    KeyStroke key;
    ASSERT_EQ(
        window_key_stroke(x11_key_press(keymap, static_cast<uint8_t>(c.keycode), c.state), &key),
        1);
    EXPECT_EQ(key.character, c.character);
    EXPECT_EQ(key.scan, c.scan);
  }
  EXPECT_EQ(x11_key_press(keymap, KEY_Q + 8, kSecondGroupState).character, 0x439u);
  KeyStroke key;
  EXPECT_EQ(window_key_stroke(x11_key_press(keymap, KEY_LEFTALT + 8, 0), &key), 0)
      << "a modifier alone";
}

// A server that numbers its keys the older way (Up at 98, Print at 111): the keys beyond F12 are
// known by their symbols; the main block and keypad by their keycodes as before.
TEST(X11Keys, KeysOfAServerNotNumberedByEvdevAreKnownByTheirSymbols) {
  Mapping mapping;
  mapping.set(KEY_Q + 8, {XK_q, XK_Q});
  mapping.set(KEY_KPENTER + 8, {XK_Right});  // 104 is evdev's keypad Enter, the older Right
  mapping.set(98, {XK_Up});
  mapping.set(108, {XK_KP_Enter});
  mapping.set(111, {XK_Print});
  X11Keymap keymap = mapping.keymap();
  EXPECT_FALSE(keymap.evdev);
  EXPECT_EQ(x11_key_press(keymap, 98, 0).usage, 82);
  EXPECT_EQ(x11_key_press(keymap, KEY_KPENTER + 8, 0).usage, 79);
  EXPECT_EQ(x11_key_press(keymap, 108, 0).usage, 88);
  EXPECT_EQ(x11_key_press(keymap, KEY_Q + 8, 0).usage, 20);
  EXPECT_EQ(x11_key_press(keymap, KEY_Q + 8, kMod1State).modifiers, kAlt)
      << "without Alt in the modifier mapping, Mod1 is Alt";
}

}  // namespace
