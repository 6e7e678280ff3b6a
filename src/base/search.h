// Searches of the core: a byte or a needle in a byte block (exactly or through a case table), and
// a needle in a text exactly or folded (letters and accented letters of code page 437 to their
// plain capitals). Bytes compare as unsigned values.
#ifndef STARTPIC_BASE_SEARCH_H
#define STARTPIC_BASE_SEARCH_H

#include "platform/portab.h"

// Lowest index of byte among the length bytes at block, or -1.
int32_t find_byte(const char *block, uint32_t length, uint8_t byte);
// Lowest index of needle in block, or -1 (also for an empty needle or block, or a needle longer
// than the block).
int16_t find_bytes(const char *needle, uint16_t needle_length, const char *block,
                   uint16_t block_length);
// As find_bytes with the block's bytes compared through table: needle byte i against
// table[block byte] (what find_bytes gives on the block translated through table, which stays as
// it is). A null table compares exactly.
int16_t find_bytes_through(const uint8_t *table, const char *needle, uint16_t needle_length,
                           const char *block, uint16_t block_length);
// Position of the first occurrence of needle in text, -1 when none; bytes compared exactly.
int16_t find_exact(const char *needle, const char *text);
// As find_exact, both sides compared through fold_table.
int16_t find_folded(const char *needle, const char *text);

#endif
