// How names and search lists are spelled on DOS, and the fixed table of a started program's
// environment.
#include "platform/platform.h"

const PlatformRules *platform_rules(void) {
  return &kDosNamingRules;
}

// The table of the started program's environment is the fixed one of 1023 strings: the block
// that DOS hands on holds at most 32 KB, and the program's one 64 KB segment holds the copies.
uint32_t env_table_limit(void) {
  return 1023;
}
