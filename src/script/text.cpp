// Text editing: cutting, joining, removing and heap copies of NUL-terminated byte strings.
#include "script/text.h"

#include <stdarg.h>

#include "base/bytes.h"
#include "platform/platform.h"

char *sub_text(char *text, int16_t start, int16_t length, char *dest) {
  int32_t text_len = text_length(text);
  int32_t from = start < 0 ? 0 : start;
  if (from > text_len) from = text_len;
  int32_t count = length < 0 ? 0 : length;  // a negative length gives the empty text
  if (from + count > text_len) count = text_len - from;
  if (dest == nullptr) dest = text;
  for (int32_t i = 0; i < count; ++i)
    dest[i] = text[from + i];  // first to last: safe in place
  dest[count] = '\0';
  return dest;
}

char *cut_at(char *text, int16_t position, char *dest) {
  int32_t text_len = text_length(text);
  int32_t at = position < 0 ? 0 : position;
  if (at > text_len) at = text_len;
  if (dest == nullptr) {
    text[at] = '\0';
    return text;
  }
  copy_bytes(dest, text, static_cast<uint32_t>(at));
  dest[at] = '\0';
  return dest;
}

char *remove_all(char *text, const char *search) {
  uint16_t search_length = text_length(search);
  uint16_t text_len = text_length(text);
  if (search_length == 0) return text;
  uint16_t read = 0;
  uint16_t write = 0;
  while (read < text_len) {
    if (read + search_length <= text_len && same_bytes(text + read, search, search_length)) {
      read = static_cast<uint16_t>(read + search_length);
      continue;
    }
    text[write++] = text[read++];
  }
  text[write] = '\0';
  return text;
}

char *join_texts(char *dest, ...) {
  va_list texts;
  va_start(texts, dest);
  uint32_t written = 0;
  for (;;) {
    const char *piece = va_arg(texts, const char *);
    if (piece == nullptr) break;
    for (const char *p = piece; *p != '\0'; ++p)
      dest[written++] = *p;
  }
  va_end(texts);
  dest[written] = '\0';
  return dest;
}

// The whole text is measured, so a copy is terminated whatever its length (the heap refuses
// what it cannot serve).
char *dup_text(const char *text) {
  uint32_t length = text_length_long(text);
  if (length == UINT32_MAX) return nullptr;
  char *copy = static_cast<char *>(heap_alloc(length + 1));
  if (copy == nullptr) return nullptr;
  copy_bytes(copy, text, length + 1);
  return copy;
}
