// Key presses of a window to PC keystrokes: one pure function, so that the window gives the same
// character and scan codes as the terminal (both lead into the same PC keyboard model) and can be
// tested without a display.
#ifndef STARTPIC_PLATFORM_HOST_KEYS_WINDOW_KEYS_H
#define STARTPIC_PLATFORM_HOST_KEYS_WINDOW_KEYS_H

#include <stdint.h>

#include "platform/host/keys/pc_keyboard.h"
#include "platform/platform.h"

// One key press in a window.
struct WindowKeyPress {
  // The key's place on the keyboard as a USB HID keyboard usage (SDL's scancodes are these).
  uint16_t usage;
  // The character that the keyboard layout gives the key unshifted, as a Unicode code point;
  // 0 when the key types no character.
  uint32_t character;
  uint8_t modifiers;  // kShift, kAlt, kCtrl of the PC keyboard model
  uint8_t caps_lock;
  uint8_t num_lock;
};

// USB HID keyboard usages of the keys the tables need.
enum KeyUsage : uint16_t {
  kUsageA = 4,
  kUsageZ = 29,
  kUsage1 = 30,
  kUsage0 = 39,
  kUsageEnter = 40,
  kUsageEscape = 41,
  kUsageBackspace = 42,
  kUsageTab = 43,
  kUsageSpace = 44,
  kUsageSlash = 56,
  kUsageF1 = 58,
  kUsageF12 = 69,
  kUsageInsert = 73,
  kUsageUp = 82,
  kUsageKeypadDivide = 84,
  kUsageKeypadEnter = 88,
  kUsageKeypad1 = 89,
  kUsageKeypadPeriod = 99,
  kUsageNonUsBackslash = 100,
};

// The keystroke of a press: 1 with key set, 0 when a PC keyboard has no such keystroke (a
// modifier alone, Print Screen, keys a PC keyboard lacks).
int window_key_stroke(const WindowKeyPress &press, KeyStroke *key);

// What closing the window counts as: the Esc key.
KeyStroke window_close_stroke(void);

#endif
