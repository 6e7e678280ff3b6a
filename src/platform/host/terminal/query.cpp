// The terminal's answers followed to their end: every terminal answers the device attributes,
// and answers in order, so their answer ends each round of questions.
#include "platform/host/terminal/query.h"

#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/process/stdout.h"
#include "platform/host/terminal/input.h"
#include "platform/host/terminal/settings.h"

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
  if (!terminal_settings_applied() || !isatty(STDOUT_FILENO)) return 0;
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
// with 1) and at most (asked with 4), and "? 1 ; 0 ; registers S" for the colour registers; any
// other status is a failure. The smaller size of the two counts.
void note_sixel_limit(const AnswerReading &reading, TerminalGraphics *graphics) {
  if (reading.count == 3 && reading.values[0] == 1 && reading.values[1] == 0) {
    if (reading.values[2] > 0 && reading.values[2] <= 65536) {
      graphics->sixel_registers = static_cast<int>(reading.values[2]);
    }
    return;
  }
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
  // lists sixel is asked its colour registers and xterm's sixel size limit (now and at most)
  // next: a terminal without sixel may take those queries for a scroll of the screen (older st
  // does).
  static const char kKittyQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  static const char kAttributesQuery[] = "\x1b[c";
  static const char kLimitQueries[] = "\x1b[?1;1;0S\x1b[?2;1;0S\x1b[?2;4;0S\x1b[c";
  if (ask_kitty) stdout_write_fully(kKittyQuery, sizeof kKittyQuery - 1);
  if (ask(kAttributesQuery, sizeof kAttributesQuery - 1, graphics) && graphics->sixel) {
    ask(kLimitQueries, sizeof kLimitQueries - 1, graphics);
    graphics->sixel = 1;  // whatever the second answer says, or none
  }
  return 1;
}
