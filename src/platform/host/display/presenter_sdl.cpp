// The SDL2 presenter: the virtual VGA on the whole screen under X11 or Wayland, or on the Linux
// console (KMSDRM); with STARTPIC_WINDOW=1 in the environment, in a 640 x 480 window instead (for
// trying a script on a desktop). The 4:3 frame is placed on the window by the scaler (at the
// largest size that fits, centred on black; STARTPIC_SCALE), and the mouse cursor is hidden.
// libSDL2 is loaded with dlopen when the first graphics mode is switched on, so that a run without
// a picture never loads it; SDL's headers give only its types and constants. SDL's own variables
// (SDL_VIDEODRIVER and the like) work as SDL defines them; its drivers that show nothing to a
// person (dummy, offscreen) do not count. The window is created hidden at the mode switch and
// shown with the first frame, so the cleared screen before the picture is never on screen.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/host/display/frame_scale.h"
#include "platform/host/display/presenter.h"
#include "platform/host/display/sdl_symbols.h"
#include "platform/host/display/shown_image.h"
#include "platform/host/keys/pc_keyboard.h"
#include "platform/host/keys/window_keys.h"
#include "platform/host/process/library.h"
#include "platform/platform.h"

namespace {

// How the frame is put on the screen.
enum Placement {
  kWholeScreen,     // SDL's full-screen desktop mode (Wayland, the console)
  kWindow,          // a 640 x 480 window
  kWholeScreenX11,  // a borderless window of the screen's size in the full-screen state
};

// The pages of a window surface asked for by a thread of their own (see start_page_request).
struct PageRequest {
  void *start;
  size_t length;
  pthread_t thread;
  int running;
};

// The window's X11 side, for showing it without waiting (see show_window).
struct X11Window {
  Display *display;
  Window window;
};

struct SdlState {
  // Lazy binding: of SDL's thousand functions and its forty libraries' symbols, only the few
  // called are ever resolved (a millisecond of the start).
  Library library =
      library_of("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL, kSdlSymbols, &lib, "sdl");
  SdlFunctions lib = {};
  // libX11 and libwayland-client as SDL has loaded them (RTLD_NOLOAD finds them, loads nothing).
  Library x11_library =
      library_of("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD, kX11Symbols, &x11);
  X11Functions x11 = {};
  Library wayland_library =
      library_of("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD, kWaylandSymbols, &wayland);
  WaylandFunctions wayland = {};
  int sdl_started = 0;
  SDL_Window *window = nullptr;
  int window_shown = 0;
  Placement placement = kWholeScreen;
  int is_x11 = 0;                       // the X11 driver
  int black_background = 0;             // the X server paints the window black around the frame
  X11Window x11_window = {nullptr, 0};  // display null: shown through SDL
  PageRequest pages = {};
  ShownImage image = {};       // the display's image once one was presented (frame null: none)
  ScreenPainter painter = {};  // the image on the window's surface, prepared for its size
  uint32_t drawn_serial = 0;   // the frame the window's surface holds (0: none)
  SDL_Surface *drawn_surface = nullptr;  // the surface it was drawn on
  uint8_t *converted = nullptr;  // the screen in 0x00RRGGBB pixels, for surfaces of other formats
  size_t converted_size = 0;
  int last_event_was_close = 0;
  // Why the presenter did not open, for the line that says that no display can show the picture.
  char failure[512] = {};
};

SdlState sdl_state;

void note_failure(SdlState *sdl, const char *format, ...) __attribute__((format(printf, 2, 3)));
void note_failure(SdlState *sdl, const char *format, ...) {
  size_t used = strlen(sdl->failure);
  if (used > 0 && used + 2 < sizeof sdl->failure) {
    memcpy(sdl->failure + used, "; ", 3);
    used += 2;
  }
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(sdl->failure + used, sizeof sdl->failure - used, format, arguments);
  va_end(arguments);
}

// SDL only where a desktop is: on the console its KMSDRM driver would load a GL stack and turn
// the console's keyboard off, where the DRM presenter shows the same in no time.
int sdl_available(void *) {
  const char *x11 = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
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
int wayland_findable(SdlState *sdl, const char *display) {
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  if ((display != nullptr && display[0] == '/') || (runtime != nullptr && runtime[0] != '\0')) {
    return 1;
  }
  note_failure(sdl, "wayland: no XDG_RUNTIME_DIR for WAYLAND_DISPLAY=%s",
               display != nullptr ? display : "");
  return 0;
}

// SDL's video on the display that the environment names. A driver that the user chose with
// SDL_VIDEODRIVER is SDL's to find; else X11 where DISPLAY names a display, then Wayland where
// WAYLAND_DISPLAY does. Left to itself, SDL would go on to drivers of the console, and to Wayland
// without a session.
int init_video(SdlState *sdl) {
  const char *chosen = getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr) {
    if (strcasecmp(chosen, "wayland") == 0 && !wayland_findable(sdl, getenv("WAYLAND_DISPLAY"))) {
      return 0;
    }
    if (sdl->lib.SDL_Init(SDL_INIT_VIDEO) == 0) return 1;
    note_failure(sdl, "%s", sdl->lib.SDL_GetError());
    return 0;
  }
  static const char *const kDrivers[][2] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};
  for (const auto &driver : kDrivers) {
    const char *display = getenv(driver[1]);
    if (display == nullptr || display[0] == '\0') continue;
    if (strcmp(driver[0], "wayland") == 0 && !wayland_findable(sdl, display)) continue;
    sdl->lib.SDL_SetHint(SDL_HINT_VIDEODRIVER, driver[0]);
    if (sdl->lib.SDL_Init(SDL_INIT_VIDEO) == 0) return 1;
    note_failure(sdl, "%s at %s=%s", sdl->lib.SDL_GetError(), driver[1], display);
  }
  return 0;
}

int start_sdl(SdlState *sdl) {
  char *saved[kStartVariableCount];
  int changed[kStartVariableCount];
  for (int i = 0; i < kStartVariableCount; ++i) {
    const StartVariable &variable = kStartVariables[i];
    const char *value = getenv(variable.name);
    saved[i] = value != nullptr ? strdup(value) : nullptr;
    changed[i] = (value == nullptr || (!variable.if_unset && saved[i] != nullptr)) &&
                 setenv(variable.name, variable.value, 1) == 0;
  }
  int started = init_video(sdl);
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
int prepare_x11_window(SdlState *sdl, int full_screen) {
  sdl->x11_window = {nullptr, 0};
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl->lib.SDL_GetWindowWMInfo(sdl->window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  if (!library_open(&sdl->x11_library)) return 0;
  Display *display = info.info.x11.display;
  Window xwindow = info.info.x11.window;
  sdl->x11.XSetWindowBackground(display, xwindow, 0);  // pixel 0: black in every true-colour visual
  if (full_screen) {
    Atom state = sdl->x11.XInternAtom(display, "_NET_WM_STATE", False);
    Atom full = sdl->x11.XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    sdl->x11.XChangeProperty(display, xwindow, state, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<unsigned char *>(&full), 1);
  }
  sdl->x11_window = {display, xwindow};
  return 1;
}

// Shows the hidden window. SDL_ShowWindow waits on X11 until the server has mapped the window;
// here the map is only asked for, and the frame is drawn meanwhile: the server handles requests in
// order, so the frame arrives after the map (a window manager that maps the window later sends an
// exposure, and the frame is drawn again). SDL learns of the map from its events as usual.
void show_window(SdlState *sdl) {
  if (sdl->x11_window.display != nullptr) {
    sdl->x11.XMapRaised(sdl->x11_window.display, sdl->x11_window.window);
    sdl->x11.XFlush(sdl->x11_window.display);
    return;
  }
  sdl->lib.SDL_ShowWindow(sdl->window);
  sdl->lib.SDL_RaiseWindow(sdl->window);
}

// The painter of a surface of width x height, prepared again when the size is new. 0 when there
// is no memory for it.
int scale_for(SdlState *sdl, int width, int height) {
  ScreenPainter *painter = &sdl->painter;
  if (painter->image.memory != nullptr && painter->screen_width == width &&
      painter->screen_height == height) {
    return 1;
  }
  screen_painter_release(painter);
  return screen_painter_prepare(painter, scale_mode_from_environment(), width, height);
}

// The memory of a new window surface (shared with the X server) gets its pages at the first
// write, which costs more than drawing the frame into them; under X11 they are asked for as soon
// as the window is made, by a thread of their own, while the picture is decoded.
void *request_pages(void *argument) {
  const PageRequest *request = static_cast<const PageRequest *>(argument);
  madvise(request->start, request->length, MADV_POPULATE_WRITE);  // a kernel without it: no-op
  return nullptr;
}

// Starts the request for the rows of the surface that the frame covers.
void start_page_request(SdlState *sdl) {
  SDL_Surface *surface = sdl->lib.SDL_GetWindowSurface(sdl->window);
  if (surface == nullptr || !scale_for(sdl, surface->w, surface->h)) return;
  int top = sdl->painter.image.rows.begin;
  int bottom = sdl->painter.image.rows.end;
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t first = reinterpret_cast<uintptr_t>(surface->pixels) +
                    static_cast<uintptr_t>(top) * static_cast<uintptr_t>(surface->pitch);
  uintptr_t end = reinterpret_cast<uintptr_t>(surface->pixels) +
                  static_cast<uintptr_t>(bottom) * static_cast<uintptr_t>(surface->pitch);
  if (page == 0 || bottom <= top) return;
  first -= first % page;
  PageRequest *request = &sdl->pages;
  request->start = reinterpret_cast<void *>(first);
  request->length = end - first;
  request->running = pthread_create(&request->thread, nullptr, request_pages, request) == 0;
}

void finish_page_request(SdlState *sdl) {
  if (sdl->pages.running) pthread_join(sdl->pages.thread, nullptr);
  sdl->pages.running = 0;
}

// Creates the window, hidden until the first frame is drawn into it.
int create_window(SdlState *sdl) {
  sdl->window_shown = 0;
  sdl->drawn_serial = 0;
  Uint32 flags = SDL_WINDOW_HIDDEN;
  SDL_Rect bounds = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kFrameWidth, kFrameHeight};
  if (sdl->placement == kWholeScreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  } else if (sdl->placement == kWholeScreenX11) {
    flags |= SDL_WINDOW_BORDERLESS;
    if (sdl->lib.SDL_GetDisplayBounds(0, &bounds) != 0) return 0;
  }
  sdl->window =
      sdl->lib.SDL_CreateWindow("startpic", bounds.x, bounds.y, bounds.w, bounds.h, flags);
  if (sdl->window == nullptr) return 0;
  sdl->black_background = sdl->is_x11 && prepare_x11_window(sdl, sdl->placement == kWholeScreenX11);
  sdl->lib.SDL_StopTextInput();  // keys only: no input method is asked for text
  // The surface of an X11 window is our own shared memory, of the window's size from now on.
  if (sdl->is_x11) start_page_request(sdl);
  return 1;
}

// The mouse cursor hidden on every window of SDL's; a window made again after text mode gets the
// hidden state from SDL_SetCursor(NULL).
void hide_cursor(SdlState *sdl) {
  if (sdl->lib.SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE) {
    sdl->lib.SDL_SetCursor(nullptr);
  } else {
    sdl->lib.SDL_ShowCursor(SDL_DISABLE);
  }
}

void destroy_window(SdlState *sdl) {
  finish_page_request(sdl);
  if (sdl->window != nullptr) sdl->lib.SDL_DestroyWindow(sdl->window);
  sdl->window = nullptr;
  sdl->window_shown = 0;
  sdl->x11_window = {nullptr, 0};
  sdl->image = {};
  sdl->drawn_serial = 0;
  sdl->drawn_surface = nullptr;
  screen_painter_release(&sdl->painter);
}

void stop_sdl(SdlState *sdl) {
  destroy_window(sdl);
  if (sdl->sdl_started) sdl->lib.SDL_Quit();
  sdl->sdl_started = 0;
  library_close(&sdl->x11_library);
  library_close(&sdl->wayland_library);
}

int sdl_open(void *state) {
  SdlState *sdl = static_cast<SdlState *>(state);
  sdl->failure[0] = '\0';
  // A library that lacks a function has said so in a line of its own.
  if (!library_open(&sdl->library)) {
    if (sdl->library.missing == nullptr) note_failure(sdl, "%s", dlerror());
    return 0;
  }
  // Ctrl+C and SIGTERM stay with the host layer, which gives the terminal back.
  sdl->lib.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A start-up screen leaves the screen saver to the desktop, as picture viewers do; SDL would
  // otherwise suspend it, over D-Bus too.
  sdl->lib.SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (!start_sdl(sdl)) {
    library_close(&sdl->library);
    return 0;
  }
  sdl->sdl_started = 1;
  const char *driver = sdl->lib.SDL_GetCurrentVideoDriver();
  if (!is_real_display(driver)) {
    note_failure(sdl, "SDL's driver %s shows nothing", driver != nullptr ? driver : "(none)");
    stop_sdl(sdl);
    return 0;
  }
  sdl->is_x11 = strcasecmp(driver, "x11") == 0;
  const char *want_window = getenv("STARTPIC_WINDOW");
  if (strcasecmp(driver, "kmsdrm") == 0) {
    sdl->placement = kWholeScreen;  // the console has no windows
  } else if (want_window != nullptr && strcmp(want_window, "1") == 0) {
    sdl->placement = kWindow;
  } else {
    sdl->placement = sdl->is_x11 ? kWholeScreenX11 : kWholeScreen;
  }
  // X11 shows a surface of ours directly (shared memory). SDL would otherwise put it through an
  // OpenGL texture, which on a machine without a GPU means starting Mesa's software renderer: a
  // tenth of a second of processor time and a thread per core, for an image shown 1:1 anyway.
  // The drivers without a surface of their own (KMSDRM, Wayland) keep the texture. A setting of
  // SDL_FRAMEBUFFER_ACCELERATION in the environment still wins.
  if (sdl->is_x11) sdl->lib.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!create_window(sdl)) {
    note_failure(sdl, "no window: %s", sdl->lib.SDL_GetError());
    stop_sdl(sdl);
    return 0;
  }
  return 1;
}

const char *sdl_why_not(void *state) {
  return static_cast<SdlState *>(state)->failure;
}

// Puts the frame on the window's surface through the scale and shows it: the changed area alone
// unless whole (the surface holds no frame, another one, or the one before the frame before),
// else all of it, the rest black.
void draw_frame(SdlState *sdl, int whole) {
  if (sdl->window == nullptr || sdl->image.frame == nullptr) return;
  SDL_Surface *surface = sdl->lib.SDL_GetWindowSurface(sdl->window);
  if (surface == nullptr || !scale_for(sdl, surface->w, surface->h)) return;
  const ShownImage &image = sdl->image;
  int resized = 0;
  if (!screen_painter_fit(&sdl->painter, image, &resized)) return;
  if (resized || surface != sdl->drawn_surface || sdl->drawn_serial == 0 ||
      image.frame->serial != sdl->drawn_serial + 1) {
    whole = 1;
  }
  sdl->drawn_serial = image.frame->serial;
  sdl->drawn_surface = surface;
  ScreenPainter *painter = &sdl->painter;
  ScreenArea screen = {0, 0, surface->w, surface->h};
  uint8_t *pixels = static_cast<uint8_t *>(surface->pixels);
  size_t pitch = static_cast<size_t>(surface->pitch);
  if (surface->format->format == SDL_PIXELFORMAT_RGB888 && (!whole || sdl->black_background)) {
    // Only a part of the screen is drawn and sent: the changed area, or the frame's part (the
    // server keeps the rest black).
    ScreenArea part =
        whole ? screen_painter_placed(painter, image) : screen_painter_changed(painter, image);
    if (part.left >= part.right || part.top >= part.bottom) return;
    screen_painter_draw(painter, image, part, pixels, pitch);
    SDL_Rect shown = {part.left, part.top, part.right - part.left, part.bottom - part.top};
    sdl->lib.SDL_UpdateWindowSurfaceRects(sdl->window, &shown, 1);
    return;
  }
  if (surface->format->format == SDL_PIXELFORMAT_RGB888) {  // 0x00RRGGBB
    screen_painter_draw(painter, image, screen, pixels, pitch);
  } else {
    size_t stride = static_cast<size_t>(surface->w) * 4;
    size_t size = stride * static_cast<size_t>(surface->h);
    if (sdl->converted_size < size) {
      free(sdl->converted);
      sdl->converted = static_cast<uint8_t *>(malloc(size));
      sdl->converted_size = sdl->converted != nullptr ? size : 0;
      if (sdl->converted == nullptr) return;
    }
    screen_painter_draw(painter, image, screen, sdl->converted, stride);
    sdl->lib.SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, sdl->converted,
                               static_cast<int>(stride), surface->format->format, pixels,
                               surface->pitch);
  }
  sdl->lib.SDL_UpdateWindowSurface(sdl->window);
}

void sdl_present(void *state, ShownImage shown) {
  SdlState *sdl = static_cast<SdlState *>(state);
  if (sdl->window == nullptr && (!sdl->sdl_started || !create_window(sdl))) return;
  int showing = !sdl->window_shown;
  if (showing) {
    show_window(sdl);
    sdl->window_shown = 1;
  }
  finish_page_request(sdl);
  sdl->image = shown;
  draw_frame(sdl, showing);
  // After the picture: the cursor's few requests wait behind it, no one sees it for that moment.
  if (showing) hide_cursor(sdl);
}

void sdl_text_mode(void *state) {
  destroy_window(static_cast<SdlState *>(state));
}

void sdl_close(void *state) {
  SdlState *sdl = static_cast<SdlState *>(state);
  stop_sdl(sdl);
  free(sdl->converted);
  sdl->converted = nullptr;
  sdl->converted_size = 0;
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
int take_window_event(SdlState *sdl, KeyStroke *key, int *redraw) {
  SDL_Event event;
  while (sdl->lib.SDL_PollEvent(&event)) {
    int was_close = sdl->last_event_was_close;
    sdl->last_event_was_close = 0;
    switch (event.type) {
      case SDL_KEYDOWN:
        if (key_of_event(event.key, key)) return 1;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          sdl->last_event_was_close = 1;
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

// Takes the window's events up to the first keystroke; the frame is drawn once again, whole, for
// all the exposures among them.
int sdl_take_key(void *state, KeyStroke *key) {
  SdlState *sdl = static_cast<SdlState *>(state);
  if (sdl->window == nullptr) return 0;
  int redraw = 0;
  int taken = take_window_event(sdl, key, &redraw);
  if (redraw) draw_frame(sdl, 1);
  return taken;
}

int sdl_has_key_source(void *state) {
  return static_cast<SdlState *>(state)->window != nullptr;
}

// The file descriptor of the window system's connection (X11, Wayland), -1 when there is none
// to watch (the console through KMSDRM).
int sdl_input_fd(void *state) {
  SdlState *sdl = static_cast<SdlState *>(state);
  if (sdl->window == nullptr) return -1;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl->lib.SDL_GetWindowWMInfo(sdl->window, &info)) return -1;
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
  if (info.subsystem == SDL_SYSWM_WAYLAND && library_open(&sdl->wayland_library)) {
    return sdl->wayland.wl_display_get_fd(info.info.wl.display);
  }
  return -1;
}

}  // namespace

const Presenter kSdlPresenter = {
    .name = "sdl",
    .state = &sdl_state,
    .shows_graphics = 1,
    .available = sdl_available,
    .open = sdl_open,
    .present = sdl_present,
    .text_mode = sdl_text_mode,
    .close = sdl_close,
    .take_key = sdl_take_key,
    .has_key_source = sdl_has_key_source,
    .input_fd = sdl_input_fd,
    .why_not = sdl_why_not,
};
