// Every signal disposition of the run, in one place. Nothing is caught while nothing needs
// undoing: the first room that registers hooks (the terminal's settings, the display's
// presenter) has the fatal signals and stop and continue caught, each with the action it had
// saved. A signal that the parent set to be ignored stays ignored, and so reaches a started
// program as ignored, as it would without this program in between; before an exec every saved
// action is put back. SIGPIPE is ignored from the run's first output (a write to a closed pipe
// fails with EPIPE and its text is dropped) and default for a started program, so that
// "startpic | head" behaves like the program alone. A run that writes nothing and has nothing to
// undo (a script that only starts a program) sets no action but SIGPIPE's before the exec.
//
// What a handler cannot do at once is an event: a resize of the terminal, a continue, the
// console's screen given back. Handlers note it and write a byte to one pipe (signals_wake_fd)
// that the keyboard's wait watches; the display takes the events (signals_take_events) at its
// next moment and hands them to its presenter outside any handler.
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_SIGNALS_H
#define STARTPIC_PLATFORM_HOST_PROCESS_SIGNALS_H

#include <signal.h>

// What a room gives back in a signal's handler; each hook is async-signal-safe, and may be null.
struct SignalHooks {
  void (*cleanup)(void);  // a fatal signal: put back what must not outlive the process
  void (*stop)(void);     // a stop (Ctrl+Z): give back what the shell needs while stopped
  void (*resume)(void);   // a continue (after that stop, or after any): take it again
};

// Registers a room's hooks (a record that outlives the run; at most eight rooms). At a fatal
// signal the cleanups run in the reverse order of registration, then the signal's saved action
// is set again and the signal raised, so that the exit status tells it; at a stop the stops run
// in reverse order, at the continue the resumes in order.
void signals_register(const SignalHooks *hooks);

// The run's start: SIGPIPE is to be ignored from the first output on (the companion tools, which
// do not call this, keep its default).
void signals_start(void);
// Before anything that may write to a pipe or a socket: a write of the one write loop
// (process/stdout.h), a library loaded (a window system's connection), a room registered. Sets
// SIGPIPE ignored the first time in a run that wants it; nothing after that. Called outside
// signal handlers, or in one only once a room's registration has done it.
void signals_before_output(void);
// Before an exec: every action saved is put back, SIGPIPE default.
void signals_leave(void);
// After an exec that failed: the registered rooms' signals caught again (SIGPIPE ignored again
// with them, or at the next output).
void signals_come_back(void);
// In a child forked to outlive the run without an exec (the X11 presenter's keeper): every action
// put back as before an exec, and no signal blocked, so that no room's hook runs in it and the
// signals that end a process end it.
void signals_leave_in_child(void);

// Events noted by handlers, as bits.
enum SignalEvent : int {
  kSignalResized = 1,    // SIGWINCH: the terminal has another size
  kSignalContinued = 2,  // SIGCONT: the shell may have drawn over the screen meanwhile
  kSignalAcquired = 4,   // the console's screen came back to this terminal
};
// From a handler (async-signal-safe): the events are pending and the wait is woken.
void signals_note(int events);
// The events noted since the last take (0: none); the wake pipe is emptied.
int signals_take_events(void);
// The read end of the wake pipe, readable while events may be pending; -1 before anything has
// asked for events (signals_watch_resize, signals_catch_switches).
int signals_wake_fd(void);

// SIGWINCH caught (kSignalResized), whatever its disposition, until signals_unwatch_resize puts
// back the disposition it had.
void signals_watch_resize(void);
void signals_unwatch_resize(void);

// The console's switch signals caught by the console's own handlers (which do their work in the
// handler: the switch must be answered there), each with both switch signals blocked.
void signals_catch_switches(int release_signal, void (*on_release)(int), int acquire_signal,
                            void (*on_acquire)(int));
// Keeps the switch signals from arriving while a frame is drawn, and lets them in again.
void signals_hold_switches(void);
void signals_allow_switches(void);
// Keeps a stop (SIGTSTP) waiting until the picture is written whole; before gets the mask that
// signals_restore_mask puts back.
void signals_hold_stop(sigset_t *before);
void signals_restore_mask(const sigset_t *before);

#endif
