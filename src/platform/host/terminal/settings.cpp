// The terminal's settings for the run. Only what the signal handlers touch is async-signal-safe,
// and it is kept small.
#include "platform/host/terminal/settings.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/process/signals.h"

namespace {

struct TerminalSettings {
  struct termios saved;
  struct termios run;
  volatile sig_atomic_t saved_ready;  // saved holds the user's settings
  volatile sig_atomic_t applied;      // the terminal is in run's settings now
};

TerminalSettings settings;

// A terminal that is not this session's controlling terminal has no job control (tcgetpgrp
// fails): the run counts as in its foreground.
int in_foreground(void) {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp();
}

// Also from the continue's handler.
void apply_run_settings(void) {
  if (!settings.saved_ready || settings.applied) return;
  // From the background this would stop the process (SIGTTOU); the continue's hook applies
  // the settings once the run is in the foreground.
  if (!in_foreground()) return;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &settings.run) == 0) settings.applied = 1;
}

// The user's settings while stopped or dying, the run's again when continued.
const SignalHooks kSettingsHooks = {
    .cleanup = terminal_restore,
    .stop = terminal_restore,
    .resume = apply_run_settings,
};

}  // namespace

void terminal_setup(void) {
  if (!isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &settings.saved) != 0) return;
  settings.run = settings.saved;
  settings.run.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  settings.run.c_cc[VMIN] = 0;  // reads never wait; poll() does the waiting
  settings.run.c_cc[VTIME] = 0;
  settings.saved_ready = 1;
  signals_register(&kSettingsHooks);
  apply_run_settings();
}

void terminal_restore(void) {
  if (!settings.applied) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &settings.saved);  // TCSANOW: typed-ahead keys stay
  settings.applied = 0;
}

void terminal_reapply(void) {
  apply_run_settings();
}

int terminal_is_key_source(void) {
  return settings.saved_ready;
}

int terminal_settings_applied(void) {
  return settings.applied;
}
