// The platform's file open and name matching on the host: the host's own (files.cpp, names.cpp).
// Kept in a file and library of their own so that startpic-check can stand in for them and
// watch every open of the core at the platform boundary.
#include "platform/host/files/files.h"
#include "platform/platform.h"

int16_t file_open(const char *name) {
  return host_file_open(name);
}

void set_name_matching(int16_t ways) {
  host_set_name_matching(ways);
}
