// The inherited environment, which the companion tools share with the program.
#include <string.h>

#include "platform/platform.h"

extern char **environ;

namespace {

// The count of environ, found once and checked at each use: the core reads the strings one by
// one, and counting again at every read would make reading them all quadratic. A changed
// environment (setenv, unsetenv) moves the list or its end, and is counted again.
struct Counted {
  char **list;
  int32_t count;
};

Counted counted = {nullptr, 0};

int32_t current_count(void) {
  if (environ == nullptr) return 0;
  int still_right = environ == counted.list && environ[counted.count] == nullptr &&
                    (counted.count == 0 || environ[counted.count - 1] != nullptr);
  if (!still_right) {
    int32_t count = 0;
    while (count < 0x7FFFFFFF && environ[count] != nullptr)
      ++count;
    counted.list = environ;
    counted.count = count;
  }
  return counted.count;
}

}  // namespace

int32_t env_count(void) {
  return current_count();
}

uint32_t env_string(int32_t k, char *dest, uint32_t size) {
  if (size > 0) dest[0] = '\0';
  if (k < 1 || k > current_count()) return 0;
  const char *text = environ[k - 1];
  size_t length = strlen(text);
  if (size > 0) {
    size_t copy = length < size - 1 ? length : size - 1;
    memcpy(dest, text, copy);
    dest[copy] = '\0';
  }
  return length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
}
