// The presenters: the ways of showing the virtual VGA to a person (a window, the console's
// screen, the terminal, or none). The display layer keeps one VgaState that the display
// operations change and one Frame rendered from it; at the first switch to a graphics mode it
// tries the entries of its presenter table in order and keeps the first that is available here
// and whose open works. A presenter is handed the finished frame and copies out of it.
//
// When a frame reaches the screen is decided in one place, display_moment: once a section has
// drawn it, when the run next does anything but drawing (a key poll or a wait, text on stdout, a
// program start, the exit), never at the mode switch itself, so the cleared screen before the
// picture is never shown. Only graphics frames are presented: in text mode nothing is, so no
// window opens before the next switch to a graphics mode.
#ifndef STARTPIC_PLATFORM_HOST_PRESENTER_H
#define STARTPIC_PLATFORM_HOST_PRESENTER_H

#include <stdint.h>

#include "platform/host/frame.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

// What happens to a presenter's screen between two frames. Noted by a signal handler and handed
// to the presenter at the next key poll or wait, outside the handler.
enum PresenterEvent {
  kEventAcquire,  // the console's screen came back from another terminal: show it all again
  kEventResize,   // the terminal changed its size: draw the picture again at the new size
};
constexpr int kPresenterEventCount = 2;

// An entry names its fields (.name = ..., .open = ...); the hooks left out are null. Every hook
// but the window's key hooks is given state, the presenter's own record.
struct Presenter {
  const char *name = nullptr;
  void *state = nullptr;
  // 0: the graphics modes are not shown, so switching to them fails as on a display without
  // them (the "none" entry).
  int shows_graphics = 0;
  // 1 when the presenter may be tried here at all (null: everywhere). Asked before open and for
  // the line that names the presenters tried.
  int (*available)(void *state) = nullptr;
  // 1 when the presenter works here (its library loads, its display opens). Called once, at the
  // first graphics switch; shows nothing yet.
  int (*open)(void *state) = nullptr;
  // Shows the frame of a graphics mode (opening the window again after text mode). The frame
  // stays the display's: the same record, rendered anew for the next present.
  void (*present)(void *state, const Frame *frame) = nullptr;
  // The display is back in text mode 3: close the window, leave the alternate screen. Also
  // called after close (an exec that failed), so it must be safe then.
  void (*text_mode)(void *state) = nullptr;
  // Before an exec or the exit: give everything back (a window cannot outlive an exec). The
  // screen that a started program finds stays as the sections left it.
  void (*close)(void *state) = nullptr;
  // In a fatal signal's handler: async-signal-safe restoring only (say, leaving the alternate
  // screen with write()).
  void (*signal_cleanup)(void *state) = nullptr;
  // An event of its screen; frame is the one last presented.
  void (*event)(void *state, PresenterEvent event, const Frame *frame) = nullptr;
  // The keyboard's hooks of a presenter with a window, called by keyboard.cpp (they reach the
  // presenter's record themselves). take_key: key events of the window, 1 with a keystroke in
  // key, 0 when none waits. has_key_source: 1 while the window is a key source of its own.
  // wait: blocks until the presenter has input of its own (window events, a resize to redraw
  // for), terminal_fd (-1: none) can be read, or milliseconds have passed, and gives poll()'s
  // revents of terminal_fd (0 when it was not ready); null: a wait watches the terminal alone.
  int (*take_key)(KeyStroke *key) = nullptr;
  int (*has_key_source)(void) = nullptr;
  short (*wait)(int terminal_fd, int milliseconds) = nullptr;
};

extern const Presenter kX11Presenter;    // a window of an X server, through libxcb
extern const Presenter kSdlPresenter;    // a window under Wayland, or X11 where libxcb cannot
extern const Presenter kDrmPresenter;    // the Linux console through DRM mode setting
extern const Presenter kFbPresenter;     // the Linux console through /dev/fb0
extern const Presenter kChafaPresenter;  // the terminal on stdout
extern const Presenter kNonePresenter;

// The moments at which a changed frame is shown.
enum DisplayMoment {
  kMomentKeyPoll,  // a key poll: at most about 60 frames a second; events handed on
  kMomentWait,     // before a wait blocks; events handed on
  kMomentText,     // before text is written to stdout
  kMomentLeave,    // before an exec or the exit (display_close)
};
void display_moment(DisplayMoment moment);

// From a signal handler (async-signal-safe): the event goes to the presenter at the next key
// poll or wait.
void display_note_event(PresenterEvent event);

// The virtual VGA of the run.
VgaState *display_vga(void);
// The presenter chosen at the first graphics switch; null before it.
const Presenter *display_presenter(void);
// The keyboard's moments by their former names: a key poll (display_moment(kMomentKeyPoll))
// and the moment before a wait (display_moment(kMomentWait)).
void display_refresh(void);
void display_flush(void);
// Shows a changed frame, then closes the presenter (before an exec or the exit).
void display_close(void);
// From a fatal signal's handler.
void display_signal_cleanup(void);

#endif
