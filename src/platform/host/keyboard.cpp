// The keyboard and the clock on the host. Keys come from the presenter's window, if one is open,
// and from the terminal on stdin, whose bytes are decoded into PC keystrokes. The terminal is
// read one byte at a time, only as far as the key being decoded needs: keys that no poll takes
// stay in the terminal's own input queue, where a started program finds them (as unread keys stay
// in the BIOS buffer on DOS). An Esc waits a short moment for the rest of a sequence. Between
// polls a wait blocks until input arrives or the clock's reading (whole seconds) can next change,
// and an input at its end (a hung-up terminal) is never polled again.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/host/presenter.h"
#include "platform/host/terminal_keys.h"
#include "platform/platform.h"

namespace {

constexpr int kSequenceWaitMilliseconds = 30;  // the rest of an escape sequence comes within this

// Bytes read from the terminal and not yet part of a delivered key: the start of the key being
// decoded, or bytes that a terminal's answer brought along (terminal_keep_input). Normally empty
// between polls; a byte read to tell where a key ends (after an Esc) can remain.
uint8_t pending[2 * kLongestKeySequence];
size_t pending_length = 0;
int terminal_gone = 0;  // hung up or at its end: never read again
// The keyword search polls once per 2048-byte chunk. After a poll that found the terminal empty,
// the polls of the next millisecond do not ask again (a key typed meanwhile is taken a moment
// later, which no person can tell), so a search over a large script does not spend its time in
// poll(). A poll that took a key asks again at once: keys typed ahead go one to each poll.
constexpr int64_t kQuietNanoseconds = 1000000;
int64_t found_empty_at = INT64_MIN / 2;
int input_ready = 0;  // keyboard_idle saw input: the next poll asks at once
constexpr int64_t kSwallowNanoseconds = 5000000;  // what one poll spends on bytes of no key

int terminal_live(void) {
  return terminal_is_key_source() && !terminal_gone;
}

// What poll() said of stdin: 1 when it can be read; the end of the input is noted.
int note_readiness(short revents) {
  if (revents & POLLIN) return 1;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_gone = 1;
  return 0;
}

// Waits up to milliseconds for input on stdin: 1 when some can be read.
int wait_readable(int milliseconds) {
  struct pollfd request;
  request.fd = STDIN_FILENO;
  request.events = POLLIN;
  request.revents = 0;
  int ready = poll(&request, 1, milliseconds);
  if (ready <= 0) return 0;  // nothing, or interrupted: the caller polls again
  return note_readiness(request.revents);
}

// Reads one byte of the terminal into pending, waiting up to milliseconds for it: 1 when read.
int read_one_byte(int milliseconds) {
  if (!terminal_live() || pending_length >= sizeof pending) return 0;
  if (!wait_readable(milliseconds)) return 0;
  ssize_t got = read(STDIN_FILENO, pending + pending_length, 1);
  if (got == 1) {
    ++pending_length;
    return 1;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  terminal_gone = 1;  // readable but nothing to read: the end of the input
  return 0;
}

int64_t now_nanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void drop_pending(size_t count) {
  memmove(pending, pending + count, pending_length - count);
  pending_length -= count;
}

// The time of day as the clock reading counts it. The wait below sleeps to the next whole second
// of this same clock: time() on glibc reads the kernel's coarse clock, which changes its second
// up to a tick (4 ms at 250 Hz) after CLOCK_REALTIME does, so a reading by time() just after
// such a wake still gave the old second and the next wait lasted a whole second more.
struct timespec time_of_day_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Milliseconds until clock_time_of_day gives another reading: just past the next whole second.
// A wake that comes a little early (the clock slewed) finds the old second and sleeps the rest.
int milliseconds_to_next_second(void) {
  struct timespec now = time_of_day_now();
  return static_cast<int>((1000000000L - now.tv_nsec) / 1000000) + 1;
}

void sleep_milliseconds(int milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

int16_t keyboard_take(KeyStroke *key) {
  display_refresh();
  const Presenter *presenter = display_presenter();
  if (presenter != nullptr && presenter->take_key != nullptr && presenter->take_key(key)) return 1;
  if (pending_length == 0 && !input_ready) {
    int64_t now = now_nanoseconds();
    if (now - found_empty_at < kQuietNanoseconds) return 0;
    if (!read_one_byte(0)) {
      found_empty_at = now;
      return 0;
    }
  }
  input_ready = 0;
  int64_t started = now_nanoseconds();
  for (;;) {
    // Bytes of no key that keep coming (a flood of mouse reports) end the poll without a key
    // after a moment, so that the wait reads its clock again and ends on time.
    if (now_nanoseconds() - started > kSwallowNanoseconds) return 0;
    if (pending_length == 0 && !read_one_byte(0)) return 0;
    size_t consumed = 0;
    KeyDecodeResult result = decode_terminal_key(pending, pending_length, 0, key, &consumed);
    if (result == kKeyNeedMore) {
      // The start of a sequence: its rest normally arrives with it, else within a moment.
      if (read_one_byte(kSequenceWaitMilliseconds)) continue;
      result = decode_terminal_key(pending, pending_length, 1, key, &consumed);
    }
    drop_pending(consumed);
    if (result == kKeyDelivered) return 1;
  }
}

int16_t keyboard_attached(void) {
  const Presenter *presenter = display_presenter();
  if (presenter != nullptr && presenter->has_key_source != nullptr && presenter->has_key_source()) {
    return 1;
  }
  return (terminal_live() || pending_length > 0) ? 1 : 0;
}

void keyboard_idle(void) {
  display_flush();                 // what was drawn is on screen before the wait blocks
  if (pending_length > 0) return;  // a key already begun waits in pending
  int milliseconds = milliseconds_to_next_second();
  int terminal = terminal_live() ? STDIN_FILENO : -1;
  const Presenter *presenter = display_presenter();
  if (presenter != nullptr && presenter->wait != nullptr) {
    if (note_readiness(presenter->wait(terminal, milliseconds))) input_ready = 1;
  } else if (terminal >= 0) {
    if (wait_readable(milliseconds)) input_ready = 1;
  } else {
    sleep_milliseconds(milliseconds);
  }
}

void terminal_keep_input(const uint8_t *bytes, size_t count) {
  size_t room = sizeof pending - pending_length;
  if (count > room) count = room;  // more than a key's worth typed within a query's moment
  memcpy(pending + pending_length, bytes, count);
  pending_length += count;
}

void keyboard_give_back(void) {
  if (pending_length == 0 || !terminal_is_key_source()) return;
  int waiting = 0;
  // Behind keys still queued they would come out of order: then they are dropped.
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0) {
    for (size_t i = 0; i < pending_length; ++i) {
      if (ioctl(STDIN_FILENO, TIOCSTI, reinterpret_cast<char *>(pending + i)) != 0) break;
    }
  }
  pending_length = 0;
}

void clock_time_of_day(TimeOfDay *time_of_day) {
  time_t now = time_of_day_now().tv_sec;
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    memset(&local, 0, sizeof local);
  }
  time_of_day->hours = static_cast<uint8_t>(local.tm_hour);
  time_of_day->minutes = static_cast<uint8_t>(local.tm_min);
  // A leap second (60) is counted as the last second of its minute.
  time_of_day->seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time_of_day->hundredths = 0;
}
