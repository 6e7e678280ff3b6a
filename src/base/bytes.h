// The byte helpers of the core (it uses no C library): lengths of texts, copies, fills and
// comparisons of blocks, and the holder sizes shared by every layer.
#ifndef STARTPIC_BASE_BYTES_H
#define STARTPIC_BASE_BYTES_H

#include "platform/portab.h"

// The longest path the core holds, with its terminator.
constexpr uint16_t kPathHolderSize = 1024;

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
// 1 when the first count bytes are equal.
int16_t same_bytes(const void *a, const void *b, uint32_t count);
// Copies source into dest of size bytes: 1 when it fitted whole, 0 when it did not (dest then
// holds the empty text). Used where a cut text would name something else, such as a file.
int16_t copy_text_fitting(char *dest, uint32_t size, const char *source);

#endif
