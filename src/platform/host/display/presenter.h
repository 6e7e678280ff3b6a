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
//
// Text written to standard output while a graphics mode is shown is also drawn into the frame,
// as the BIOS teletype draws it (display_text_draw), with the glyphs of the system's console
// fonts (display/console_font.h).
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_PRESENTER_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_PRESENTER_H

#include <stdint.h>

#include "platform/host/display/frame.h"
#include "platform/host/display/shown_image.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

// What happens to a presenter's screen between two frames: a signal's event (process/signals.h),
// handed to the presenter at the next key poll or wait, outside the handler.
enum PresenterEvent {
  kEventAcquire,  // the console's screen came back from another terminal: show it all again
  // The terminal's screen may no longer show the picture as it was drawn (a resize; a continue
  // after a stop, when the shell wrote meanwhile): draw it again.
  kEventRedraw,
};

// An entry names its fields (.name = ..., .open = ...); the hooks left out are null. Every hook
// is given state, the presenter's own record.
struct Presenter {
  const char *name = nullptr;
  void *state = nullptr;
  // 0: the graphics modes are not shown, so switching to them fails as on a display without
  // them (the "none" entry).
  int shows_graphics = 0;
  // 1: when it was available but did not open and a later entry shows the picture instead, its
  // why_not is said on stderr, once ("display NAME not used: WHY"), so that a user learns what
  // would give it (the console's presenters: a group, a seat, a splash holding the screen).
  int says_why_passed_over = 0;
  // 1 when the presenter may be tried here at all (null: everywhere). Asked before open and for
  // the line that names the presenters tried.
  int (*available)(void *state) = nullptr;
  // 1 when the presenter works here (its library loads, its display opens). Called once, at the
  // first graphics switch; shows nothing yet.
  int (*open)(void *state) = nullptr;
  // Shows the image of a graphics mode (opening the window again after text mode): the frame,
  // or a picture with the frame's text over it (shown_image.h). Both stay the display's: the
  // same records, the frame rendered anew for the next present.
  void (*present)(void *state, ShownImage shown) = nullptr;
  // The display is back in text mode 3: close the window, leave the alternate screen. Also
  // called after close (an exec that failed), so it must be safe then.
  void (*text_mode)(void *state) = nullptr;
  // Before an exec or the exit: give everything back (a window cannot outlive an exec). The
  // screen that a started program finds stays as the sections left it.
  void (*close)(void *state) = nullptr;
  // In a signal's handler, async-signal-safe (process/signals.h): at a fatal signal, restoring
  // only (say, leaving the alternate screen with write()); around a stop (Ctrl+Z), stop gives
  // the screen that the shell needs back and resume takes it again once continued. A presenter
  // with any of them has the signals caught for it.
  void (*signal_cleanup)(void *state) = nullptr;
  void (*stop)(void *state) = nullptr;
  void (*resume)(void *state) = nullptr;
  // An event of its screen; shown is the image last presented.
  void (*event)(void *state, PresenterEvent event, ShownImage shown) = nullptr;
  // The keyboard's hooks of a presenter with a window (keys/keyboard.cpp). take_key: key events
  // of the window, 1 with a keystroke in key, 0 when none waits. has_key_source: 1 while the
  // window is a key source of its own. input_fd: the descriptor that is readable when the window
  // has events, which a wait watches beside the terminal (-1: none to watch, and the window is
  // looked at again after a short turn). has_queued_input: 1 when events of the window have
  // already been read from that descriptor into the presenter's own queue (say, while it waited
  // for an answer of its server in present), which the descriptor no longer tells of: the wait
  // then does not block, and the next key poll takes them (null: never).
  int (*take_key)(void *state, KeyStroke *key) = nullptr;
  int (*has_key_source)(void *state) = nullptr;
  int (*input_fd)(void *state) = nullptr;
  int (*has_queued_input)(void *state) = nullptr;
  // After an open that failed: why, in a few words, with what would fix it where something would
  // ("" when there is nothing to say).
  const char *(*why_not)(void *state) = nullptr;
  // 1 when standard output is the very terminal that the presenter shows the frame on, so that
  // text the frame shows must not be written there as well (null: the console's rule,
  // console_hides_stdout).
  int (*shows_on_stdout)(void *state) = nullptr;
};

extern const Presenter kX11Presenter;       // a window of an X server, straight through libxcb
extern const Presenter kSdlPresenter;       // a window under Wayland, or X11 where libxcb cannot
extern const Presenter kDrmPresenter;       // the Linux console through DRM mode setting
extern const Presenter kFbPresenter;        // the Linux console through /dev/fb0
extern const Presenter kTerminalPresenter;  // the terminal on stdout
extern const Presenter kNonePresenter;

// The moments at which a changed frame is shown, and the signals' events handed on.
enum DisplayMoment {
  kMomentKeyPoll,  // a key poll: at most about 60 frames a second; events handed on
  kMomentWait,     // before a wait blocks; events handed on
  kMomentAwake,    // after a wait: events handed on, no frame shown
  kMomentText,     // before text is written to stdout
  kMomentLeave,    // before an exec or the exit (display_close)
};
void display_moment(DisplayMoment moment);

// Shows a picture of width x height pixels (0x00RRGGBB, stride_pixels a row) at the screen's own
// resolution: mode 18 for the rest of the run, its cleared frame holding the text drawn over the
// picture, until the next mode switch. The display takes the pixels (malloc'ed) and frees them.
// 1, or 0 when the display lacks the mode (the switch has said so; the pixels stay the caller's).
int display_show_picture(uint32_t *pixels, int width, int height, size_t stride_pixels);

// The virtual VGA of the run.
VgaState *display_vga(void);
// The presenter chosen at the first graphics switch; null before it.
const Presenter *display_presenter(void);
// Shows a changed frame, then closes the presenter (before an exec or the exit).
void display_close(void);

// Text on standard output while a graphics mode is shown.
// 1 when text written now is drawn into the frame: a graphics mode is shown and the console
// fonts have glyphs for it. The fonts are read at the first call in a graphics mode; a mode
// whose glyphs are missing is said once on stderr, and its text is not drawn.
int display_text_shown(void);
// 1 when standard output is the terminal that shows the frame (the terminal presenter's, or the
// console's terminal in graphics mode): text the frame shows goes there no more.
int display_text_on_stdout(void);
// Draws the bytes into the frame as the DOS console writes them through the BIOS teletype
// (vga_console_write); nothing when display_text_shown is 0.
void display_text_draw(const char *bytes, uint16_t count);

#endif
