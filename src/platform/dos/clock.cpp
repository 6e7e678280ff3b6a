// The time of day on DOS: the DOS clock (function 2Ch).
#include "platform/dos/machine.h"
#include "platform/platform.h"

void clock_time_of_day(TimeOfDay *time) {
  Registers r = {};
  r.ax = 0x2C00;
  interrupt_21(&r);
  time->hours = static_cast<uint8_t>(r.cx >> 8);
  time->minutes = static_cast<uint8_t>(r.cx);
  time->seconds = static_cast<uint8_t>(r.dx >> 8);
  time->hundredths = static_cast<uint8_t>(r.dx);
}
