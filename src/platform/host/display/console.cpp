// The virtual terminal: graphics mode (KD_GRAPHICS) while a picture is shown, switching by our
// process (VT_PROCESS) so that a switch away releases the screen and a switch back redraws it.
// Everything that a signal handler calls is a plain ioctl, so it is async-signal-safe.
#include "platform/host/display/console.h"

#include <errno.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/host/display/presenter.h"

namespace {

constexpr unsigned kVirtualTerminalMajor = 4;  // /dev/tty1 ... /dev/tty63

int console_fd = -1;  // stdin or stdout, whichever is the virtual terminal
struct vt_mode saved_switching;
volatile sig_atomic_t in_graphics = 0;  // KD_GRAPHICS set by us
volatile sig_atomic_t switching = 0;    // VT_PROCESS set by us
volatile sig_atomic_t released = 0;     // another terminal has the screen
volatile sig_atomic_t stopped = 0;      // given back for a stop, taken again at the continue
void (*release_hook)(void *) = nullptr;
void *release_state = nullptr;  // the presenter's record, handed to release_hook

// Real-time signals: none of them is caught elsewhere in the program, and each is queued.
int release_signal(void) {
  return SIGRTMIN;
}

int acquire_signal(void) {
  return SIGRTMIN + 1;
}

void on_release(int) {
  int saved_errno = errno;
  if (release_hook != nullptr) release_hook(release_state);
  released = 1;
  ioctl(console_fd, VT_RELDISP, 1);
  errno = saved_errno;
}

void on_acquire(int) {
  int saved_errno = errno;
  ioctl(console_fd, VT_RELDISP, VT_ACKACQ);
  released = 0;
  display_note_event(kEventAcquire);
  errno = saved_errno;
}

void catch_switch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, release_signal());
  sigaddset(&action.sa_mask, acquire_signal());
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

void switch_signals(int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, release_signal());
  sigaddset(&set, acquire_signal());
  sigprocmask(how, &set, nullptr);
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

// Automatic switching as it was, and (with text) text mode.
void give_back(int text) {
  if (console_fd < 0) return;
  if (switching) ioctl(console_fd, VT_SETMODE, &saved_switching);
  switching = 0;
  released = 0;
  if (text && in_graphics) ioctl(console_fd, KDSETMODE, KD_TEXT);
  if (text) in_graphics = 0;
}

}  // namespace

int console_find(void) {
  if (console_fd >= 0) return 1;
  static const int kCandidates[] = {STDIN_FILENO, STDOUT_FILENO};
  for (int fd : kCandidates) {
    if (!is_shown_terminal(fd)) continue;
    if (ioctl(fd, VT_GETMODE, &saved_switching) != 0) continue;
    // Given back as automatic switching: a process-controlled mode that someone else set would
    // leave the terminal waiting for a process that no longer answers once ours has it.
    saved_switching.mode = VT_AUTO;
    console_fd = fd;
    return 1;
  }
  return 0;
}

void console_set_release_hook(void (*release)(void *state), void *state) {
  release_hook = release;
  release_state = state;
}

void console_graphics(void) {
  if (console_fd < 0 || switching) return;
  catch_switch_signal(release_signal(), on_release);
  catch_switch_signal(acquire_signal(), on_acquire);
  struct vt_mode process_switching;
  memset(&process_switching, 0, sizeof process_switching);
  process_switching.mode = VT_PROCESS;
  process_switching.relsig = static_cast<short>(release_signal());
  process_switching.acqsig = static_cast<short>(acquire_signal());
  ioctl(console_fd, VT_SETMODE, &process_switching);
  ioctl(console_fd, KDSETMODE, KD_GRAPHICS);
  released = 0;
  switching = 1;
  in_graphics = 1;
}

void console_text(void) {
  give_back(1);
}

void console_keep_graphics(void) {
  give_back(0);
}

void console_signal_cleanup(void) {
  give_back(1);
}

void console_stop(void) {
  if (console_fd < 0 || !switching) return;
  if (!released && release_hook != nullptr) release_hook(release_state);
  give_back(1);
  stopped = 1;
}

void console_continue(void) {
  if (!stopped) return;
  stopped = 0;
  console_graphics();
  display_note_event(kEventAcquire);
}

int console_released(void) {
  return released;
}

void console_hold_switch(void) {
  switch_signals(SIG_BLOCK);
}

void console_allow_switch(void) {
  switch_signals(SIG_UNBLOCK);
}
