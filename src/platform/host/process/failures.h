// Failures said on the host: the core's (report_failure of the platform boundary), each in a
// line of its own on standard error (say.h).
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_FAILURES_H
#define STARTPIC_PLATFORM_HOST_PROCESS_FAILURES_H

// The system's reason (an errno value) why the last program start failed, for its line.
void host_note_start_error(int error);

#endif
