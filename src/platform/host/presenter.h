// The presenters: the ways of showing the virtual VGA to a person (a window, the terminal, or
// none). The display layer keeps one VgaState that the display operations change; at the first
// switch to a graphics mode it tries the entries of its presenter table in order and keeps the
// first whose open works. A presenter only reads the VgaState.
//
// A frame is handed to the presenter once a section has drawn it: when the run next does anything
// but drawing (a key poll or a wait, text on stdout, a program start, the exit), never at the
// mode switch itself, so the cleared screen before the picture is never shown. Only graphics
// frames are presented: in text mode nothing is, so no window opens before the next switch to a
// graphics mode.
#ifndef STARTPIC_PLATFORM_HOST_PRESENTER_H
#define STARTPIC_PLATFORM_HOST_PRESENTER_H

#include <stdint.h>

#include "platform/platform.h"
#include "platform/vga/vga.h"

// An entry names its fields (.name = ..., .open = ...); the hooks that may be null and are left
// out are null.
struct Presenter {
  const char *name;
  // 0: the graphics modes are not shown, so switching to them fails as on a display without
  // them (the "none" entry).
  int shows_graphics;
  // 1 when the presenter works here (its library loads, its display opens). Called once, at the
  // first graphics switch; shows nothing yet.
  int (*open)(void);
  // Shows the frame of a graphics mode (opening the window again after text mode).
  void (*present)(const VgaState *vga);
  // The display is back in text mode 3: close the window, leave the alternate screen. Also
  // called after close (an exec that failed), so it must be safe then.
  void (*text_mode)(void);
  // Before an exec or the exit: give everything back (a window cannot outlive an exec). The
  // screen that a started program finds stays as the sections left it.
  void (*close)(void);
  // In a fatal signal's handler: async-signal-safe restoring only (say, leaving the alternate
  // screen with write()). May be null.
  void (*signal_cleanup)(void) = nullptr;
  // Around a stop (Ctrl+Z), in the signal's handler (async-signal-safe): stop gives the screen
  // that the shell needs back; resume, once continued, has the picture drawn again at the next
  // key poll. May be null.
  void (*stop)(void) = nullptr;
  void (*resume)(void) = nullptr;
  // Key events of the presenter's own window: 1 with a keystroke in key, 0 when none waits.
  // May be null.
  int (*take_key)(KeyStroke *key) = nullptr;
  // 1 while the presenter is a key source of its own (a window is open). May be null.
  int (*has_key_source)(void) = nullptr;
  // Blocks until the presenter has input of its own (window events, a resize to redraw for),
  // terminal_fd (-1: none) can be read, or milliseconds have passed; gives poll()'s revents of
  // terminal_fd (0 when it was not ready). May be null: a wait then watches the terminal alone.
  short (*wait)(int terminal_fd, int milliseconds) = nullptr;
  // After an open that failed: why, in a few words ("" when there is nothing to say). May be
  // null.
  const char *(*why_not)(void) = nullptr;
};

extern const Presenter kSdlPresenter;    // a window under X11 or Wayland
extern const Presenter kDrmPresenter;    // the Linux console through DRM mode setting
extern const Presenter kFbPresenter;     // the Linux console through /dev/fb0
extern const Presenter kChafaPresenter;  // the terminal on stdout
extern const Presenter kNonePresenter;

// The virtual VGA of the run.
VgaState *display_vga(void);
// The presenter chosen at the first graphics switch; null before it.
const Presenter *display_presenter(void);
// Called by each key poll: shows the frame when it changed, at most about 60 times a second.
void display_refresh(void);
// Shows a changed frame now. Called before a wait blocks and before text is written; the
// close below does it too.
void display_flush(void);
// Shows a changed frame, then closes the presenter (before an exec or the exit).
void display_close(void);
// From a fatal signal's handler.
void display_signal_cleanup(void);
// From the handlers of a stop and of the continue after it.
void display_signal_stop(void);
void display_signal_continue(void);

#endif
