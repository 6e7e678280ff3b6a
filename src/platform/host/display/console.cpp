// The virtual terminal: graphics mode (KD_GRAPHICS) while a picture is shown, switching by our
// process (VT_PROCESS) so that a switch away releases the screen and a switch back redraws it.
// Everything that a signal handler calls is a plain ioctl, so it is async-signal-safe.
#include "platform/host/display/console.h"

#include <errno.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/host/process/signals.h"

namespace {

constexpr unsigned kVirtualTerminalMajor = 4;  // /dev/tty1 ... /dev/tty63

struct Console {
  int fd = -1;  // stdin or stdout, whichever is the virtual terminal
  struct vt_mode saved_switching = {};
  int found_graphics = 0;                 // KD_GRAPHICS when found: given back so
  char name[32] = "the console";          // /dev/ttyN
  volatile sig_atomic_t in_graphics = 0;  // KD_GRAPHICS set by us
  volatile sig_atomic_t switching = 0;    // VT_PROCESS set by us
  volatile sig_atomic_t released = 0;     // another terminal has the screen
  volatile sig_atomic_t stopped = 0;      // given back for a stop, taken again at the continue
  dev_t other_master = 0;                 // a DRM card whose master is another program's
  void (*release_hook)(void *) = nullptr;
  void *release_state = nullptr;  // the presenter's record, handed to release_hook
};

Console console;

// Real-time signals: none of them is caught elsewhere in the program, and each is queued.
int release_signal(void) {
  return SIGRTMIN;
}

int acquire_signal(void) {
  return SIGRTMIN + 1;
}

void on_release(int) {
  int saved_errno = errno;
  if (console.release_hook != nullptr) console.release_hook(console.release_state);
  console.released = 1;
  ioctl(console.fd, VT_RELDISP, 1);
  errno = saved_errno;
}

// The display shows it all again at its next moment (kEventAcquire).
void on_acquire(int) {
  int saved_errno = errno;
  ioctl(console.fd, VT_RELDISP, VT_ACKACQ);
  console.released = 0;
  signals_note(kSignalAcquired);
  errno = saved_errno;
}

// The virtual terminal on fd that is on the screen now: 1 when it is one.
int is_shown_terminal(int fd) {
  int kd_mode;
  struct vt_stat state;
  if (ioctl(fd, KDGETMODE, &kd_mode) != 0) return 0;
  if (ioctl(fd, VT_GETSTATE, &state) != 0) return 0;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return 0;
  // /dev/tty0 and /dev/console mean the terminal on the screen, whichever it is.
  if (major(status.st_rdev) != kVirtualTerminalMajor || minor(status.st_rdev) == 0) return 1;
  return minor(status.st_rdev) == state.v_active;
}

// Automatic switching as it was, and (with text) text mode, unless the terminal was found in
// graphics mode and the stop does not need the shell's screen (found_mode: the mode found is
// given back).
void give_back(int text, int found_mode) {
  if (console.fd < 0) return;
  if (console.switching) ioctl(console.fd, VT_SETMODE, &console.saved_switching);
  console.switching = 0;
  console.released = 0;
  if (text && console.in_graphics && !(found_mode && console.found_graphics)) {
    ioctl(console.fd, KDSETMODE, KD_TEXT);
  }
  if (text) console.in_graphics = 0;
}

}  // namespace

int console_find(void) {
  if (console.fd >= 0) return 1;
  static const int kCandidates[] = {STDIN_FILENO, STDOUT_FILENO};
  for (int fd : kCandidates) {
    if (!is_shown_terminal(fd)) continue;
    if (ioctl(fd, VT_GETMODE, &console.saved_switching) != 0) continue;
    int kd_mode = KD_TEXT;
    console.found_graphics = ioctl(fd, KDGETMODE, &kd_mode) == 0 && kd_mode == KD_GRAPHICS;
    struct vt_stat state;
    if (ioctl(fd, VT_GETSTATE, &state) == 0) {
      snprintf(console.name, sizeof console.name, "/dev/tty%u", state.v_active);
    }
    // Given back as automatic switching: a process-controlled mode that someone else set would
    // leave the terminal waiting for a process that no longer answers once ours has it.
    console.saved_switching.mode = VT_AUTO;
    console.fd = fd;
    return 1;
  }
  return 0;
}

int console_found_graphics(void) {
  return console.found_graphics;
}

const char *console_name(void) {
  return console.name;
}

void console_note_other_master(dev_t card) {
  console.other_master = card;
}

dev_t console_other_master(void) {
  return console.other_master;
}

void console_set_release_hook(void (*release)(void *state), void *state) {
  console.release_hook = release;
  console.release_state = state;
}

void console_graphics(void) {
  if (console.fd < 0 || console.switching) return;
  signals_catch_switches(release_signal(), on_release, acquire_signal(), on_acquire);
  struct vt_mode process_switching;
  memset(&process_switching, 0, sizeof process_switching);
  process_switching.mode = VT_PROCESS;
  process_switching.relsig = static_cast<short>(release_signal());
  process_switching.acqsig = static_cast<short>(acquire_signal());
  ioctl(console.fd, VT_SETMODE, &process_switching);
  ioctl(console.fd, KDSETMODE, KD_GRAPHICS);
  console.released = 0;
  console.switching = 1;
  console.in_graphics = 1;
}

void console_text(void) {
  give_back(1, 1);
}

void console_keep_graphics(void) {
  give_back(0, 1);
}

void console_signal_cleanup(void) {
  give_back(1, 1);
}

void console_stop(void) {
  if (console.fd < 0 || !console.switching) return;
  if (!console.released && console.release_hook != nullptr) {
    console.release_hook(console.release_state);
  }
  give_back(1, 0);
  console.stopped = 1;
}

void console_continue(void) {
  if (!console.stopped) return;
  console.stopped = 0;
  console_graphics();
  signals_note(kSignalAcquired);
}

int console_hides_stdout(void) {
  if (console.fd < 0 || !console.in_graphics) return 0;
  struct stat out, terminal;
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(console.fd, &terminal) != 0) return 0;
  if (!S_ISCHR(out.st_mode)) return 0;
  // /dev/tty0 is the terminal on the screen, which is ours while we hold it in graphics mode.
  return out.st_rdev == terminal.st_rdev ||
         (major(out.st_rdev) == kVirtualTerminalMajor && minor(out.st_rdev) == 0);
}

int console_released(void) {
  return console.released;
}

void console_hold_switch(void) {
  signals_hold_switches();
}

void console_allow_switch(void) {
  signals_allow_switches();
}
