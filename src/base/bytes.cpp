// The byte helpers of the core, which uses no C library: lengths, copies, fills, comparisons.
#include "base/bytes.h"

uint16_t text_length(const char *text) {
  uint16_t length = 0;
  while (text[length] != '\0' && length < 0xFFFFu)
    ++length;
  return length;
}

uint32_t text_length_long(const char *text) {
  uint32_t length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

// The DOS build brings its own of string instructions (its run-time).
#if !defined(STARTPIC_STRING_INSTRUCTIONS)

// A machine word at a time, then the last bytes; forward, so a move to a lower address is safe
// (each word is read before anything at or above it is written).
void copy_bytes(void *dest, const void *source, uint32_t count) {
  uint8_t *to = static_cast<uint8_t *>(dest);
  const uint8_t *from = static_cast<const uint8_t *>(source);
  uint32_t i = 0;
  for (; i + sizeof(uintptr_t) <= count; i += sizeof(uintptr_t)) {
    uintptr_t word;
    __builtin_memcpy(&word, from + i, sizeof word);
    __builtin_memcpy(to + i, &word, sizeof word);
  }
  for (; i < count; ++i)
    to[i] = from[i];
}

void fill_bytes(void *dest, uint8_t value, uint32_t count) {
  uint8_t *to = static_cast<uint8_t *>(dest);
  const uintptr_t word = value * (~uintptr_t{0} / 0xFF);  // the byte in every byte of a word
  uint32_t i = 0;
  for (; i + sizeof word <= count; i += sizeof word)
    __builtin_memcpy(to + i, &word, sizeof word);
  for (; i < count; ++i)
    to[i] = value;
}

#endif

int16_t same_bytes(const void *a, const void *b, uint32_t count) {
  const uint8_t *left = static_cast<const uint8_t *>(a);
  const uint8_t *right = static_cast<const uint8_t *>(b);
  for (uint32_t i = 0; i < count; ++i) {
    if (left[i] != right[i]) return 0;
  }
  return 1;
}

int16_t copy_text_fitting(char *dest, uint32_t size, const char *source) {
  if (size == 0) return 0;
  uint32_t length = text_length_long(source);
  if (length >= size) {
    dest[0] = '\0';
    return 0;
  }
  copy_bytes(dest, source, length + 1);
  return 1;
}
