// The window's key presses give the same PC keystrokes as the terminal gives for the same keys
// (the terminal's sequences decoded by the host's own decoder), and the few that only a window
// can tell (the keypad without Num Lock, layout characters, closing) give a PC's codes.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/keys/window_keys.h"
#include "platform/host/terminal/keys.h"

namespace {

struct SameAsTerminal {
  const char *name;
  WindowKeyPress press;
  std::string terminal;  // what a terminal sends for the key
};

WindowKeyPress press(uint16_t usage, uint32_t character, uint8_t modifiers = 0,
                     uint8_t caps_lock = 0, uint8_t num_lock = 0) {
  return {usage, character, modifiers, caps_lock, num_lock};
}

std::string describe(const KeyStroke &key) {
  return "character " + std::to_string(key.character) + " scan " + std::to_string(key.scan) +
         " e0 " + std::to_string(key.e0_prefix);
}

TEST(WindowKeys, GiveWhatTheTerminalGivesForTheSameKey) {
  const SameAsTerminal cases[] = {
      {"a", press(4, 'a'), "a"},
      {"Shift+a", press(4, 'a', kShift), "A"},
      {"a with Caps Lock", press(4, 'a', 0, 1), "A"},
      {"Shift+a with Caps Lock", press(4, 'a', kShift, 1), "a"},
      {"Shift+1", press(30, '1', kShift), "!"},
      {"Shift+slash", press(56, '/', kShift), "?"},
      {"0", press(39, '0'), "0"},
      {"Ctrl+c", press(6, 'c', kCtrl), "\x03"},
      {"Ctrl+Space", press(44, ' ', kCtrl), std::string("\0", 1)},
      {"Alt+x", press(27, 'x', kAlt), "\x1bx"},
      {"Alt+1", press(30, '1', kAlt),
       "\x1b"
       "1"},
      {"Alt+Enter", press(40, '\r', kAlt), "\x1b\r"},
      {"Enter", press(40, '\r'), "\r"},
      {"Esc", press(41, 0x1B), "\x1b"},
      {"Backspace", press(42, '\b'), "\x7f"},
      {"Tab", press(43, '\t'), "\t"},
      {"Shift+Tab", press(43, '\t', kShift), "\x1b[Z"},
      {"Space", press(44, ' '), " "},
      {"Up", press(82, 0), "\x1b[A"},
      {"Down", press(81, 0), "\x1b[B"},
      {"Ctrl+Left", press(80, 0, kCtrl), "\x1b[1;5D"},
      {"Alt+Right", press(79, 0, kAlt), "\x1b[1;3C"},
      {"Shift+Home", press(74, 0, kShift), "\x1b[1;2H"},
      {"End", press(77, 0), "\x1b[F"},
      {"Insert", press(73, 0), "\x1b[2~"},
      {"Delete", press(76, 0), "\x1b[3~"},
      {"PgUp", press(75, 0), "\x1b[5~"},
      {"Ctrl+PgDn", press(78, 0, kCtrl), "\x1b[6;5~"},
      {"F1", press(58, 0), "\x1bOP"},
      {"F5", press(62, 0), "\x1b[15~"},
      {"Ctrl+F5", press(62, 0, kCtrl), "\x1b[15;5~"},
      {"Shift+F11", press(68, 0, kShift), "\x1b[23;2~"},
      {"Alt+F12", press(69, 0, kAlt), "\x1b[24;3~"},
      {"keypad 5 with Num Lock", press(93, 0, 0, 0, 1), "\x1bOu"},
      {"keypad Enter", press(88, 0), "\x1bOM"},
      {"keypad *", press(85, 0), "\x1bOj"},
      {"keypad -", press(86, 0), "\x1bOm"},
  };
  for (const SameAsTerminal &c : cases) {
    SCOPED_TRACE(c.name);
    KeyStroke from_terminal;
    size_t consumed = 0;
    ASSERT_EQ(decode_terminal_key(reinterpret_cast<const uint8_t *>(c.terminal.data()),
                                  c.terminal.size(), 1, &from_terminal, &consumed),
              kKeyDelivered);
    ASSERT_EQ(consumed, c.terminal.size());
    KeyStroke from_window;
    ASSERT_EQ(window_key_stroke(c.press, &from_window), 1);
    EXPECT_EQ(describe(from_window), describe(from_terminal));
  }
}

struct WindowOnly {
  const char *name;
  WindowKeyPress press;
  int delivered;
  KeyStroke key;
};

TEST(WindowKeys, KeysOnlyAWindowTellsApart) {
  const WindowOnly cases[] = {
      // The keypad's own cursor keys are no grey keys: character 0 instead of E0h.
      {"keypad 8 without Num Lock", press(96, 0), 1, {0, 0x48, 0}},
      {"Shift+keypad 8 without Num Lock", press(96, 0, kShift), 1, {'8', 0x48, 0}},
      {"keypad period without Num Lock", press(99, 0), 1, {0, 0x53, 0}},
      {"keypad 5 without Num Lock", press(93, 0), 1, {0, 0x4C, 0}},
      {"Ctrl+keypad 5 without Num Lock", press(93, 0, kCtrl), 1, {0, 0x8F, 0}},
      {"Shift+keypad 5 without Num Lock", press(93, 0, kShift), 1, {'5', 0x4C, 0}},
      // The grey cursor keys keep E0h.
      {"grey Up", press(82, 0), 1, {0xE0, 0x48, 1}},
      // The layout's character on the key's place: e acute on the 2 key of a French keyboard.
      {"e acute", press(31, 0xE9), 1, {0x82, 0x03, 0}},
      {"a on the q key (AZERTY)", press(20, 'a'), 1, {'a', 0x10, 0}},
      // Ctrl+[ types Esc's character on the [ key, which a terminal cannot tell from Esc.
      {"Ctrl+[", press(47, '[', kCtrl), 1, {0x1B, 0x1A, 0}},
      {"Shift alone", press(225, 0, kShift), 0, {0, 0, 0}},
      {"Print Screen", press(70, 0), 0, {0, 0, 0}},
      {"Caps Lock", press(57, 0), 0, {0, 0, 0}},
  };
  for (const WindowOnly &c : cases) {
    SCOPED_TRACE(c.name);
    KeyStroke key = {0, 0, 0};
    ASSERT_EQ(window_key_stroke(c.press, &key), c.delivered);
    if (c.delivered) {
      EXPECT_EQ(describe(key), describe(c.key));
    }
  }
}

TEST(WindowKeys, ClosingTheWindowIsEsc) {
  KeyStroke esc;
  size_t consumed = 0;
  ASSERT_EQ(decode_terminal_key(reinterpret_cast<const uint8_t *>("\x1b"), 1, 1, &esc, &consumed),
            kKeyDelivered);
  EXPECT_EQ(describe(window_close_stroke()), describe(esc));
  EXPECT_EQ(window_close_stroke().character, 27);
}

}  // namespace
