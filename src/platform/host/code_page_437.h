// Code page 437, the character set of the PC's text mode and of the scripts: the host's mapping
// from Unicode (the UTF-8 that terminals and window layouts give) to its bytes.
#ifndef STARTPIC_PLATFORM_HOST_CODE_PAGE_437_H
#define STARTPIC_PLATFORM_HOST_CODE_PAGE_437_H

#include <stdint.h>

// The code page 437 byte of a Unicode character, 0 when the code page has none.
uint8_t cp437_from_unicode(uint32_t code_point);

#endif
