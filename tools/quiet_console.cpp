// The keyboard and clock of the companion tools: no key ever waits, and the clock moves one
// second at each idle of a wait loop, so that the core's waits end at once (a timed wait after
// as many idles as it has seconds, a wait for a key at the first look, since no key source is
// attached) and nothing ever blocks.
#include "platform/platform.h"

namespace {

uint32_t seconds_of_day = 0;

}  // namespace

int16_t keyboard_take(KeyStroke *key) {
  (void)key;
  return 0;
}

int16_t keyboard_attached(void) {
  return 0;
}

void keyboard_idle(void) {
  seconds_of_day = (seconds_of_day + 1) % (24u * 60u * 60u);
}

void clock_time_of_day(TimeOfDay *time) {
  time->hours = static_cast<uint8_t>(seconds_of_day / 3600u);
  time->minutes = static_cast<uint8_t>(seconds_of_day / 60u % 60u);
  time->seconds = static_cast<uint8_t>(seconds_of_day % 60u);
  time->hundredths = 0;
}
