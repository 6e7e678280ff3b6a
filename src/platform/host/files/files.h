// The host's files and names, as the platform's file operations, the program search and the
// companion tools use them.
#ifndef STARTPIC_PLATFORM_HOST_FILES_FILES_H
#define STARTPIC_PLATFORM_HOST_FILES_FILES_H

#include <stddef.h>
#include <stdint.h>

// The host's file open and name matching. The platform's file_open and set_name_matching are
// these (open.cpp); startpic-check puts its own in their place, which watch the core's opens and
// then call these.
int16_t host_file_open(const char *name);
void host_set_name_matching(int16_t ways);

// Finds the file that an open by name means: the exact name when it exists and is no directory;
// otherwise, as far as set_name_matching allows, the first of the common spellings of its last
// name that exists (all capitals, a capital and small letters, all small letters), else in that
// name's directory the entry whose last name matches ignoring ASCII letter case, the first in
// byte order among several, that is no directory. The path into resolved (size bytes); 1 when
// found, 0 when not (or when it does not fit).
int resolve_name(const char *name, char *resolved, size_t size);
// The same for a name whose exact spelling is missing or a directory: every other way that
// set_name_matching allows. An open tries the name as written by opening it (no look-up first).
int resolve_other_spelling(const char *name, char *resolved, size_t size);
// 1 when path is an executable regular file.
int is_executable_file(const char *path);
// The program file that a start of name would run (resolve_name, then an executable regular
// file), into resolved; 1 when there is one. The file found is stat'ed once.
int find_program_file(const char *name, char *resolved, size_t size);

// pread() at offset until count bytes or the end of the file: the bytes read (fewer only at the
// end), or -1 on a failed read (errno tells why). With size above 0 (the file's size, as known)
// a read that reaches it is the last: the end is not asked for again.
int64_t pread_fully(int fd, uint8_t *dest, size_t count, int64_t offset, int64_t size = 0);
// The descriptor of an open handle of the platform's files, or -1 when it is not open.
int host_file_descriptor(int16_t handle);
// After a wait, during which a script may have been changed (lines appended, or cut short): the
// open files' sizes, ends and buffered bytes are taken afresh at their next use.
void files_after_wait(void);

// For tests and measurement: files opened while this is 0 are read with plain read/lseek calls,
// without the read buffer.
void files_use_read_buffer(int on);

#endif
