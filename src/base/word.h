// A machine word seen as bytes side by side: the constants and tests of the word-at-a-time loops
// (a search for a byte, a case change of ASCII letters, the scan of a PCX line for run codes),
// spelled once for every width of word.
#ifndef STARTPIC_BASE_WORD_H
#define STARTPIC_BASE_WORD_H

#include "platform/portab.h"

// A machine word for word-at-a-time loops: 64 bits on the host, 32 on DOS.
typedef unsigned long MachineWord;

// 01h in every byte of the word: multiplied by a byte, that byte in every place.
template <typename Word>
constexpr Word kEveryByteOne = static_cast<Word>(static_cast<Word>(-1) / 0xFFu);
// Bit 7 of every byte.
template <typename Word>
constexpr Word kEveryByteHigh = static_cast<Word>(kEveryByteOne<Word> << 7);

// value in every byte of the word.
template <typename Word>
constexpr Word every_byte(uint8_t value) {
  return static_cast<Word>(kEveryByteOne<Word> * value);
}

// Bit 7 set in every byte of the result that stands above a 00h byte of word (and perhaps in
// bytes after the first such): taking 01h from every byte sets bit 7 of a zero byte, where ~word
// keeps it; bytes of 80h and above lose theirs to ~word. The other bits mean nothing: several
// words' results may be ORed before one test of their bit 7s.
template <typename Word>
constexpr Word zero_byte_bits(Word word) {
  return static_cast<Word>(static_cast<Word>(word - kEveryByteOne<Word>) &
                           static_cast<Word>(~word));
}

// 1 when a byte of word is 00h.
template <typename Word>
constexpr int16_t has_zero_byte(Word word) {
  return (zero_byte_bits(word) & kEveryByteHigh<Word>) != 0;
}

#endif
