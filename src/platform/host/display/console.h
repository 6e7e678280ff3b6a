// The Linux virtual terminal under the presenters that own the whole screen (DRM, the
// framebuffer): in graphics mode while a picture is shown, so that neither the console's cursor
// nor kernel messages draw over it, and switched by our process (VT_PROCESS), so that a switch to
// another terminal and back releases the screen and gets it back. The mode that the terminal had
// (text mode, or graphics mode for a screen that another program left: a first picture, a
// splash) and automatic switching are given back on every exit, exec and fatal signal.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_CONSOLE_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_CONSOLE_H

#include <sys/types.h>

// 1 when stdin or stdout is a virtual terminal and it is the one on the screen: only then may a
// presenter take the screen (a run over ssh or in a terminal window must not draw on the
// machine's screen behind it).
int console_find(void);
// 1 when console_find found the terminal in graphics mode: the screen shows what another program
// left there (a picture kept for a started program, a boot splash, a program that is DRM
// master), and the run must leave it as it found it.
int console_found_graphics(void);
// The terminal's path (/dev/tty1), for the lines that say why the console was passed over.
const char *console_name(void);

// The DRM card (its device number) whose master is another program's, noted by the DRM presenter
// when it cannot become master there: while that program shows its own buffer, what is drawn into
// the card's fbdev emulation is not on the screen. 0 while none was found.
void console_note_other_master(dev_t card);
dev_t console_other_master(void);

// Called in the release signal's handler before the screen is given away (async-signal-safe:
// dropping DRM master, say), with state (the presenter's record). May be null.
void console_set_release_hook(void (*release)(void *state), void *state);

// Graphics mode and process-controlled switching. Once shown, again after console_text.
void console_graphics(void);
// The mode and the switching that the terminal had before console_graphics: text mode, or
// graphics mode where it was found so (console_found_graphics). Safe to call when it was never
// left, and more than once.
void console_text(void);
// For a started program that keeps the picture: automatic switching again (our signals must not
// reach it), the terminal left in graphics mode so that nothing draws over the picture.
void console_keep_graphics(void);
// console_text from a fatal signal's handler.
void console_signal_cleanup(void);
// Around a stop (Ctrl+Z), from its signal's handler: the screen and the terminal given back as at
// a switch to another terminal, in text mode whatever the mode found, so that the shell is seen
// and switching works while stopped; taken again at the continue, and redrawn at the next key
// poll (kEventAcquire).
void console_stop(void);
void console_continue(void);

// 1 while the terminal is in graphics mode by us and standard output is that terminal: text
// written there is not seen while the picture is shown (the console draws it into its own text
// once it is back in text mode).
int console_hides_stdout(void);

// 1 while another terminal has the screen: nothing may be drawn. When it comes back, the
// display hands the presenter kEventAcquire at the next key poll or wait.
int console_released(void);
// Keeps the switch signals from arriving while the screen is drawn (so that a release never
// falls in the middle of a frame); console_allow_switch lets them in again.
void console_hold_switch(void);
void console_allow_switch(void);

#endif
