// The functions of libSDL2 that the window presenter calls, and of the window systems' libraries
// that SDL has loaded for it (libX11, libwayland-client), each named once; SDL's headers give
// their types.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_SDL_SYMBOLS_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_SDL_SYMBOLS_H

#include <SDL.h>
#include <SDL_syswm.h>
#include <stddef.h>

#include "platform/host/process/library.h"

#define STARTPIC_SDL_SYMBOLS(SYMBOL)   \
  SYMBOL(SDL_SetHint)                  \
  SYMBOL(SDL_Init)                     \
  SYMBOL(SDL_Quit)                     \
  SYMBOL(SDL_GetCurrentVideoDriver)    \
  SYMBOL(SDL_GetDisplayBounds)         \
  SYMBOL(SDL_CreateWindow)             \
  SYMBOL(SDL_DestroyWindow)            \
  SYMBOL(SDL_ShowWindow)               \
  SYMBOL(SDL_GetWindowSurface)         \
  SYMBOL(SDL_UpdateWindowSurface)      \
  SYMBOL(SDL_UpdateWindowSurfaceRects) \
  SYMBOL(SDL_ConvertPixels)            \
  SYMBOL(SDL_PollEvent)                \
  SYMBOL(SDL_StopTextInput)            \
  SYMBOL(SDL_RaiseWindow)              \
  SYMBOL(SDL_ShowCursor)               \
  SYMBOL(SDL_SetCursor)                \
  SYMBOL(SDL_GetWindowWMInfo)          \
  SYMBOL(SDL_GetError)

// What an X11 window is prepared and shown with (see prepare_x11_window).
#define STARTPIC_X11_SYMBOLS(SYMBOL) \
  SYMBOL(XInternAtom)                \
  SYMBOL(XChangeProperty)            \
  SYMBOL(XSetWindowBackground)       \
  SYMBOL(XMapRaised)                 \
  SYMBOL(XFlush)

// The Wayland connection's file descriptor, for a wait.
#define STARTPIC_WAYLAND_SYMBOLS(SYMBOL) SYMBOL(wl_display_get_fd)

struct SdlFunctions {
  STARTPIC_SDL_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};
struct X11Functions {
  STARTPIC_X11_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};
extern "C" int wl_display_get_fd(struct wl_display *display);
struct WaylandFunctions {
  STARTPIC_WAYLAND_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};

#define STARTPIC_SDL_SYMBOL(name) {#name, offsetof(SdlFunctions, name)},
#define STARTPIC_X11_SYMBOL(name) {#name, offsetof(X11Functions, name)},
#define STARTPIC_WAYLAND_SYMBOL(name) {#name, offsetof(WaylandFunctions, name)},
inline constexpr LibrarySymbol kSdlSymbols[] = {STARTPIC_SDL_SYMBOLS(STARTPIC_SDL_SYMBOL)};
inline constexpr LibrarySymbol kX11Symbols[] = {STARTPIC_X11_SYMBOLS(STARTPIC_X11_SYMBOL)};
inline constexpr LibrarySymbol kWaylandSymbols[] = {
    STARTPIC_WAYLAND_SYMBOLS(STARTPIC_WAYLAND_SYMBOL)};
#undef STARTPIC_SDL_SYMBOL
#undef STARTPIC_X11_SYMBOL
#undef STARTPIC_WAYLAND_SYMBOL

#endif
