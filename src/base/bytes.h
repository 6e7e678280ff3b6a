// The byte helpers of the core (it uses no C library): lengths of texts, copies, fills and
// comparisons of blocks, and the holder sizes shared by every layer.
#ifndef STARTPIC_BASE_BYTES_H
#define STARTPIC_BASE_BYTES_H

#include "platform/portab.h"

// The longest path the core holds, with its terminator.
constexpr uint16_t kPathHolderSize = 1024;

// A machine word for word-at-a-time loops: 64 bits on the host, 32 on DOS.
typedef unsigned long MachineWord;

// Length of a text known when the program is built (a keyword, a marker).
constexpr uint16_t literal_length(const char *text) {
  uint16_t length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}
// Length of a text, capped at 65535 (texts of the core are far shorter).
uint16_t text_length(const char *text);
// Length of a text of any length (inherited environment strings, paths from the host).
uint32_t text_length_long(const char *text);
void copy_bytes(void *dest, const void *source, uint32_t count);
void fill_bytes(void *dest, uint8_t value, uint32_t count);

// The word fill of a run, inline: count bytes at to take value, stored as whole 32-bit words, so
// that up to 3 bytes past to + count are overwritten as well (the caller has room for them and
// stores over them or ignores them). Where the build has string instructions (a 386 in real
// mode, where each instruction and each step of a string instruction costs about the same) it is
// one rep stosd without the alignment steps the compiler adds, which cost more than they save
// there.
inline void fill_in_words(uint8_t *to, uint8_t value, uint32_t count) {
#if defined(STARTPIC_STRING_INSTRUCTIONS) && (defined(__i386__) || defined(__x86_64__))
  uintptr_t words = (count + 3) / 4;
  uint32_t pattern = value;
  // One imul spreads the byte over the word (the compiler's shifts and adds take five steps).
  asm volatile("imull $0x01010101, %%eax, %%eax\n\trep stosl"
               : "+D"(to), "+c"(words), "+a"(pattern)
               :
               : "memory", "cc");
#else
  const uint32_t pattern = value * 0x01010101u;
  for (uint32_t k = 0; k < count; k += 4)
    __builtin_memcpy(to + k, &pattern, sizeof pattern);
#endif
}

// 1 when the first count bytes are equal.
int16_t same_bytes(const void *a, const void *b, uint32_t count);
// Copies source into dest of size bytes: 1 when it fitted whole, 0 when it did not (dest then
// holds the empty text). Used where a cut text would name something else, such as a file.
int16_t copy_text_fitting(char *dest, uint32_t size, const char *source);

#endif
