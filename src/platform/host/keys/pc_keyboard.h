// The keystrokes of a US PC keyboard: the one model that every input of the host (the terminal's
// bytes, a window's key events) is translated into, so that each gives the character and scan
// codes that the PC keyboard BIOS would.
#ifndef STARTPIC_PLATFORM_HOST_KEYS_PC_KEYBOARD_H
#define STARTPIC_PLATFORM_HOST_KEYS_PC_KEYBOARD_H

#include <stdint.h>

#include "platform/platform.h"

// Modifiers of a key, as xterm numbers them (its parameter is 1 + these).
constexpr uint8_t kShift = 1;
constexpr uint8_t kAlt = 2;
constexpr uint8_t kCtrl = 4;
constexpr uint8_t kMeta = 8;  // xterm's Meta; a PC keyboard knows it as Alt

// The extended keys of a PC keyboard: the cursor and editing blocks, Shift+Tab, F1 to F12, and
// the keypad's 5 without Num Lock.
enum ExtendedKey : uint8_t {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kBackTab,
  kF1,  // kF1 + n is F(n + 1), up to F12
  kKeypadFive = kF1 + 12,
};

// The keys of the numeric keypad.
enum KeypadKey : uint8_t {
  kKeypad0,  // kKeypad0 + n is the digit n
  kKeypadPeriod = kKeypad0 + 10,
  kKeypadDivide,
  kKeypadMultiply,
  kKeypadMinus,
  kKeypadPlus,
  kKeypadEnter,
  kKeypadEquals,  // a terminal's application keypad has it; it types the main block's =
};

// The key that sends byte b alone (a character, Enter, Backspace, Tab, Esc, Ctrl+letter).
KeyStroke pc_key_for_byte(uint8_t b);
// Alt with the key that types b; 0 when a PC keyboard has no such combination.
int pc_alt_key(uint8_t b, KeyStroke *key);
// An extended key (ExtendedKey) with modifiers (kShift, kAlt, kCtrl, kMeta).
KeyStroke pc_extended_key(uint8_t id, uint8_t modifiers);
// A keypad key (KeypadKey) with Num Lock on or off and modifiers: with Num Lock (Shift turns it
// round) the digits type their characters, without it they are the keypad's own cursor and
// editing keys; the operators and Enter always type their characters.
KeyStroke pc_keypad_key(uint8_t pad, int num_lock, uint8_t modifiers);
// The character that Shift gives on the key that types c unshifted; c itself when none.
uint8_t pc_shifted_character(uint8_t c);
// The control byte that Ctrl gives with the key that types c, or -1 when Ctrl adds nothing to it.
int pc_control_byte(uint8_t c);

#endif
