// Failures on DOS: named by the core, told to nobody.
#include "platform/platform.h"

// The DOS program says nothing of a failure, as it never did: its screen and its output belong
// to the start-up sequence it stands in.
void report_failure(int16_t kind, const char *thing, int32_t detail) {
  (void)kind;
  (void)thing;
  (void)detail;
}
