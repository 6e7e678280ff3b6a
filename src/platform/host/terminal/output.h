// Output to the terminal gathered in a buffer of its own and written to its descriptor whenever
// the buffer is full or flushed, so that a picture leaves in few large writes.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_OUTPUT_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_OUTPUT_H

#include <stddef.h>

constexpr size_t kOutputSize = 65536;

struct Output {
  int fd;  // where the bytes go (stdout; a file in tests)
  size_t length;
  char bytes[kOutputSize];
};

// An empty buffer for fd.
void output_start(Output *out, int fd);
void output_bytes(Output *out, const void *bytes, size_t count);
void output_text(Output *out, const char *text);
// A short piece formatted as printf does (at most 63 bytes; never longer here).
void output_format(Output *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes out what the buffer holds.
void output_flush(Output *out);

#endif
