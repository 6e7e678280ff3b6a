// One line said on standard error, its quoted text made safe for one line of a terminal.
#include "platform/host/process/say.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/process/stdout.h"

namespace {

constexpr size_t kLineSize = 4096;

// The length of the UTF-8 character at text (1 to 4), 0 when the bytes there are none (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, or cut short).
size_t utf8_length(const unsigned char *text) {
  unsigned char lead = text[0];
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // D800 to DFFF are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past 10FFFF
  } else {
    return 0;
  }
  if (text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

int is_c1_control(const unsigned char *text, size_t length) {
  return length == 2 && text[0] == 0xC2 && text[1] <= 0x9F;
}

}  // namespace

const char *printable_text(const char *text, char *dest, size_t size) {
  if (size == 0) return dest;
  size_t at = 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text != nullptr ? text : "");
  while (*p != '\0') {
    size_t length = *p >= 0x20 && *p < 0x7F ? 1 : *p >= 0x80 ? utf8_length(p) : 0;
    if (is_c1_control(p, length)) length = 0;
    if (length > 0) {
      if (at + length >= size) break;
      memcpy(dest + at, p, length);
      at += length;
      p += length;
    } else {
      if (at + 4 >= size) break;
      snprintf(dest + at, size - at, "\\x%02X", *p);
      at += 4;
      ++p;
    }
  }
  dest[at] = '\0';
  return dest;
}

void host_say(const char *format, ...) {
  int saved_errno = errno;
  char words[kLineSize];
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(words, sizeof words, format, arguments);
  va_end(arguments);
  if (length >= 0) {
    char line[kLineSize];
    memcpy(line, "startpic: ", 10);
    printable_text(words, line + 10, sizeof line - 11);
    size_t end = strlen(line);
    line[end] = '\n';
    write_all(STDERR_FILENO, line, end + 1);
  }
  errno = saved_errno;
}
