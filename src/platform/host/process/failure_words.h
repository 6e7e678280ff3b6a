// The words of the failure lines, shared by startpic's lines on standard error and by
// startpic-check, which says of every picture that startpic refuses what startpic says of it.
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_FAILURE_WORDS_H
#define STARTPIC_PLATFORM_HOST_PROCESS_FAILURE_WORDS_H

#include <stddef.h>
#include <stdint.h>

// text as it may stand in one line on a terminal, into dest (size bytes, cut to fit): control
// characters, the C1 controls (as bytes and as UTF-8) and bytes that are no part of a UTF-8
// character as \xNN, so that no quoted name can end the line or reach the terminal as a control
// sequence. dest.
const char *printable_text(const char *text, char *dest, size_t size);

// Why the file name cannot be opened for reading, as the open by name would find it: the
// system's reason (a loop of links, a folder that may not be entered, no such file), or that it
// is a directory or no regular file.
const char *open_failure_reason(const char *name);

// The line for a picture that is not shown (kind: one of the picture failures of the platform
// boundary), without "startpic: " and the line feed, into line (size bytes). file: the file name
// (for detail -1 the whole picture text), shown: the same as printable_text gives it.
void picture_failure_words(int16_t kind, const char *file, const char *shown, int32_t detail,
                           char *line, size_t size);

#endif
