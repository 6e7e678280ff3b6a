// The argument vector of a DOS program, made from its PSP: entry 0 the program path that DOS
// recorded, then the command tail split at blanks and tabs.
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kTailOffset = 0x80;  // count byte, then the text, ended by CR
constexpr uint16_t kTailText = 127;
constexpr uint16_t kMaxArguments = kTailText / 2 + 2;  // every other byte a word, path, null
constexpr uint16_t kPathSize = 130;

int16_t is_separator(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

const char *const *dos_arguments(int16_t *count) {
  static char path[kPathSize];
  static char text[kTailText + 1];
  static const char *vector[kMaxArguments + 1];
  uint16_t psp = own_segment();
  program_path(path, sizeof path);
  uint16_t length = far_read8(psp, kTailOffset);
  if (length > kTailText) length = kTailText;
  far_copy_in(text, psp, kTailOffset + 1, length);
  text[length] = '\0';
  // The text ends at its CR, whatever the count byte says.
  for (uint16_t i = 0; i < length; ++i) {
    if (text[i] == '\r') text[i] = '\0';
  }
  int16_t n = 0;
  vector[n++] = path;
  char *p = text;
  while (*p != '\0' && n < kMaxArguments) {
    while (is_separator(*p))
      ++p;
    if (*p == '\0') break;
    vector[n++] = p;
    while (*p != '\0' && !is_separator(*p))
      ++p;
    if (*p != '\0') *p++ = '\0';
  }
  vector[n] = nullptr;
  *count = n;
  return vector;
}
