// The host program startpic: records its arguments, sets up the terminal and runs the core;
// the core's exit status leaves through the same path as every other end of the run.
#include "platform/host/host.h"
#include "platform/platform.h"
#include "startup/startup.h"

int main(int argc, char **argv) {
  host_record_arguments(argc, argv);
  host_start();
  int16_t count = static_cast<int16_t>(argc > 32767 ? 32767 : argc);
  int16_t status = startpic_main(count, argv);
  process_exit(status);
}
