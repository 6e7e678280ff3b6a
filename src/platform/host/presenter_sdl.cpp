// The SDL2 presenter: the virtual VGA on the whole screen under X11 or Wayland, or on the Linux
// console (KMSDRM); with STARTPIC_WINDOW=1 in the environment, in a 640 x 480 window instead (for
// trying a script on a desktop). The 4:3 frame is grown by the largest whole multiple that fits,
// nearest neighbour, and centred on black, so every pixel stays exact; the mouse cursor is hidden.
// libSDL2 is loaded with dlopen when the first graphics mode is switched on, so that a run without
// a picture never loads it; SDL's headers give only its types and constants. SDL's own variables
// (SDL_VIDEODRIVER and the like) work as SDL defines them; its drivers that show nothing to a
// person (dummy, offscreen) do not count. The window is created hidden at the mode switch and
// shown with the first frame, so the cleared screen before the picture is never on screen.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/host/frame_layout.h"
#include "platform/host/pc_keyboard.h"
#include "platform/host/presenter.h"
#include "platform/host/window_keys.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

// The functions of libSDL2 that the presenter calls, found by name.
struct SdlLibrary {
  void *handle;
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_Init) Init;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
  decltype(&SDL_GetDisplayBounds) GetDisplayBounds;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_ShowWindow) ShowWindow;
  decltype(&SDL_GetWindowSurface) GetWindowSurface;
  decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface;
  decltype(&SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects;
  decltype(&SDL_ConvertPixels) ConvertPixels;
  decltype(&SDL_PollEvent) PollEvent;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
  decltype(&SDL_StopTextInput) StopTextInput;
  decltype(&SDL_RaiseWindow) RaiseWindow;
  decltype(&SDL_ShowCursor) ShowCursor;
  decltype(&SDL_SetCursor) SetCursor;
  decltype(&SDL_GetWindowWMInfo) GetWindowWMInfo;
  decltype(&SDL_GetError) GetError;
};

// How the frame is put on the screen.
enum Placement {
  kWindow,          // a 640 x 480 window
  kWholeScreen,     // SDL's full-screen desktop mode (Wayland, the console)
  kWholeScreenX11,  // a borderless window of the screen's size in the full-screen state
};

SdlLibrary sdl;
SDL_Window *window = nullptr;
int window_shown = 0;
int sdl_started = 0;
Placement placement = kWholeScreen;
// The last frame at 640 x 480, 3 bytes a pixel, kept for redrawing.
uint8_t frame_rgb[kFrameWidth * kFrameHeight * 3];
uint8_t *converted = nullptr;  // the screen in 0x00RRGGBB pixels, for surfaces of other formats
size_t converted_size = 0;
int have_frame = 0;
int last_event_was_close = 0;
int x11 = 0;               // the X11 driver
int black_background = 0;  // the X server paints the window black around the frame

// The window's X11 side, for showing it without waiting (see show_window).
struct X11Window {
  Display *display;
  Window window;
  decltype(&XMapRaised) map_raised;
  decltype(&XFlush) flush;
};
X11Window x11_window = {nullptr, 0, nullptr, nullptr};
// Why the presenter did not open, for the line that says that no display can show the picture.
char failure[512];

void note_failure(const char *format, ...) __attribute__((format(printf, 1, 2)));
void note_failure(const char *format, ...) {
  size_t used = strlen(failure);
  if (used > 0 && used + 2 < sizeof failure) {
    memcpy(failure + used, "; ", 3);
    used += 2;
  }
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(failure + used, sizeof failure - used, format, arguments);
  va_end(arguments);
}

template <typename Function>
int find(Function *function, const char *name) {
  *function = reinterpret_cast<Function>(dlsym(sdl.handle, name));
  return *function != nullptr;
}

int load_library(void) {
  // Lazy binding: of SDL's thousand functions and its forty libraries' symbols, only the few
  // called are ever resolved (a millisecond of the start).
  sdl.handle = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (sdl.handle == nullptr) {
    note_failure("%s", dlerror());
    return 0;
  }
  int found =
      find(&sdl.SetHint, "SDL_SetHint") && find(&sdl.Init, "SDL_Init") &&
      find(&sdl.Quit, "SDL_Quit") &&
      find(&sdl.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver") &&
      find(&sdl.GetDisplayBounds, "SDL_GetDisplayBounds") &&
      find(&sdl.CreateWindow, "SDL_CreateWindow") &&
      find(&sdl.DestroyWindow, "SDL_DestroyWindow") && find(&sdl.ShowWindow, "SDL_ShowWindow") &&
      find(&sdl.GetWindowSurface, "SDL_GetWindowSurface") &&
      find(&sdl.UpdateWindowSurface, "SDL_UpdateWindowSurface") &&
      find(&sdl.UpdateWindowSurfaceRects, "SDL_UpdateWindowSurfaceRects") &&
      find(&sdl.ConvertPixels, "SDL_ConvertPixels") && find(&sdl.PollEvent, "SDL_PollEvent") &&
      find(&sdl.WaitEventTimeout, "SDL_WaitEventTimeout") &&
      find(&sdl.StopTextInput, "SDL_StopTextInput") && find(&sdl.RaiseWindow, "SDL_RaiseWindow") &&
      find(&sdl.ShowCursor, "SDL_ShowCursor") && find(&sdl.SetCursor, "SDL_SetCursor") &&
      find(&sdl.GetWindowWMInfo, "SDL_GetWindowWMInfo") && find(&sdl.GetError, "SDL_GetError");
  if (!found) {
    note_failure("libSDL2-2.0.so.0 lacks a function that startpic calls");
    dlclose(sdl.handle);
    sdl.handle = nullptr;
  }
  return found;
}

// Drivers that SDL can start without showing anything to a person.
int is_real_display(const char *driver) {
  static const char *const kNoDisplay[] = {"dummy", "offscreen", "evdev"};
  if (driver == nullptr) return 0;
  for (const char *name : kNoDisplay) {
    if (strcasecmp(driver, name) == 0) return 0;
  }
  return 1;
}

// What SDL's start reaches for that a start-up screen never uses, each costing more than the
// rest of SDL's start: under X11 an input method for text input, for which libX11 parses the
// locale's whole Compose table (keys are taken as key presses, and without compose sequences a
// dead key ends a wait like any other); and the session bus, for that input method and the screen
// saver (where there is none, libdbus first tries to launch one). These variables hold only while
// SDL_Init runs; the environment is the same again right after.
struct StartVariable {
  const char *name;
  const char *value;
  int if_unset;  // 1: a value the user gave stays
};

constexpr StartVariable kStartVariables[] = {
    {"XCOMPOSEFILE", "/dev/null", 1},
    {"DBUS_SESSION_BUS_ADDRESS", "disabled:", 0},
};
constexpr int kStartVariableCount = sizeof kStartVariables / sizeof kStartVariables[0];

// A Wayland display by name lies in XDG_RUNTIME_DIR; without it, libwayland only writes its
// complaint to stderr.
int wayland_findable(const char *display) {
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  if ((display != nullptr && display[0] == '/') || (runtime != nullptr && runtime[0] != '\0')) {
    return 1;
  }
  note_failure("wayland: no XDG_RUNTIME_DIR for WAYLAND_DISPLAY=%s",
               display != nullptr ? display : "");
  return 0;
}

// SDL's video on the display that the environment names. A driver that the user chose with
// SDL_VIDEODRIVER is SDL's to find; else X11 where DISPLAY names a display, then Wayland where
// WAYLAND_DISPLAY does. Left to itself, SDL would go on to drivers of the console, and to Wayland
// without a session.
int init_video(void) {
  const char *chosen = getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr) {
    if (strcasecmp(chosen, "wayland") == 0 && !wayland_findable(getenv("WAYLAND_DISPLAY"))) {
      return 0;
    }
    if (sdl.Init(SDL_INIT_VIDEO) == 0) return 1;
    note_failure("%s", sdl.GetError());
    return 0;
  }
  static const char *const kDrivers[][2] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};
  for (const auto &driver : kDrivers) {
    const char *display = getenv(driver[1]);
    if (display == nullptr || display[0] == '\0') continue;
    if (strcmp(driver[0], "wayland") == 0 && !wayland_findable(display)) continue;
    sdl.SetHint(SDL_HINT_VIDEODRIVER, driver[0]);
    if (sdl.Init(SDL_INIT_VIDEO) == 0) return 1;
    note_failure("%s at %s=%s", sdl.GetError(), driver[1], display);
  }
  return 0;
}

int start_sdl(void) {
  char *saved[kStartVariableCount];
  int changed[kStartVariableCount];
  for (int i = 0; i < kStartVariableCount; ++i) {
    const StartVariable &variable = kStartVariables[i];
    const char *value = getenv(variable.name);
    saved[i] = value != nullptr ? strdup(value) : nullptr;
    changed[i] = (value == nullptr || (!variable.if_unset && saved[i] != nullptr)) &&
                 setenv(variable.name, variable.value, 1) == 0;
  }
  int started = init_video();
  for (int i = 0; i < kStartVariableCount; ++i) {
    if (changed[i]) {
      if (saved[i] != nullptr) {
        setenv(kStartVariables[i].name, saved[i], 1);
      } else {
        unsetenv(kStartVariables[i].name);
      }
    }
    free(saved[i]);
  }
  return started;
}

// Prepares an X11 window before it is mapped (libX11 is already loaded by SDL, and stays as long
// as SDL). Its background is black, so the server paints the screen around the frame, and the
// frame alone is sent to it. A whole-screen window gets the full-screen state, as the
// window-manager conventions ask for a window that starts full screen: a window manager shows it
// so, above its panels, and without one it covers the screen by its own size. (SDL's own
// full-screen switch waits up to 100 ms after the map for a window manager to move the window;
// with none, as on a kiosk's bare X server, it always waits that long.) 1 when the background is
// black.
int prepare_x11_window(int full_screen) {
  x11_window = {nullptr, 0, nullptr, nullptr};
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl.GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (xlib == nullptr) return 0;
  auto intern_atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(xlib, "XInternAtom"));
  auto change_property =
      reinterpret_cast<decltype(&XChangeProperty)>(dlsym(xlib, "XChangeProperty"));
  auto set_background =
      reinterpret_cast<decltype(&XSetWindowBackground)>(dlsym(xlib, "XSetWindowBackground"));
  Display *display = info.info.x11.display;
  Window xwindow = info.info.x11.window;
  int black = 0;
  if (set_background != nullptr) {
    set_background(display, xwindow, 0);  // pixel 0: black in every true-colour visual
    black = 1;
  }
  if (full_screen && intern_atom != nullptr && change_property != nullptr) {
    Atom state = intern_atom(display, "_NET_WM_STATE", False);
    Atom full = intern_atom(display, "_NET_WM_STATE_FULLSCREEN", False);
    change_property(display, xwindow, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&full), 1);
  }
  x11_window.map_raised = reinterpret_cast<decltype(&XMapRaised)>(dlsym(xlib, "XMapRaised"));
  x11_window.flush = reinterpret_cast<decltype(&XFlush)>(dlsym(xlib, "XFlush"));
  if (x11_window.map_raised != nullptr && x11_window.flush != nullptr) {
    x11_window.display = display;
    x11_window.window = xwindow;
  }
  dlclose(xlib);
  return black;
}

// Shows the hidden window. SDL_ShowWindow waits on X11 until the server has mapped the window;
// here the map is only asked for, and the frame is drawn meanwhile: the server handles requests in
// order, so the frame arrives after the map (a window manager that maps the window later sends an
// exposure, and the frame is drawn again). SDL learns of the map from its events as usual.
void show_window(void) {
  if (x11_window.display != nullptr) {
    x11_window.map_raised(x11_window.display, x11_window.window);
    x11_window.flush(x11_window.display);
    return;
  }
  sdl.ShowWindow(window);
  sdl.RaiseWindow(window);
}

// Creates the window, hidden until the first frame is drawn into it.
int create_window(void) {
  window_shown = 0;
  Uint32 flags = SDL_WINDOW_HIDDEN;
  SDL_Rect bounds = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kFrameWidth, kFrameHeight};
  if (placement == kWholeScreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  } else if (placement == kWholeScreenX11) {
    flags |= SDL_WINDOW_BORDERLESS;
    if (sdl.GetDisplayBounds(0, &bounds) != 0) return 0;
  }
  window = sdl.CreateWindow("startpic", bounds.x, bounds.y, bounds.w, bounds.h, flags);
  if (window == nullptr) return 0;
  black_background = x11 && prepare_x11_window(placement == kWholeScreenX11);
  sdl.StopTextInput();  // keys only: no input method is asked for text
  return 1;
}

// The mouse cursor hidden on every window of SDL's; a window made again after text mode gets the
// hidden state from SDL_SetCursor(NULL).
void hide_cursor(void) {
  if (sdl.ShowCursor(SDL_QUERY) == SDL_DISABLE) {
    sdl.SetCursor(nullptr);
  } else {
    sdl.ShowCursor(SDL_DISABLE);
  }
}

void stop_sdl(void) {
  if (window != nullptr) sdl.DestroyWindow(window);
  window = nullptr;
  window_shown = 0;
  x11_window = {nullptr, 0, nullptr, nullptr};
  if (sdl_started) sdl.Quit();
  sdl_started = 0;
}

int sdl_open(void) {
  failure[0] = '\0';
  if (!load_library()) return 0;
  // Ctrl+C and SIGTERM stay with the host layer, which gives the terminal back.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A start-up screen leaves the screen saver to the desktop, as picture viewers do; SDL would
  // otherwise suspend it, over D-Bus too.
  sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (!start_sdl()) {
    dlclose(sdl.handle);
    sdl.handle = nullptr;
    return 0;
  }
  sdl_started = 1;
  const char *driver = sdl.GetCurrentVideoDriver();
  if (!is_real_display(driver)) {
    note_failure("SDL's driver %s shows nothing", driver != nullptr ? driver : "(none)");
    stop_sdl();
    return 0;
  }
  x11 = strcasecmp(driver, "x11") == 0;
  const char *want_window = getenv("STARTPIC_WINDOW");
  if (strcasecmp(driver, "kmsdrm") == 0) {
    placement = kWholeScreen;  // the console has no windows
  } else if (want_window != nullptr && strcmp(want_window, "1") == 0) {
    placement = kWindow;
  } else {
    placement = x11 ? kWholeScreenX11 : kWholeScreen;
  }
  // X11 shows a surface of ours directly (shared memory). SDL would otherwise put it through an
  // OpenGL texture, which on a machine without a GPU means starting Mesa's software renderer: a
  // tenth of a second of processor time and a thread per core, for an image shown 1:1 anyway.
  // The drivers without a surface of their own (KMSDRM, Wayland) keep the texture. A setting of
  // SDL_FRAMEBUFFER_ACCELERATION in the environment still wins.
  if (x11) sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!create_window()) {
    note_failure("no window: %s", sdl.GetError());
    stop_sdl();
    return 0;
  }
  return 1;
}

const char *sdl_why_not(void) {
  return failure;
}

// Puts the kept frame on the window's surface at its layout, the rest black, and shows it.
void draw_frame(void) {
  if (window == nullptr || !have_frame) return;
  SDL_Surface *surface = sdl.GetWindowSurface(window);
  if (surface == nullptr) return;
  FrameLayout layout = layout_frame(surface->w, surface->h);
  uint8_t *pixels = static_cast<uint8_t *>(surface->pixels);
  size_t pitch = static_cast<size_t>(surface->pitch);
  if (surface->format->format == SDL_PIXELFORMAT_RGB888 && black_background) {
    // Only the frame's part of the screen is drawn and sent; the server keeps the rest black.
    int left = layout.x > 0 ? layout.x : 0;
    int top = layout.y > 0 ? layout.y : 0;
    int right = layout.x + layout.width < surface->w ? layout.x + layout.width : surface->w;
    int bottom = layout.y + layout.height < surface->h ? layout.y + layout.height : surface->h;
    FrameLayout part = layout;
    part.x -= left;
    part.y -= top;
    draw_frame_xrgb(frame_rgb, part, pixels + static_cast<size_t>(top) * pitch + left * 4u,
                    right - left, bottom - top, pitch);
    SDL_Rect shown = {left, top, right - left, bottom - top};
    sdl.UpdateWindowSurfaceRects(window, &shown, 1);
    return;
  }
  if (surface->format->format == SDL_PIXELFORMAT_RGB888) {  // 0x00RRGGBB
    draw_frame_xrgb(frame_rgb, layout, pixels, surface->w, surface->h, pitch);
  } else {
    size_t stride = static_cast<size_t>(surface->w) * 4;
    size_t size = stride * static_cast<size_t>(surface->h);
    if (converted_size < size) {
      free(converted);
      converted = static_cast<uint8_t *>(malloc(size));
      converted_size = converted != nullptr ? size : 0;
      if (converted == nullptr) return;
    }
    draw_frame_xrgb(frame_rgb, layout, converted, surface->w, surface->h, stride);
    sdl.ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, converted,
                      static_cast<int>(stride), surface->format->format, pixels, surface->pitch);
  }
  sdl.UpdateWindowSurface(window);
}

// The memory of a new window surface (shared with the X server) gets its pages at the first
// write, which costs more than drawing the frame into them; for the first frame they are asked
// for at once, by a thread of their own, while the frame is rendered.
struct PageRequest {
  void *start;
  size_t length;
};

void *request_pages(void *argument) {
  const PageRequest *request = static_cast<const PageRequest *>(argument);
  madvise(request->start, request->length, MADV_POPULATE_WRITE);  // a kernel without it: no-op
  return nullptr;
}

// Starts the request for the rows of the surface that the frame covers; 1 when a thread runs.
int start_page_request(pthread_t *thread, PageRequest *request) {
  SDL_Surface *surface = sdl.GetWindowSurface(window);
  if (surface == nullptr) return 0;
  FrameLayout layout = layout_frame(surface->w, surface->h);
  int top = layout.y > 0 ? layout.y : 0;
  int bottom = layout.y + layout.height < surface->h ? layout.y + layout.height : surface->h;
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t first = reinterpret_cast<uintptr_t>(surface->pixels) +
                    static_cast<uintptr_t>(top) * static_cast<uintptr_t>(surface->pitch);
  uintptr_t end = reinterpret_cast<uintptr_t>(surface->pixels) +
                  static_cast<uintptr_t>(bottom) * static_cast<uintptr_t>(surface->pitch);
  if (page == 0 || bottom <= top) return 0;
  first -= first % page;
  request->start = reinterpret_cast<void *>(first);
  request->length = end - first;
  return pthread_create(thread, nullptr, request_pages, request) == 0;
}

void sdl_present(const VgaState *vga) {
  if (window == nullptr && (!sdl_started || !create_window())) return;
  int showing = !window_shown;
  pthread_t pages;
  PageRequest request;
  int requesting = 0;
  if (showing) {
    show_window();
    window_shown = 1;
    requesting = start_page_request(&pages, &request);
  }
  vga_render_rgb_640x480(vga, frame_rgb);
  have_frame = 1;
  if (requesting) pthread_join(pages, nullptr);
  draw_frame();
  // After the picture: the cursor's few requests wait behind it, no one sees it for that moment.
  if (showing) hide_cursor();
}

void sdl_text_mode(void) {
  if (window != nullptr) sdl.DestroyWindow(window);
  window = nullptr;
  window_shown = 0;
  x11_window = {nullptr, 0, nullptr, nullptr};
  have_frame = 0;
}

void sdl_close(void) {
  stop_sdl();
  free(converted);
  converted = nullptr;
  converted_size = 0;
  have_frame = 0;
}

uint8_t modifiers_of(Uint16 mod) {
  uint8_t modifiers = 0;
  if (mod & KMOD_SHIFT) modifiers |= kShift;
  if (mod & KMOD_CTRL) modifiers |= kCtrl;
  if (mod & KMOD_ALT) modifiers |= kAlt;
  return modifiers;
}

int key_of_event(const SDL_KeyboardEvent &event, KeyStroke *key) {
  WindowKeyPress press;
  press.usage = static_cast<uint16_t>(event.keysym.scancode);
  // Key symbols of keys that type a character are that character's code point.
  SDL_Keycode symbol = event.keysym.sym;
  press.character =
      (symbol > 0 && (symbol & SDLK_SCANCODE_MASK) == 0) ? static_cast<uint32_t>(symbol) : 0;
  press.modifiers = modifiers_of(event.keysym.mod);
  press.caps_lock = (event.keysym.mod & KMOD_CAPS) != 0;
  press.num_lock = (event.keysym.mod & KMOD_NUM) != 0;
  return window_key_stroke(press, key);
}

// The window's events up to the first keystroke; 1 with a keystroke in key. Sets *redraw when
// the window needs its frame again (exposed, shown, resized).
int take_window_event(KeyStroke *key, int *redraw) {
  SDL_Event event;
  while (sdl.PollEvent(&event)) {
    int was_close = last_event_was_close;
    last_event_was_close = 0;
    switch (event.type) {
      case SDL_KEYDOWN:
        if (key_of_event(event.key, key)) return 1;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          last_event_was_close = 1;
          *key = window_close_stroke();
          return 1;
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_SHOWN) {
          *redraw = 1;
        }
        break;
      case SDL_QUIT:
        // SDL follows a close of the last window with SDL_QUIT: one close, one Esc.
        if (was_close) break;
        *key = window_close_stroke();
        return 1;
      default:
        break;
    }
  }
  return 0;
}

// Takes the window's events up to the first keystroke; the frame is drawn once again for all the
// exposures among them.
int sdl_take_key(KeyStroke *key) {
  if (window == nullptr) return 0;
  int redraw = 0;
  int taken = take_window_event(key, &redraw);
  if (redraw) draw_frame();
  return taken;
}

int sdl_has_key_source(void) {
  return window != nullptr;
}

// The file descriptor of the window system's connection (X11, Wayland), -1 when there is none
// to watch (the console through KMSDRM).
int connection_fd(void) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl.GetWindowWMInfo(window, &info)) return -1;
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
  if (info.subsystem == SDL_SYSWM_WAYLAND) {
    // libwayland-client is loaded by SDL already; RTLD_NOLOAD only finds it.
    void *wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (wayland == nullptr) return -1;
    using GetFd = int (*)(struct wl_display *);
    GetFd get_fd = reinterpret_cast<GetFd>(dlsym(wayland, "wl_display_get_fd"));
    int fd = get_fd != nullptr ? get_fd(info.info.wl.display) : -1;
    dlclose(wayland);
    return fd;
  }
  return -1;
}

// Blocks on the window's connection and the terminal together. sdl_take_key has emptied SDL's
// queue (and so the connection's) before a wait. Without a connection to watch, SDL waits alone
// when there is no terminal, else the two are looked at in turn every 50 ms.
short sdl_wait(int terminal_fd, int milliseconds) {
  struct pollfd requests[2];
  requests[0].fd = terminal_fd;
  requests[0].events = POLLIN;
  requests[0].revents = 0;
  requests[1].fd = window != nullptr ? connection_fd() : -1;
  requests[1].events = POLLIN;
  requests[1].revents = 0;
  if (window == nullptr || requests[1].fd >= 0) {
    if (poll(requests, 2, milliseconds) <= 0) return 0;
    return terminal_fd >= 0 ? requests[0].revents : 0;
  }
  if (terminal_fd < 0) {
    sdl.WaitEventTimeout(nullptr, milliseconds);
    return 0;
  }
  constexpr int kTurnMilliseconds = 50;
  for (int left = milliseconds; left > 0; left -= kTurnMilliseconds) {
    if (poll(requests, 1, 0) > 0) return requests[0].revents;
    if (sdl.WaitEventTimeout(nullptr, left < kTurnMilliseconds ? left : kTurnMilliseconds)) break;
  }
  return 0;
}

}  // namespace

const Presenter kSdlPresenter = {
    .name = "sdl",
    .shows_graphics = 1,
    .open = sdl_open,
    .present = sdl_present,
    .text_mode = sdl_text_mode,
    .close = sdl_close,
    .take_key = sdl_take_key,
    .has_key_source = sdl_has_key_source,
    .wait = sdl_wait,
    .why_not = sdl_why_not,
};
