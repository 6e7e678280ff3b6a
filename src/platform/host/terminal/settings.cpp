// The terminal as the key source: its settings saved at start, no echo and non-canonical input
// for the run, and the saved settings put back on every way out (exit, exec, fatal signal, a stop
// with Ctrl+Z). Only what the signal handlers touch is async-signal-safe, and it is kept small.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/display/console.h"
#include "platform/host/display/presenter.h"
#include "platform/host/host.h"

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
  display_signal_stop();
  terminal_restore();
  set_disposition(signal_number, SIG_DFL);
  unblock(signal_number);
  raise(signal_number);  // stops here until SIGCONT
  set_disposition(signal_number, on_stop_signal);
  apply_run_settings();
  console_continue();
  display_signal_continue();
  errno = saved_errno;
}

// Also after a stop that no handler saw (SIGSTOP): the picture is drawn again.
void on_continue_signal(int) {
  int saved_errno = errno;
  apply_run_settings();
  display_signal_continue();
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

void stdout_write_now(const char *bytes, size_t count) {
  int saved_errno = errno;
  int flags = fcntl(STDOUT_FILENO, F_GETFL);
  // The flag belongs to the open file, which the shell shares: set only for these writes.
  int blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (flags >= 0 && (!blocking || fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0)) {
    for (int attempt = 0; count > 0 && attempt < 64; ++attempt) {
      ssize_t written = write(STDOUT_FILENO, bytes, count);
      if (written > 0) {
        bytes += written;
        count -= static_cast<size_t>(written);
      } else if (written == 0 || errno != EINTR) {
        break;  // full (EAGAIN), closed or failing: the rest is dropped
      }
    }
    if (blocking) fcntl(STDOUT_FILENO, F_SETFL, flags);
  }
  errno = saved_errno;
}

namespace {

constexpr int kAnswerMilliseconds = 100;  // a terminal that answers at once answers within this
// An answer that has not come by this time is taken for none. Until then it is awaited before the
// exit, so that a late one (a slow link) never becomes the started program's input.
constexpr int kLateAnswerMilliseconds = 1000;

int64_t monotonic_milliseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// stdin and stdout are the same terminal: an answer to what is written comes back on stdin.
int answers_come_back(void) {
  struct stat in, out;
  if (!settings_applied || !isatty(STDOUT_FILENO)) return 0;
  if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return 0;
  return in.st_rdev == out.st_rdev;
}

// An answer as it is read, byte by byte: a control sequence's parameters ("?" a ; b ; ...), or a
// string's message (after its ";").
struct AnswerReading {
  int string;          // a string, else a control sequence
  uint32_t values[4];  // the first four parameters
  size_t count;        // the parameters ended so far
  uint32_t value;      // the parameter being read
  int lists_four;      // a parameter after the first is 4: the device attributes' sixel
  int in_message;      // a string's message has begun
  char message[3];     // its first bytes
  size_t message_length;
};

void reading_start(AnswerReading *reading, const Report &report) {
  memset(reading, 0, sizeof *reading);
  reading->string = report.part == kReportString;
}

// One byte of the answer, with the report after it.
void reading_take(AnswerReading *reading, uint8_t byte, const Report &report) {
  if (reading->string) {
    if (report.part != kReportString) return;  // ST
    if (byte == ';' && !reading->in_message) {
      reading->in_message = 1;
    } else if (reading->in_message) {
      if (reading->message_length < sizeof reading->message) {
        reading->message[reading->message_length] = static_cast<char>(byte);
      }
      ++reading->message_length;
    }
    return;
  }
  if (byte >= '0' && byte <= '9') {
    if (reading->value < 100000) reading->value = reading->value * 10 + (byte - '0');
    return;
  }
  if (byte != ';' && report.part != kReportEnded) return;
  if (reading->count < 4) reading->values[reading->count] = reading->value;
  if (reading->count >= 1 && reading->value == 4) reading->lists_four = 1;
  ++reading->count;
  reading->value = 0;
}

// xterm's graphics attributes answer "? 2 ; 0 ; width ; height S" for the sixel size, now (asked
// with 1) and at most (asked with 4); any other status is a failure. The smaller of the two
// counts.
void note_sixel_limit(const AnswerReading &reading, TerminalGraphics *graphics) {
  if (reading.count < 4 || reading.values[0] != 2 || reading.values[1] != 0) return;
  int width = static_cast<int>(reading.values[2]);
  int height = static_cast<int>(reading.values[3]);
  if (width <= 0 || height <= 0) return;
  if (graphics->sixel_width == 0 || width < graphics->sixel_width) graphics->sixel_width = width;
  if (graphics->sixel_height == 0 || height < graphics->sixel_height) {
    graphics->sixel_height = height;
  }
}

// Writes queries that end with the primary device attributes and reads the answers: every
// terminal answers the attributes, and answers in order, so their answer ends the reading, and
// nothing typed after it is taken from the terminal. 1 when it came within the moment.
int ask(const char *queries, size_t length, TerminalGraphics *graphics) {
  stdout_write_fully(queries, length);
  int64_t asked_at = monotonic_milliseconds();
  terminal_expect_answer(asked_at + kLateAnswerMilliseconds);
  AnswerReading reading;
  memset(&reading, 0, sizeof reading);
  AnswerByte got;
  while (terminal_read_answer(asked_at + kAnswerMilliseconds, &got)) {
    if (got.opened) {
      reading_start(&reading, got.report);
      continue;
    }
    reading_take(&reading, got.byte, got.report);
    if (got.report.part != kReportEnded) continue;
    if (reading.string) {
      if (reading.message_length == 2 && memcmp(reading.message, "OK", 2) == 0) graphics->kitty = 1;
    } else if (got.report.marker == '?' && got.report.final == 'c') {
      graphics->sixel = reading.lists_four;
      return 1;
    } else if (got.report.marker == '?' && got.report.final == 'S') {
      note_sixel_limit(reading, graphics);
    }
  }
  return 0;
}

}  // namespace

int terminal_ask_graphics(int ask_kitty, TerminalGraphics *graphics) {
  memset(graphics, 0, sizeof *graphics);
  if (!answers_come_back()) return 0;
  // Keys already typed stay in the terminal's queue for the polls and a started program; the
  // answers would come after them, so the terminal is not asked then.
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting != 0) return 0;
  // A kitty graphics query of a 1 x 1 image, then the primary device attributes. A terminal that
  // lists sixel is asked xterm's sixel size limit (now and at most) next: a terminal without
  // sixel may take that query for a scroll of the screen (older st does).
  static const char kKittyQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  static const char kAttributesQuery[] = "\x1b[c";
  static const char kLimitQueries[] = "\x1b[?2;1;0S\x1b[?2;4;0S\x1b[c";
  if (ask_kitty) stdout_write_fully(kKittyQuery, sizeof kKittyQuery - 1);
  if (ask(kAttributesQuery, sizeof kAttributesQuery - 1, graphics) && graphics->sixel) {
    ask(kLimitQueries, sizeof kLimitQueries - 1, graphics);
    graphics->sixel = 1;  // whatever the second answer says, or none
  }
  return 1;
}
