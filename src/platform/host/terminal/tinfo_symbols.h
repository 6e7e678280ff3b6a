// The functions (and the one variable) of libtinfo that the terminal presenter reads terminfo
// with, each named once with its X/Open curses type: no curses header is needed, and libtinfo is
// loaded with dlopen only for the moment of the look-up.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_TINFO_SYMBOLS_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_TINFO_SYMBOLS_H

#include <stddef.h>

#include "platform/host/process/library.h"

#define STARTPIC_TINFO_SYMBOLS(SYMBOL)                 \
  SYMBOL(setupterm, int (*)(const char *, int, int *)) \
  SYMBOL(tigetstr, char *(*)(const char *))            \
  SYMBOL(del_curterm, int (*)(void *))                 \
  SYMBOL(cur_term, void **)

struct TinfoFunctions {
  STARTPIC_TINFO_SYMBOLS(STARTPIC_LIBRARY_TYPED_POINTER)
};

#define STARTPIC_TINFO_SYMBOL(name, type) {#name, offsetof(TinfoFunctions, name)},
inline constexpr LibrarySymbol kTinfoSymbols[] = {STARTPIC_TINFO_SYMBOLS(STARTPIC_TINFO_SYMBOL)};
#undef STARTPIC_TINFO_SYMBOL

#endif
