// What the files of the POSIX host layer share with each other, with the host program's main and
// with the host tests: the start-up of the layer, the common path out of the process (before an
// exec, an exit or a fatal signal), name lookup ignoring letter case, and switches for tests.
#ifndef STARTPIC_PLATFORM_HOST_HOST_H
#define STARTPIC_PLATFORM_HOST_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "platform/host/terminal/keys.h"
#include "platform/platform.h"

// --- start-up --------------------------------------------------------------------------------

// The first thing every program of the host does (startpic and its tools): a standard descriptor
// (0, 1, 2) that was closed at the start would be taken by the next file opened (a script, the X
// connection), and text for stdout or stderr would go into that file. Each closed one is opened
// on /dev/null, close-on-exec, so that a started program finds it closed as it was given.
void keep_standard_descriptors(void);

// Keeps argv[0] for program_path. The vector must outlive the run (main's does).
void host_record_arguments(int argc, const char *const *argv);
// Installs the signal handlers, then sets up the terminal when stdin is one. Once, before the
// core runs.
void host_start(void);

// --- leaving and coming back -----------------------------------------------------------------

// Everything that must happen before the process is replaced or ends: standard output flushed,
// the presenter closed, the terminal's settings restored.
void host_leave(void);
// After a failed exec: the terminal set up again, so that the run can go on.
void host_come_back(void);
// Writes out what stdout_write holds.
void stdout_flush(void);
// Writes all bytes straight to stdout, past the buffer (waiting while a non-blocking stdout is
// full); a closed or failing stdout drops the rest. Async-signal-safe.
void stdout_write_fully(const char *bytes, size_t count);

// --- terminal (terminal.cpp) -----------------------------------------------------------------

// Saves the settings of stdin when it is a terminal and, in the foreground, sets no echo and
// non-canonical input with TCSANOW (typed-ahead keys stay), keeping output processing and signals.
void terminal_setup(void);
// Puts the saved settings back; safe to call from a signal handler and more than once.
void terminal_restore(void);
// Sets the run's settings again after terminal_restore (after a stop or a failed exec).
void terminal_reapply(void);
// 1 when stdin is a terminal (the terminal is the key source).
int terminal_is_key_source(void);
// A report that came while a query waited for its answers (keyboard.cpp).
struct AnswerByte {
  int opened;     // 1: a report has just opened, which report tells; byte means nothing
  uint8_t byte;   // else the report's next byte
  Report report;  // the report after it
};
// Reads the terminal for a query's answers until a report opens or takes a byte (1, in got) or
// the deadline on the monotonic clock passes (0). Keys typed meanwhile are kept, whole and in
// their order, for the polls (before anything the terminal still holds) and keyboard_give_back;
// when their room (4096 bytes) is full the reading stops and the rest waits in the terminal,
// where the polls find it and drop its reports.
int terminal_read_answer(int64_t deadline_milliseconds, AnswerByte *got);
// The terminal was asked for its device attributes: until their answer's end has come, or until
// the moment given (monotonic), the start of a sequence waits longer for its rest (an answer's
// pieces far apart), and keyboard_give_back waits for that end.
void terminal_expect_answer(int64_t until_milliseconds);
// Before an exec or the exit, while the run's settings (no echo) still hold: an answer still due
// is awaited and dropped; then the bytes read from the terminal that no poll took (the rest of a
// key's look-ahead, keys typed during a query) are put back into its input queue with TIOCSTI,
// after taking out what the queue holds and with it, in their order, so that the started program
// or the shell reads them as typed. Only keys go back, never a report. Where the system refuses
// TIOCSTI the bytes read ahead are lost and the queue is left as it is.
void keyboard_give_back(void);
// What the terminal on stdin and stdout said of its graphics when asked.
struct TerminalGraphics {
  int sixel;  // the device attributes list 4
  int kitty;  // the kitty graphics query was answered OK
  // The largest sixel image the terminal shows (xterm's graphics attributes); 0 when not told.
  int sixel_width, sixel_height;
};
// Asks the terminal (the kitty graphics query when ask_kitty, then the primary device attributes;
// when they list sixel, xterm's sixel size limit) and waits a short moment for each round of
// answers. 0 when it was not asked:
// stdin and stdout are not the same terminal in the run's settings, or keys typed ahead wait to
// be read.
int terminal_ask_graphics(int ask_kitty, TerminalGraphics *graphics);
// Writes bytes to stdout from a signal's handler without ever blocking: a terminal that takes no
// output (stopped with Ctrl+S, frozen, its reader gone) cannot hold the handler, and what it does
// not take at once is dropped. Async-signal-safe.
void stdout_write_now(const char *bytes, size_t count);
// Catches the fatal signals (restore, then die of the same signal) and Ctrl+Z / continue.
void install_signal_handlers(void);

// --- files and names ---------------------------------------------------------------------------

// The host's file open and name matching. The platform's file_open and set_name_matching are
// these (open.cpp); startpic-check puts its own in their place, which watch the core's opens and
// then call these.
int16_t host_file_open(const char *name);
void host_set_name_matching(int16_t ways);

// Finds the file that an open by name means: the exact name when it exists and is no directory;
// otherwise, as far as set_name_matching allows, the first of the common spellings of its last
// name that exists (all capitals, a capital and small letters, all small letters), else in that
// name's directory the entry whose last name matches ignoring ASCII letter case, the first in
// byte order among several, that is no directory. The path into resolved (size bytes); 1 when
// found, 0 when not (or when it does not fit).
int resolve_name(const char *name, char *resolved, size_t size);
// 1 when path is an executable regular file.
int is_executable_file(const char *path);
// The program file that a start of name would run (resolve_name, then an executable regular
// file), into resolved; 1 when there is one.
int find_program_file(const char *name, char *resolved, size_t size);

// --- failures said (failures.cpp) ---------------------------------------------------------------

// The system's reason (an errno value) why the last program start failed, for its line.
void host_note_start_error(int error);

// --- switches for tests and measurement --------------------------------------------------------

// Files opened while this is 0 are read with plain read/lseek calls, without the read buffer.
void files_use_read_buffer(int on);

#endif
