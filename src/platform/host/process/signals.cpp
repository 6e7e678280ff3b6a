// Every sigaction and signal mask of the run. Each signal caught keeps the action it had, which
// goes back before an exec. Handlers run only the registered rooms' hooks, note events and write
// the wake pipe, all async-signal-safe.
#include "platform/host/process/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

const int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,   SIGBUS,
                             SIGABRT, SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,    SIGXCPU,
                             SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
constexpr int kMostRooms = 8;
constexpr int kEventCount = 3;  // the bits of SignalEvent

// A signal caught here, with the action it had before.
struct Caught {
  int number = 0;
  int caught = 0;  // our handler is set
  struct sigaction saved = {};
};

// What a run without rooms touches (the flags, the count of signals caught) comes first, on the
// record's first page, before the saved actions.
struct Signals {
  // SIGPIPE: ignored from the first output of a run that wants it (signals_start), so that a run
  // that only starts a program leaves it alone.
  int pipes_wanted = 0;
  int pipes_ignored = 0;
  int caught_count = 0;     // signals with our handler set now
  int handlers_wanted = 0;  // a room is registered: the fatal signals and stop/continue are caught
  volatile sig_atomic_t room_count = 0;
  const SignalHooks *rooms[kMostRooms] = {};
  // The wake pipe, both ends non-blocking and close-on-exec, once something asks for events.
  int wake_open = 0;
  int wake_read = 0;
  int wake_write = 0;
  volatile sig_atomic_t pending[kEventCount] = {};
  Caught fatal[kFatalCount];
  Caught stop;
  Caught resume;
  Caught resize;
  Caught release;
  Caught acquire;
};

Signals signals;

void all_blocked(sigset_t *before) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, before);
}

struct sigaction action_of(void (*handler)(int), const sigset_t *mask) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  if (mask != nullptr) {
    action.sa_mask = *mask;
  } else {
    sigemptyset(&action.sa_mask);
  }
  action.sa_flags = SA_RESTART;
  return action;
}

void set_action(int number, void (*handler)(int)) {
  struct sigaction action = action_of(handler, nullptr);
  sigaction(number, &action, nullptr);
}

// Sets the handler and keeps the action that was there. With keep_ignored, a signal that was
// ignored gets its disposition back at once.
void catch_signal(Caught *signal, int number, void (*handler)(int), int keep_ignored,
                  const sigset_t *mask = nullptr) {
  if (signal->caught) return;
  struct sigaction action = action_of(handler, mask);
  signal->number = number;
  if (sigaction(number, &action, &signal->saved) != 0) return;
  if (keep_ignored && signal->saved.sa_handler == SIG_IGN) {
    sigaction(number, &signal->saved, nullptr);
    return;
  }
  signal->caught = 1;
  ++signals.caught_count;
}

void give_back(Caught *signal) {
  if (!signal->caught) return;
  sigaction(signal->number, &signal->saved, nullptr);
  signal->caught = 0;
  --signals.caught_count;
}

void unblock(int number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void run_cleanups(void) {
  for (int i = signals.room_count - 1; i >= 0; --i) {
    if (signals.rooms[i]->cleanup != nullptr) signals.rooms[i]->cleanup();
  }
}

void run_resumes(void) {
  for (int i = 0; i < signals.room_count; ++i) {
    if (signals.rooms[i]->resume != nullptr) signals.rooms[i]->resume();
  }
}

// Puts everything back, then dies of the same signal, so the exit status tells it. The action
// it dies by is the default: an ignored signal is never caught, and no handler outlives the exec
// that started this program.
void on_fatal_signal(int number) {
  run_cleanups();
  set_action(number, SIG_DFL);
  unblock(number);
  raise(number);
}

// Ctrl+Z: what the shell needs is given back while stopped, and taken again when continued.
void on_stop_signal(int number) {
  int saved_errno = errno;
  for (int i = signals.room_count - 1; i >= 0; --i) {
    if (signals.rooms[i]->stop != nullptr) signals.rooms[i]->stop();
  }
  set_action(number, SIG_DFL);
  unblock(number);
  raise(number);  // stops here until SIGCONT
  set_action(number, on_stop_signal);
  run_resumes();
  errno = saved_errno;
}

// Also after a stop that no handler saw (SIGSTOP).
void on_continue_signal(int) {
  int saved_errno = errno;
  run_resumes();
  signals_note(kSignalContinued);
  errno = saved_errno;
}

void on_resize_signal(int) {
  signals_note(kSignalResized);
}

void catch_for_rooms(void) {
  sigset_t before;
  all_blocked(&before);
  for (int i = 0; i < kFatalCount; ++i)
    catch_signal(&signals.fatal[i], kFatalSignals[i], on_fatal_signal, 1);
  catch_signal(&signals.stop, SIGTSTP, on_stop_signal, 1);
  catch_signal(&signals.resume, SIGCONT, on_continue_signal, 1);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void open_wake_pipe(void) {
  if (signals.wake_open) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signals.wake_read = ends[0];
  signals.wake_write = ends[1];
  signals.wake_open = 1;
}

}  // namespace

void signals_before_output(void) {
  if (!signals.pipes_wanted || signals.pipes_ignored) return;
  set_action(SIGPIPE, SIG_IGN);
  signals.pipes_ignored = 1;
}

void signals_register(const SignalHooks *hooks) {
  sigset_t before;
  all_blocked(&before);
  if (signals.room_count < kMostRooms) {
    signals.rooms[signals.room_count] = hooks;
    signals.room_count = signals.room_count + 1;
  }
  signals.handlers_wanted = 1;
  signals_before_output();  // a room's hooks write (the terminal's settings, a presenter's screen)
  catch_for_rooms();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void signals_start(void) {
  signals.pipes_wanted = 1;
}

void signals_leave(void) {
  // SIGPIPE is set to its default also when it was never touched: the parent may have had it
  // ignored, and the started program gets the default all the same.
  if (signals.caught_count == 0) {
    set_action(SIGPIPE, SIG_DFL);
    signals.pipes_ignored = 0;
    return;
  }
  sigset_t before;
  all_blocked(&before);
  for (Caught &signal : signals.fatal)
    give_back(&signal);
  give_back(&signals.stop);
  give_back(&signals.resume);
  give_back(&signals.resize);
  give_back(&signals.release);
  give_back(&signals.acquire);
  set_action(SIGPIPE, SIG_DFL);
  signals.pipes_ignored = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void signals_leave_in_child(void) {
  signals_leave();
  signals.room_count = 0;
  signals.handlers_wanted = 0;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void signals_come_back(void) {
  if (signals.handlers_wanted) {
    signals_before_output();
    catch_for_rooms();
  }
}

void signals_note(int events) {
  int saved_errno = errno;
  for (int bit = 0; bit < kEventCount; ++bit) {
    if (events & (1 << bit)) signals.pending[bit] = 1;
  }
  if (signals.wake_open) {
    char byte = 0;
    if (write(signals.wake_write, &byte, 1) < 0) {
      // full: a wake-up is already on its way
    }
  }
  errno = saved_errno;
}

int signals_take_events(void) {
  if (signals.wake_open) {
    char drained[16];
    while (read(signals.wake_read, drained, sizeof drained) > 0) {
    }
  }
  int events = 0;
  for (int bit = 0; bit < kEventCount; ++bit) {
    if (!signals.pending[bit]) continue;
    signals.pending[bit] = 0;
    events |= 1 << bit;
  }
  return events;
}

int signals_wake_fd(void) {
  return signals.wake_open ? signals.wake_read : -1;
}

void signals_watch_resize(void) {
  signals_before_output();
  open_wake_pipe();
  catch_signal(&signals.resize, SIGWINCH, on_resize_signal, 0);
}

void signals_unwatch_resize(void) {
  give_back(&signals.resize);
}

void signals_catch_switches(int release_signal, void (*on_release)(int), int acquire_signal,
                            void (*on_acquire)(int)) {
  signals_before_output();
  open_wake_pipe();
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, release_signal);
  sigaddset(&both, acquire_signal);
  catch_signal(&signals.release, release_signal, on_release, 0, &both);
  catch_signal(&signals.acquire, acquire_signal, on_acquire, 0, &both);
}

void signals_hold_switches(void) {
  if (!signals.release.caught) return;
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, signals.release.number);
  sigaddset(&both, signals.acquire.number);
  sigprocmask(SIG_BLOCK, &both, nullptr);
}

void signals_allow_switches(void) {
  if (!signals.release.caught) return;
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, signals.release.number);
  sigaddset(&both, signals.acquire.number);
  sigprocmask(SIG_UNBLOCK, &both, nullptr);
}

void signals_hold_stop(sigset_t *before) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, before);
}

void signals_restore_mask(const sigset_t *before) {
  sigprocmask(SIG_SETMASK, before, nullptr);
}
