// The PCX display on arbitrary file bytes and placements, over the fake platform and its virtual
// VGA. Input: row and column (16-bit, little-endian), colour, a fault byte (bit 0 graphics modes
// fail, bit 1 the heap is full, bit 2 reads fail after the count in the next byte), that count,
// then the file.
// Checked: every display write lies inside the screen and inside one row; the file is closed and
// the scan-line block is given back on every path; the result is 0 or the close's -1.
#include <string>

#include "fake/fake_platform.h"
#include "fuzz/fuzz_support.h"
#include "picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader input{data, size};
  int16_t row = input.word();
  int16_t column = input.word();
  uint8_t colour = input.byte();
  uint8_t faults = input.byte();
  uint8_t reads_before_failing = input.byte();
  fake::reset();
  fake::add_file("P.PCX", input.rest());
  fake::faults().graphics_fail = (faults & 1) != 0;
  if (faults & 2) fake::faults().heap_fails_after = 0;
  if (faults & 4) fake::faults().read_fails_after = reads_before_failing;

  std::string picture_argument =
      "P.PCX@" + std::to_string(row) + "@" + std::to_string(column) + "@" + std::to_string(colour);
  int16_t result = show_picture(picture_argument.c_str());

  fuzz::check(result == 0 || result == -1, "show_picture gave " + std::to_string(result));
  fuzz::check(fake::open_handles() == 0, "the picture file was left open");
  fuzz::check(fake::live_blocks() == 0, "the scan-line block was not given back");
  fuzz::check_display_writes();
  return 0;
}
