// The one loader of the shared libraries that the host uses (SDL2, libdrm and the window systems'
// own, which SDL has loaded already; Chafa, libtinfo and zlib): each library's functions are
// named once, in a symbol list, and loaded by dlopen when they are first needed, so that a run
// without a picture loads none of them and the program runs where they are missing.
//
// A symbol list is a macro that applies its argument to each function's name:
//   #define STARTPIC_SDL_SYMBOLS(SYMBOL) SYMBOL(SDL_Init) SYMBOL(SDL_Quit) ...
// STARTPIC_LIBRARY_POINTER makes of it the fields of a record of function pointers (typed by the
// library's own header); a list of LibrarySymbol entries made of it too tells the loader where
// each pointer goes.
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_LIBRARY_H
#define STARTPIC_PLATFORM_HOST_PROCESS_LIBRARY_H

#include <stddef.h>

#define STARTPIC_LIBRARY_POINTER(name) decltype(&::name) name;
// The same for a list that gives each symbol's type itself (a library without a header here):
//   #define STARTPIC_TINFO_SYMBOLS(SYMBOL) SYMBOL(tigetstr, char *(*)(const char *)) ...
#define STARTPIC_LIBRARY_TYPED_POINTER(name, type) decltype(static_cast<type>(nullptr)) name;

struct LibrarySymbol {
  const char *name;
  size_t offset;  // of its pointer in the record of the library's functions
};

// Made by library_of; one of static storage (a member of a presenter's state) is all null until
// then. Without member initializers, so that the records that hold one are zero-initialized
// data rather than code that writes them at the program's start.
struct Library {
  const char *file;  // the name that dlopen is given (the library's soname)
  int flags;         // dlopen's flags
  const LibrarySymbol *symbols;
  size_t count;
  void *functions;   // the record of pointers that the symbols' offsets are in
  const char *user;  // the presenter that needs it, named when a symbol is missing
  void *handle;      // while open
  // After a failed open: the first symbol not found; null when the file itself was not.
  const char *missing;
};

// The record of a library whose functions go into the record at functions, by its symbol list.
template <size_t kCount>
constexpr Library library_of(const char *file, int flags, const LibrarySymbol (&symbols)[kCount],
                             void *functions, const char *user = nullptr) {
  Library library = {};
  library.file = file;
  library.flags = flags;
  library.symbols = symbols;
  library.count = kCount;
  library.functions = functions;
  library.user = user;
  return library;
}

// Loads the library and every function of its list: 1 when all are found. Otherwise 0 with every
// pointer null and nothing kept loaded; when the file loads but lacks a function (a version too
// old), missing names it and, for a library with a user, a line on stderr says that its presenter
// is not used.
int library_open(Library *library);
// Unloads it and clears its pointers. Safe when it is not open.
void library_close(Library *library);

#endif
