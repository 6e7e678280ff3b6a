// shifted-clock: a time of day moved by whole seconds, for a program a test starts with
// LD_PRELOAD. clock_gettime (CLOCK_REALTIME and its coarse form), gettimeofday and time give the
// system's time plus SHIFTED_CLOCK_SECONDS, so that a test can put a run just before midnight
// while the changes of the whole seconds stay those of the system's clock, against which the
// test measures. Every reading's second of the day (0 to 86399) is appended to the file named
// by SHIFTED_CLOCK_LOG, one line each, so that the test sees which times the program read.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

typedef int (*ClockGettime)(clockid_t, struct timespec *);

static long long shift_seconds(void) {
  const char *text = getenv("SHIFTED_CLOCK_SECONDS");
  return text != NULL ? strtoll(text, NULL, 10) : 0;
}

static void note_reading(long long seconds) {
  const char *log = getenv("SHIFTED_CLOCK_LOG");
  if (log == NULL) return;
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[32];
  long long of_day = ((seconds % 86400) + 86400) % 86400;
  int length = snprintf(line, sizeof line, "%lld\n", of_day);
  if (length > 0 && write(fd, line, (size_t)length) < 0) {
    // a lost line only makes the test's look at the log fail
  }
  close(fd);
}

static int system_clock(clockid_t clock, struct timespec *now) {
  static ClockGettime next = NULL;
  if (next == NULL) next = (ClockGettime)dlsym(RTLD_NEXT, "clock_gettime");
  return next(clock, now);
}

int clock_gettime(clockid_t clock, struct timespec *now) {
  int result = system_clock(clock, now);
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
    now->tv_sec += (time_t)shift_seconds();
    note_reading(now->tv_sec);
  }
  return result;
}

int gettimeofday(struct timeval *restrict now, void *restrict zone) {
  (void)zone;
  struct timespec exact;
  if (clock_gettime(CLOCK_REALTIME, &exact) != 0) return -1;
  now->tv_sec = exact.tv_sec;
  now->tv_usec = exact.tv_nsec / 1000;
  return 0;
}

time_t time(time_t *result) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return (time_t)-1;
  if (result != NULL) *result = now.tv_sec;
  return now.tv_sec;
}
