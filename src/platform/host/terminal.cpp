// The terminal as the key source: its settings saved at start, no echo and non-canonical input
// for the run, and the saved settings put back on every way out (exit, exec, fatal signal, a stop
// with Ctrl+Z). Only what the signal handlers touch is async-signal-safe, and it is kept small.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/console.h"
#include "platform/host/host.h"
#include "platform/host/presenter.h"

namespace {

struct termios saved_settings;
struct termios run_settings;
volatile sig_atomic_t settings_saved = 0;    // saved_settings holds the user's settings
volatile sig_atomic_t settings_applied = 0;  // the terminal is in run_settings now

// A terminal that is not this session's controlling terminal has no job control (tcgetpgrp
// fails): the run counts as in its foreground.
int in_foreground(void) {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp();
}

void apply_run_settings(void) {
  if (!settings_saved || settings_applied) return;
  // From the background this would stop the process (SIGTTOU); the continue handler applies
  // the settings once the run is in the foreground.
  if (!in_foreground()) return;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &run_settings) == 0) settings_applied = 1;
}

const int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGSEGV, SIGBUS,  SIGABRT,
                             SIGFPE,  SIGILL,  SIGPIPE, SIGTRAP,   SIGSYS,  SIGXCPU, SIGXFSZ,
                             SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

void set_disposition(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

void unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Gives the terminal back, then dies of the same signal, so the exit status tells it.
void on_fatal_signal(int signal_number) {
  display_signal_cleanup();
  terminal_restore();
  set_disposition(signal_number, SIG_DFL);
  unblock(signal_number);
  raise(signal_number);
}

// Ctrl+Z: the user's settings (and the console's screen) while stopped, the run's again when
// continued.
void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  console_stop();
  terminal_restore();
  set_disposition(signal_number, SIG_DFL);
  unblock(signal_number);
  raise(signal_number);  // stops here until SIGCONT
  set_disposition(signal_number, on_stop_signal);
  apply_run_settings();
  console_continue();
  errno = saved_errno;
}

void on_continue_signal(int) {
  int saved_errno = errno;
  apply_run_settings();
  errno = saved_errno;
}

// A signal that the parent set to be ignored stays ignored (and so reaches a started program as
// ignored, as it would without this program in between). One call sets the handler and tells
// what was there; an ignored signal gets its disposition back at once. The caller blocks the
// signals meanwhile, so none is caught in between.
void catch_unless_ignored(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction previous;
  if (sigaction(signal_number, &action, &previous) != 0) return;
  if (previous.sa_handler == SIG_IGN) sigaction(signal_number, &previous, nullptr);
}

}  // namespace

void terminal_setup(void) {
  if (!isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  run_settings = saved_settings;
  run_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  run_settings.c_cc[VMIN] = 0;  // reads never wait; poll() does the waiting
  run_settings.c_cc[VTIME] = 0;
  settings_saved = 1;
  apply_run_settings();
}

void terminal_restore(void) {
  if (!settings_applied) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);  // TCSANOW: typed-ahead keys stay
  settings_applied = 0;
}

void terminal_reapply(void) {
  apply_run_settings();
}

int terminal_is_key_source(void) {
  return settings_saved;
}

void install_signal_handlers(void) {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  for (int signal_number : kFatalSignals)
    catch_unless_ignored(signal_number, on_fatal_signal);
  catch_unless_ignored(SIGTSTP, on_stop_signal);
  catch_unless_ignored(SIGCONT, on_continue_signal);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}
