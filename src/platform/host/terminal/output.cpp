// The terminal's output buffer.
#include "platform/host/terminal/output.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/host/process/stdout.h"

// Binds the buffer to a descriptor and empties it, dropping bytes not yet flushed; the other
// functions append through output_bytes, which flushes when it needs room.
void output_start(Output *out, int fd) {
  out->fd = fd;
  out->length = 0;
}

void output_bytes(Output *out, const void *bytes, size_t count) {
  const char *next = static_cast<const char *>(bytes);
  while (count > 0) {
    // Flushed only when more bytes wait, so a buffer filled exactly stays unwritten until the next
    // call.
    if (out->length == sizeof out->bytes) output_flush(out);
    size_t room = sizeof out->bytes - out->length;
    size_t part = count < room ? count : room;
    memcpy(out->bytes + out->length, next, part);
    out->length += part;
    next += part;
    count -= part;
  }
}

void output_text(Output *out, const char *text) {
  output_bytes(out, text, strlen(text));
}

void output_format(Output *out, const char *format, ...) {
  char text[64];
  va_list arguments;
  va_start(arguments, format);
  int used = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (used <= 0) return;
  // vsnprintf returns the length the whole text needs: at 70, only the 63 bytes that fit are sent,
  // without the terminating zero.
  size_t length =
      static_cast<size_t>(used) < sizeof text ? static_cast<size_t>(used) : sizeof text - 1;
  output_bytes(out, text, length);
}

void output_flush(Output *out) {
  write_all(out->fd, out->bytes, out->length);
  out->length = 0;
}
