// Small PCX pictures for the DOS tests, made from a pixel function: 1 to 4 planes of one bit
// (2, 4, 8 and 16 colours) or 8 bits per pixel with the 256-colour palette block.
#ifndef STARTPIC_TESTS_DOS_PCX_FIXTURES_H
#define STARTPIC_TESTS_DOS_PCX_FIXTURES_H

#include <cstdint>
#include <functional>
#include <string>

namespace dostest {

struct PcxFixture {
  uint8_t depth = 1;  // planes of one bit (1 to 4), or 8 bits per pixel
  uint16_t width = 0;
  uint16_t height = 0;
  // Colour index of pixel (x, y). Also asked for the padding pixels up to BytesPerLine, which
  // the display copies for depths 1 and 8.
  std::function<uint8_t(uint16_t x, uint16_t y)> pixel;
  // Colour of entry i as 8-bit red, green, blue: the Colormap for depths 2 to 4, the palette
  // block for depth 8 (depth 1 has a fixed two-colour palette).
  std::function<void(uint16_t i, uint8_t rgb[3])> colour;
};

// The whole file: header, run-length coded scan lines (runs never cross a line), and for depth 8
// the palette block.
std::string make_pcx(const PcxFixture &fixture);

// A picture of depth in many colours, each pixel its own mix of x and y, with a palette whose
// entries all differ: what a frame comparison needs to see a pixel out of place.
PcxFixture fixture_of_depth(uint8_t depth, uint16_t width, uint16_t height);

}  // namespace dostest

#endif
