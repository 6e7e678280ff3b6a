// Small services the DOS test helpers share: creating and writing result files, and reading
// hexadecimal arguments.
#ifndef STARTPIC_TESTS_DOS_HELPERS_HELPER_IO_H
#define STARTPIC_TESTS_DOS_HELPERS_HELPER_IO_H

#include <stdint.h>

// Creates (or truncates) a file for writing: its handle, or -1.
int16_t create_file(const char *name);
// Writes count bytes; 1 when all of them were written.
int16_t write_file(int16_t handle, const void *bytes, uint16_t count);
// The value of up to four hexadecimal digits; -1 when text holds anything else.
int32_t parse_hex(const char *text);
// Writes value as four hexadecimal digits into dest (no terminator).
void format_hex4(uint16_t value, char *dest);

// The VGA state as the frame file holds it: "VGADUMP1", the BIOS mode byte, the DAC mask, the 16
// palette registers, the 768 DAC bytes, then the frame: mode 18 the four planes of 38400 bytes
// each, mode 19 the 64000 bytes of the screen, any other mode nothing. 1 when it was written.
int16_t dump_vga(const char *file_name);

#endif
