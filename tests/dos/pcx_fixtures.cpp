// The PCX pictures of the DOS tests: one plane after the other in each scan line, BytesPerLine even
// as the format asks, written by the tests' shared PCX writer.
#include "pcx_fixtures.h"

#include <vector>

#include "fixtures/pcx_writer.h"

namespace dostest {

PcxFixture fixture_of_depth(uint8_t depth, uint16_t width, uint16_t height) {
  PcxFixture fixture;
  fixture.depth = depth;
  fixture.width = width;
  fixture.height = height;
  if (depth == 8) {
    // The cast wraps the sum at 256, so the whole palette can be used: pixel (20, 10) gives 60 +
    // 50 + 12 = 122.
    fixture.pixel = [](uint16_t x, uint16_t y) {
      return static_cast<uint8_t>(x * 3 + y * 5 + x * y / 16);
    };
  } else {
    const uint16_t colours = static_cast<uint16_t>(1u << depth);
    // The remainder keeps the index within the depth's planes: pixel (20, 10) sums to 5 + 3 + 4 =
    // 12, which stays 12 at depth 4 and becomes 0 at depth 2. The lambda holds its own copy of
    // colours because it outlives this function.
    fixture.pixel = [colours](uint16_t x, uint16_t y) {
      return static_cast<uint8_t>((x / 4 + y / 3 + x * y / 50) % colours);
    };
  }
  // The factors are odd, so each channel, wrapped at 256, takes a different value for each of the
  // 256 entries. Entry 1 is 48, 131, 242.
  fixture.colour = [](uint16_t i, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(i * 37 + 11);
    rgb[1] = static_cast<uint8_t>(i * 91 + 40);
    rgb[2] = static_cast<uint8_t>(255 - i * 13);
  };
  return fixture;
}

// Width and height must be at least 1, since the header stores the last column and row, and 0 - 1
// would wrap to 65535.
std::string make_pcx(const PcxFixture &fixture) {
  const bool linear = fixture.depth == 8;
  const uint16_t row_bytes =
      linear ? fixture.width : static_cast<uint16_t>((fixture.width + 7) / 8);
  // Rounds up to an even count: 17 pixels of one bit need 3 bytes and get 4.
  const uint16_t bytes_per_line = static_cast<uint16_t>((row_bytes + 1) / 2 * 2);
  const uint16_t planes = linear ? 1 : fixture.depth;

  pcx::Picture picture;
  picture.bits_per_pixel = linear ? 8 : 1;
  picture.planes = static_cast<uint8_t>(planes);
  picture.xmax = static_cast<uint16_t>(fixture.width - 1);
  picture.ymax = static_cast<uint16_t>(fixture.height - 1);
  picture.bytes_per_line = bytes_per_line;
  if (!linear && fixture.colour) {
    for (uint16_t i = 0; i < 16; ++i)
      fixture.colour(i, picture.colormap + 3 * i);
  }
  for (uint16_t y = 0; y < fixture.height; ++y) {
    std::vector<uint8_t> line(static_cast<size_t>(bytes_per_line) * planes, 0);
    if (linear) {
      for (uint16_t x = 0; x < bytes_per_line; ++x)
        line[x] = fixture.pixel(x, y);
    } else {
      // Bit p of the colour index goes to plane p, leftmost pixel in the highest bit. With 2 bytes
      // per line and 3 planes, index 5 at x = 10 sets 20h in line[1] and line[5].
      for (uint16_t x = 0; x < bytes_per_line * 8; ++x) {
        const uint8_t value = fixture.pixel(x, y);
        for (uint16_t p = 0; p < planes; ++p) {
          if ((value >> p) & 1) {
            line[p * bytes_per_line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          }
        }
      }
    }
    picture.lines.push_back(line);
  }
  if (linear) {
    picture.palette_block = true;
    for (uint16_t i = 0; i < 256; ++i)
      fixture.colour(i, picture.palette + 3 * i);
  }
  return pcx::write(picture);
}

}  // namespace dostest
