// Writing on the host: whole buffers to a descriptor, a signal handler's writes that never block,
// and the buffer of standard output.
#include "platform/host/process/stdout.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/process/signals.h"

namespace {

constexpr size_t kStdoutBufferSize = 8192;

// The counts first: a flush of an empty buffer (before every exec) reads only the record's first
// page.
struct StandardOutput {
  size_t used;
  int kind;  // 0 not yet known, 1 a terminal, 2 anything else
  char buffer[kStdoutBufferSize];
};

StandardOutput standard_output;

int stdout_is_terminal(void) {
  if (standard_output.kind == 0) standard_output.kind = isatty(STDOUT_FILENO) ? 1 : 2;
  return standard_output.kind == 1;
}

}  // namespace

int write_all(int fd, const void *bytes, size_t count) {
  signals_before_output();
  const char *next = static_cast<const char *>(bytes);
  while (count > 0) {
    ssize_t written = write(fd, next, count);
    if (written > 0) {
      next += written;
      count -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {  // a non-blocking descriptor: wait until it takes more
      struct pollfd request = {fd, POLLOUT, 0};
      poll(&request, 1, -1);
      continue;
    }
    if (written == 0) errno = EIO;  // no progress and no reason given: an I/O error
    return 0;
  }
  return 1;
}

void stdout_write_fully(const char *bytes, size_t count) {
  write_all(STDOUT_FILENO, bytes, count);
}

void stdout_write_now(const char *bytes, size_t count) {
  int saved_errno = errno;
  signals_before_output();
  int flags = fcntl(STDOUT_FILENO, F_GETFL);
  // The flag belongs to the open file, which the shell shares: set only for these writes.
  int blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (flags >= 0 && (!blocking || fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0)) {
    for (int attempt = 0; count > 0 && attempt < 64; ++attempt) {
      ssize_t written = write(STDOUT_FILENO, bytes, count);
      if (written > 0) {
        bytes += written;
        count -= static_cast<size_t>(written);
      } else if (written == 0 || errno != EINTR) {
        break;  // full (EAGAIN), closed or failing: the rest is dropped
      }
    }
    if (blocking) fcntl(STDOUT_FILENO, F_SETFL, flags);
  }
  errno = saved_errno;
}

void stdout_buffer_add(const char *bytes, size_t count) {
  StandardOutput *out = &standard_output;
  if (count >= kStdoutBufferSize - out->used) {
    stdout_flush();
    if (count >= kStdoutBufferSize) {
      stdout_write_fully(bytes, count);
      return;
    }
  }
  memcpy(out->buffer + out->used, bytes, count);
  out->used += count;
  if (stdout_is_terminal()) stdout_flush();
}

void stdout_flush(void) {
  if (standard_output.used == 0) return;
  stdout_write_fully(standard_output.buffer, standard_output.used);
  standard_output.used = 0;
}
