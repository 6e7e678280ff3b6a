// The keyboard and the clock on the host. Keys come from the presenter's window, if one is open,
// and from the terminal on stdin, whose bytes are decoded into PC keystrokes; an Esc waits a
// short moment for the rest of a sequence. Waiting between polls blocks in poll(), and an input
// at its end (a hung-up terminal) is never polled again, so a wait costs no processor time.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/host/key_decoder.h"
#include "platform/host/presenter.h"
#include "platform/platform.h"

namespace {

constexpr int kSequenceWaitMilliseconds = 30;  // the rest of an escape sequence comes within this
constexpr int kIdleMilliseconds = 10;
constexpr size_t kPendingSize = 2 * kLongestKeySequence;
// The keyword search polls once per 2048-byte chunk; asking the terminal at most once a
// millisecond keeps a search over a large script from spending its time in poll().
constexpr int64_t kPollIntervalNanoseconds = 1000000;

uint8_t pending[kPendingSize];  // terminal bytes not yet decoded
size_t pending_length = 0;
int terminal_gone = 0;              // hung up or at its end: never read again
int64_t polled_at = INT64_MIN / 2;  // when keyboard_take last asked the terminal
int input_ready = 0;                // keyboard_idle saw input: the next take asks at once

int terminal_live(void) {
  return terminal_is_key_source() && !terminal_gone;
}

// Waits up to milliseconds for input on stdin: 1 when some can be read.
int wait_readable(int milliseconds) {
  struct pollfd request;
  request.fd = STDIN_FILENO;
  request.events = POLLIN;
  request.revents = 0;
  int ready = poll(&request, 1, milliseconds);
  if (ready < 0) return 0;  // interrupted: the caller polls again
  if (ready == 0) return 0;
  if (request.revents & POLLIN) return 1;
  terminal_gone = 1;  // POLLHUP, POLLERR or POLLNVAL without data
  return 0;
}

// Reads what the terminal holds into pending (as much as fits), without waiting.
void read_available(void) {
  while (terminal_live() && pending_length < kPendingSize && wait_readable(0)) {
    ssize_t got = read(STDIN_FILENO, pending + pending_length, kPendingSize - pending_length);
    if (got > 0) {
      pending_length += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    terminal_gone = 1;  // readable but nothing to read: the end of the input
  }
}

void drop_pending(size_t count) {
  memmove(pending, pending + count, pending_length - count);
  pending_length -= count;
}

int64_t now_nanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void sleep_milliseconds(int milliseconds) {
  struct timespec pause = {0, milliseconds * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

int16_t keyboard_take(KeyStroke *key) {
  display_refresh();
  const Presenter *presenter = display_presenter();
  if (presenter != nullptr && presenter->take_key != nullptr && presenter->take_key(key)) return 1;
  int64_t now = now_nanoseconds();
  if (input_ready || now - polled_at >= kPollIntervalNanoseconds) {
    polled_at = now;
    input_ready = 0;
    read_available();
  }
  while (pending_length > 0) {
    size_t consumed = 0;
    KeyDecodeResult result = decode_terminal_key(pending, pending_length, 0, key, &consumed);
    if (result == kKeyNeedMore) {
      // The start of a sequence: its rest normally arrives with it, else within a moment.
      size_t before = pending_length;
      if (terminal_live() && pending_length < kPendingSize &&
          wait_readable(kSequenceWaitMilliseconds)) {
        read_available();
      }
      if (pending_length > before) continue;
      result = decode_terminal_key(pending, pending_length, 1, key, &consumed);
    }
    drop_pending(consumed);
    if (result == kKeyDelivered) return 1;
  }
  return 0;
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
  if (pending_length > 0) return;  // keys already read wait in pending
  if (terminal_live()) {
    if (wait_readable(kIdleMilliseconds)) {
      input_ready = 1;
      return;
    }
    if (terminal_live()) return;
  }
  sleep_milliseconds(kIdleMilliseconds);
}

void clock_time_of_day(TimeOfDay *time_of_day) {
  time_t now = time(nullptr);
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
