// One line said on standard error: every line of the host's (the core's failures, a library
// that lacks a function) and of startpic-check's words comes through here.
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_SAY_H
#define STARTPIC_PLATFORM_HOST_PROCESS_SAY_H

#include <stddef.h>

// text as it may stand in one line on a terminal, into dest (size bytes, cut to fit): control
// characters, the C1 controls (as bytes and as UTF-8) and bytes that are no part of a UTF-8
// character as \xNN, so that no quoted name can end the line or reach the terminal as a control
// sequence. dest.
const char *printable_text(const char *text, char *dest, size_t size);
// One line on stderr: "startpic: " and the words, escaped as a whole once more, so that nothing a
// line quotes (a name, the system's or a library's reason) can end it or reach the terminal as a
// control sequence. errno stays as it was.
void host_say(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
