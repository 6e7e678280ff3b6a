// The host program startpic: answers --help and --version, records its arguments, sets up the
// terminal and runs the core; the core's exit status leaves through the same path as every other
// end of the run.
#include <string.h>

#include "platform/host/files/files.h"
#include "platform/host/host.h"
#include "platform/host/process/stdout.h"
#include "platform/platform.h"
#include "startup/startup.h"

#ifndef STARTPIC_VERSION
#error "the build defines STARTPIC_VERSION"
#endif

namespace {

const char kUsage[] =
    "usage: startpic PICTURE[@ROW[@COLUMN[@COLOUR]]] [SECONDS]\n"
    "       startpic\n"
    "       startpic --help | --version\n"
    "\n"
    "With a PICTURE (a PCX file), shows it with its first row at ROW and its left edge at\n"
    "COLUMN on a screen cleared to COLOUR, waits SECONDS or, without them, for a key, and ends\n"
    "with status 25. Without arguments, runs its script: the one appended to the program, else\n"
    "NAME.inf beside the program (NAME: the program's name up to its first \".\"), "
    "else\n" STARTPIC_CURRENT_DIRECTORY_SCRIPT
    " in the current directory; without a script it ends with status 1.\n"
    "A run that starts no program ends with status 25, never 0: in a shell, write\n"
    "\"startpic PICTURE 3 || true\" before the next program, or let a script start it.\n"
    "\n"
    "--help and --version are options only while no file of that name exists; otherwise they\n"
    "name a picture. Failures are told on standard error; see startpic(1).\n";

const char kVersion[] = "startpic " STARTPIC_VERSION "\n";

// --help and --version as the only first arguments that are no picture: when no file of that
// name exists (as the picture's own lookup would find it), the answer goes to stdout and the run
// ends with 0 before the terminal or the display is touched.
int answers_option(const char *argument) {
  const char *answer = nullptr;
  if (strcmp(argument, "--help") == 0) answer = kUsage;
  if (strcmp(argument, "--version") == 0) answer = kVersion;
  if (answer == nullptr) return 0;
  char found[4096];
  if (resolve_name(argument, found, sizeof found)) return 0;
  stdout_write_fully(answer, strlen(answer));
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  keep_standard_descriptors();
  if (argc >= 2 && answers_option(argv[1])) return 0;
  host_record_arguments(argc, argv);
  host_start();
  int16_t count = static_cast<int16_t>(argc > 32767 ? 32767 : argc);
  int16_t status = startpic_main(count, argv);
  process_exit(status);
}
