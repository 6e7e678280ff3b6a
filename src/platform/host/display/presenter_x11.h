// What the X11 presenter's two files share: its record, and putting the frame into a window or a
// pixmap. presenter_x11.cpp shows the frame in a window of its own and takes its keys;
// x11_hand_over.cpp leaves the picture for a started program when the presenter closes.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_PRESENTER_X11_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_PRESENTER_X11_H

#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <xcb/xcb.h>

#include "platform/host/display/frame.h"
#include "platform/host/display/frame_scale.h"
#include "platform/host/display/shown_image.h"
#include "platform/host/display/xcb_shm_symbols.h"
#include "platform/host/display/xcb_symbols.h"
#include "platform/host/keys/x11_keys.h"
#include "platform/host/process/library.h"

// The atoms the presenter names, interned together when it opens.
enum X11Atom {
  kAtomWmProtocols,
  kAtomWmDeleteWindow,
  kAtomNetWmName,
  kAtomUtf8String,
  kAtomNetWmState,
  kAtomNetWmStateFullscreen,
  kAtomMotifWmHints,
  kAtomNetSupportingWmCheck,
  kAtomRootPixmap,     // _XROOTPMAP_ID: the root's background as desktops read it
  kAtomSetRootPixmap,  // ESETROOT_PMAP_ID: the same, kept by the program that set it
  kAtomCount,
};

// Pixels in the X server's format (0x00RRGGBB, 4 bytes each) for a drawable of the image's size
// (only the part that shows the frame is drawn): in memory shared with the server where it has
// MIT-SHM and runs on this machine, else in our own, sent through the connection.
struct X11Image {
  uint8_t *pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;
  int shared = 0;             // pixels are a System V shared memory segment of ours
  int shm_id = -1;            // its id, while shared
  xcb_shm_seg_t segment = 0;  // the server's name for it once attached; 0: put through the
                              // connection
};

// How far the keeping of the picture for a started program went (see x11_hand_over.cpp).
enum X11HandOver {
  kHandOverNone,
  kHandOverRoot,    // the picture is the root window's background
  kHandOverKeeper,  // a process of its own keeps the window up
};

struct X11State {
  Library library = library_of("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL, kXcbSymbols, &xcb, "x11");
  XcbFunctions xcb = {};
  Library shm_library = library_of("libxcb-shm.so.0", RTLD_LAZY | RTLD_LOCAL, kXcbShmSymbols, &shm);
  XcbShmFunctions shm = {};
  xcb_connection_t *connection = nullptr;
  xcb_screen_t *screen = nullptr;  // in the connection's setup
  uint32_t largest_request = 0;    // bytes in one request without BIG-REQUESTS
  int local = 0;                   // the server runs on this machine: shared memory may work
  xcb_intern_atom_cookie_t atom_cookies[kAtomCount] = {};
  xcb_atom_t atoms[kAtomCount] = {};
  int atoms_known = 0;
  int shared_wanted = 0;  // images in shared memory, if the server takes them
  int shm_asked = 0;      // the MIT-SHM extension was asked for and its answer not yet taken
  int shm_usable = 0;     // the server has MIT-SHM
  xcb_void_cookie_t attach_cookie = {};
  int attach_unchecked = 0;  // the segment's attach is still to be checked
  int in_a_window = 0;       // STARTPIC_WINDOW=1: 640 x 480, not the whole screen
  xcb_window_t window = 0;
  int window_width = 0;
  int window_height = 0;
  int window_shown = 0;  // mapped, with the picture put into it
  xcb_gcontext_t gc = 0;
  xcb_cursor_t empty_cursor = 0;
  X11Image image;              // of the window's size
  ScreenPainter painter = {};  // the image on the window, prepared for its size
  // The part of the window that shows the image; the rest is the window's black background.
  ScreenArea covered = {};
  // The pages of the image's rows that the frame covers, asked for by a thread of their own.
  pthread_t page_thread = {};
  int page_thread_running = 0;
  uint8_t *page_start = nullptr;
  size_t page_length = 0;
  // The display's image once one was presented, for redrawing (frame null: none).
  ShownImage shown = {};
  uint32_t drawn_serial = 0;  // the frame that image holds (0: none)
  // The request that last put the whole image into the window: an exposure that the server
  // reported before it (the one of the map, with the picture right behind it) is already mended.
  unsigned int whole_put_sequence = 0;
  xcb_generic_event_t *held_event = nullptr;  // taken from the connection's queue by a wait
  // The keyboard mapping, asked for once the picture is shown and taken at the first key.
  xcb_get_keyboard_mapping_cookie_t keyboard_cookie = {};
  xcb_get_modifier_mapping_cookie_t modifier_cookie = {};
  int keymap_asked = 0;
  xcb_get_keyboard_mapping_reply_t *keyboard_reply = nullptr;
  X11Keymap keymap;
  X11HandOver hand_over = kHandOverNone;
  int keeper_pipe = -1;  // written to when a failed exec ends the keeping
};

// The painter of a drawable of width x height (STARTPIC_SCALE), prepared again when painter is
// of another size; 0 when there is no memory for it.
int x11_painter_for(ScreenPainter *painter, int width, int height);
// The part of a drawable that shows shown (before any present: the frame) at the painter.
ScreenArea x11_covers(const ScreenPainter *painter, const ShownImage &shown);

// Makes image for width x height pixels (shared when shared_wanted and it can be); 0 when there
// is no memory for it.
int x11_make_image(X11State *x, X11Image *image, int width, int height, int shared_wanted);
// Frees image (the window's image once the request for its pages is done).
void x11_free_image(X11State *x, X11Image *image);
// Waits for the request for the pages of the window's image, if one runs.
void x11_finish_page_request(X11State *x);
// Draws shown into image (of the painter's size): the part that shows it when *whole (or when the
// painter had to be prepared anew for it, which sets *whole), else the part its frame's change
// reaches. Gives the part drawn.
ScreenArea x11_draw_shown(ScreenPainter *painter, const ShownImage &shown, int *whole,
                          X11Image *image);
// Puts part of image into drawable (of the image's size) at the same place; gives the sequence
// number of its last request (0: nothing to put).
unsigned int x11_put_image(X11State *x, xcb_drawable_t drawable, const X11Image &image,
                           ScreenArea part);

// The window has width x height: when that is a new size, the frame's scale is prepared for it
// and its image made anew; 1 then.
int x11_fit_window(X11State *x, int width, int height);
// Puts the frame into the window again, as drawn last (after an exposure), and flushes.
void x11_redraw_window(X11State *x);

// Leaves the picture for the program started next (the frame is the one shown last); gives the
// connection up. Then x->connection is null.
void x11_hand_over(X11State *x);
// After a failed exec: a window kept for the started program goes.
void x11_end_hand_over(X11State *x);

#endif
