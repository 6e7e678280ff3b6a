// The words of the failure lines: quoted text made safe for one line of a terminal, the reason a
// file does not open, and what is said of a picture that is not shown.
#include "platform/host/process/failure_words.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/bytes.h"
#include "platform/host/files/files.h"
#include "platform/platform.h"

namespace {

constexpr size_t kHostPathSize = 4096;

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

const char *open_failure_reason(const char *name) {
  char resolved[kHostPathSize];
  if (strlen(name) >= kPathHolderSize) return strerror(ENAMETOOLONG);
  struct stat status;
  if (stat(name, &status) == 0) {
    snprintf(resolved, sizeof resolved, "%s", name);
  } else if (errno != ENOENT) {
    return strerror(errno);  // a loop of links, a folder that may not be entered, ...
  } else if (!resolve_name(name, resolved, sizeof resolved)) {
    return strerror(ENOENT);
  }
  if (stat(resolved, &status) != 0) return strerror(errno);
  if (S_ISDIR(status.st_mode)) return strerror(EISDIR);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  int descriptor = open(resolved, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return strerror(errno);
  close(descriptor);
  return "cannot be read";
}

void picture_failure_words(int16_t kind, const char *file, const char *shown, int32_t detail,
                           char *line, size_t size) {
  line[0] = '\0';
  switch (kind) {
    case kFailurePictureNotOpened:
      if (detail >= 0) {
        snprintf(line, size, "cannot open picture %s: %s", shown, open_failure_reason(file));
      } else if (strspn(file, "@") == strlen(file)) {
        snprintf(line, size, "no picture file named in \"%s\"", shown);
      } else {
        snprintf(line, size, "cannot open picture %s: %s", shown, strerror(ENAMETOOLONG));
      }
      break;
    case kFailurePictureNotPcx:
      snprintf(line, size, "%s is no PCX file", shown);
      break;
    case kFailurePictureNoPalette:
      if (detail > 8) {
        snprintf(line, size,
                 "%s cannot be shown: %d-bit colour (pictures of 2, 16 or 256 colours are shown)",
                 shown, static_cast<int>(detail));
      } else {
        snprintf(line, size, "%s cannot be shown: no 256-colour palette at its end", shown);
      }
      break;
    case kFailurePictureNoMemory:
      snprintf(line, size, "%s cannot be shown: no memory for a scan line of %d bytes", shown,
               static_cast<int>(detail));
      break;
    case kFailurePictureScanLine:
      snprintf(line, size, "%s cannot be shown: scan line %d is damaged or cut short", shown,
               static_cast<int>(detail));
      break;
    case kFailurePicturePackedPixels:
      snprintf(line, size,
               "%s cannot be shown: packed pixels (several bits of a pixel in one plane); scan "
               "line %d does not decode",
               shown, static_cast<int>(detail));
      break;
    default:
      break;
  }
}
