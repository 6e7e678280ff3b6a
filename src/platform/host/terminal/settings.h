// The terminal on stdin as the key source: its settings saved at the start, no echo and
// non-canonical input for the run, and the saved settings put back on every way out (exit, exec,
// a fatal signal, a stop with Ctrl+Z).
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_SETTINGS_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_SETTINGS_H

// Saves the settings of stdin when it is a terminal and, in the foreground, sets no echo and
// non-canonical input with TCSANOW (typed-ahead keys stay), keeping output processing and
// signals. The signals' hooks put the saved settings back at a fatal signal and a stop.
void terminal_setup(void);
// Puts the saved settings back; safe to call from a signal handler and more than once.
void terminal_restore(void);
// Sets the run's settings again after terminal_restore (after a stop or a failed exec).
void terminal_reapply(void);
// 1 when stdin is a terminal (the terminal is the key source).
int terminal_is_key_source(void);
// 1 while the run's settings hold (no echo: an answer to a query does not show).
int terminal_settings_applied(void);

#endif
