// The X11 presenter: the virtual VGA on the whole screen of an X server, straight through libxcb
// on one connection: a borderless window of the screen's size that asks for the full-screen
// state before it is mapped, the frame placed on it by the scaler (at the largest size that fits,
// centred on black; STARTPIC_SCALE), or a PNG fitted to it with the frame's text over it (the
// display's painter), with no mouse cursor; with STARTPIC_WINDOW=1 in the environment a 640 x 480
// window instead, the frame pixel for pixel. The frame goes to the server
// in shared memory (MIT-SHM) where the server has it and runs on this machine, else through the
// connection in pieces under the largest request. Keys are the window's key presses, closing the
// window is Esc, and a wait watches the connection beside the terminal; an event that xcb has
// already read into its queue (while a reply was awaited) ends the wait at once.
//
// The display table tries this presenter first wherever DISPLAY is set (and SDL_VIDEODRIVER, if
// set, names x11 first); SDL2 stays for Wayland, for SDL_VIDEODRIVER's other choices, and for
// where this one cannot run (libxcb missing, no X server at DISPLAY, a screen that is not
// 24-bit true colour), and each of those reasons is said once on stderr. libxcb.so.1 (and
// libxcb-shm.so.0, without which the frame goes through the connection) is loaded with dlopen at
// the first graphics switch, so that a run without a picture never loads it.
//
// Nothing waits for the server before the picture but the connection's own set-up: the atoms and
// the MIT-SHM extension are asked for and the window is made when the presenter opens, and their
// answers have come in by the time the section has drawn the frame; then the window gets its
// properties, is mapped and gets the picture in one write. The keyboard mapping is asked for after
// the picture and taken at the first key. After a stay line the picture is left for the started
// program (x11_hand_over.cpp).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host/display/presenter.h"
#include "platform/host/display/presenter_x11.h"
#include "platform/host/keys/window_keys.h"
#include "platform/host/process/say.h"
#include "platform/platform.h"

namespace {

constexpr const char *kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",  "WM_DELETE_WINDOW",         "_NET_WM_NAME",    "UTF8_STRING",
    "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_MOTIF_WM_HINTS", "_NET_SUPPORTING_WM_CHECK",
    "_XROOTPMAP_ID", "ESETROOT_PMAP_ID",
};

constexpr char kTitle[] = "startpic";
constexpr char kClass[] = "startpic\0startpic";  // WM_CLASS: instance and class, each ended by 0
constexpr uint32_t kWindowEvents =
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr int kPutImageHeader = 24;  // bytes of a PutImage request before its pixels

X11State x11_state;

// Why the presenter is passed over, in a line of its own: a display that the environment names
// and that cannot be used is worth saying even when the next presenter shows the picture.
void say_not_used(const char *reason, const char *detail) {
  host_say("display x11 not used: %s%s", reason, detail);
}

// Wherever DISPLAY is set, unless SDL_VIDEODRIVER chooses another of SDL's drivers first (say,
// wayland under Xwayland, or dummy for the picture in the terminal): that choice stays SDL's.
int x11_available(void *) {
  const char *display = getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return 0;
  const char *driver = getenv("SDL_VIDEODRIVER");
  if (driver == nullptr || driver[0] == '\0') return 1;
  return strncasecmp(driver, "x11", 3) == 0 && (driver[3] == '\0' || driver[3] == ',');
}

// Why the connection to DISPLAY failed, by xcb's code for it.
void say_connection_failed(int error) {
  const char *display = getenv("DISPLAY");
  char line[256];
  if (error == XCB_CONN_CLOSED_PARSE_ERR) {
    snprintf(line, sizeof line, "DISPLAY=%s names no X display", display);
  } else if (error == XCB_CONN_CLOSED_INVALID_SCREEN) {
    snprintf(line, sizeof line, "the X server of DISPLAY=%s has no such screen", display);
  } else {
    snprintf(line, sizeof line,
             "no X server of DISPLAY=%s lets this user in (is it running? XAUTHORITY names the "
             "file with its key)",
             display);
  }
  say_not_used(line, "");
}

// 1 when the server's display name is of this machine (a local socket): only there can the server
// attach our shared memory.
int is_local_display(const char *display) {
  return display[0] == ':' || display[0] == '/' || strncmp(display, "unix:", 5) == 0;
}

const xcb_visualtype_t *root_visual(X11State *x) {
  xcb_depth_iterator_t depths = x->xcb.xcb_screen_allowed_depths_iterator(x->screen);
  for (; depths.rem > 0; x->xcb.xcb_depth_next(&depths)) {
    xcb_visualtype_iterator_t visuals = x->xcb.xcb_depth_visuals_iterator(depths.data);
    for (; visuals.rem > 0; x->xcb.xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id == x->screen->root_visual) return visuals.data;
    }
  }
  return nullptr;
}

// 1 when the root window's pixels are the frame's own: 24 bits of 0x00RRGGBB in 4 bytes, least
// significant byte first. Other screens are left to SDL, which converts.
int screen_takes_frame_pixels(X11State *x) {
  const xcb_setup_t *setup = x->xcb.xcb_get_setup(x->connection);
  const xcb_visualtype_t *visual = root_visual(x);
  if (x->screen->root_depth != 24 || visual == nullptr ||
      visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF ||
      setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    return 0;
  }
  const xcb_format_t *formats = x->xcb.xcb_setup_pixmap_formats(setup);
  int count = x->xcb.xcb_setup_pixmap_formats_length(setup);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == 24) return formats[i].bits_per_pixel == 32;
  }
  return 0;
}

// A cursor without a visible pixel: a 1 x 1 mask of 0 (a new pixmap's contents are undefined, so
// it is cleared first).
void make_empty_cursor(X11State *x) {
  xcb_connection_t *c = x->connection;
  xcb_pixmap_t mask = x->xcb.xcb_generate_id(c);
  x->xcb.xcb_create_pixmap(c, 1, mask, x->screen->root, 1, 1);
  xcb_gcontext_t clear = x->xcb.xcb_generate_id(c);
  uint32_t zero = 0;
  x->xcb.xcb_create_gc(c, clear, mask, XCB_GC_FOREGROUND, &zero);
  xcb_rectangle_t pixel = {0, 0, 1, 1};
  x->xcb.xcb_poly_fill_rectangle(c, mask, clear, 1, &pixel);
  x->empty_cursor = x->xcb.xcb_generate_id(c);
  x->xcb.xcb_create_cursor(c, x->empty_cursor, mask, mask, 0, 0, 0, 0, 0, 0, 0, 0);
  x->xcb.xcb_free_gc(c, clear);
  x->xcb.xcb_free_pixmap(c, mask);
}

void set_property(X11State *x, xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count,
                  const void *data) {
  x->xcb.xcb_change_property(x->connection, XCB_PROP_MODE_REPLACE, x->window, property, type,
                             format, count, data);
}

// The properties named by interned atoms: closing by WM_DELETE_WINDOW, the title in UTF-8, and
// for the whole screen the full-screen state and no decorations (the Motif hints, for window
// managers without the full-screen state).
void set_atom_properties(X11State *x) {
  const xcb_atom_t *atoms = x->atoms;
  set_property(x, atoms[kAtomWmProtocols], XCB_ATOM_ATOM, 32, 1, &atoms[kAtomWmDeleteWindow]);
  set_property(x, atoms[kAtomNetWmName], atoms[kAtomUtf8String], 8, sizeof kTitle - 1, kTitle);
  if (x->in_a_window) return;
  set_property(x, atoms[kAtomNetWmState], XCB_ATOM_ATOM, 32, 1, &atoms[kAtomNetWmStateFullscreen]);
  const uint32_t no_decorations[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
  set_property(x, atoms[kAtomMotifWmHints], atoms[kAtomMotifWmHints], 32, 5, no_decorations);
}

// Makes the window (not mapped yet) with the properties that need no interned atom. A window
// manager is asked to keep its place and size (USPosition, USSize) and, for the 640 x 480 window,
// to keep that size.
void create_window(X11State *x) {
  xcb_connection_t *c = x->connection;
  int width = x->screen->width_in_pixels;
  int height = x->screen->height_in_pixels;
  int left = 0, top = 0;
  if (x->in_a_window) {
    left = width > kFrameWidth ? (width - kFrameWidth) / 2 : 0;
    top = height > kFrameHeight ? (height - kFrameHeight) / 2 : 0;
    width = kFrameWidth;
    height = kFrameHeight;
  }
  x->window = x->xcb.xcb_generate_id(c);
  const uint32_t values[] = {x->screen->black_pixel, x->screen->black_pixel, kWindowEvents,
                             x->empty_cursor};
  x->xcb.xcb_create_window(
      c, XCB_COPY_FROM_PARENT, x->window, x->screen->root, static_cast<int16_t>(left),
      static_cast<int16_t>(top), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
  set_property(x, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof kTitle - 1, kTitle);
  set_property(x, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
  // WM_NORMAL_HINTS: flags, x, y, width, height, the minimum and maximum sizes, and 9 more.
  uint32_t hints[18] = {};
  hints[0] = 1 | 2;  // USPosition, USSize
  hints[1] = static_cast<uint32_t>(left);
  hints[2] = static_cast<uint32_t>(top);
  hints[3] = static_cast<uint32_t>(width);
  hints[4] = static_cast<uint32_t>(height);
  if (x->in_a_window) {
    hints[0] |= 16 | 32;  // PMinSize, PMaxSize
    hints[5] = hints[7] = static_cast<uint32_t>(width);
    hints[6] = hints[8] = static_cast<uint32_t>(height);
  }
  set_property(x, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  if (x->atoms_known) set_atom_properties(x);
  x->window_shown = 0;
  x->window_width = -1;  // placed anew
  x11_fit_window(x, width, height);
}

// Attaches the image's shared memory to the server, checked at the next key poll (a server that
// cannot reach it, say in another IPC namespace, then gets the frame through the connection).
void attach_image(X11State *x) {
  if (!x->image.shared || x->image.segment != 0 || !x->shm_usable) return;
  x->image.segment = x->xcb.xcb_generate_id(x->connection);
  x->attach_cookie = x->shm.xcb_shm_attach_checked(x->connection, x->image.segment,
                                                   static_cast<uint32_t>(x->image.shm_id), 0);
  x->attach_unchecked = 1;
}

// Takes the answer to the MIT-SHM question asked at the open.
void settle_shared_memory(X11State *x) {
  x->shm_asked = 0;
  const xcb_query_extension_reply_t *extension =
      x->xcb.xcb_get_extension_data(x->connection, x->shm.xcb_shm_id);
  x->shm_usable = extension != nullptr && extension->present;
  attach_image(x);
}

void collect_atoms(X11State *x) {
  for (int i = 0; i < kAtomCount; ++i) {
    xcb_intern_atom_reply_t *reply =
        x->xcb.xcb_intern_atom_reply(x->connection, x->atom_cookies[i], nullptr);
    x->atoms[i] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
  }
  x->atoms_known = 1;
}

void ask_keyboard_mapping(X11State *x) {
  const xcb_setup_t *setup = x->xcb.xcb_get_setup(x->connection);
  x->keyboard_cookie = x->xcb.xcb_get_keyboard_mapping(
      x->connection, setup->min_keycode,
      static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1));
  x->modifier_cookie = x->xcb.xcb_get_modifier_mapping(x->connection);
  x->keymap_asked = 1;
}

void forget_keyboard_mapping(X11State *x) {
  free(x->keyboard_reply);
  x->keyboard_reply = nullptr;
  x->keymap = X11Keymap();
}

// The keyboard mapping asked for after the picture, taken when the first key needs it.
void take_keyboard_mapping(X11State *x) {
  if (x->keyboard_reply != nullptr) return;
  if (!x->keymap_asked) ask_keyboard_mapping(x);
  x->keymap_asked = 0;
  const xcb_setup_t *setup = x->xcb.xcb_get_setup(x->connection);
  x->keyboard_reply =
      x->xcb.xcb_get_keyboard_mapping_reply(x->connection, x->keyboard_cookie, nullptr);
  xcb_get_modifier_mapping_reply_t *modifiers =
      x->xcb.xcb_get_modifier_mapping_reply(x->connection, x->modifier_cookie, nullptr);
  x->keymap = X11Keymap();
  if (x->keyboard_reply != nullptr) {
    x->keymap.keysyms = x->xcb.xcb_get_keyboard_mapping_keysyms(x->keyboard_reply);
    x->keymap.first_keycode = setup->min_keycode;
    x->keymap.keycode_count = setup->max_keycode - setup->min_keycode + 1;
    x->keymap.per_keycode = x->keyboard_reply->keysyms_per_keycode;
  }
  if (modifiers != nullptr) {
    x11_keymap_settle(&x->keymap, x->xcb.xcb_get_modifier_mapping_keycodes(modifiers),
                      modifiers->keycodes_per_modifier);
  } else {
    x11_keymap_settle(&x->keymap, nullptr, 0);
  }
  free(modifiers);
}

void free_connection_records(X11State *x) {
  free(x->held_event);
  x->held_event = nullptr;
  forget_keyboard_mapping(x);
  x->keymap_asked = 0;
}

// Gives everything back: the server frees what the connection made when it closes.
void disconnect(X11State *x) {
  if (x->connection == nullptr) return;
  x->image.segment = 0;  // detached by the server with the connection
  x11_free_image(x, &x->image);
  screen_painter_release(&x->painter);
  x->xcb.xcb_disconnect(x->connection);
  x->connection = nullptr;
  x->window = 0;
  x->window_shown = 0;
  x->shown = {};
  free_connection_records(x);
  library_close(&x->shm_library);
  library_close(&x->library);
}

int open_connection(X11State *x) {
  int screen_number = 0;
  x->connection = x->xcb.xcb_connect(nullptr, &screen_number);
  int error = x->xcb.xcb_connection_has_error(x->connection);
  if (error != 0) {
    say_connection_failed(error);
    x->xcb.xcb_disconnect(x->connection);
    x->connection = nullptr;
    return 0;
  }
  const xcb_setup_t *setup = x->xcb.xcb_get_setup(x->connection);
  xcb_screen_iterator_t screens = x->xcb.xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && screens.rem > 0; ++i)
    x->xcb.xcb_screen_next(&screens);
  x->screen = screens.rem > 0 ? screens.data : nullptr;
  if (x->screen == nullptr || !screen_takes_frame_pixels(x)) {
    char depth[48];
    snprintf(depth, sizeof depth, " (depth %d)", x->screen != nullptr ? x->screen->root_depth : 0);
    say_not_used("the X screen is not 24-bit true colour in 32-bit pixels", depth);
    x->xcb.xcb_disconnect(x->connection);
    x->connection = nullptr;
    return 0;
  }
  x->largest_request = static_cast<uint32_t>(setup->maximum_request_length) * 4;
  // A started program must not inherit the connection.
  int fd = x->xcb.xcb_get_file_descriptor(x->connection);
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return 1;
}

int x11_open(void *state) {
  X11State *x = static_cast<X11State *>(state);
  // A library that lacks a function has said so in a line of its own.
  if (!library_open(&x->library)) {
    if (x->library.missing == nullptr) {
      say_not_used("libxcb.so.1 cannot be loaded (Debian's package libxcb1)", "");
    }
    return 0;
  }
  if (!open_connection(x)) {
    library_close(&x->library);
    return 0;
  }
  const char *want_window = getenv("STARTPIC_WINDOW");
  x->in_a_window = want_window != nullptr && strcmp(want_window, "1") == 0;
  x->local = is_local_display(getenv("DISPLAY"));
  xcb_connection_t *c = x->connection;
  // Asked now, answered while the picture is decoded.
  for (int i = 0; i < kAtomCount; ++i) {
    x->atom_cookies[i] =
        x->xcb.xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(kAtomNames[i])), kAtomNames[i]);
  }
  x->atoms_known = 0;
  x->shared_wanted = x->local && library_open(&x->shm_library);
  if (x->shared_wanted) x->xcb.xcb_prefetch_extension_data(c, x->shm.xcb_shm_id);
  x->shm_asked = x->shared_wanted;
  x->shm_usable = 0;
  make_empty_cursor(x);
  x->gc = x->xcb.xcb_generate_id(c);
  const uint32_t gc_values[] = {x->screen->black_pixel, 0};  // black, no exposure events
  x->xcb.xcb_create_gc(c, x->gc, x->screen->root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES,
                       gc_values);
  create_window(x);
  if (x->image.pixels == nullptr) {
    disconnect(x);  // no memory for the picture
    return 0;
  }
  x->xcb.xcb_flush(c);
  x->hand_over = kHandOverNone;
  return 1;
}

// The memory of a new image gets its pages at the first write, a fault for every 4 KiB, which
// costs more than drawing the frame into them; they are asked for as soon as the image is made,
// by a thread of their own, while the picture is decoded.
void *request_pages(void *argument) {
  const X11State *x = static_cast<const X11State *>(argument);
  madvise(x->page_start, x->page_length, MADV_POPULATE_WRITE);  // a kernel without it: no-op
  return nullptr;
}

// Starts the request for the image's rows that the frame covers.
void start_page_request(X11State *x) {
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const ScreenArea &covered = x->covered;
  if (page == 0 || covered.top >= covered.bottom || x->image.pixels == nullptr) return;
  uintptr_t first = reinterpret_cast<uintptr_t>(x->image.pixels) +
                    static_cast<uintptr_t>(covered.top) * x->image.stride;
  uintptr_t end = reinterpret_cast<uintptr_t>(x->image.pixels) +
                  static_cast<uintptr_t>(covered.bottom) * x->image.stride;
  first -= first % page;
  x->page_start = reinterpret_cast<uint8_t *>(first);
  x->page_length = end - first;
  x->page_thread_running = pthread_create(&x->page_thread, nullptr, request_pages, x) == 0;
}

// The window has a new size (the first, or one a window manager chose): the frame's scale is
// prepared for it (its weights take a few microseconds), into an image of the window's size. 1
// when the size changed. Without memory for either the image is left empty, and nothing is drawn.
int fit_window(X11State *x, int width, int height) {
  if (width == x->window_width && height == x->window_height) return 0;
  x->window_width = width;
  x->window_height = height;
  x->drawn_serial = 0;
  int scaled = x11_painter_for(&x->painter, width, height);
  x->covered = x11_covers(&x->painter, x->shown);
  if (scaled && x->image.pixels != nullptr && width == x->image.width &&
      height == x->image.height) {
    return 1;
  }
  x11_free_image(x, &x->image);
  if (scaled && x11_make_image(x, &x->image, width, height, x->shared_wanted)) {
    attach_image(x);
    start_page_request(x);
  }
  return 1;
}

// Draws the frame into the image (the changed area alone when the image holds the frame before)
// and puts that part into the window.
void draw_window(X11State *x, int whole) {
  const Frame *frame = x->shown.frame;
  if (frame == nullptr || x->window == 0 || x->image.pixels == nullptr) return;
  x11_finish_page_request(x);
  if (x->drawn_serial == 0 || frame->serial != x->drawn_serial + 1) whole = 1;
  if (!whole && frame->serial == x->drawn_serial) return;
  ScreenArea part = x11_draw_shown(&x->painter, x->shown, &whole, &x->image);
  if (whole) x->covered = part;
  x->drawn_serial = frame->serial;
  unsigned int sequence = x11_put_image(x, x->window, x->image, part);
  if (whole) x->whole_put_sequence = sequence;
}

// The image's part as drawn last, again (the window was exposed).
void redraw_window(X11State *x) {
  if (x->drawn_serial == 0) {
    draw_window(x, 1);
  } else {
    x->whole_put_sequence = x11_put_image(x, x->window, x->image, x->covered);
  }
  x->xcb.xcb_flush(x->connection);
}

// 1 when the exposure was reported before the last whole put of the picture was done (sequence
// numbers count requests modulo 2^16 in events).
int exposure_is_mended(const X11State *x, const xcb_expose_event_t *expose) {
  if (x->whole_put_sequence == 0) return 0;
  uint16_t since = static_cast<uint16_t>(expose->sequence - (x->whole_put_sequence & 0xFFFF));
  return since >= 0x8000;
}

void x11_present(void *state, ShownImage shown) {
  X11State *x = static_cast<X11State *>(state);
  if (x->connection == nullptr) return;
  if (x->window == 0) create_window(x);
  if (!x->atoms_known) {
    collect_atoms(x);
    set_atom_properties(x);
  }
  if (x->shm_asked) settle_shared_memory(x);
  int showing = !x->window_shown;
  if (showing) x->xcb.xcb_map_window(x->connection, x->window);
  x->shown = shown;
  draw_window(x, showing);
  x->window_shown = 1;
  // Behind the picture in the same write: the keyboard mapping, taken at the first key.
  if (showing && x->keyboard_reply == nullptr && !x->keymap_asked) ask_keyboard_mapping(x);
  x->xcb.xcb_flush(x->connection);
}

void destroy_window(X11State *x) {
  if (x->window == 0) return;
  x->xcb.xcb_destroy_window(x->connection, x->window);
  x->xcb.xcb_flush(x->connection);
  x->window = 0;
  x->window_shown = 0;
  x->drawn_serial = 0;
}

void x11_text_mode(void *state) {
  X11State *x = static_cast<X11State *>(state);
  if (x->hand_over != kHandOverNone) x11_end_hand_over(x);
  if (x->connection != nullptr) destroy_window(x);
}

void x11_close(void *state) {
  X11State *x = static_cast<X11State *>(state);
  if (x->connection == nullptr) return;
  // A stay line: the picture stays for the started program.
  if (x->window_shown && x->shown.frame != nullptr && display_vga()->mode != kModeText) {
    if (x->attach_unchecked) {
      x->attach_unchecked = 0;
      xcb_generic_error_t *error = x->xcb.xcb_request_check(x->connection, x->attach_cookie);
      if (error != nullptr) x->image.segment = 0;
      free(error);
    }
    x11_hand_over(x);
    free_connection_records(x);
    return;
  }
  disconnect(x);
}

// A shared memory attach that failed: the frame goes through the connection from now on.
void check_attach(X11State *x) {
  if (!x->attach_unchecked) return;
  x->attach_unchecked = 0;
  xcb_generic_error_t *error = x->xcb.xcb_request_check(x->connection, x->attach_cookie);
  if (error == nullptr) return;
  free(error);
  x->image.segment = 0;
  x->shm_usable = 0;
  x->drawn_serial = 0;
  draw_window(x, 1);
  x->xcb.xcb_flush(x->connection);
}

// One event of the window: 1 with a keystroke in key; *redraw set when the window needs its
// frame again.
int take_event(X11State *x, const xcb_generic_event_t *event, KeyStroke *key, int *redraw) {
  switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
      const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
      take_keyboard_mapping(x);
      return window_key_stroke(x11_key_press(x->keymap, press->detail, press->state), key);
    }
    case XCB_EXPOSE: {
      const auto *expose = reinterpret_cast<const xcb_expose_event_t *>(event);
      if (expose->window == x->window && !exposure_is_mended(x, expose)) *redraw = 1;
      return 0;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
      // The frame's place moved: drawn anew whether or not the server exposes the window.
      if (configure->window == x->window && fit_window(x, configure->width, configure->height)) {
        *redraw = 1;
      }
      return 0;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
      if (message->type != x->atoms[kAtomWmProtocols] || message->format != 32 ||
          message->data.data32[0] != x->atoms[kAtomWmDeleteWindow]) {
        return 0;
      }
      *key = window_close_stroke();
      return 1;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto *mapping = reinterpret_cast<const xcb_mapping_notify_event_t *>(event);
      if (mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER) {
        forget_keyboard_mapping(x);
        if (x->keymap_asked) {  // the answers asked for before the change are of no use now
          free(x->xcb.xcb_get_keyboard_mapping_reply(x->connection, x->keyboard_cookie, nullptr));
          free(x->xcb.xcb_get_modifier_mapping_reply(x->connection, x->modifier_cookie, nullptr));
        }
        ask_keyboard_mapping(x);
        x->xcb.xcb_flush(x->connection);
      }
      return 0;
    }
    default:  // errors of requests not checked, events of no concern
      return 0;
  }
}

// The window's events up to the first keystroke; the frame is put again once for all the
// exposures among them. An event left in xcb's queue behind a keystroke, or read into it while a
// reply was awaited, is told of by x11_has_queued_input.
int x11_take_key(void *state, KeyStroke *key) {
  X11State *x = static_cast<X11State *>(state);
  if (x->connection == nullptr || x->window == 0) return 0;
  check_attach(x);
  int redraw = 0;
  int taken = 0;
  while (!taken) {
    xcb_generic_event_t *event = x->held_event;
    x->held_event = nullptr;
    if (event == nullptr) event = x->xcb.xcb_poll_for_event(x->connection);
    if (event == nullptr) break;
    taken = take_event(x, event, key, &redraw);
    free(event);
  }
  if (redraw) redraw_window(x);
  return taken;
}

int x11_has_key_source(void *state) {
  X11State *x = static_cast<X11State *>(state);
  return x->connection != nullptr && x->window != 0 &&
         !x->xcb.xcb_connection_has_error(x->connection);
}

int x11_input_fd(void *state) {
  X11State *x = static_cast<X11State *>(state);
  return x11_has_key_source(x) ? x->xcb.xcb_get_file_descriptor(x->connection) : -1;
}

// An event that xcb read from the connection while a reply was awaited (the atoms' and the
// extension's in present, the keyboard mapping's at a key) lies in its queue, and the connection's
// descriptor no longer tells of it: it is held for the next key poll, and the wait does not block.
int x11_has_queued_input(void *state) {
  X11State *x = static_cast<X11State *>(state);
  if (!x11_has_key_source(x)) return 0;
  if (x->held_event == nullptr) x->held_event = x->xcb.xcb_poll_for_queued_event(x->connection);
  return x->held_event != nullptr;
}

}  // namespace

int x11_painter_for(ScreenPainter *painter, int width, int height) {
  if (painter->image.memory != nullptr && painter->screen_width == width &&
      painter->screen_height == height) {
    return 1;
  }
  screen_painter_release(painter);
  return screen_painter_prepare(painter, scale_mode_from_environment(), width, height);
}

ScreenArea x11_covers(const ScreenPainter *painter, const ShownImage &shown) {
  if (shown.frame == nullptr) {
    return screen_area_touched(&painter->image, {0, 0, kFrameWidth, kFrameHeight});
  }
  return screen_painter_placed(painter, shown);
}

int x11_make_image(X11State *x, X11Image *image, int width, int height, int shared_wanted) {
  (void)x;
  *image = X11Image();
  if (width <= 0 || height <= 0) return 1;
  size_t stride = static_cast<size_t>(width) * sizeof(uint32_t);
  size_t size = stride * static_cast<size_t>(height);
  if (shared_wanted) {
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id >= 0) {
      void *pixels = shmat(id, nullptr, 0);
      // Removed at once: the segment goes with the last process that has it attached (Linux
      // lets the server attach it still), so no exit of ours can leave it behind.
      shmctl(id, IPC_RMID, nullptr);
      if (pixels != reinterpret_cast<void *>(-1)) {
        image->pixels = static_cast<uint8_t *>(pixels);
        image->shared = 1;
        image->shm_id = id;
      }
    }
  }
  if (image->pixels == nullptr) {
    image->pixels = static_cast<uint8_t *>(malloc(size));
    if (image->pixels == nullptr) return 0;
  }
  image->width = width;
  image->height = height;
  image->stride = stride;
  return 1;
}

void x11_finish_page_request(X11State *x) {
  if (x->page_thread_running) pthread_join(x->page_thread, nullptr);
  x->page_thread_running = 0;
}

void x11_free_image(X11State *x, X11Image *image) {
  if (image == &x->image) x11_finish_page_request(x);
  if (image->segment != 0 && x->connection != nullptr) {
    x->shm.xcb_shm_detach(x->connection, image->segment);
  }
  if (image->shared) {
    shmdt(image->pixels);
  } else {
    free(image->pixels);
  }
  *image = X11Image();
}

ScreenArea x11_draw_shown(ScreenPainter *painter, const ShownImage &shown, int *whole,
                          X11Image *image) {
  int resized = 0;
  if (image->pixels == nullptr || image->width != painter->screen_width ||
      image->height != painter->screen_height || !screen_painter_fit(painter, shown, &resized)) {
    return {0, 0, 0, 0};
  }
  if (resized) *whole = 1;
  ScreenArea part =
      *whole ? screen_painter_placed(painter, shown) : screen_painter_changed(painter, shown);
  if (part.left >= part.right || part.top >= part.bottom) return {0, 0, 0, 0};
  screen_painter_draw(painter, shown, part, image->pixels, image->stride);
  return part;
}

unsigned int x11_put_image(X11State *x, xcb_drawable_t drawable, const X11Image &image,
                           ScreenArea part) {
  if (part.left >= part.right || part.top >= part.bottom || image.pixels == nullptr) return 0;
  uint16_t width = static_cast<uint16_t>(part.right - part.left);
  uint8_t depth = x->screen->root_depth;
  if (image.segment != 0) {
    return x->shm
        .xcb_shm_put_image(x->connection, drawable, x->gc, static_cast<uint16_t>(image.width),
                           static_cast<uint16_t>(image.height), static_cast<uint16_t>(part.left),
                           static_cast<uint16_t>(part.top), width,
                           static_cast<uint16_t>(part.bottom - part.top),
                           static_cast<int16_t>(part.left), static_cast<int16_t>(part.top), depth,
                           XCB_IMAGE_FORMAT_Z_PIXMAP, 0, image.segment, 0)
        .sequence;
  }
  // Through the connection: as many of the part's rows in one request as fit. Whole rows of the
  // image lie together in memory; a narrower part's rows are gathered first, one request's worth
  // at a time (xcb has taken a request's bytes when the call returns).
  size_t row_bytes = sizeof(uint32_t) * width;
  size_t room = x->largest_request > kPutImageHeader ? x->largest_request - kPutImageHeader : 0;
  int rows_per_request = static_cast<int>(room / row_bytes);
  if (rows_per_request < 1) return 0;
  int whole_rows = width == image.width;
  uint8_t *gathered = nullptr;
  if (!whole_rows) {
    int most = std::min(rows_per_request, part.bottom - part.top);
    gathered = static_cast<uint8_t *>(malloc(row_bytes * static_cast<size_t>(most)));
    if (gathered == nullptr) return 0;
  }
  unsigned int sequence = 0;
  for (int row = part.top; row < part.bottom; row += rows_per_request) {
    int rows = std::min(rows_per_request, part.bottom - row);
    const uint8_t *first = image.pixels + static_cast<size_t>(row) * image.stride +
                           sizeof(uint32_t) * static_cast<size_t>(part.left);
    if (!whole_rows) {
      for (int i = 0; i < rows; ++i) {
        memcpy(gathered + row_bytes * static_cast<size_t>(i),
               first + image.stride * static_cast<size_t>(i), row_bytes);
      }
      first = gathered;
    }
    sequence =
        x->xcb
            .xcb_put_image(x->connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x->gc, width,
                           static_cast<uint16_t>(rows), static_cast<int16_t>(part.left),
                           static_cast<int16_t>(row), 0, depth,
                           static_cast<uint32_t>(row_bytes * static_cast<size_t>(rows)), first)
            .sequence;
  }
  free(gathered);
  return sequence;
}

int x11_fit_window(X11State *x, int width, int height) {
  return fit_window(x, width, height);
}

void x11_redraw_window(X11State *x) {
  redraw_window(x);
}

const Presenter kX11Presenter = {
    .name = "x11",
    .state = &x11_state,
    .shows_graphics = 1,
    .available = x11_available,
    .open = x11_open,
    .present = x11_present,
    .text_mode = x11_text_mode,
    .close = x11_close,
    .take_key = x11_take_key,
    .has_key_source = x11_has_key_source,
    .input_fd = x11_input_fd,
    .has_queued_input = x11_has_queued_input,
};
