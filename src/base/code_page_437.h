// Code page 437, the character set of scripts and of the DOS screen: the case tables of the
// keyword search and the folding table of the folded search, indexed by unsigned bytes.
#ifndef STARTPIC_BASE_CODE_PAGE_437_H
#define STARTPIC_BASE_CODE_PAGE_437_H

#include "platform/portab.h"

// Upper and lower case of the keyword search's modes (accented letters to their capitals where
// code page 437 has them).
extern const uint8_t upper_table[256];
extern const uint8_t lower_table[256];
// Folding of the folded search: letters to capitals, accented letters to their plain capital,
// currency signs to "$", and a few marks to their plain form.
extern const uint8_t fold_table[256];

// Replaces each byte b of block by table[b].
void translate_bytes(char *block, uint16_t length, const uint8_t *table);

#endif
