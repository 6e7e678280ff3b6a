// How names and search lists are spelled on the host: PATH split at ":", "/" between directory
// and name, the beside script named after the program up to its first ".", no plain name tried
// in the current directory, and the bare name tried after .com, .exe and .bat. The environment
// of a started program holds every inherited string and every addition.
#include "platform/platform.h"

const PlatformRules *platform_rules(void) {
  return &kPosixNamingRules;
}

uint32_t env_table_limit(void) {
  return 0xFFFFFFFFu;
}
