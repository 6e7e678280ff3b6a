// The keyboard and clock services and the timed key wait, over the platform's keyboard poll and
// time of day. Key codes: a character gives its own code (1 to 255); an extended key gives
// 256 + its scan code, translated through key_code_table.
#ifndef STARTPIC_KEYBOARD_KEYBOARD_H
#define STARTPIC_KEYBOARD_KEYBOARD_H

#include "platform/portab.h"

struct KeyCodePair {
  int16_t extended;  // 256 + scan code
  int16_t result;
};
constexpr uint16_t kKeyCodePairs = 64;
extern const KeyCodePair key_code_table[kKeyCodePairs];

// A waiting key's code (character 1 to 255, or the translated extended code), 0 when none waits.
int16_t read_key(void);
// 100 x the whole seconds since midnight.
int32_t clock_hundredths(void);
// Waits for a key at most n hundredths (n > 0), without limit (n == 0), or polls once (n < 0).
// The key's code, or 0 when the time ran out or no key was waiting.
int16_t wait_key(int16_t hundredths);
// wait_key with a 32-bit count, so that waits of more than 327 seconds keep their length.
int16_t wait_key_long(int32_t hundredths);
// Waits of whole seconds as picture mode and the picture section write them.
int16_t wait_seconds(int16_t seconds);

#endif
