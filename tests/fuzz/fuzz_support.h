// What the fuzz targets share: the entry point libFuzzer calls (and the replayer too), a check
// that stops the run with a message, splitting an input into parts, and the check of every
// display write the core made.
#ifndef STARTPIC_TESTS_FUZZ_FUZZ_SUPPORT_H
#define STARTPIC_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

// Prints what went wrong and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const std::string &what);
inline void check(bool holds, const std::string &what) {
  if (!holds) fail(what);
}

// An input read from the front: fixed header bytes (0 once the input is used up), then the rest
// split into parts at a separator byte.
struct Reader {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  uint8_t byte();
  int16_t word();  // little-endian
  std::string rest();
};
std::vector<std::string> split(const std::string &text, char separator, size_t most_parts);

// Every display write since the fake was reset lies inside the screen of a graphics mode and
// inside one of its rows.
void check_display_writes();

}  // namespace fuzz

#endif
