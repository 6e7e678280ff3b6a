// Failures said on the host, in lines of their own on standard error (failures.cpp): the core's
// (report_failure of the platform boundary) and the host's own.
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_FAILURES_H
#define STARTPIC_PLATFORM_HOST_PROCESS_FAILURES_H

// The system's reason (an errno value) why the last program start failed, for its line.
void host_note_start_error(int error);
// One line on stderr: "startpic: " and the words, escaped as a whole, so that nothing a line
// quotes (a name, the system's or a library's reason) can end it or reach the terminal as a
// control sequence.
void host_say(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
