// The words of the failure lines, shared by startpic's lines on standard error and by
// startpic-check, which says of every picture that startpic refuses what startpic says of it.
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_FAILURE_WORDS_H
#define STARTPIC_PLATFORM_HOST_PROCESS_FAILURE_WORDS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/host/process/say.h"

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
