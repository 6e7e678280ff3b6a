// VGADUMP.EXE file [mode]: writes the VGA state (BIOS mode, DAC mask, palette registers, DAC,
// frame) to file. With a decimal mode number it first sets that mode through the BIOS, so that the
// mode's own defaults are recorded. Exit status 0 when the file was written, else 1.
#include "helper_io.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

extern "C" void dos_start(void) {
  int16_t count = 0;
  const char *const *arguments = dos_arguments(&count);
  if (count < 2) process_exit(1);
  if (count >= 3) {
    uint16_t mode = 0;
    for (const char *p = arguments[2]; *p >= '0' && *p <= '9'; ++p) {
      mode = static_cast<uint16_t>(mode * 10 + (*p - '0'));
    }
    Registers r = {};
    r.ax = static_cast<uint8_t>(mode);
    interrupt_10(&r);
  }
  process_exit(dump_vga(arguments[1]) ? 0 : 1);
}
