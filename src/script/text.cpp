// Text operations: byte helpers, fields and numbers, exact and folded searches, cutting,
// joining, removing and heap copies. All bytes are compared as unsigned values.
#include "script/text.h"

#include <stdarg.h>

#include "platform/platform.h"
#include "script/reader.h"

// --- byte helpers -----------------------------------------------------------------------------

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

// --- fields and numbers -----------------------------------------------------------------------

static int16_t in_set(uint8_t byte, const char *set) {
  for (const char *s = set; *s != '\0'; ++s) {
    if (static_cast<uint8_t>(*s) == byte) return 1;
  }
  return 0;
}

// A token number below 1 matches no token (the empty text); an empty set makes the whole text one
// token.
int16_t token_span(const char *text, const char *set, int16_t n, uint16_t *start,
                   uint16_t *length) {
  uint16_t at = 0;
  int16_t count = 0;
  for (;;) {
    while (text[at] != '\0' && in_set(static_cast<uint8_t>(text[at]), set))
      ++at;
    if (text[at] == '\0') return 0;
    uint16_t begin = at;
    while (text[at] != '\0' && !in_set(static_cast<uint8_t>(text[at]), set))
      ++at;
    ++count;
    if (count == n) {
      *start = begin;
      *length = static_cast<uint16_t>(at - begin);
      return 1;
    }
    if (text[at] == '\0') return 0;
  }
}

char *token_at(const char *text, const char *set, int16_t n, char *dest) {
  uint16_t start = 0;
  uint16_t length = 0;
  if (!token_span(text, set, n, &start, &length)) {
    dest[0] = '\0';
    return dest;
  }
  copy_bytes(dest, text + start, length);
  dest[length] = '\0';
  return dest;
}

int16_t is_blank(const char *text) {
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\t') return 0;
  }
  return 1;
}

int32_t parse_long(const char *text) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  while (*p == ' ' || *p == '\t')
    ++p;
  int16_t negative = 0;
  if (*p == '-') {
    negative = 1;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10u + (*p - '0');  // unsigned: wraps instead of overflowing
    ++p;
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// The 32-bit value's low 16 bits are what 16-bit arithmetic would have kept at every step.
int16_t parse_int(const char *text) {
  return wrap16(parse_long(text));
}

// --- search and editing -----------------------------------------------------------------------

// clang-format off
const uint8_t fold_table[256] = {
  0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
  0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
  0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
  0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
  0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
  0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
  0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
  // 0x80 Ç ü é â ä à å ç ê ë è ï î ì Ä Å
  0x43, 0x55, 0x45, 0x41, 0x41, 0x41, 0x41, 0x43, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x41, 0x41,
  // 0x90 É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
  0x45, 0x41, 0x41, 0x4F, 0x4F, 0x4F, 0x55, 0x55, 0x59, 0x4F, 0x55, 0x24, 0x24, 0x24, 0x24, 0x24,
  // 0xA0 á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
  0x41, 0x49, 0x4F, 0x55, 0x4E, 0x4E, 0xA6, 0xA7, 0x3F, 0xA9, 0xAA, 0xAB, 0xAC, 0x21, 0x22, 0x22,
  0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
  0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
  0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
  // 0xE0 α ß ...
  0xE0, 0x53, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
  0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// clang-format on

int16_t find_exact(const char *needle, const char *text) {
  return find_bytes(needle, text_length(needle), text, text_length(text));
}

int16_t find_folded(const char *needle, const char *text) {
  uint16_t needle_length = text_length(needle);
  uint16_t text_len = text_length(text);
  if (text_len == 0 || needle_length == 0 || needle_length > text_len) return -1;
  const uint8_t *n = reinterpret_cast<const uint8_t *>(needle);
  const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
  uint8_t first = fold_table[n[0]];
  uint16_t last_start = static_cast<uint16_t>(text_len - needle_length);
  // Positions past 32767 have no signed 16-bit form: a match only there counts as none.
  if (last_start > 32767) last_start = 32767;
  for (uint16_t p = 0; p <= last_start; ++p) {
    if (fold_table[t[p]] != first) continue;
    uint16_t i = 1;
    while (i < needle_length && fold_table[n[i]] == fold_table[t[p + i]])
      ++i;
    if (i == needle_length) return static_cast<int16_t>(p);
  }
  return -1;
}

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
