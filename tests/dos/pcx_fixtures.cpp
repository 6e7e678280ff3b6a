// The PCX writer of the DOS tests: one plane after the other in each scan line, BytesPerLine even
// as the format asks, runs of at most 63 bytes and every byte of C0h or above coded as a run.
#include "pcx_fixtures.h"

#include <vector>

namespace dostest {

namespace {

void put16(std::string &out, size_t at, uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}

void encode_line(const std::vector<uint8_t> &line, std::string &out) {
  size_t i = 0;
  while (i < line.size()) {
    size_t run = 1;
    while (i + run < line.size() && line[i + run] == line[i] && run < 63)
      ++run;
    if (run > 1 || line[i] >= 0xC0) {
      out.push_back(static_cast<char>(0xC0 | run));
      out.push_back(static_cast<char>(line[i]));
    } else {
      out.push_back(static_cast<char>(line[i]));
    }
    i += run;
  }
}

}  // namespace

std::string make_pcx(const PcxFixture &fixture) {
  const bool linear = fixture.depth == 8;
  const uint16_t row_bytes =
      linear ? fixture.width : static_cast<uint16_t>((fixture.width + 7) / 8);
  const uint16_t bytes_per_line = static_cast<uint16_t>((row_bytes + 1) / 2 * 2);
  const uint16_t planes = linear ? 1 : fixture.depth;

  std::string out(128, '\0');
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version
  out[2] = 1;   // run-length encoding
  out[3] = static_cast<char>(linear ? 8 : 1);
  put16(out, 8, static_cast<uint16_t>(fixture.width - 1));
  put16(out, 10, static_cast<uint16_t>(fixture.height - 1));
  put16(out, 12, 72);
  put16(out, 14, 72);
  if (!linear && fixture.colour) {
    for (uint16_t i = 0; i < 16; ++i) {
      uint8_t rgb[3];
      fixture.colour(i, rgb);
      for (int c = 0; c < 3; ++c)
        out[16 + 3 * i + c] = static_cast<char>(rgb[c]);
    }
  }
  out[65] = static_cast<char>(planes);
  put16(out, 66, bytes_per_line);
  put16(out, 68, 1);

  for (uint16_t y = 0; y < fixture.height; ++y) {
    std::vector<uint8_t> line(static_cast<size_t>(bytes_per_line) * planes, 0);
    if (linear) {
      for (uint16_t x = 0; x < bytes_per_line; ++x)
        line[x] = fixture.pixel(x, y);
    } else {
      for (uint16_t x = 0; x < bytes_per_line * 8; ++x) {
        const uint8_t value = fixture.pixel(x, y);
        for (uint16_t p = 0; p < planes; ++p) {
          if ((value >> p) & 1)
            line[p * bytes_per_line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
    encode_line(line, out);
  }
  if (linear) {
    out.push_back(12);
    for (uint16_t i = 0; i < 256; ++i) {
      uint8_t rgb[3];
      fixture.colour(i, rgb);
      out.append(reinterpret_cast<const char *>(rgb), 3);
    }
  }
  return out;
}

}  // namespace dostest
