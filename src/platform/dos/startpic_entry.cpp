// The entry of STARTPIC.EXE: the run of the portable core with the PSP's arguments. "/?" as the
// only argument is the one option: no DOS file name can hold a "/", so it names no picture, and
// a DOS user types it to ask what a program does. Any other command line is the core's.
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "startup/startup.h"

namespace {

const char kUsage[] =
    "STARTPIC PICTURE[@ROW[@COLUMN[@COLOUR]]] [SECONDS]\n"
    "STARTPIC\n"
    "\n"
    "With a PICTURE (a PCX file), shows it with its first row at ROW and its left\n"
    "edge at COLUMN on a screen cleared to COLOUR, waits SECONDS or, without them,\n"
    "for a key, and ends with ERRORLEVEL 25. Without arguments, runs its script:\n"
    "the one bound into the program, else NAME.INF beside it (NAME: the program's\n"
    "name), else " STARTPIC_CURRENT_DIRECTORY_SCRIPT
    " in the current directory; without a script it ends\n"
    "with ERRORLEVEL 1 and says nothing. README.TXT describes the script format.\n";

bool asks_for_usage(int16_t count, const char *const *arguments) {
  const char *argument = count == 2 ? arguments[1] : "";
  return argument[0] == '/' && argument[1] == '?' && argument[2] == '\0';
}

}  // namespace

extern "C" void dos_start(void) {
  int16_t count = 0;
  const char *const *arguments = dos_arguments(&count);
  if (asks_for_usage(count, arguments)) {
    // Printed on the screen as DOS has it: no video mode is set and no key is awaited.
    stdout_write(kUsage, static_cast<uint16_t>(sizeof kUsage - 1));
    process_exit(0);
  }
  process_exit(startpic_main(count, arguments));
}
