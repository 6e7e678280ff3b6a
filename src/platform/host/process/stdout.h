// Writing on the host: the one loop that writes a whole buffer to a descriptor (stdout, stderr,
// the terminal, a file of the tools), the write of a signal's handler that never blocks, and the
// buffer of standard output that the platform's stdout_write fills (process.cpp).
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_STDOUT_H
#define STARTPIC_PLATFORM_HOST_PROCESS_STDOUT_H

#include <stddef.h>

// Writes all count bytes to fd, again after an interruption and, on a non-blocking descriptor
// that is full, once it takes more. 1 when all were written; 0 when fd is closed or failing
// (errno says why: EIO for a write that took nothing and gave no reason), the rest dropped.
// Async-signal-safe.
int write_all(int fd, const void *bytes, size_t count);
// write_all to stdout, past its buffer.
void stdout_write_fully(const char *bytes, size_t count);
// Writes bytes to stdout from a signal's handler without ever blocking: a terminal that takes no
// output (stopped with Ctrl+S, frozen, its reader gone) cannot hold the handler, and what it does
// not take at once is dropped. Async-signal-safe.
void stdout_write_now(const char *bytes, size_t count);

// Adds bytes to the buffer of standard output: written at once to a terminal, else when the
// buffer is full or flushed.
void stdout_buffer_add(const char *bytes, size_t count);
// Writes out what the buffer holds.
void stdout_flush(void);

#endif
