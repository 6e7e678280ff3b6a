// The keyboard and the clock on the host. Keys come from the presenter's window, if one is open,
// and from the terminal on stdin (terminal/input.h), whose bytes are decoded into PC keystrokes.
// Between polls a wait blocks until input arrives (the terminal, the presenter's window, an event
// of a signal) or the clock's reading (whole seconds) can next change.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <time.h>

#include "platform/host/display/presenter.h"
#include "platform/host/files/files.h"
#include "platform/host/process/signals.h"
#include "platform/host/terminal/input.h"
#include "platform/host/terminal/settings.h"
#include "platform/platform.h"

namespace {

// A window whose connection has no descriptor to watch (SDL on the console) is looked at again
// after this long.
constexpr int kWindowTurnMilliseconds = 50;

// The time of day as the clock reading counts it. The wait below sleeps to the next whole second
// of this same clock: time() on glibc reads the kernel's coarse clock, which changes its second
// up to a tick (4 ms at 250 Hz) after CLOCK_REALTIME does, so a reading by time() just after
// such a wake still gave the old second and the next wait lasted a whole second more.
struct timespec time_of_day_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Milliseconds until clock_time_of_day gives another reading: just past the next whole second.
// A wake that comes a little early (the clock slewed) finds the old second and sleeps the rest.
int milliseconds_to_next_second(void) {
  struct timespec now = time_of_day_now();
  return static_cast<int>((1000000000L - now.tv_nsec) / 1000000) + 1;
}

void sleep_milliseconds(int milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The presenter's window, while it is a key source of its own.
const Presenter *window_presenter(void) {
  const Presenter *presenter = display_presenter();
  if (presenter == nullptr || presenter->has_key_source == nullptr) return nullptr;
  return presenter->has_key_source(presenter->state) ? presenter : nullptr;
}

}  // namespace

// The script's searches poll between blocks before anything is shown or typed: without a
// presenter a moment has no frame to show (the signals' events wait for the next wait's moment),
// and a terminal that is no key source has no key, so neither is asked, and a run that only
// starts a program touches neither's state.
int16_t keyboard_take(KeyStroke *key) {
  if (display_presenter() != nullptr) {
    display_moment(kMomentKeyPoll);
    const Presenter *presenter = display_presenter();
    if (presenter->take_key != nullptr && presenter->take_key(presenter->state, key)) return 1;
  }
  if (!terminal_is_key_source()) return 0;
  return static_cast<int16_t>(terminal_take_key(key));
}

int16_t keyboard_attached(void) {
  return (window_presenter() != nullptr || terminal_input_attached()) ? 1 : 0;
}

// Polls the terminal, the window's connection and the signals' wake pipe together. The window's
// key poll has emptied the connection before a wait; what its presenter read from it since (while
// it waited for an answer, say in the present just before) it tells of by has_queued_input.
void keyboard_idle(void) {
  display_moment(kMomentWait);           // what was drawn is on screen before the wait blocks
  if (terminal_input_waiting()) return;  // a key already begun waits to be decoded
  const Presenter *window = window_presenter();
  if (window != nullptr && window->has_queued_input != nullptr &&
      window->has_queued_input(window->state)) {
    return;  // the next key poll takes it
  }
  int milliseconds = milliseconds_to_next_second();
  struct pollfd requests[3];
  requests[0] = {terminal_input_fd(), POLLIN, 0};
  requests[1] = {-1, POLLIN, 0};
  requests[2] = {signals_wake_fd(), POLLIN, 0};
  if (window != nullptr) {
    requests[1].fd = window->input_fd != nullptr ? window->input_fd(window->state) : -1;
    if (requests[1].fd < 0 && milliseconds > kWindowTurnMilliseconds) {
      milliseconds = kWindowTurnMilliseconds;
    }
  }
  if (requests[0].fd < 0 && requests[1].fd < 0 && requests[2].fd < 0) {
    sleep_milliseconds(milliseconds);
    files_after_wait();
    return;
  }
  if (poll(requests, 3, milliseconds) > 0 && requests[0].fd >= 0) {
    terminal_input_polled(requests[0].revents);
  }
  files_after_wait();            // the script may have been changed meanwhile
  display_moment(kMomentAwake);  // a signal's event is handed on at once
}

void clock_time_of_day(TimeOfDay *time_of_day) {
  time_t now = time_of_day_now().tv_sec;
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    memset(&local, 0, sizeof local);
  }
  time_of_day->hours = static_cast<uint8_t>(local.tm_hour);
  time_of_day->minutes = static_cast<uint8_t>(local.tm_min);
  // A leap second (60) is counted as the last second of its minute.
  time_of_day->seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time_of_day->hundredths = 0;
}
