// Code page 437, the character set of the PC's text mode and of the scripts: the host's mapping
// from Unicode (the UTF-8 that terminals and window layouts give) to its bytes, and from its
// bytes to the Unicode characters that their glyphs show (for the console fonts).
#ifndef STARTPIC_PLATFORM_HOST_KEYS_CODE_PAGE_437_H
#define STARTPIC_PLATFORM_HOST_KEYS_CODE_PAGE_437_H

#include <stdint.h>

// The code page 437 byte of a Unicode character, 0 when the code page has none.
uint8_t cp437_from_unicode(uint32_t code_point);
// The Unicode character that the PC's glyph of byte shows: the control bytes as their symbols
// (01h the smiling face, ... 1Fh the down triangle; 00h as a space, which its glyph is), 7Fh as
// the house, the upper half as the code page's characters.
uint32_t unicode_glyph_of_cp437(uint8_t byte);

#endif
