// Readiness for systemd: a unit of Type=notify learns that its start-up is done from one datagram
// "READY=1" sent to the socket that NOTIFY_SOCKET names (a path, or after "@" a name in the
// abstract namespace). startpic sends it once, when the first frame is on the screen, and
// otherwise at the first wait, the start of a program or the exit, so that a unit whose run shows
// no picture does not fail at its start timeout. No library is needed (docs/console.md).
#ifndef STARTPIC_PLATFORM_HOST_PROCESS_NOTIFY_H
#define STARTPIC_PLATFORM_HOST_PROCESS_NOTIFY_H

// Sends READY=1 the first time it is called in the run; later calls, and a run without
// NOTIFY_SOCKET or with an address that is not a local socket's, do nothing. The variable stays
// for a started program, which keeps this process (and so may tell systemd more itself).
void notify_ready(void);

#endif
