// The terminal on stdin as a source of keys, read one byte at a time, only as far as the key
// being decoded needs: keys that no poll takes stay in the terminal's own input queue, where a
// started program finds them (as unread keys stay in the BIOS buffer on DOS). An Esc waits a
// short moment for the rest of a sequence. A report (a terminal's answer, a mouse report) is
// dropped byte by byte as it comes, however long it is; the answers that a query waits for are
// handed to it instead. An input at its end (a hung-up terminal) is never read again.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_INPUT_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_INPUT_H

#include <stdint.h>

#include "platform/host/terminal/keys.h"
#include "platform/platform.h"

// The next key of the terminal: 1 with a keystroke in key, 0 when none has come.
int terminal_take_key(KeyStroke *key);
// 1 while the terminal can still give keys, or bytes of a key begun wait to be decoded.
int terminal_input_attached(void);
// 1 when bytes of a key begun wait to be decoded: a wait must not block then.
int terminal_input_waiting(void);
// The descriptor a wait watches for the terminal's input; -1 when it gives no more.
int terminal_input_fd(void);
// What a wait's poll() said of terminal_input_fd: ready input is taken at the next take at
// once; the end of the input is noted.
void terminal_input_polled(short revents);

// A report that came while a query waited for its answers.
struct AnswerByte {
  int opened;     // 1: a report has just opened, which report tells; byte means nothing
  uint8_t byte;   // else the report's next byte
  Report report;  // the report after it
};
// Reads the terminal for a query's answers until a report opens or takes a byte (1, in got) or
// the deadline on the monotonic clock passes (0). Keys typed meanwhile are kept, whole and in
// their order, for the polls (before anything the terminal still holds) and terminal_give_back;
// when their room (4096 bytes) is full the reading stops and the rest waits in the terminal,
// where the polls find it and drop its reports.
int terminal_read_answer(int64_t deadline_milliseconds, AnswerByte *got);
// The terminal was asked for its device attributes: until their answer's end has come, or until
// the moment given (monotonic), the start of a sequence waits longer for its rest (an answer's
// pieces far apart), and terminal_give_back waits for that end.
void terminal_expect_answer(int64_t until_milliseconds);
// Before an exec or the exit, while the run's settings (no echo) still hold: an answer still due
// is awaited and dropped; then the bytes read from the terminal that no poll took (the rest of a
// key's look-ahead, keys typed during a query) are put back into its input queue with TIOCSTI,
// after taking out what the queue holds and with it, in their order, so that the started program
// or the shell reads them as typed. Only keys go back, never a report. Where the system refuses
// TIOCSTI the bytes read ahead are lost and the queue is left as it is.
void terminal_give_back(void);

#endif
