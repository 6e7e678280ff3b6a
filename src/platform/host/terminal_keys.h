// Terminal input to PC keystrokes: one pure function over a byte buffer, so that every sequence a
// terminal sends (xterm, VT220, rxvt, the Linux console, UTF-8 text) is decoded and tested without
// a terminal. The keyboard layer feeds it what the terminal has delivered so far.
#ifndef STARTPIC_PLATFORM_HOST_KEY_DECODER_H
#define STARTPIC_PLATFORM_HOST_KEY_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

enum KeyDecodeResult : int {
  kKeyNeedMore = 0,   // the bytes begin a sequence that is not complete yet (or there are none)
  kKeyDelivered = 1,  // key holds a keystroke; consumed bytes belong to it
  kKeySwallowed = 2,  // consumed bytes form a sequence that is no PC key: dropped whole
};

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

// The keystrokes of a US PC keyboard, shared by the terminal decoder and the window's key events
// so that both give the same codes.
// The key that sends byte b alone (a character, Enter, Backspace, Tab, Esc, Ctrl+letter).
KeyStroke pc_key_for_byte(uint8_t b);
// Alt with the key that types b; 0 when a PC keyboard has no such combination.
int pc_alt_key(uint8_t b, KeyStroke *key);
// An extended key (ExtendedKey) with modifiers (kShift, kAlt, kCtrl, kMeta).
KeyStroke pc_extended_key(uint8_t id, uint8_t modifiers);
// The character that Shift gives on the key that types c unshifted; c itself when none.
uint8_t pc_shifted_character(uint8_t c);

// The longest sequence the decoder ever waits for; longer ones are swallowed.
constexpr size_t kLongestKeySequence = 32;

// Decodes the keystroke at the start of bytes. settled is 1 when no further byte is coming soon
// (the short wait after an Esc ran out): an incomplete sequence is then decided (a lone Esc is the
// Esc key) instead of answering kKeyNeedMore. With length > 0 and settled, the result is never
// kKeyNeedMore. consumed is set for kKeyDelivered and kKeySwallowed.
KeyDecodeResult decode_terminal_key(const uint8_t *bytes, size_t length, int settled,
                                    KeyStroke *key, size_t *consumed);

// The code page 437 byte of a Unicode character, 0 when the code page has none.
uint8_t cp437_from_unicode(uint32_t code_point);

#endif
