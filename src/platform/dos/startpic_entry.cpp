// The entry of STARTPIC.EXE: the run of the portable core with the PSP's arguments.
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "startup/startup.h"

extern "C" void dos_start(void) {
  int16_t count = 0;
  const char *const *arguments = dos_arguments(&count);
  process_exit(startpic_main(count, arguments));
}
