// Standard output on DOS: handle 1 through int 21h, in text mode.
#include "platform/dos/machine.h"
#include "platform/platform.h"

void stdout_write(const char *bytes, uint16_t count) {
  static const char kNewLine[2] = {'\r', '\n'};
  uint16_t start = 0;
  for (uint16_t i = 0; i <= count; ++i) {
    if (i < count && bytes[i] != '\n') continue;
    const char *run = bytes + start;
    uint16_t run_length = static_cast<uint16_t>(i - start);
    // Text mode: each "\n" goes out as carriage return and line feed.
    for (int16_t part = 0; part < 2; ++part) {
      if (run_length > 0) {
        Registers r = {};
        r.ax = 0x4000;
        r.bx = 1;
        r.cx = run_length;
        r.dx = near_offset(run);
        interrupt_21(&r);
      }
      run = kNewLine;
      run_length = i < count ? 2 : 0;
    }
    start = static_cast<uint16_t>(i + 1);
  }
}
