// Fields and numbers: tokens split by a set of bytes, blank texts, signed decimal numbers.
#include "base/fields.h"

#include "base/bytes.h"

namespace {

int16_t in_set(uint8_t byte, const char *set) {
  for (const char *s = set; *s != '\0'; ++s) {
    if (static_cast<uint8_t>(*s) == byte) return 1;
  }
  return 0;
}

}  // namespace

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
