// Terminal input to PC keystrokes: one pure function over a byte buffer, so that every sequence a
// terminal sends (xterm, VT220, rxvt, the Linux console, UTF-8 text) is decoded and tested without
// a terminal. The keyboard layer feeds it what the terminal has delivered so far.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_KEYS_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_KEYS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

enum KeyDecodeResult : int {
  kKeyNeedMore = 0,   // the bytes begin a sequence that is not complete yet (or there are none)
  kKeyDelivered = 1,  // key holds a keystroke; consumed bytes belong to it
  kKeySwallowed = 2,  // consumed bytes form a sequence that is no PC key: dropped whole
};

// The longest sequence the decoder ever waits for; longer ones are swallowed.
constexpr size_t kLongestKeySequence = 32;

// Decodes the keystroke at the start of bytes. settled is 1 when no further byte is coming soon
// (the short wait after an Esc ran out): an incomplete sequence is then decided (a lone Esc is the
// Esc key) instead of answering kKeyNeedMore. With length > 0 and settled, the result is never
// kKeyNeedMore. consumed is set for kKeyDelivered and kKeySwallowed.
KeyDecodeResult decode_terminal_key(const uint8_t *bytes, size_t length, int settled,
                                    KeyStroke *key, size_t *consumed);

#endif
