// The inherited environment, which the companion tools share with the program.
#include <string.h>

#include "platform/platform.h"

// Counts the environment's strings and copies one out by its number, which starts at 1.
extern char **environ;

int16_t env_count(void) {
  int32_t count = 0;
  if (environ != nullptr) {
    while (count < 32767 && environ[count] != nullptr)
      ++count;
  }
  return static_cast<int16_t>(count);
}

uint32_t env_string(int16_t k, char *dest, uint32_t size) {
  if (size > 0) dest[0] = '\0';
  if (k < 1 || k > env_count()) return 0;
  const char *text = environ[k - 1];
  size_t length = strlen(text);
  if (size > 0) {
    size_t copy = length < size - 1 ? length : size - 1;
    memcpy(dest, text, copy);
    dest[copy] = '\0';
  }
  // The full length even when the copy was cut: "PATH=/bin" with size 5 gives "PATH" and 9.
  return length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
}
