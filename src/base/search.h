// Searches of the core: a needle in a byte block, and in a text exactly or folded (letters and
// accented letters of code page 437 to their plain capitals). Bytes compare as unsigned values.
#ifndef STARTPIC_BASE_SEARCH_H
#define STARTPIC_BASE_SEARCH_H

#include "platform/portab.h"

// Lowest index of needle in block, or -1 (also for an empty needle or block, or a needle longer
// than the block).
int16_t find_bytes(const char *needle, uint16_t needle_length, const char *block,
                   uint16_t block_length);
// Position of the first occurrence of needle in text, -1 when none; bytes compared exactly.
int16_t find_exact(const char *needle, const char *text);
// As find_exact, both sides compared through fold_table.
int16_t find_folded(const char *needle, const char *text);

#endif
