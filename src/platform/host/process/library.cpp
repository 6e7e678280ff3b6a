// Loading a library by its symbol list.
#include "platform/host/process/library.h"

#include <dlfcn.h>
#include <string.h>

#include "platform/host/process/say.h"
#include "platform/host/process/signals.h"

namespace {

static_assert(sizeof(void *) == sizeof(void (*)(void)), "dlsym gives function pointers as void *");

void clear_pointers(Library *library) {
  for (size_t i = 0; i < library->count; ++i) {
    void *none = nullptr;
    memcpy(static_cast<char *>(library->functions) + library->symbols[i].offset, &none,
           sizeof none);
  }
}

}  // namespace

int library_open(Library *library) {
  if (library->handle != nullptr) return 1;
  signals_before_output();  // its connections (a window system's socket) take writes
  library->missing = nullptr;
  library->handle = dlopen(library->file, library->flags);
  if (library->handle == nullptr) return 0;
  for (size_t i = 0; i < library->count; ++i) {
    const LibrarySymbol &symbol = library->symbols[i];
    void *address = dlsym(library->handle, symbol.name);
    if (address == nullptr) {
      library->missing = symbol.name;
      library_close(library);
      if (library->user != nullptr) {
        host_say("display %s not used: %s has no %s", library->user, library->file, symbol.name);
      }
      return 0;
    }
    // The pointer's bytes are those of the address (POSIX gives functions as data pointers).
    memcpy(static_cast<char *>(library->functions) + symbol.offset, &address, sizeof address);
  }
  return 1;
}

void library_close(Library *library) {
  clear_pointers(library);
  if (library->handle != nullptr) dlclose(library->handle);
  library->handle = nullptr;
}
