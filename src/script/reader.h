// The script reader: line-oriented access to the open script file through its handle's own
// position, without ever loading the script. read_line reads the next line, back_line steps back
// over the line just read, find_text searches forward for a keyword and stops on it.
#ifndef STARTPIC_SCRIPT_READER_H
#define STARTPIC_SCRIPT_READER_H

#include "platform/portab.h"

// The largest line piece and the search chunk, in bytes.
constexpr uint16_t kReadAreaSize = 2048;
// A destination of this size holds whatever read_line can return.
constexpr uint16_t kLineHolderSize = kReadAreaSize + 1;

// The open script: a read-only handle and the offset at which the script begins in that file
// (0 for a separate script file, the trailer's value for a script appended to the executable).
struct ScriptFile {
  int16_t handle;
  int32_t script_start;
};

// Index of keyword in chunk with the chunk's bytes compared through table (the case table of the
// search's mode; null in mode 0: as stored), -1 when it is not there, -2 to abort the search.
typedef int16_t (*CompareHook)(const char *keyword, uint16_t keyword_length, const char *chunk,
                               uint16_t chunk_length, const uint8_t *table);

// Size of the file, or -1; the position is the same afterwards.
int32_t file_size(int16_t handle);

// Most bytes read_line reads per call; kept within 1 to 2048. Returns the previous value; a
// negative size changes nothing.
int16_t set_line_buffer_size(int16_t size);

// The next line (up to a line feed, at most min(line_buffer_size, 2048) bytes, carriage returns
// dropped, NULs read as spaces) into dest, which holds at least that many bytes + 1. Returns dest.
char *read_line(int16_t handle, char *dest);
// Steps back over the line just read. The new position, or -1.
int32_t back_line(int16_t handle);
// Searches forward from the position for keyword. Mode 0 compares the file text as stored, 1 in
// upper case (so capital keywords match in any case), other values in lower case. The offset of
// the match with the position on it; -1 on a read failure, -2 not found (position restored),
// -3 aborted with Esc (position restored).
int32_t find_text(int16_t handle, const char *keyword, int16_t mode);
// As find_text with a comparison hook; a null hook compares without polling the keyboard.
int32_t search_file(int16_t handle, const char *keyword, int16_t mode, CompareHook hook);
// The hook of find_text: -2 when an Esc key is waiting, else find_bytes_through. Takes any
// waiting key.
int16_t abortable_compare(const char *keyword, uint16_t keyword_length, const char *chunk,
                          uint16_t chunk_length, const uint8_t *table);
#endif
