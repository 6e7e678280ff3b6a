// KBDFLAG.EXE 0|1: clears or sets the enhanced-keyboard bit (bit 4 of 0040:0096), so that a
// program's keyboard reads take the DOS console path (0) or the enhanced BIOS path (1).
// Exit status 0, or 1 without a valid argument.
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

extern "C" void dos_start(void) {
  int16_t count = 0;
  const char *const *arguments = dos_arguments(&count);
  if (count < 2 || (arguments[1][0] != '0' && arguments[1][0] != '1')) process_exit(1);
  uint8_t flags = far_read8(kBiosDataSegment, kBiosKeyboardFlags3);
  if (arguments[1][0] == '1') {
    flags = static_cast<uint8_t>(flags | kEnhancedKeyboardBit);
  } else {
    flags = static_cast<uint8_t>(flags & ~kEnhancedKeyboardBit);
  }
  far_write8(kBiosDataSegment, kBiosKeyboardFlags3, flags);
  process_exit(0);
}
