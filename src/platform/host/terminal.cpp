// The terminal as the key source: its settings saved at start, no echo and non-canonical input
// for the run, and the saved settings put back on every way out (exit, exec, fatal signal, a stop
// with Ctrl+Z). Only what the signal handlers touch is async-signal-safe, and it is kept small.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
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

namespace {

constexpr int kAnswerMilliseconds = 100;  // a terminal that answers at all answers within this
constexpr size_t kAnswerSize = 64;        // longer answers are none of those asked for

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

// Reads one byte of stdin before the deadline: 1 when read.
int read_answer_byte(int64_t deadline, uint8_t *byte) {
  int64_t left = deadline - monotonic_milliseconds();
  if (left <= 0) return 0;
  struct pollfd request = {STDIN_FILENO, POLLIN, 0};
  if (poll(&request, 1, static_cast<int>(left)) <= 0 || !(request.revents & POLLIN)) return 0;
  return read(STDIN_FILENO, byte, 1) == 1;
}

// The primary device attributes "ESC [ ? a ; b ; ... c": 1 when one of them is 4 (sixel).
int attributes_say_sixel(const uint8_t *answer, size_t length) {
  uint32_t value = 0;
  for (size_t i = 3; i < length; ++i) {
    if (answer[i] >= '0' && answer[i] <= '9') {
      if (value < 1000) value = value * 10 + (answer[i] - '0');
      continue;
    }
    if (value == 4) return 1;
    value = 0;
  }
  return 0;
}

}  // namespace

int terminal_ask_graphics(int ask_kitty, TerminalGraphics *graphics) {
  graphics->sixel = 0;
  graphics->kitty = 0;
  if (!answers_come_back()) return 0;
  // Keys already typed stay in the terminal's queue for the polls and a started program; the
  // answers would come after them, so the terminal is not asked then.
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting != 0) return 0;
  // A kitty graphics query of a 1 x 1 image, then the primary device attributes: every terminal
  // answers the latter, and answers in order, so its answer ends the reading.
  static const char kKittyQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  static const char kAttributesQuery[] = "\x1b[c";
  if (ask_kitty) stdout_write_fully(kKittyQuery, sizeof kKittyQuery - 1);
  stdout_write_fully(kAttributesQuery, sizeof kAttributesQuery - 1);
  int64_t deadline = monotonic_milliseconds() + kAnswerMilliseconds;
  uint8_t answer[kAnswerSize];
  size_t length = 0;
  uint8_t byte = 0;
  // Bytes outside the two answers were typed meanwhile: they are kept for the polls. Reading ends
  // with the attributes' answer, so nothing typed after it is taken from the terminal.
  while (read_answer_byte(deadline, &byte)) {
    if (length == 0 && byte != 0x1B) {
      terminal_keep_input(&byte, 1);
      continue;
    }
    answer[length++] = byte;
    if (length == 2 && byte == 0x1B) {
      terminal_keep_input(answer, 1);  // the Esc key, then perhaps an answer
      length = 1;
    } else if (length == 2 && byte != '[' && byte != '_') {
      terminal_keep_input(answer, length);  // Esc with a key: Alt
      length = 0;
    } else if (length >= 3 && answer[1] == '[' && byte >= 0x40 && byte <= 0x7E) {
      if (answer[2] == '?' && byte == 'c') {
        graphics->sixel = attributes_say_sixel(answer, length);
        return 1;
      }
      terminal_keep_input(answer, length);  // a key's sequence
      length = 0;
    } else if (length >= 4 && answer[1] == '_' && answer[length - 2] == 0x1B && byte == '\\') {
      static const char kOk[] = ";OK";
      if (memmem(answer, length, kOk, sizeof kOk - 1) != nullptr) graphics->kitty = 1;
      length = 0;
    } else if (length == kAnswerSize) {
      if (answer[1] == '[') terminal_keep_input(answer, length);
      length = 0;  // an overlong string answer is no key
    }
  }
  if (length == 1 || (length > 1 && answer[1] != '_')) terminal_keep_input(answer, length);
  return 1;
}
