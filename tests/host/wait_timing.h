// How the tests of a wait's length measure: the system's time of day (CLOCK_REALTIME, the clock
// whose whole seconds startpic counts), a start at a chosen fraction of a second, and the check
// that a run ended just after the change of the seconds it waited for.
#ifndef STARTPIC_TESTS_HOST_WAIT_TIMING_H
#define STARTPIC_TESTS_HOST_WAIT_TIMING_H

#include <errno.h>
#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <sstream>

namespace wait_timing {

constexpr double kMargin = 0.25;  // seconds after the awaited change that an end may come

inline double realtime_now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Sleeps until the system's clock shows second + fraction.
inline void sleep_until(long long second, double fraction) {
  struct timespec at;
  at.tv_sec = static_cast<time_t>(second);
  at.tv_nsec = static_cast<long>(fraction * 1e9);
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// The next whole second of the system's clock.
inline long long next_second() {
  return static_cast<long long>(std::floor(realtime_now())) + 1;
}

struct Timing {
  double start = 0;  // the system's clock just before the start
  double end = 0;    // and once the run had ended
  int status = -1;   // the wait status, -1 when the run was killed at its time limit
};

// The run began at timing.start and must end within the margin after change number changes of
// the whole seconds that followed.
inline ::testing::AssertionResult ends_after_changes(const Timing &timing, int changes) {
  double boundary = std::floor(timing.start) + changes;
  std::ostringstream said;
  said.precision(3);
  said << std::fixed << "started at " << timing.start << ", ended at " << timing.end << " after "
       << (timing.end - timing.start) << " s; change " << changes << " of the seconds came at "
       << boundary;
  if (timing.status == -1) return ::testing::AssertionFailure() << "never ended: " << said.str();
  if (timing.end < boundary) return ::testing::AssertionFailure() << "too early: " << said.str();
  if (timing.end > boundary + kMargin) {
    return ::testing::AssertionFailure() << "too late: " << said.str();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace wait_timing

#endif
