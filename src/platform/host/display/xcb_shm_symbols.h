// The functions of libxcb-shm (MIT-SHM: the picture handed to the X server in shared memory) that
// the X11 presenter calls, each named once. A list of its own: the presenter works without that
// library too, putting the picture through the connection instead.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_XCB_SHM_SYMBOLS_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_XCB_SHM_SYMBOLS_H

#include <stddef.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "platform/host/process/library.h"

// xcb_shm_id is the extension's record (data, not a function): its address is what is loaded.
#define STARTPIC_XCB_SHM_SYMBOLS(SYMBOL) \
  SYMBOL(xcb_shm_id)                     \
  SYMBOL(xcb_shm_attach_checked)         \
  SYMBOL(xcb_shm_detach)                 \
  SYMBOL(xcb_shm_put_image)

struct XcbShmFunctions {
  STARTPIC_XCB_SHM_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};

#define STARTPIC_XCB_SHM_SYMBOL(name) {#name, offsetof(XcbShmFunctions, name)},
inline constexpr LibrarySymbol kXcbShmSymbols[] = {
    STARTPIC_XCB_SHM_SYMBOLS(STARTPIC_XCB_SHM_SYMBOL)};
#undef STARTPIC_XCB_SHM_SYMBOL

#endif
