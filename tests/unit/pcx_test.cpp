// PCX display on fixture pictures of every depth: mode and palette, placement and background,
// clipping, damaged data, and real files written by other encoders. The fake display aborts on
// any write outside display memory, and the sanitizer build catches reads outside the scan line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "fixtures/pcx_writer.h"
#include "picture/picture.h"

namespace {

// Pixel value as the planes hold it (mode 18) or the byte (mode 19), before any palette.
int pixel(int x, int y) {
  const VgaState &vga = fake::vga();
  if (vga.mode == 19) return x < 320 && y < 200 ? vga.linear[y * 320 + x] : -1;
  int value = 0;
  for (int p = 0; p < 4; ++p) {
    if (vga.planes[p][y * 80 + x / 8] & (0x80 >> (x % 8))) value |= 1 << p;
  }
  return value;
}

class Pcx : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  int16_t show(const std::string &picture_spec) {
    int16_t result = show_picture(picture_spec.c_str());
    EXPECT_EQ(fake::open_handles(), 0) << picture_spec;  // closed on every stop
    EXPECT_EQ(fake::live_blocks(), 0) << picture_spec;   // and its scan-line block given back
    return result;
  }
};

// 16 x 4 pixels, four planes: pixel value = x % 16.
pcx::Picture sixteen_colours() {
  pcx::Picture p = pcx::make(1, 4, 16, 4, 2, [](int, size_t i) {
    int plane = static_cast<int>(i / 2);
    int byte = static_cast<int>(i % 2);
    uint8_t bits = 0;
    for (int b = 0; b < 8; ++b) {
      int x = byte * 8 + b;
      if ((x >> plane) & 1) bits |= static_cast<uint8_t>(0x80 >> b);
    }
    return bits;
  });
  for (int i = 0; i < 48; ++i)
    p.colormap[i] = static_cast<uint8_t>(i * 5);
  return p;
}

// 4 x 3 pixels of 8 bits: value = 10 * y + x; palette entry i = (i, 255 - i, 4 * (i % 64)).
pcx::Picture two_five_six_colours(uint16_t width = 4, uint16_t height = 3) {
  pcx::Picture p = pcx::make(8, 1, width, height, width,
                             [](int y, size_t x) { return static_cast<uint8_t>(10 * y + x); });
  p.palette_block = true;
  for (int i = 0; i < 256; ++i) {
    p.palette[3 * i] = static_cast<uint8_t>(i);
    p.palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
    p.palette[3 * i + 2] = static_cast<uint8_t>(4 * (i % 64));
  }
  return p;
}

TEST_F(Pcx, MonochromeShowsSetBitsInIndexFifteen) {
  fake::add_file("MONO.PCX", pcx::write(pcx::make(1, 1, 16, 2, 2, [](int, size_t i) {
                   return uint8_t(i == 0 ? 0xA0 : 0x01);
                 })));
  EXPECT_EQ(show("MONO.PCX"), 0);
  const VgaState &vga = fake::vga();
  EXPECT_EQ(vga.mode, 18);
  EXPECT_EQ(pixel(0, 0), 15);
  EXPECT_EQ(pixel(1, 0), 0);
  EXPECT_EQ(pixel(2, 0), 15);
  EXPECT_EQ(pixel(15, 1), 15);
  EXPECT_EQ(pixel(14, 1), 0);
  // The built-in palette: entry 0 black, entry 1 white; index 15 keeps the mode's white.
  EXPECT_EQ(vga.dac[0][0], 0);
  EXPECT_EQ(vga.dac[1][0], 63);
  EXPECT_EQ(vga.palette_registers[0], 0);
  EXPECT_EQ(vga.palette_registers[1], 1);
  EXPECT_EQ(vga.palette_registers[15], 0x3F);
  EXPECT_EQ(vga_pixel_index(&vga, 0, 0), 0x3F);
  EXPECT_EQ(fake::display_log(), (fake::DisplayLog{"mode 18", "fill 0"}));  // one plain copy a row
}

// A picture whose rows store every byte of the screen needs no fill of the background; one that
// leaves any byte of any plane unwritten (a row short, a column over, a plane missing) does.
TEST_F(Pcx, TheBackgroundIsFilledUnlessThePictureCoversTheScreen) {
  struct Case {
    const char *what;
    uint8_t bits, planes;
    uint16_t width, height;
    const char *placement;
    bool filled;
  };
  const Case cases[] = {
      {"16 colours, the whole screen", 1, 4, 640, 480, "@0@0@5", false},
      {"16 colours, taller and wider than the screen", 1, 4, 700, 500, "@0@0@5", false},
      {"two colours, the whole screen", 1, 1, 640, 480, "@0@0@5", false},
      {"256 colours, the whole screen", 8, 1, 320, 200, "@0@0@5", false},
      {"16 colours, a row short", 1, 4, 640, 479, "@0@0@5", true},
      {"16 colours, one row down", 1, 4, 640, 480, "@1@0@5", true},
      {"16 colours, eight pixels right", 1, 4, 640, 480, "@0@8@5", true},
      {"8 colours: the fourth plane keeps the background", 1, 3, 640, 480, "@0@0@13", true},
      {"256 colours, a column short", 8, 1, 319, 200, "@0@0@5", true},
  };
  for (const Case &c : cases) {
    SetUp();
    uint16_t bytes_per_line = c.bits == 8 ? c.width : static_cast<uint16_t>((c.width + 7) / 8);
    pcx::Picture p = pcx::make(c.bits, c.planes, c.width, c.height, bytes_per_line,
                               [](int y, size_t i) { return static_cast<uint8_t>(y * 7 + i); });
    if (c.bits == 8) p.palette_block = true;
    fake::add_file("W.PCX", pcx::write(p));
    show(std::string("W.PCX") + c.placement);
    const fake::DisplayLog &log = fake::display_log();
    bool filled = std::any_of(log.begin(), log.end(),
                              [](const std::string &call) { return call.rfind("fill", 0) == 0; });
    EXPECT_EQ(filled, c.filled) << c.what;
    // Every byte of the screen as the picture or the background gives it.
    int row = 0, column = 0, colour = 0;
    std::sscanf(c.placement, "@%d@%d@%d", &row, &column, &colour);
    const VgaState &vga = fake::vga();
    size_t unlike = 0;
    if (c.bits == 8) {
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          bool inside = y >= row && y - row < c.height && x >= column && x - column < c.width;
          int wanted = inside ? (7 * (y - row) + (x - column)) & 0xFF : colour;
          unlike += vga.linear[y * 320 + x] != wanted;
        }
      }
    } else {
      for (int plane = 0; plane < 4; ++plane) {
        for (int y = 0; y < 480; ++y) {
          for (int b = 0; b < 80; ++b) {
            int source_plane = c.planes == 1 ? 0 : plane;
            bool inside = y >= row && y - row < c.height && b >= column / 8 &&
                          b - column / 8 < bytes_per_line && source_plane < c.planes;
            int wanted =
                inside ? (7 * (y - row) + source_plane * bytes_per_line + b - column / 8) & 0xFF
                       : ((colour >> plane) & 1) * 0xFF;
            unlike += vga.planes[plane][y * 80 + b] != wanted;
          }
        }
      }
      EXPECT_EQ(vga.map_mask, 15) << c.what;
    }
    EXPECT_EQ(unlike, 0u) << c.what;
  }
}

TEST_F(Pcx, SixteenColoursGoPlaneByPlaneWithTheHeaderPalette) {
  fake::add_file("P16.PCX", pcx::write(sixteen_colours()));
  show("P16.PCX");
  for (int x = 0; x < 16; ++x)
    EXPECT_EQ(pixel(x, 3), x);
  EXPECT_EQ(pixel(16, 0), 0);  // background beside the picture
  const VgaState &vga = fake::vga();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(vga.palette_registers[i], i);
    EXPECT_EQ(vga.dac[i][0], (i * 3 * 5) >> 2);
    EXPECT_EQ(vga.dac[i][2], ((i * 3 + 2) * 5) >> 2);
  }
  EXPECT_EQ(vga.map_mask, 15);
}

TEST_F(Pcx, FewerPlanesLeaveTheHigherPlanesToTheBackground) {
  for (int planes : {2, 3}) {
    SetUp();
    pcx::Picture p = sixteen_colours();
    p.planes = static_cast<uint8_t>(planes);
    for (auto &line : p.lines)
      line.resize(2 * planes);
    fake::add_file("P.PCX", pcx::write(p));
    show("P.PCX@0@0@12");  // background 12 = planes 2 and 3 set
    int low_mask = (1 << planes) - 1;
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(pixel(x, 0), (x & low_mask) | (12 & ~low_mask)) << x;
    // Palette registers past 2^planes keep the mode's defaults.
    EXPECT_EQ(fake::vga().palette_registers[12], 0x3C);
  }
}

TEST_F(Pcx, OnePlaneOfTwoOrFourBitsIsReadAsPlanes) {
  // BitsPerPixel 4 and one plane: depth 4, a scan line of BytesPerLine x 4 bytes.
  pcx::Picture p = sixteen_colours();
  p.bits_per_pixel = 4;
  p.planes = 1;
  fake::add_file("B4.PCX", pcx::write(p));
  show("B4.PCX");
  for (int x = 0; x < 16; ++x)
    EXPECT_EQ(pixel(x, 1), x);
}

TEST_F(Pcx, TwoFiftySixColoursUseTheBlockAtTheEnd) {
  fake::add_file("P256.PCX", pcx::write(two_five_six_colours()));
  show("P256.PCX");
  const VgaState &vga = fake::vga();
  EXPECT_EQ(vga.mode, 19);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(pixel(x, y), 10 * y + x);
  }
  for (int i : {0, 1, 100, 255}) {
    EXPECT_EQ(vga.dac[i][0], i >> 2);
    EXPECT_EQ(vga.dac[i][1], (255 - i) >> 2);
    EXPECT_EQ(vga.dac[i][2], (4 * (i % 64)) >> 2);
  }
  EXPECT_EQ(vga.palette_registers[5], 5);  // untouched in mode 19
}

TEST_F(Pcx, PlacementAndBackground) {
  fake::add_file("P256.PCX", pcx::write(two_five_six_colours()));
  show("P256.PCX@50@100@300");
  EXPECT_EQ(pixel(100, 50), 0);
  EXPECT_EQ(pixel(103, 52), 23);
  EXPECT_EQ(pixel(99, 50), 45);  // 300 rem 255
  EXPECT_EQ(pixel(100, 49), 45);

  SetUp();
  fake::add_file("P16.PCX", pcx::write(sixteen_colours()));
  show("P16.PCX@10@100@16");
  EXPECT_EQ(pixel(96, 10), 0);  // column 100 / 8 = byte 12 = pixel 96
  EXPECT_EQ(pixel(96 + 5, 13), 5);
  EXPECT_EQ(pixel(95, 10), 1);  // 16 rem 15
}

TEST_F(Pcx, BackgroundDivisorsAreFifteenAnd255) {
  struct Case {
    const char *picture_spec;
    int index;
  } planar[] = {{"P16.PCX@0@0@15", 0},  {"P16.PCX@0@0@16", 1},  {"P16.PCX@0@0@-1", 15},
                {"P16.PCX@0@0@-15", 0}, {"P16.PCX@0@0@14", 14}, {"P16.PCX@0@0@ ", 0},
                {"P16.PCX@@@14", 0}};  // runs of "@" count as one: 14 is the row
  for (const auto &c : planar) {
    SetUp();
    fake::add_file("P16.PCX", pcx::write(sixteen_colours()));
    show(c.picture_spec);
    EXPECT_EQ(pixel(639, 479), c.index) << c.picture_spec;
  }
  struct Case linear[] = {{"P256.PCX@0@0@255", 0},
                          {"P256.PCX@0@0@300", 45},
                          {"P256.PCX@0@0@-1", 255},
                          {"P256.PCX@0@0@254", 254}};
  for (const auto &c : linear) {
    SetUp();
    fake::add_file("P256.PCX", pcx::write(two_five_six_colours()));
    show(c.picture_spec);
    EXPECT_EQ(pixel(319, 199), c.index) << c.picture_spec;
  }
}

TEST_F(Pcx, SpecificationFields) {
  fake::add_file("LOGO.PCX", pcx::write(two_five_six_colours()));
  struct Case {
    const char *picture_spec;
    int x, y;  // where pixel value 0 lands
  } cases[] = {
      {"LOGO.PCX", 0, 0},       {"LOGO.PCX@@80", 0, 80},       {"@LOGO.PCX@5@6", 6, 5},
      {"LOGO.PCX@ @40", 40, 0}, {"LOGO.PCX@7@8@0@junk", 8, 7}, {"LOGO.PCX@+3@x4", 0, 3},
  };
  for (const auto &c : cases) {
    fake::reset();
    fake::add_file("LOGO.PCX", pcx::write(two_five_six_colours()));
    show(std::string(c.picture_spec) + "@@@@");  // trailing "@" never count
    EXPECT_EQ(pixel(c.x + 3, c.y + 2), 23) << c.picture_spec;
  }
}

TEST_F(Pcx, LongPicturePathsAreHeldAndTooLongOnesRefused) {
  std::string path = "/srv/" + std::string(200, 'p') + "/logo.pcx";
  fake::add_file(path, pcx::write(two_five_six_colours()));
  show(path + "@1@1");
  EXPECT_EQ(pixel(1, 1), 0);
  EXPECT_EQ(fake::vga().mode, 19);
  SetUp();
  std::string too_long(2000, 'q');
  fake::add_file(too_long, pcx::write(two_five_six_colours()));
  EXPECT_EQ(show(too_long), 0);
  EXPECT_TRUE(fake::display_log().empty());
}

TEST_F(Pcx, LargePicturesAreClippedAtTheRightAndBottom) {
  pcx::Picture big = pcx::make(
      8, 1, 400, 260, 400, [](int y, size_t x) { return static_cast<uint8_t>((x + y) & 0x7F); });
  big.palette_block = true;
  fake::add_file("BIG.PCX", pcx::write(big));
  EXPECT_EQ(show("BIG.PCX@10@100"), 0);
  EXPECT_EQ(pixel(319, 199), (219 + 189) & 0x7F);
  EXPECT_EQ(pixel(100, 10), 0);
  // Rows below the screen are never read: 190 scan lines of 400 bytes are decoded, no more.
  SetUp();
  fake::add_file("BIG.PCX", pcx::write(big));
  show("BIG.PCX@150");
  EXPECT_EQ(pixel(0, 199), 49);
}

TEST_F(Pcx, RowsOutsideTheScreenDrawNothingButTheBackground) {
  for (const char *picture_spec : {"P256.PCX@-1@0@7", "P256.PCX@200@0@7", "P256.PCX@-32768@0@7"}) {
    SetUp();
    fake::add_file("P256.PCX", pcx::write(two_five_six_colours()));
    EXPECT_EQ(show(picture_spec), 0) << picture_spec;
    EXPECT_EQ(fake::vga().mode, 19);
    EXPECT_EQ(pixel(0, 0), 7);
    EXPECT_EQ(pixel(3, 199), 7);
  }
}

TEST_F(Pcx, ColumnsOutsideTheScreenNeverWriteOutsideIt) {
  // Left of the screen: the part that is on screen is drawn; at or past the right edge, nothing.
  fake::add_file("P256.PCX", pcx::write(two_five_six_colours()));
  show("P256.PCX@0@-2@9");
  EXPECT_EQ(pixel(0, 0), 2);
  EXPECT_EQ(pixel(1, 1), 13);
  EXPECT_EQ(pixel(2, 0), 9);
  for (const char *picture_spec :
       {"P256.PCX@0@320@9", "P256.PCX@0@32767@9", "P256.PCX@0@-32768@9", "P256.PCX@199@318@9"}) {
    SetUp();
    fake::add_file("P256.PCX", pcx::write(two_five_six_colours()));
    EXPECT_EQ(show(picture_spec), 0) << picture_spec;
  }
  EXPECT_EQ(pixel(318, 199), 0);
  EXPECT_EQ(pixel(319, 199), 1);
  SetUp();
  fake::add_file("P16.PCX", pcx::write(sixteen_colours()));
  show("P16.PCX@479@-8@3");  // byte column -1: the first byte is left of the screen
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(pixel(x, 479), 8 + x);
  EXPECT_EQ(pixel(8, 479), 3);
  show("P16.PCX@0@-7");  // -7 / 8 truncates toward zero: byte column 0
  EXPECT_EQ(pixel(5, 0), 5);
}

TEST_F(Pcx, PlaneOffsetsFollowBytesPerLine) {
  // 100 pixels wide with BytesPerLine 14: each plane starts 14 bytes after the one before and 13
  // bytes of it are copied; the 14th (a pad byte) is not.
  pcx::Picture p = pcx::make(1, 4, 100, 1, 14, [](int, size_t i) {
    size_t plane = i / 14, at = i % 14;
    return static_cast<uint8_t>(at == 13 ? 0xFF : (plane == 2 ? 0xFF : 0x00));
  });
  fake::add_file("W.PCX", pcx::write(p));
  show("W.PCX");
  EXPECT_EQ(pixel(0, 0), 4);
  EXPECT_EQ(pixel(103, 0), 4);
  EXPECT_EQ(pixel(104, 0), 0);  // the pad byte is not shown
}

TEST_F(Pcx, FewerBytesPerLineThanTheWidthNeverReadPastTheScanLine) {
  // 256 pixels need 32 bytes a plane, BytesPerLine says 2: only the decoded bytes are shown.
  pcx::Picture p =
      pcx::make(1, 2, 256, 1, 2, [](int, size_t i) { return uint8_t(0x11 * (i + 1)); });
  fake::add_file("N.PCX", pcx::write(p));
  show("N.PCX");
  EXPECT_EQ(fake::vga().mode, 18);
  EXPECT_EQ(fake::vga().planes[0][0], 0x11);
  EXPECT_EQ(fake::vga().planes[0][3], 0x44);
  EXPECT_EQ(fake::vga().planes[0][4], 0x00);
  EXPECT_EQ(fake::vga().planes[1][0], 0x33);
  EXPECT_EQ(fake::vga().planes[1][2], 0x00);
}

TEST_F(Pcx, DamagedDataEndsInTextMode) {
  struct Case {
    const char *what;
    std::string data;
  } cases[] = {
      {"truncated", std::string("\xC4\x01", 2)},
      {"a run across the line end", std::string("\xC5\x07", 2)},  // 5 bytes for a 4-byte line
      {"a line of 0xFF runs that does not end at the line's end", ""},
  };
  for (const auto &c : cases) {
    SetUp();
    pcx::Picture p = two_five_six_colours();
    p.raw_data = c.data.empty() ? std::string(1, '\x01') : c.data;
    fake::add_file("BAD.PCX", pcx::write(p));
    EXPECT_EQ(show("BAD.PCX"), 0) << c.what;
    EXPECT_EQ(fake::display_log().back(), "force 3") << c.what;
    EXPECT_EQ(fake::vga().mode, 3);
  }
}

TEST_F(Pcx, EndOfFileReadsAsRunsOf0xFF) {
  // A 63-byte line and no data at all: one run of 63 bytes 0xFF fills it exactly.
  pcx::Picture p = pcx::make(8, 1, 63, 1, 63, [](int, size_t) { return uint8_t{0}; });
  p.lines.clear();
  std::string file = pcx::write(p);
  fake::add_file("EOF.PCX", file);
  uint8_t line[63];
  ByteStream stream;
  ASSERT_EQ(stream_open(&stream, "EOF.PCX"), 1);
  stream_seek(&stream, 128, 0);
  EXPECT_EQ(decode_scanline(line, &stream, 63), 63);
  EXPECT_EQ(line[62], 0xFF);
  EXPECT_EQ(decode_scanline(line, &stream, 10), 63);  // more than the line: no byte past it
  stream_close(&stream);
}

// The decoder takes whole spans and runs out of the stream's buffer; a decoder that takes one
// byte at a time through stream_getc must agree with it on every line: the count, each byte
// stored (and none past the line), and where the stream stands afterwards. The streams cross the
// 4096-byte buffer, hold few or many run codes, and end inside a line.
uint16_t decode_byte_by_byte(uint8_t *dest, ByteStream *file, uint16_t size) {
  uint32_t count = 0;
  do {
    uint8_t code = static_cast<uint8_t>(stream_getc(file));
    if (code >= 0xC0) {
      uint8_t value = static_cast<uint8_t>(stream_getc(file));
      for (uint8_t i = 0; i < (code & 0x3F); ++i, ++count) {
        if (count < size) dest[count] = value;
      }
    } else {
      if (count < size) dest[count] = code;
      ++count;
    }
  } while (count < size);
  return static_cast<uint16_t>(count);
}

TEST_F(Pcx, SpansAndRunsDecodeAsByteByByte) {
  const int kCodeShares[] = {0, 3, 25, 60, 100};  // percent of bytes that are run codes
  const uint16_t kSizes[] = {0, 1, 7, 8, 9, 63, 64, 320, 4000, 9000};
  uint32_t seed = 12345;
  auto random = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  std::vector<std::pair<int, std::string>> streams;
  for (int share : kCodeShares) {
    std::string data;
    for (int i = 0; i < 20000; ++i) {
      bool code = static_cast<int>(random() % 100) < share;
      data += static_cast<char>(code ? 0xC0 + random() % 64 : random() % 0xC0);
    }
    streams.push_back({share, data});
  }
  // Long spans and long runs in turn: 62 literal bytes, then a run of 63 (share -1).
  std::string long_ones;
  while (long_ones.size() < 20000)
    long_ones += std::string(62, '\x41') + "\xFF\x42";
  streams.push_back({-1, long_ones});
  for (const auto &[share, data] : streams) {
    fake::add_file("STREAM", data);
    for (uint16_t size : kSizes) {
      // One line block of the exact size too, for the sanitizer build to watch.
      ByteStream fast, exact, reference;
      ASSERT_EQ(stream_open(&fast, "STREAM"), 1);
      ASSERT_EQ(stream_open(&exact, "STREAM"), 1);
      ASSERT_EQ(stream_open(&reference, "STREAM"), 1);
      for (int line = 0; line < 12; ++line) {  // the last lines run past the end of the data
        std::vector<uint8_t> got(size + 64u, 0xA5), want(size + 64u, 0xA5);
        std::unique_ptr<uint8_t[]> exact_line(new uint8_t[size > 0 ? size : 1]);
        uint16_t count = decode_byte_by_byte(want.data(), &reference, size);
        ASSERT_EQ(decode_scanline(got.data(), &fast, size), count)
            << share << "% codes, size " << size << ", line " << line;
        ASSERT_EQ(got, want) << share << "% codes, size " << size << ", line " << line;
        ASSERT_EQ(decode_scanline(exact_line.get(), &exact, size), count);
        ASSERT_TRUE(std::equal(want.begin(), want.begin() + size, exact_line.get()));
      }
      EXPECT_EQ(stream_seek(&fast, 0, kSeekCurrent), stream_seek(&reference, 0, kSeekCurrent));
      stream_close(&fast);
      stream_close(&exact);
      stream_close(&reference);
    }
  }
}

TEST_F(Pcx, RunCodesOfLengthZeroAndEncodingZero) {
  pcx::Picture p = two_five_six_colours(2, 1);
  p.encoding = 0;  // not examined: bytes of C0h and above are still codes
  p.raw_data = std::string("\xC0\x55\xC2\x09", 4);
  fake::add_file("Z.PCX", pcx::write(p));
  show("Z.PCX@0@0@3");
  EXPECT_EQ(pixel(0, 0), 9);
  EXPECT_EQ(pixel(1, 0), 9);
  EXPECT_EQ(pixel(2, 0), 3);
}

TEST_F(Pcx, EarlyStopsLeaveTheDisplayAlone) {
  pcx::Picture no_block = two_five_six_colours();
  no_block.palette_block = false;
  pcx::Picture wrong_marker = two_five_six_colours();
  wrong_marker.palette_marker = 11;
  pcx::Picture not_pcx = sixteen_colours();
  not_pcx.manufacturer = 9;
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"short header", std::string(127, '\x0A')},
      {"manufacturer", pcx::write(not_pcx)},
      {"no palette block", pcx::write(no_block)},
      {"wrong palette marker", pcx::write(wrong_marker)},
      {"file shorter than the palette block", pcx::write(two_five_six_colours()).substr(0, 700)},
  };
  for (const auto &c : cases) {
    SetUp();
    fake::add_file("X.PCX", c.bytes);
    EXPECT_EQ(show("X.PCX"), 0) << c.what;
    EXPECT_TRUE(fake::display_log().empty()) << c.what;
  }
  SetUp();
  EXPECT_EQ(show("MISSING.PCX"), 0);
  EXPECT_EQ(show(""), 0);
  EXPECT_EQ(show("@@@"), 0);
  EXPECT_TRUE(fake::display_log().empty());
}

// A file that is no PCX picture is offered to the platform, with the picture text's fields and
// the open file; what the platform answers decides the result, and the file is closed on every
// answer. A platform that shows no other format (DOS, the fake by default) leaves it "no PCX
// file", the display untouched; a PCX file is never offered.
TEST_F(Pcx, FilesThatAreNoPcxAreOfferedToThePlatform) {
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(200, 'p');
  struct Case {
    const char *what;
    std::string bytes;
    int16_t answer;
    int32_t detail;
    std::vector<fake::Failure> failures;
    fake::DisplayLog log;
  } cases[] = {
      {"not mine", png, kOtherPictureNotMine, 0, {{kFailurePictureNotPcx, "LOGO.PNG", 0}}, {}},
      {"short and not mine",
       "\x0A\x05",
       kOtherPictureNotMine,
       0,
       {{kFailurePictureNotPcx, "LOGO.PNG", 0}},
       {}},
      {"shown", png, kOtherPictureShown, 0, {}, {"mode 18"}},
      {"damaged", png, kFailurePictureDamaged, 4, {{kFailurePictureDamaged, "LOGO.PNG", 4}}, {}},
      {"too large",
       png,
       kFailurePictureTooLarge,
       7,
       {{kFailurePictureTooLarge, "LOGO.PNG", 7}},
       {}},
      {"no decoder",
       png,
       kFailurePictureNoDecoder,
       0,
       {{kFailurePictureNoDecoder, "LOGO.PNG", 0}},
       {}},
  };
  for (const Case &c : cases) {
    SetUp();
    fake::add_file("LOGO.PNG", c.bytes);
    fake::other_picture().answer = c.answer;
    fake::other_picture().detail = c.detail;
    EXPECT_EQ(show("@LOGO.PNG@-20@@30@-1"), 0) << c.what;
    ASSERT_EQ(fake::other_picture().offers.size(), 1u) << c.what;
    const fake::OtherPicture::Offer &offer = fake::other_picture().offers[0];
    EXPECT_EQ(offer.name, "LOGO.PNG") << c.what;
    EXPECT_EQ(offer.row, -20) << c.what;
    EXPECT_EQ(offer.column, 30) << c.what;
    EXPECT_EQ(offer.colour, 15) << c.what;  // the index of mode 18's rule
    EXPECT_EQ(offer.bytes, c.bytes)
        << c.what;  // the handle was still open, readable from its start
    EXPECT_EQ(fake::failures(), c.failures) << c.what;
    EXPECT_EQ(fake::display_log(), c.log) << c.what;
  }
  SetUp();
  fake::add_file("P16.PCX", pcx::write(sixteen_colours()));
  fake::other_picture().answer = kOtherPictureShown;
  EXPECT_EQ(show("P16.PCX"), 0);
  EXPECT_TRUE(fake::other_picture().offers.empty());
  SetUp();
  fake::add_file("LOGO.PNG", png);
  fake::other_picture().answer = kOtherPictureShown;
  fake::faults().close_fails = true;
  EXPECT_EQ(show_picture("LOGO.PNG"), -1);  // shown: the close's result, as after a PCX's last row
}

TEST_F(Pcx, AModeTheDisplayLacksOrNoRoomForTheLine) {
  fake::add_file("P16.PCX", pcx::write(sixteen_colours()));
  fake::faults().graphics_fail = true;
  EXPECT_EQ(show("P16.PCX"), 0);
  EXPECT_EQ(fake::vga().mode, 3);
  SetUp();
  fake::add_file("P16.PCX", pcx::write(sixteen_colours()));
  fake::faults().heap_fails_after = 0;
  EXPECT_EQ(show("P16.PCX"), 0);
  // The new mode as the switch left it: palette not loaded, screen not filled.
  EXPECT_EQ(fake::display_log(), fake::DisplayLog{"mode 18"});
  EXPECT_EQ(fake::vga().palette_registers[6], 0x14);
}

TEST_F(Pcx, AFailedCloseIsTheResult) {
  fake::add_file("P16.PCX", pcx::write(sixteen_colours()));
  fake::faults().close_fails = true;
  EXPECT_EQ(show_picture("P16.PCX"), -1);
}

// Real files from other projects: the outcome the display's rules give for each.
enum class Outcome { kUntouched, kShown18, kShown19, kForcedText };

std::string read_corpus(const std::string &name) {
  std::ifstream in(std::string(STARTPIC_CORPUS_DIR) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(Pcx, CorpusFilesGiveTheOutcomesOfTheRules) {
  struct Case {
    const char *file;
    Outcome outcome;
  } cases[] = {
      {"allegro_allegro.pcx", Outcome::kShown19},
      {"allegro_mysha.pcx", Outcome::kShown19},
      {"allegro_planet.pcx", Outcome::kShown19},  // BytesPerLine 50 for 49 pixels
      {"exiftool_PCX.pcx", Outcome::kUntouched},  // 24-bit: no palette block
      {"gfxprim_ver2_8_palette_4bpp_10x10_white.pcx", Outcome::kForcedText},
      {"gfxprim_ver3_0_palette_1bpp_10x10_white.pcx", Outcome::kShown18},
      {"gfxprim_ver3_0_palette_24bpp_10x10_white.pcx", Outcome::kUntouched},
      {"gfxprim_ver3_0_palette_2bpp_10x10_white.pcx", Outcome::kForcedText},
      {"gfxprim_ver3_0_palette_4bpp_10x10_white.pcx", Outcome::kForcedText},
      {"gfxprim_ver3_0_palette_8bpp_10x10_white.pcx", Outcome::kShown19},
      {"imagers_24bit.pcx", Outcome::kUntouched},
      {"imagers_256-palette.pcx", Outcome::kShown19},  // 435 x 353, clipped
      {"kde_16color.pcx", Outcome::kShown18},          // four planes, odd BytesPerLine
      {"kde_Format_Indexed8.pcx", Outcome::kShown19},
      {"kde_Format_Mono.pcx", Outcome::kShown18},
      {"kde_ICONDOC.pcx", Outcome::kShown18},       // three planes, 640 x 350
      {"kde_ccbug_463951.pcx", Outcome::kShown19},  // junk before the palette block
      {"kde_dice_rgba.pcx", Outcome::kUntouched},
      {"kde_indexed4.pcx", Outcome::kForcedText},  // one plane of 4 bits: lines of 4 x 16 bytes
      {"kde_indexed8.pcx", Outcome::kShown19},
      {"kde_mono.pcx", Outcome::kShown18},
      {"kde_rgb.pcx", Outcome::kUntouched},
      {"pillow_01r_00.pcx", Outcome::kUntouched},
      {"pillow_odd_stride.pcx", Outcome::kShown19},
      {"pillow_ossfuzz-4836216264589312.pcx", Outcome::kForcedText},  // scan line of 0 bytes
      {"pillow_p_4_planes.pcx", Outcome::kShown18},
      {"pillow_pcx_overrun.bin", Outcome::kForcedText},
      {"pillow_pcx_overrun2.bin", Outcome::kShown18},
      {"pillow_pil184.pcx", Outcome::kShown18},
      {"tm_CGA_BW.PCX", Outcome::kShown18},
      {"tm_CGA_FSD.PCX", Outcome::kForcedText},  // 2 bits a pixel, half the data a depth 2 needs
      {"tm_CGA_RGBI.PCX", Outcome::kForcedText},
      {"tm_CGA_TST1.PCX", Outcome::kForcedText},
      {"tm_DARKSTAR.PCX", Outcome::kShown18},
      {"tm_animals.pcx", Outcome::kShown18},
      {"tm_input.pcx", Outcome::kShown19},  // three planes of 8 bits and a palette block
      {"tm_no-palette-monochrome.pcx", Outcome::kShown18},
      {"tm_rose.pcx", Outcome::kShown18},
  };
  for (const auto &c : cases) {
    SetUp();
    std::string bytes = read_corpus(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    fake::add_file("C.PCX", bytes);
    show("C.PCX@@@1");
    const fake::DisplayLog &log = fake::display_log();
    switch (c.outcome) {
      case Outcome::kUntouched:
        EXPECT_TRUE(log.empty()) << c.file;
        break;
      case Outcome::kShown18:
      case Outcome::kShown19:
        EXPECT_EQ(fake::vga().mode, c.outcome == Outcome::kShown18 ? 18 : 19) << c.file;
        ASSERT_FALSE(log.empty()) << c.file;
        EXPECT_NE(log.back(), "force 3") << c.file;
        break;
      case Outcome::kForcedText:
        ASSERT_FALSE(log.empty()) << c.file;
        EXPECT_EQ(log.back(), "force 3") << c.file;
        break;
    }
  }
}

TEST_F(Pcx, CorpusPixelsLandWhereTheRulesPutThem) {
  // One pixel of four planes, value 3.
  fake::add_file("P4.PCX", read_corpus("pillow_p_4_planes.pcx"));
  show("P4.PCX@0@0@9");
  EXPECT_EQ(pixel(0, 0), 3);
  EXPECT_EQ(pixel(8, 0), 9);
  // A 10 x 10 white 1-bit picture: set bits show index 15, the pad bits past the width too.
  SetUp();
  fake::add_file("W.PCX", read_corpus("gfxprim_ver3_0_palette_1bpp_10x10_white.pcx"));
  show("W.PCX@20@16@2");
  EXPECT_EQ(pixel(16, 20), 15);
  EXPECT_EQ(pixel(25, 29), 15);
  EXPECT_EQ(pixel(16, 30), 2);
  // Mode 19 at 320 x 200, every row and column of the screen from the file.
  SetUp();
  fake::add_file("A.PCX", read_corpus("allegro_allegro.pcx"));
  show("A.PCX");
  int differing = 0;
  for (int x = 0; x < 320; ++x)
    differing += pixel(x, 199) != pixel(x, 0);
  EXPECT_GT(differing, 0);
}

}  // namespace
