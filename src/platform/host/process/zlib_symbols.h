// The functions of zlib that the host calls (kitty images compressed, console fonts inflated),
// each named once; zlib's header gives their types. libz is loaded with dlopen where it is first
// needed, so that the program runs without it.
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_ZLIB_SYMBOLS_H
#define STARTPIC_PLATFORM_HOST_PROCESS_ZLIB_SYMBOLS_H

#include <stddef.h>
#include <zlib.h>

#include "platform/host/process/library.h"

#define STARTPIC_ZLIB_SYMBOLS(SYMBOL) \
  SYMBOL(compressBound)               \
  SYMBOL(compress2)                   \
  SYMBOL(inflateInit2_)               \
  SYMBOL(inflate)                     \
  SYMBOL(inflateEnd)

struct ZlibFunctions {
  STARTPIC_ZLIB_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};

#define STARTPIC_ZLIB_SYMBOL(name) {#name, offsetof(ZlibFunctions, name)},
inline constexpr LibrarySymbol kZlibSymbols[] = {STARTPIC_ZLIB_SYMBOLS(STARTPIC_ZLIB_SYMBOL)};
#undef STARTPIC_ZLIB_SYMBOL

#endif
