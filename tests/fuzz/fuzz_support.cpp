/*
 * Turns raw fuzz input into values and judges the display writes afterwards. A target draws its
 * header bytes from a Reader, each draw moving the position on, and takes the rest last.
 * check_display_writes reads the list kept by the fake platform, so it has to run before the next
 * fake::reset().
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "fake/fake_platform.h"
#include "platform/platform.h"

namespace fuzz {

void fail(const std::string &what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

uint8_t Reader::byte() {
  return at < size ? data[at++] : 0;
}

// Separate statements fix the order of the draws: bytes 34h 12h give 1234h.
int16_t Reader::word() {
  uint16_t low = byte();
  uint16_t high = byte();
  return static_cast<int16_t>(low | high << 8);
}

std::string Reader::rest() {
  std::string text(reinterpret_cast<const char *>(data) + at, size - at);
  at = size;
  return text;
}

// Once most_parts parts exist, further separators stay as text: "a,b,c" with 2 gives "a" and
// "b,c". Empty text gives one empty part.
std::vector<std::string> split(const std::string &text, char separator, size_t most_parts) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator && parts.size() < most_parts) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

void check_display_writes() {
  for (const fake::DisplayWrite &write : fake::display_writes()) {
    uint32_t row_bytes = 0;
    uint32_t rows = 0;
    if (write.mode == kModePlanar640) {
      row_bytes = 80;
      rows = 480;
    } else if (write.mode == kModeLinear320) {
      row_bytes = 320;
      rows = 200;
    } else {
      fail("display write in mode " + std::to_string(write.mode));
    }
    // With a count of 0, last would fall before first, or wrap around at offset 0.
    if (write.count == 0) continue;
    uint32_t first = write.offset;
    uint32_t last = first + write.count - 1;
    std::string where = "display write at " + std::to_string(first) + ", " +
                        std::to_string(write.count) + " bytes, mode " + std::to_string(write.mode);
    check(last < row_bytes * rows, where + ": past the screen");
    // In rows of 80 bytes, 3 bytes at 78 end at 80; 78 / 80 is 0 but 80 / 80 is 1, so the check
    // fails.
    check(first / row_bytes == last / row_bytes, where + ": across a row's end");
  }
}

}  // namespace fuzz
