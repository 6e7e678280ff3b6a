// The host's start-up and its way out, as the host program's main and the companion tools use
// them; each wing's own header says the rest (process/, files/, keys/, display/, terminal/).
#ifndef STARTPIC_PLATFORM_HOST_HOST_H
#define STARTPIC_PLATFORM_HOST_HOST_H

// The first thing every program of the host does (startpic and its tools): a standard descriptor
// (0, 1, 2) that was closed at the start would be taken by the next file opened (a script, the X
// connection), and text for stdout or stderr would go into that file. Each closed one is opened
// on /dev/null, close-on-exec, so that a started program finds it closed as it was given.
void keep_standard_descriptors(void);

// Keeps argv[0] for program_path. The vector must outlive the run (main's does).
void host_record_arguments(int argc, const char *const *argv);
// SIGPIPE ignored for the run, then the terminal set up when stdin is one. Once, before the core
// runs.
void host_start(void);

// Everything that must happen before the process is replaced or ends: standard output flushed,
// the presenter closed, the terminal's unread keys given back and its settings restored.
void host_leave(void);
// After a failed exec: the signals and the terminal set up again, so that the run can go on.
void host_come_back(void);

#endif
