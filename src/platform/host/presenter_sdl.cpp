// The SDL2 presenter: the virtual VGA in a window (X11, Wayland) or full screen on the Linux
// console (KMSDRM). libSDL2 is loaded with dlopen when the first graphics mode is switched on, so
// that a run without a picture never loads it; SDL's headers give only its types and constants.
// SDL's own variables (SDL_VIDEODRIVER and the like) work as SDL defines them; its drivers that
// show nothing to a person (dummy, offscreen) do not count. The frame is rendered by our code at
// 640 x 480 and enlarged by a whole multiple, nearest neighbour, so every pixel stays exact.
#include <SDL.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/host/key_decoder.h"
#include "platform/host/presenter.h"
#include "platform/host/window_keys.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// The functions of libSDL2 that the presenter calls, found by name.
struct SdlLibrary {
  void *handle;
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_Init) Init;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
  decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_GetWindowSurface) GetWindowSurface;
  decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface;
  decltype(&SDL_ConvertPixels) ConvertPixels;
  decltype(&SDL_PollEvent) PollEvent;
  decltype(&SDL_StopTextInput) StopTextInput;
  decltype(&SDL_RaiseWindow) RaiseWindow;
};

SdlLibrary sdl;
SDL_Window *window = nullptr;
int sdl_started = 0;
int fullscreen = 0;
// The last frame at 640 x 480 as SDL_PIXELFORMAT_RGB888 (0x00RRGGBB), kept for redrawing.
uint32_t frame[kFrameWidth * kFrameHeight];
uint8_t frame_rgb[kFrameWidth * kFrameHeight * 3];
uint32_t *scaled = nullptr;  // the frame at the window's multiple
int scaled_multiple = 0;
int have_frame = 0;
int last_event_was_close = 0;

template <typename Function>
int find(Function *function, const char *name) {
  *function = reinterpret_cast<Function>(dlsym(sdl.handle, name));
  return *function != nullptr;
}

int load_library(void) {
  sdl.handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (sdl.handle == nullptr) return 0;
  int found =
      find(&sdl.SetHint, "SDL_SetHint") && find(&sdl.Init, "SDL_Init") &&
      find(&sdl.Quit, "SDL_Quit") &&
      find(&sdl.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver") &&
      find(&sdl.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds") &&
      find(&sdl.CreateWindow, "SDL_CreateWindow") &&
      find(&sdl.DestroyWindow, "SDL_DestroyWindow") &&
      find(&sdl.GetWindowSurface, "SDL_GetWindowSurface") &&
      find(&sdl.UpdateWindowSurface, "SDL_UpdateWindowSurface") &&
      find(&sdl.ConvertPixels, "SDL_ConvertPixels") && find(&sdl.PollEvent, "SDL_PollEvent") &&
      find(&sdl.StopTextInput, "SDL_StopTextInput") && find(&sdl.RaiseWindow, "SDL_RaiseWindow");
  if (!found) {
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

// The largest whole multiple of 640 x 480 that fits width x height, at least 1.
int multiple_for(int width, int height) {
  int by_width = width / kFrameWidth;
  int by_height = height / kFrameHeight;
  int multiple = by_width < by_height ? by_width : by_height;
  return multiple < 1 ? 1 : multiple;
}

int create_window(void) {
  int width = kFrameWidth;
  int height = kFrameHeight;
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (fullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  } else {
    SDL_Rect usable;
    if (sdl.GetDisplayUsableBounds(0, &usable) == 0) {
      int multiple = multiple_for(usable.w, usable.h);
      width *= multiple;
      height *= multiple;
    }
  }
  window = sdl.CreateWindow("startpic", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                            height, flags);
  if (window == nullptr) return 0;
  sdl.StopTextInput();  // keys only: no input method is asked for text
  sdl.RaiseWindow(window);
  return 1;
}

void stop_sdl(void) {
  if (window != nullptr) sdl.DestroyWindow(window);
  window = nullptr;
  if (sdl_started) sdl.Quit();
  sdl_started = 0;
}

int sdl_open(void) {
  if (!load_library()) return 0;
  // Ctrl+C and SIGTERM stay with the host layer, which gives the terminal back.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl.Init(SDL_INIT_VIDEO) != 0) {
    dlclose(sdl.handle);
    sdl.handle = nullptr;
    return 0;
  }
  sdl_started = 1;
  const char *driver = sdl.GetCurrentVideoDriver();
  if (!is_real_display(driver)) {
    stop_sdl();
    return 0;
  }
  fullscreen = strcasecmp(driver, "kmsdrm") == 0;  // the console: the whole screen
  // X11 shows a surface of ours directly (shared memory). SDL would otherwise put it through an
  // OpenGL texture, which on a machine without a GPU means starting Mesa's software renderer: a
  // tenth of a second of processor time and a thread per core, for an image shown 1:1 anyway.
  // The drivers without a surface of their own (KMSDRM, Wayland) keep the texture. A setting of
  // SDL_FRAMEBUFFER_ACCELERATION in the environment still wins.
  if (strcasecmp(driver, "x11") == 0) sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!create_window()) {
    stop_sdl();
    return 0;
  }
  return 1;
}

// Puts the kept frame into the window's surface at the largest whole multiple that fits,
// centred on black, and shows it.
void draw_frame(void) {
  if (window == nullptr || !have_frame) return;
  SDL_Surface *surface = sdl.GetWindowSurface(window);
  if (surface == nullptr) return;
  int multiple = multiple_for(surface->w, surface->h);
  int width = kFrameWidth * multiple;
  int height = kFrameHeight * multiple;
  if (width > surface->w || height > surface->h) {
    multiple = 1;  // a window smaller than the frame shows its top-left part
    width = kFrameWidth;
    height = kFrameHeight;
  }
  if (scaled == nullptr || scaled_multiple != multiple) {
    free(scaled);
    scaled = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * width * height));
    scaled_multiple = multiple;
    if (scaled == nullptr) return;
  }
  for (int y = 0; y < height; ++y) {
    const uint32_t *source = frame + (y / multiple) * kFrameWidth;
    uint32_t *row = scaled + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x)
      row[x] = source[x / multiple];
  }
  uint8_t *pixels = static_cast<uint8_t *>(surface->pixels);
  for (int y = 0; y < surface->h; ++y)
    memset(pixels + static_cast<size_t>(y) * surface->pitch, 0, surface->pitch);
  int shown_width = width < surface->w ? width : surface->w;
  int shown_height = height < surface->h ? height : surface->h;
  int left = (surface->w - shown_width) / 2;
  int top = (surface->h - shown_height) / 2;
  uint8_t *target = pixels + static_cast<size_t>(top) * surface->pitch +
                    static_cast<size_t>(left) * surface->format->BytesPerPixel;
  sdl.ConvertPixels(shown_width, shown_height, SDL_PIXELFORMAT_RGB888, scaled,
                    width * static_cast<int>(sizeof(uint32_t)), surface->format->format, target,
                    surface->pitch);
  sdl.UpdateWindowSurface(window);
}

void sdl_present(const VgaState *vga) {
  if (window == nullptr && (!sdl_started || !create_window())) return;
  vga_render_rgb_640x480(vga, frame_rgb);
  for (int i = 0; i < kFrameWidth * kFrameHeight; ++i) {
    const uint8_t *rgb = frame_rgb + 3 * i;
    frame[i] =
        (static_cast<uint32_t>(rgb[0]) << 16) | (static_cast<uint32_t>(rgb[1]) << 8) | rgb[2];
  }
  have_frame = 1;
  draw_frame();
}

void sdl_text_mode(void) {
  if (window != nullptr) sdl.DestroyWindow(window);
  window = nullptr;
  have_frame = 0;
}

void sdl_close(void) {
  stop_sdl();
  free(scaled);
  scaled = nullptr;
  scaled_multiple = 0;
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

// Takes the window's events up to the first keystroke; redraws on exposure.
int sdl_take_key(KeyStroke *key) {
  if (window == nullptr) return 0;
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
          draw_frame();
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

int sdl_has_key_source(void) {
  return window != nullptr;
}

}  // namespace

const Presenter kSdlPresenter = {
    "sdl",     1,       sdl_open,     sdl_present,        sdl_text_mode,
    sdl_close, nullptr, sdl_take_key, sdl_has_key_source,
};
