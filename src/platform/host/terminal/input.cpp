// The terminal's input: bytes read one at a time and decided into keys, reports followed to
// their end, a query's answers handed to it, and what no poll took given back at the end.
#include "platform/host/terminal/input.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/terminal/settings.h"

namespace {

constexpr int kSequenceWaitMilliseconds = 30;  // the rest of an escape sequence comes within this
// While the answer to a query is still due, its pieces may come further apart (a slow link): the
// start of a sequence waits this long for its rest before it counts as a key.
constexpr int kAnswerPieceWaitMilliseconds = 300;
// A report that has taken no byte for this long, while polls found the terminal empty, is taken
// as broken off: what comes next is input again.
constexpr int64_t kReportSilenceNanoseconds = 1000000000;
// One poll reads at most this many bytes that give no key, so that an endless report never holds
// a poll: the wait reads its clock between polls.
constexpr int kMostBytesPerPoll = 1024;
constexpr int64_t kSwallowNanoseconds = 5000000;  // what one poll spends on bytes of no key

constexpr size_t kPendingSize = 8192;
// Keys typed during a query are kept up to this many bytes (the rest waits in the terminal): half
// of pending, so that at the exit all that the terminal's input queue holds (4095 bytes on Linux)
// fits in behind them.
constexpr size_t kKeptRoom = kPendingSize / 2;
// The keyword search polls once per 2048-byte chunk. After a poll that found the terminal empty,
// the polls of the next millisecond do not ask again (a key typed meanwhile is taken a moment
// later, which no person can tell), so a search over a large script does not spend its time in
// poll(). A poll that took a key asks again at once: keys typed ahead go one to each poll.
constexpr int64_t kQuietNanoseconds = 1000000;

struct TerminalInput {
  // Bytes read from the terminal and not yet part of a delivered key: the start of the key being
  // decoded, keys typed while a query waited for its answers, and at the exit what is given back.
  // Normally empty between polls; a byte read to tell where a key ends (after an Esc) can remain.
  uint8_t pending[kPendingSize] = {};
  size_t pending_length = 0;
  // The first whole_length bytes of pending are whole keys, each decided as it was read (a key cut
  // short by a report stays that key once the report is taken out): key_ends marks the last byte
  // of each.
  size_t whole_length = 0;
  uint8_t key_ends[kPendingSize] = {};
  // A report that has opened and not ended: the bytes after the whole keys go to it first.
  Report report = {kReportEnded, 0, 0, 0};
  int64_t report_heard_at = 0;   // when it last took a byte
  int64_t report_silent_at = 0;  // when a poll last found the terminal empty while it was open
  // The device attributes' answer, which ends every query, is awaited until then; 0 when it is
  // not.
  int64_t answer_due_until = 0;
  int gone = 0;         // hung up or at its end: never read again
  int found_empty = 0;  // found_empty_at holds the last poll that found the terminal empty
  int64_t found_empty_at = 0;
  int ready = 0;  // a wait saw input: the next poll asks at once
};

TerminalInput input;

int terminal_live(void) {
  return terminal_is_key_source() && !input.gone;
}

// What poll() said of stdin: 1 when it can be read; the end of the input is noted.
int note_readiness(short revents) {
  if (revents & POLLIN) return 1;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) input.gone = 1;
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
// One byte of pending stays free, for an Esc that a broken-off string gives back.
int read_one_byte(int milliseconds) {
  if (!terminal_live() || input.pending_length + 1 >= sizeof input.pending) return 0;
  if (!wait_readable(milliseconds)) return 0;
  ssize_t got = read(STDIN_FILENO, input.pending + input.pending_length, 1);
  if (got == 1) {
    input.key_ends[input.pending_length] = 0;
    ++input.pending_length;
    return 1;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  input.gone = 1;  // readable but nothing to read: the end of the input
  return 0;
}

int64_t now_nanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Takes count bytes at at out of pending; whole keys after them stay whole.
void remove_pending(size_t at, size_t count) {
  memmove(input.pending + at, input.pending + at + count, input.pending_length - at - count);
  memmove(input.key_ends + at, input.key_ends + at + count, input.pending_length - at - count);
  input.pending_length -= count;
  if (input.whole_length > at + count) {
    input.whole_length -= count;
  } else if (input.whole_length > at) {
    input.whole_length = at;
  }
}

void insert_escape(size_t at) {
  memmove(input.pending + at + 1, input.pending + at, input.pending_length - at);
  memmove(input.key_ends + at + 1, input.key_ends + at, input.pending_length - at);
  input.pending[at] = 0x1B;
  input.key_ends[at] = 0;
  ++input.pending_length;
}

// The key of length bytes at the whole keys' end is decided: it joins them.
void keep_whole(size_t length) {
  input.whole_length += length;
  input.key_ends[input.whole_length - 1] = 1;
}

int answer_due(int64_t now) {
  return input.answer_due_until != 0 && now < input.answer_due_until;
}

void note_report_byte(int64_t now) {
  input.report_heard_at = now;
  input.report_silent_at = 0;
  if (input.report.part == kReportEnded && input.report.marker == '?' &&
      input.report.final == 'c') {
    input.answer_due_until = 0;
  }
}

void note_found_empty(int64_t now) {
  input.found_empty = 1;
  input.found_empty_at = now;
  if (input.report.part != kReportEnded) input.report_silent_at = now;
}

// Waits until deadline (monotonic nanoseconds) at most for a byte of the terminal: 1 when read.
int read_byte_before(int64_t deadline) {
  int64_t left = (deadline - now_nanoseconds() + 999999) / 1000000;
  if (left <= 0) return 0;
  return read_one_byte(left > 60000 ? 60000 : static_cast<int>(left));
}

// What one step over pending from at found.
enum Step : int {
  kStepNeedMore,      // no byte at at, or the start of a key whose rest has not come
  kStepKey,           // a key of *length bytes at at, delivered or swallowed (*result)
  kStepReportOpened,  // a report's opening was taken out of pending
  kStepReportByte,    // a report's next byte was taken out of pending, into *byte
};

// One step over the input at pending[at]: the open report takes the byte there (at the whole
// keys' end), or the key or report that begins there is decoded. Whole keys are decided as they
// stand; settled decides the start of a sequence after them.
Step step_at(size_t at, int settled, KeyStroke *key, KeyDecodeResult *result, size_t *length,
             uint8_t *byte) {
  if (at >= input.pending_length) return kStepNeedMore;
  int64_t now = now_nanoseconds();
  if (input.report.part != kReportEnded && at >= input.whole_length) {
    if (input.report_silent_at - input.report_heard_at >= kReportSilenceNanoseconds) {
      input.report.part = kReportEnded;  // given up: the byte is input
    } else {
      uint8_t next = input.pending[at];
      ReportStep taken = report_takes(&input.report, next);
      if (taken == kReportTook) {
        remove_pending(at, 1);
        *byte = next;
        note_report_byte(now);
        return kStepReportByte;
      }
      if (taken == kReportBrokenAtEsc) insert_escape(at);
    }
  }
  int whole = at < input.whole_length;
  size_t end = input.pending_length;
  if (whole) {
    end = at + 1;
    while (end < input.whole_length && !input.key_ends[end - 1])
      ++end;
  }
  size_t consumed = 0;
  KeyDecodeResult decoded =
      decode_terminal_key(input.pending + at, end - at, settled || whole, key, &consumed);
  if (decoded == kKeyNeedMore) return kStepNeedMore;
  if (decoded == kKeyReportOpened) {
    input.report = report_opened(input.pending + at, consumed);
    remove_pending(at, consumed);
    note_report_byte(now);
    return kStepReportOpened;
  }
  *result = decoded;
  *length = consumed;
  return kStepKey;
}

// Steps over pending after the whole keys, keeping the keys there whole, up to a report's step
// (its byte in *byte) or to where more input is needed (kStepNeedMore).
Step keep_keys(int settled, uint8_t *byte) {
  for (;;) {
    KeyStroke key;
    KeyDecodeResult result = kKeyNeedMore;
    size_t length = 0;
    Step step = step_at(input.whole_length, settled, &key, &result, &length, byte);
    if (step != kStepKey) return step;
    keep_whole(length);
  }
}

// Before the exit: while the answer is due, the terminal is read for it (typed keys kept after the
// whole ones, reports dropped), so that no piece of it is left for the started program.
void await_answer(void) {
  uint8_t byte = 0;
  while (answer_due(now_nanoseconds())) {
    if (keep_keys(0, &byte) != kStepNeedMore) continue;
    if (input.pending_length >= kKeptRoom || !read_byte_before(input.answer_due_until)) break;
  }
  input.answer_due_until = 0;
}

// TIOCSTI works on the process's own controlling terminal, and on any terminal with
// CAP_SYS_ADMIN; without that capability Linux 6.2 and later may refuse it altogether
// (dev.tty.legacy_tiocsti = 0).
int can_give_back(void) {
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct capabilities[2];
  if (syscall(SYS_capget, &header, capabilities) == 0 &&
      (capabilities[0].effective & (1u << CAP_SYS_ADMIN)) != 0) {
    return 1;
  }
  pid_t session = 0;
  if (ioctl(STDIN_FILENO, TIOCGSID, &session) != 0 || session != getsid(0)) return 0;
  int fd = open("/proc/sys/dev/tty/legacy_tiocsti", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;  // a system without the switch allows it
  char value = '1';
  ssize_t got = read(fd, &value, 1);
  close(fd);
  return got != 1 || value != '0';
}

// The sequence wait: longer while a query's answer is due, whose pieces may come far apart.
int sequence_wait_milliseconds(void) {
  return answer_due(now_nanoseconds()) ? kAnswerPieceWaitMilliseconds : kSequenceWaitMilliseconds;
}

}  // namespace

int terminal_take_key(KeyStroke *key) {
  if (input.pending_length == 0 && !input.ready) {
    int64_t now = now_nanoseconds();
    if (input.found_empty && now - input.found_empty_at < kQuietNanoseconds) return 0;
    if (!read_one_byte(0)) {
      note_found_empty(now);
      return 0;
    }
  }
  input.ready = 0;
  int64_t started = now_nanoseconds();
  for (int bytes_read = 0; bytes_read < kMostBytesPerPoll;) {
    // Bytes of no key that keep coming (a flood of mouse reports) end the poll without a key
    // after a moment, so that the wait reads its clock again and ends on time.
    if (now_nanoseconds() - started > kSwallowNanoseconds) return 0;
    if (input.pending_length == 0) {
      if (!read_one_byte(0)) {
        note_found_empty(now_nanoseconds());
        return 0;
      }
      ++bytes_read;
    }
    KeyDecodeResult result = kKeyNeedMore;
    size_t length = 0;
    uint8_t byte = 0;
    Step step = step_at(0, 0, key, &result, &length, &byte);
    if (step == kStepNeedMore) {
      // The start of a sequence: its rest normally arrives with it, else within a moment.
      if (read_one_byte(sequence_wait_milliseconds())) {
        ++bytes_read;
        continue;
      }
      step = step_at(0, 1, key, &result, &length, &byte);
    }
    if (step != kStepKey) continue;
    remove_pending(0, length);
    if (result == kKeyDelivered) return 1;
  }
  return 0;
}

int terminal_input_attached(void) {
  return (terminal_live() || input.pending_length > 0) ? 1 : 0;
}

int terminal_input_waiting(void) {
  return input.pending_length > 0;
}

int terminal_input_fd(void) {
  return terminal_live() ? STDIN_FILENO : -1;
}

void terminal_input_polled(short revents) {
  if (note_readiness(revents)) input.ready = 1;
}

int terminal_read_answer(int64_t deadline_milliseconds, AnswerByte *got) {
  int64_t deadline = deadline_milliseconds * 1000000;
  for (;;) {
    uint8_t byte = 0;
    Step step = keep_keys(0, &byte);  // keys typed meanwhile are kept for the polls
    if (step != kStepNeedMore) {
      got->opened = step == kStepReportOpened;
      got->byte = byte;
      got->report = input.report;
      return 1;
    }
    if (input.pending_length >= kKeptRoom || !read_byte_before(deadline)) return 0;
  }
}

void terminal_expect_answer(int64_t until_milliseconds) {
  input.answer_due_until = until_milliseconds * 1000000;
}

void terminal_give_back(void) {
  if (!terminal_is_key_source()) return;
  await_answer();
  if (input.pending_length == 0) return;
  if (!can_give_back()) {
    input.pending_length = 0;
    input.whole_length = 0;
    return;
  }
  // TIOCSTI puts bytes behind what the terminal holds: that is taken out first, so that all of it
  // goes back in the order it was typed.
  while (input.pending_length + 1 < sizeof input.pending && terminal_live()) {
    struct pollfd request = {STDIN_FILENO, POLLIN, 0};
    if (poll(&request, 1, 0) <= 0 || !(request.revents & POLLIN)) break;
    ssize_t got = read(STDIN_FILENO, input.pending + input.pending_length,
                       sizeof input.pending - 1 - input.pending_length);
    if (got <= 0) break;
    memset(input.key_ends + input.pending_length, 0, static_cast<size_t>(got));
    input.pending_length += static_cast<size_t>(got);
  }
  // Only keys go back: the reports among the bytes are dropped.
  uint8_t byte = 0;
  while (keep_keys(1, &byte) != kStepNeedMore) {
  }
  for (size_t i = 0; i < input.whole_length; ++i) {
    if (ioctl(STDIN_FILENO, TIOCSTI, reinterpret_cast<char *>(input.pending + i)) != 0) break;
  }
  input.pending_length = 0;
  input.whole_length = 0;
}
