// Reading a file by offset, whole: what the buffered files and the PNG decoder read through.
#include <errno.h>
#include <unistd.h>

#include "platform/host/files/files.h"

int64_t pread_fully(int fd, uint8_t *dest, size_t count, int64_t offset, int64_t size) {
  size_t total = 0;
  while (total < count) {
    ssize_t got = pread(fd, dest + total, count - total,
                        static_cast<off_t>(offset) + static_cast<off_t>(total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
    if (size > 0 && offset + static_cast<int64_t>(total) >= size) break;
  }
  return static_cast<int64_t>(total);
}
