// The terminal's picture encoders from small images, byte for byte: sixel images (palette, bands,
// runs, scaling, the 256-colour limit), sixel images of pictures read back (their own colours
// exact, a chosen palette within the registers, nearest entries), kitty images (keys, base64,
// chunks, zlib, pictures of any size read back at full colour), and what is handed to Chafa and
// taken from it for symbols and iTerm2 images, with a record of Chafa's functions that notes each
// call; then once through the real libchafa.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/display/frame.h"
#include "platform/host/terminal/kitty.h"
#include "platform/host/terminal/output.h"
#include "platform/host/terminal/sixel.h"
#include "platform/host/terminal/symbols.h"

namespace {

// Colours are 0xRRGGBB, with the top byte zero.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// An Output that writes into a memory file, read back whole.
class Written {
 public:
  // output_start runs in the body, when fd_ already holds the open memory file.
  Written() : fd_(memfd_create("terminal-output", MFD_CLOEXEC)) { output_start(&out_, fd_); }
  // Only closes the file and flushes nothing, so a test has to call bytes() before the object
  // goes.
  ~Written() { close(fd_); }
  Output *out() { return &out_; }
  // Flushes first, since out_ may still hold bytes back, then takes the size from the file's end.
  // pread leaves the position at that end, so more can be written afterwards and bytes() called
  // again.
  std::string bytes() {
    output_flush(&out_);
    std::string all(static_cast<size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd_, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
    return all;
  }

 private:
  int fd_;
  Output out_;
};

// The view only points into the vector, which has to outlive it. The last member is the row
// stride, counted in pixels and not in bytes.
ImageView view_of(const std::vector<uint32_t> &pixels, int width, int height) {
  return {pixels.data(), width, height, static_cast<size_t>(width)};
}

// Each call gets a work area of its own from make_unique, so that no palette of an earlier image
// can reach this one.
std::string sixels(const ImageView &image, int width, int height) {
  auto work = std::make_unique<SixelWork>();
  Written written;
  sixel_write(image, width, height, work.get(), written.out());
  return written.bytes();
}

// The raster attributes begin here with the pixel aspect 1;1; each expected text goes on with its
// width and height. kEnd is the string terminator that closes the sequence.
const std::string kSixelStart = "\x1bP0;1;0q\"1;1;";
const std::string kEnd = "\x1b\\";

// A sixel character is "?" plus six bits, the lowest for the top row. In the crossed image red
// lies at column 0, row 0 ("?" + 1 = "@") and column 1, row 1 ("?" + 2 = "A"), hence "#0@A". "$"
// goes back to the first column for blue, and "-" ends the band. In the grown image two rows are
// set at once: "?" + 3 = "B".
TEST(SixelEncoder, PaletteThenBandsOfRunsOfEachColour) {
  struct Case {
    const char *what;
    std::vector<uint32_t> pixels;
    int image_width, image_height, width, height;
    std::string expected;  // after the start
  } cases[] = {
      // Palette entries in the order the colours first come; each colour from its first column
      // to its last, bit k for row k of the band.
      {"two colours crossed",
       {kRed, kBlue, kBlue, kRed},
       2,
       2,
       2,
       2,
       "2;2#0;2;100;0;0#1;2;0;0;100#0@A$#1A@-"},
      // More than three alike: "!count"; the columns before a colour's first are empty ("?").
      {"runs",
       {kBlack, kBlack, kBlack, kBlack, kBlack, kWhite, kWhite, kWhite},
       8,
       1,
       8,
       1,
       "8;1#0;2;0;0;0#1;2;100;100;100#0!5@$#1!5?@@@-"},
      // Grown to the nearest pixel: each pixel twice across and twice down.
      {"grown", {kRed, kBlue}, 2, 1, 4, 2, "4;2#0;2;100;0;0#1;2;0;0;100#0BB$#1??BB-"},
      // Seven rows are two bands, the second of one row; percentages rounded to nearest.
      {"two bands",
       {0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x010203},
       1,
       7,
       1,
       7,
       "1;7#0;2;50;50;50#1;2;0;1;1#0~-#1@-"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sixels(view_of(c.pixels, c.image_width, c.image_height), c.width, c.height),
              kSixelStart + c.expected + kEnd);
  }
}

TEST(SixelEncoder, ARowStrideOfItsOwnIsFollowed) {
  // The left 2 x 2 of a 3 x 2 buffer is the crossed image above.
  std::vector<uint32_t> buffer = {kRed, kBlue, kWhite, kBlue, kRed, kWhite};
  // Two pixels wide with a stride of three: an encoder that stepped by the width would start the
  // second row on the white pixel.
  ImageView part = {buffer.data(), 2, 2, 3};
  EXPECT_EQ(sixels(part, 2, 2), kSixelStart + "2;2#0;2;100;0;0#1;2;0;0;100#0@A$#1A@-" + kEnd);
}

// The 300 pixels all differ, so the palette is full after pixel 255 and the remaining 44 have to
// share its last entry.
TEST(SixelEncoder, TheColoursPastThe256thTakeTheLastEntry) {
  std::vector<uint32_t> pixels(300);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint32_t>(i * 0x010101);
  std::string bytes = sixels(view_of(pixels, 300, 1), 300, 1);
  EXPECT_NE(bytes.find("#255;2;"), std::string::npos);
  EXPECT_EQ(bytes.find("#256"), std::string::npos);
  // Entry 255 covers pixels 255 to 299: a run of 45 from column 255.
  EXPECT_NE(bytes.find("#255!255?!45@-"), std::string::npos) << bytes;
}

// One row that is a single pixel longer than a whole frame holds. The output has to be empty
// altogether, without even the opening sequence.
TEST(SixelEncoder, AnImageLargerThanTheFrameWritesNothing) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kFrameWidth) * kFrameHeight + 1);
  EXPECT_EQ(sixels(view_of(pixels, kFrameWidth * kFrameHeight + 1, 1), 10, 10), "");
}

// --- sixel images of pictures of any colours ---------------------------------------------------

// A sixel image read back: its size, its palette (RGB percentages), and each pixel's register
// (-1 where nothing was drawn, -2 after a pixel drawn twice or a register past the palette).
struct SixelImage {
  int width = 0, height = 0;
  std::vector<std::array<int, 3>> palette;
  std::vector<int> registers;
  // Counts registers that are only selected as well as those defined, so that a use past the
  // palette shows.
  int highest_register = -1;
};

// Leaves *at on the first character after the digits. Without a digit the value is 0 and *at does
// not move.
int number_at(const std::string &s, size_t *at) {
  int value = 0;
  while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9')
    value = value * 10 + (s[(*at)++] - '0');
  return value;
}

// Bytes that do not open as a sixel image give an image of width 0, so callers assert the size
// before they look at registers. Reading starts behind the "q" that ends the parameters and stops
// at the escape of the terminator.
SixelImage read_sixel(const std::string &bytes) {
  SixelImage image;
  size_t at = bytes.find('q');
  if (bytes.compare(0, 2, "\x1bP") != 0 || at == std::string::npos) return image;
  ++at;
  int colour = 0, x = 0, y = 0;
  while (at < bytes.size() && bytes[at] != '\x1b') {
    char c = bytes[at++];
    if (c == '"') {
      int values[4];
      // Four numbers: the two of the aspect, which are ignored, then width and height.
      for (int &v : values) {
        v = number_at(bytes, &at);
        if (at < bytes.size() && bytes[at] == ';') ++at;
      }
      image.width = values[2];
      image.height = values[3];
      image.registers.assign(static_cast<size_t>(image.width) * image.height, -1);
    } else if (c == '#') {
      colour = number_at(bytes, &at);
      if (colour > image.highest_register) image.highest_register = colour;
      // "#1;2;0;0;100" defines a register and selects it too; a bare "#1" only selects.
      if (bytes[at] == ';') {
        int v[4];
        for (int &value : v) {
          // Each round first steps over the semicolon before its number, which leaves the position
          // just behind the last one.
          ++at;
          value = number_at(bytes, &at);
        }
        EXPECT_EQ(v[0], 2) << "RGB";
        // The palette is filled by appending, so a register's number is its index only if the
        // definitions come as 0, 1, 2 and so on.
        EXPECT_EQ(colour, static_cast<int>(image.palette.size())) << "registers in order";
        image.palette.push_back({v[1], v[2], v[3]});
      }
    } else if (c == '$') {
      // Back to the first column of the same band, where the next colour fills its own pixels.
      x = 0;
    } else if (c == '-') {
      x = 0;
      y += 6;
    } else {
      int repeat = 1;
      // "!5@" stands for five times "@": the count comes first, then the character it repeats.
      if (c == '!') {
        repeat = number_at(bytes, &at);
        c = bytes[at++];
      }
      for (int r = 0; r < repeat; ++r, ++x) {
        for (int k = 0; k < 6; ++k) {
          // Bits outside the image are skipped, since the last band may reach below its edge: 95
          // rows take 16 bands, which cover 96.
          if (!((c - '?') & (1 << k)) || x >= image.width || y + k >= image.height) continue;
          int &p = image.registers[static_cast<size_t>(y + k) * image.width + x];
          bool known = colour < static_cast<int>(image.palette.size());
          // A pixel gets its register only on the first drawing. A second one turns it into -2,
          // which then stays, so a check for at least 0 finds gaps and overlaps alike.
          p = p == -1 && known ? colour : -2;
        }
      }
    }
  }
  return image;
}

// Rounds to nearest, 127 being half of 255: 0x80 gives (12800 + 127) / 255 = 50. The red channel
// is not masked, so the colour must have nothing above its 24 bits.
std::array<int, 3> percentages(uint32_t colour) {
  return {static_cast<int>(((colour >> 16) * 100 + 127) / 255),
          static_cast<int>(((colour >> 8 & 0xFF) * 100 + 127) / 255),
          static_cast<int>(((colour & 0xFF) * 100 + 127) / 255)};
}

// The way back, also rounded: 50 gives (12750 + 50) / 100 = 128. It is not exact for every byte,
// as 1 becomes 0 percent and returns as 0.
std::array<int, 3> bytes_of(const std::array<int, 3> &percent) {
  return {(percent[0] * 255 + 50) / 100, (percent[1] * 255 + 50) / 100,
          (percent[2] * 255 + 50) / 100};
}

// The cases also pass 0 for registers; a picture of 256 colours has to come back exact with that
// too.
std::string picture_sixels(const ImageView &image, int width, int height, int registers) {
  auto work = std::make_unique<SixelPictureWork>();
  Written written;
  sixel_write_picture(image, width, height, registers, work.get(), written.out());
  return written.bytes();
}

// count colours spread over the cube, laid out over width x height in a pattern that repeats
// them (so that each comes many times at any scale).
std::vector<uint32_t> spread_colours(int count, int width, int height) {
  std::vector<uint32_t> colours(static_cast<size_t>(count));
  // The test compares the palette's size with count, so these colours must all differ for the
  // counts it uses.
  for (int i = 0; i < count; ++i)
    colours[i] = (static_cast<uint32_t>(i) * 2654435761u >> 8) & 0xFFFFFF;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Runs of three pixels, each row seven colours further on: with 200 colours, pixel (5, 2)
    // takes colour 1 + 14 = 15. Shrinking to a third still meets every colour, since the columns
    // 0, 3, 6 lie in successive runs.
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = colours[(x / 3 + y * 7) % count];
  }
  return pixels;
}

TEST(SixelPictureEncoder, APictureOfNoMoreColoursThanRegistersComesBackExact) {
  struct Case {
    const char *what;
    int colours, image_width, image_height, width, height, registers;
  } cases[] = {
      {"256 colours at their own size", 256, 97, 61, 97, 61, 0},
      {"256 colours shrunk", 256, 1920, 1080, 640, 360, 256},
      {"200 colours grown, a band cut short", 200, 50, 31, 131, 95, 0},
      {"16 colours in 16 registers", 16, 40, 30, 40, 30, 16},
      {"one colour", 1, 7, 3, 7, 3, 1},
      {"wider than sixel draws: cut to its width", 3, 5000, 2, 5000, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> pixels = spread_colours(c.colours, c.image_width, c.image_height);
    ImageView image = view_of(pixels, c.image_width, c.image_height);
    SixelImage decoded = read_sixel(picture_sixels(image, c.width, c.height, c.registers));
    // The width expected is capped as the encoder caps it. The pixels below are looked up at that
    // capped width, so a wider picture is expected squeezed into it as a whole, not with its right
    // end missing.
    int width = c.width < kSixelWidest ? c.width : kSixelWidest;
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, c.height);
    EXPECT_EQ(static_cast<int>(decoded.palette.size()), c.colours);
    // The palette in the order the colours first come, row by row.
    std::vector<uint32_t> order;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t p = image_pixel_scaled(image, x, y, width, c.height);
        if (std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
        int entry = decoded.registers[static_cast<size_t>(y) * width + x];
        // Has to come before the palette is indexed: an undrawn or doubly drawn pixel is negative
        // here.
        ASSERT_GE(entry, 0) << x << ", " << y;
        ASSERT_EQ(decoded.palette[entry], percentages(p)) << x << ", " << y;
      }
    }
    // Bounded by both sizes, because the check of the palette's size above does not end the test
    // when it fails.
    for (size_t i = 0; i < order.size() && i < decoded.palette.size(); ++i)
      EXPECT_EQ(decoded.palette[i], percentages(order[i])) << i;
  }
}

TEST(SixelPictureEncoder, TheMedianCutFindsClustersOfColoursInTheRegistersGiven) {
  // Eight clusters of 40 colours each (a centre and up to 6 either way in each channel), in
  // eight registers: one entry near each centre, and every pixel of a cluster in its entry.
  const uint32_t centres[8] = {0x202020, 0xE0E0E0, 0xD02020, 0x20D020,
                               0x2020D0, 0xD0D020, 0x20D0D0, 0x806040};
  const int width = 160, height = 90;
  std::vector<uint32_t> pixels(width * height);
  std::vector<int> cluster(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    // Runs of 13 pixels per cluster, so each cluster returns every 104 pixels and is spread over
    // the whole picture.
    cluster[i] = static_cast<int>((i / 13) % 8);
    uint32_t colour = centres[cluster[i]];
    for (int shift = 0; shift < 24; shift += 8) {
      int offset = static_cast<int>(h >> (shift + 3) & 7) - 3;  // -3 to 4, twice
      // Doubles the offset unless the top two bits of h are both zero, so it lies between -6 and
      // 8. The centres' channels run from 0x20 to 0xE0, which keeps every sum within its byte.
      offset *= (h >> 30) + 1 > 1 ? 2 : 1;
      // A negative offset wraps around in 32 bits and so subtracts: -2 at shift 8 turns 0x202020
      // into 0x201E20.
      colour += static_cast<uint32_t>(offset) << shift;
    }
    pixels[i] = colour & 0xFFFFFF;
  }
  SixelImage decoded = read_sixel(picture_sixels(view_of(pixels, width, height), width, height, 8));
  ASSERT_EQ(decoded.width, width);
  ASSERT_EQ(decoded.palette.size(), 8u);
  EXPECT_LE(decoded.highest_register, 7);
  std::vector<int> entry_of_cluster(8, -1);
  for (size_t i = 0; i < pixels.size(); ++i) {
    int entry = decoded.registers[i];
    ASSERT_GE(entry, 0) << i;
    // The first pixel of a cluster fixes its entry and all later ones must agree. That two
    // clusters do not share one follows from the check below, as no entry can be within 5 of two
    // of these centres in every channel.
    if (entry_of_cluster[cluster[i]] < 0) entry_of_cluster[cluster[i]] = entry;
    ASSERT_EQ(entry, entry_of_cluster[cluster[i]]) << "pixel " << i;
  }
  for (int k = 0; k < 8; ++k) {
    std::array<int, 3> got = bytes_of(decoded.palette[entry_of_cluster[k]]);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c], static_cast<int>(centres[k] >> (16 - 8 * c) & 0xFF), 5) << k;
  }
}

TEST(SixelPictureEncoder, APhotoLikePictureTakesTheNearestOfItsPaletteEntries) {
  const int width = 320, height = 180;
  std::vector<uint32_t> pixels(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The top three bits, 0 to 7. XORed into green they change only its low three bits, so the
      // gradient stays within its byte while neighbouring pixels differ.
      uint32_t noise = (static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u) >> 29;
      pixels[y * width + x] =
          static_cast<uint32_t>((x * 255 / width) << 16 | ((y * 255 / height) ^ noise) << 8 |
                                ((x + y) * 255 / (width + height)));
    }
  }
  for (int registers : {256, 64, 2}) {
    SCOPED_TRACE(registers);
    std::string bytes = picture_sixels(view_of(pixels, width, height), width, height, registers);
    // Encoded a second time with a new work area: the palette must depend on nothing but the
    // picture and the number of registers.
    EXPECT_EQ(bytes, picture_sixels(view_of(pixels, width, height), width, height, registers))
        << "the same picture, the same image";
    SixelImage decoded = read_sixel(bytes);
    ASSERT_EQ(decoded.palette.size(), static_cast<size_t>(registers));
    EXPECT_LT(decoded.highest_register, registers);
    std::vector<std::array<int, 3>> palette;
    for (const auto &entry : decoded.palette)
      palette.push_back(bytes_of(entry));
    double error_sum = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_GE(decoded.registers[i], 0) << i;
      // Against the colour of the pixel's cell of 6 bits a channel, as the encoder looks up.
      int cell[3] = {static_cast<int>(pixels[i] >> 18 & 63) * 4 + 2,
                     static_cast<int>(pixels[i] >> 10 & 63) * 4 + 2,
                     static_cast<int>(pixels[i] >> 2 & 63) * 4 + 2};
      // The straight distance in byte units to the middle of the cell: a channel of 71 lies in
      // cell 17, whose middle is 17 * 4 + 2 = 70.
      auto distance = [&](const std::array<int, 3> &e) {
        double d = 0;
        for (int c = 0; c < 3; ++c)
          d += (e[c] - cell[c]) * (e[c] - cell[c]);
        return std::sqrt(d);
      };
      double best = 1e9;
      for (const auto &e : palette)
        best = std::min(best, distance(e));
      // The percentages move each channel by at most 1.3 on the way back.
      double taken = distance(palette[decoded.registers[i]]);
      // A shift of 1.3 in three channels moves an entry by at most 1.3 * sqrt(3), about 2.25. Both
      // the entry taken and the best one can have moved, which makes about 4.5.
      ASSERT_LE(taken, best + 4.6) << "pixel " << i;
      error_sum += taken;
    }
    // A mean error is asked only of the full palette; with 64 or 2 entries only the choice of the
    // nearest is checked.
    if (registers == 256) {
      EXPECT_LT(error_sum / static_cast<double>(pixels.size()), 8.0) << "a close palette";
    }
  }
}

// The base64 of a kitty image's chunks, joined.
std::string kitty_payload(const std::string &bytes) {
  std::string payload;
  // The keys are separated by commas and base64 has no semicolon, so the first one found starts
  // the payload, which runs to the terminator. The search then goes on from there to the next
  // chunk.
  for (size_t at = 0; (at = bytes.find(';', at)) != std::string::npos;) {
    size_t end = bytes.find("\x1b\\", at);
    payload += bytes.substr(at + 1, end - at - 1);
    at = end;
  }
  return payload;
}

// Six bits come in per character and a byte goes out once eight are there. "ES" is 4 and 18,
// together 274 in 12 bits; 274 >> 4 = 0x11, and 4 bits wait for the next character. Bits already
// written may run off the top of group without harm. Padding ends the text.
std::string base64_decoded(const std::string &text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    group = (group << 6) | static_cast<uint32_t>(kAlphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return out;
}

// With nullptr for zlib the pixels go out uncompressed and the o=z key is missing.
std::string kitty(const ImageView &image, TerminalFit fit, const ZlibFunctions *zlib) {
  Written written;
  kitty_write(image, fit, zlib, written.out());
  return written.bytes();
}

// s and v count pixels, c and r cells. The two pixels are the bytes 11 22 33 44 55 66, which in
// base64 are "ESIzRFVm".
TEST(KittyEncoder, TwentyFourBitPixelsInBase64WithTheImageKeys) {
  std::vector<uint32_t> pixels = {0x112233, 0x445566};
  EXPECT_EQ(kitty(view_of(pixels, 2, 1), {1, 1, 2, 1}, nullptr),
            "\x1b_Ga=T,q=2,f=24,s=2,v=1,c=1,r=1,m=0;ESIzRFVm\x1b\\");
  // Grown to the fit's pixels, the nearest image pixel each: 2 x 1 cells of 2 x 2 pixels.
  std::vector<uint32_t> one = {0x000102};
  std::string grown = kitty(view_of(one, 1, 1), {2, 1, 2, 2}, nullptr);
  EXPECT_EQ(grown.substr(0, grown.find(';') + 1), "\x1b_Ga=T,q=2,f=24,s=4,v=2,c=2,r=1,m=0;");
  std::string expected;
  // Eight pixels, 4 x 2. The length is given because the first byte is zero and would otherwise
  // end the string at once.
  for (int i = 0; i < 8; ++i)
    expected += std::string("\x00\x01\x02", 3);
  EXPECT_EQ(base64_decoded(kitty_payload(grown)), expected);
}

// 33 x 33 pixels are 3267 bytes. 4096 characters carry 3072 of them, and the 195 left make 260
// characters without padding. m=1 announces another chunk, m=0 the last one.
TEST(KittyEncoder, LongImagesGoInChunksOf4096Characters) {
  std::vector<uint32_t> pixels(33 * 33);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  std::string bytes = kitty(view_of(pixels, 33, 33), {1, 1, 33, 33}, nullptr);
  const std::string first = "\x1b_Ga=T,q=2,f=24,s=33,v=33,c=1,r=1,m=1;";
  ASSERT_EQ(bytes.compare(0, first.size(), first), 0) << bytes.substr(0, 60);
  size_t first_end = bytes.find("\x1b\\");
  EXPECT_EQ(first_end - first.size(), 4096u);
  const std::string second = "\x1b_Gm=0;";
  EXPECT_EQ(bytes.compare(first_end + 2, second.size(), second), 0);
  EXPECT_EQ(bytes.find("\x1b_G", first_end + 2 + second.size()), std::string::npos) << "two chunks";
  // The 2 taken off at the end is the terminator of the second chunk.
  EXPECT_EQ(bytes.size() - (first_end + 2 + second.size()) - 2, 260u) << "195 bytes left";
  std::string rgb;
  for (uint32_t p : pixels) {
    rgb += static_cast<char>(p >> 16);
    rgb += static_cast<char>(p >> 8);
    rgb += static_cast<char>(p);
  }
  EXPECT_EQ(base64_decoded(kitty_payload(bytes)), rgb);
}

TEST(KittyEncoder, CompressedWithZlibWhereItLoaded) {
  ZlibFunctions zlib = {};
  // The test's own zlib stands in for the loaded one; the encoder sees only the function table.
  zlib.compressBound = compressBound;
  zlib.compress2 = compress2;
  std::vector<uint32_t> pixels(64, 0x336699);
  std::string bytes = kitty(view_of(pixels, 8, 8), {2, 1, 4, 8}, &zlib);
  EXPECT_EQ(bytes.substr(0, bytes.find(';') + 1), "\x1b_Ga=T,q=2,f=24,s=8,v=8,c=2,r=1,o=z,m=0;");
  std::string packed = base64_decoded(kitty_payload(bytes));
  std::string rgb(8 * 8 * 3, '\0');
  // Holds the buffer's size going in and the unpacked size coming out, so the comparison below
  // proves that the data fills the image exactly.
  uLongf length = rgb.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(rgb.data()), &length,
                       reinterpret_cast<const Bytef *>(packed.data()), packed.size()),
            Z_OK);
  ASSERT_EQ(length, rgb.size());
  for (size_t i = 0; i < rgb.size(); i += 3)
    EXPECT_EQ(rgb.substr(i, 3), "\x33\x66\x99") << i;
}

TEST(KittyEncoder, APictureOfAnySizeComesAtFullColourAtTheFitsPixels) {
  ZlibFunctions zlib = {};
  zlib.compressBound = compressBound;
  zlib.compress2 = compress2;
  struct Case {
    const char *what;
    int width, height;
    TerminalFit fit;
    const ZlibFunctions *zlib;
  } cases[] = {
      {"1920 x 1080 shrunk, compressed", 1920, 1080, {160, 45, 8, 16}, &zlib},
      {"1920 x 1080 at its own size", 1920, 1080, {192, 54, 10, 20}, nullptr},
      {"7 x 3 grown", 7, 3, {10, 3, 7, 13}, &zlib},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every pixel its own colour of 24 bits.
    std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * c.height);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint32_t>(i * 2654435761u >> 5) & 0xFFFFFF;
    ImageView image = view_of(pixels, c.width, c.height);
    std::string bytes = kitty(image, c.fit, c.zlib);
    int width = c.fit.columns * c.fit.cell_width, height = c.fit.rows * c.fit.cell_height;
    // The keys end before m, whose value depends on how long the payload became, and only this
    // beginning is compared.
    std::string keys = "\x1b_Ga=T,q=2,f=24,s=" + std::to_string(width) +
                       ",v=" + std::to_string(height) + ",c=" + std::to_string(c.fit.columns) +
                       ",r=" + std::to_string(c.fit.rows) + "," + (c.zlib ? "o=z," : "");
    ASSERT_EQ(bytes.compare(0, keys.size(), keys), 0) << bytes.substr(0, 60);
    std::string payload = base64_decoded(kitty_payload(bytes));
    std::string rgb(static_cast<size_t>(width) * height * 3, '\0');
    if (c.zlib != nullptr) {
      uLongf length = rgb.size();
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(rgb.data()), &length,
                           reinterpret_cast<const Bytef *>(payload.data()), payload.size()),
                Z_OK);
      ASSERT_EQ(length, rgb.size());
    } else {
      rgb = payload;
    }
    ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        size_t at = (static_cast<size_t>(y) * width + x) * 3;
        // Through uint8_t first, since char may be signed: 0xFF would otherwise extend into the
        // bits of the other channels.
        uint32_t got = static_cast<uint32_t>(static_cast<uint8_t>(rgb[at])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(rgb[at + 1])) << 8 |
                       static_cast<uint8_t>(rgb[at + 2]);
        // The nearest pixel: the one the drawn pixel's top left corner falls on.
        size_t column = static_cast<size_t>(x) * c.width / width;
        size_t row = static_cast<size_t>(y) * c.height / height;
        ASSERT_EQ(got, pixels[row * c.width + column]) << x << ", " << y;
      }
    }
  }
}

// --- through Chafa -------------------------------------------------------------------------

// What the recording Chafa was told, by the calls that chafa_write makes.
struct ChafaCalls {
  int columns = 0, rows = 0, cell_width = 0, cell_height = 0;
  // The _MAX values are no real modes, so a setter that is never called shows in the comparison.
  ChafaCanvasMode canvas_mode = CHAFA_CANVAS_MODE_MAX;
  ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_MAX;
  ChafaDitherMode dither_mode = CHAFA_DITHER_MODE_MAX;
  const ChafaSymbolMap *symbol_map = nullptr;
  ChafaPixelType pixel_type = CHAFA_PIXEL_MAX;
  // A copy of the bytes, so that the test can compare them after the encoder has released its
  // buffer.
  std::string pixels;
  int width = 0, height = 0, rowstride = 0;
  const ChafaTermInfo *printed_for = nullptr;
  // The two alive counts go up with each new and down with each unref; anything but 0 at the end
  // is a leak or a release too many.
  int configs_alive = 0, canvases_alive = 0, strings_freed = 0;
};
// Global because the Chafa functions are plain C callbacks without a pointer to a record.
ChafaCalls calls;
char printed_text[] = "\x1b[38;2;1;2;3mX\x1b[0m";
// GLib's length leaves out the closing zero, the allocated size includes it.
GString printed_string = {printed_text, sizeof printed_text - 1, sizeof printed_text};
// Only their addresses matter: handles that are not null and are never read through.
int config_token, canvas_token;

ChafaCanvasConfig *new_config(void) {
  ++calls.configs_alive;
  return reinterpret_cast<ChafaCanvasConfig *>(&config_token);
}
void unref_config(ChafaCanvasConfig *) {
  --calls.configs_alive;
}
void set_geometry(ChafaCanvasConfig *, gint width, gint height) {
  calls.columns = width;
  calls.rows = height;
}
void set_cell_geometry(ChafaCanvasConfig *, gint width, gint height) {
  calls.cell_width = width;
  calls.cell_height = height;
}
void set_canvas_mode(ChafaCanvasConfig *, ChafaCanvasMode mode) {
  calls.canvas_mode = mode;
}
void set_pixel_mode(ChafaCanvasConfig *, ChafaPixelMode mode) {
  calls.pixel_mode = mode;
}
void set_dither_mode(ChafaCanvasConfig *, ChafaDitherMode mode) {
  calls.dither_mode = mode;
}
void set_symbol_map(ChafaCanvasConfig *, const ChafaSymbolMap *map) {
  calls.symbol_map = map;
}
ChafaCanvas *new_canvas(const ChafaCanvasConfig *) {
  ++calls.canvases_alive;
  return reinterpret_cast<ChafaCanvas *>(&canvas_token);
}
void unref_canvas(ChafaCanvas *) {
  --calls.canvases_alive;
}
// Takes rowstride * height bytes, so the buffer handed over has to be full to the end of its last
// row.
void draw_all_pixels(ChafaCanvas *, ChafaPixelType type, const guint8 *pixels, gint width,
                     gint height, gint rowstride) {
  calls.pixel_type = type;
  calls.pixels.assign(reinterpret_cast<const char *>(pixels),
                      static_cast<size_t>(rowstride) * static_cast<size_t>(height));
  calls.width = width;
  calls.height = height;
  calls.rowstride = rowstride;
}
GString *print(ChafaCanvas *, ChafaTermInfo *term_info) {
  calls.printed_for = term_info;
  return &printed_string;
}
// Releases nothing, as the string is static; it checks that the encoder returns the very string
// that print gave it.
gchar *free_string(GString *string, gboolean) {
  EXPECT_EQ(string, &printed_string);
  ++calls.strings_freed;
  return nullptr;
}

// A terminal whose Chafa is the recording one.
void recording_chafa(ChafaTerminal *chafa, ChafaPixelMode pixel_mode) {
  *chafa = {};
  // The rest of the table stays null, so an encoder that calls a function not listed here crashes
  // the test instead of passing unnoticed.
  chafa->lib.chafa_canvas_config_new = new_config;
  chafa->lib.chafa_canvas_config_unref = unref_config;
  chafa->lib.chafa_canvas_config_set_geometry = set_geometry;
  chafa->lib.chafa_canvas_config_set_cell_geometry = set_cell_geometry;
  chafa->lib.chafa_canvas_config_set_canvas_mode = set_canvas_mode;
  chafa->lib.chafa_canvas_config_set_pixel_mode = set_pixel_mode;
  chafa->lib.chafa_canvas_config_set_dither_mode = set_dither_mode;
  chafa->lib.chafa_canvas_config_set_symbol_map = set_symbol_map;
  chafa->lib.chafa_canvas_new = new_canvas;
  chafa->lib.chafa_canvas_unref = unref_canvas;
  chafa->lib.chafa_canvas_draw_all_pixels = draw_all_pixels;
  chafa->lib.chafa_canvas_print = print;
  chafa->lib.g_string_free = free_string;
  // An address one past canvas_token, only ever compared with what print received.
  chafa->term_info = reinterpret_cast<ChafaTermInfo *>(&canvas_token + 1);
  chafa->pixel_mode = pixel_mode;
  chafa->canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240;
  // Clears the record, so this function has to run before the chafa_write whose calls are checked.
  calls = ChafaCalls();
}

// The bytes in the order that CHAFA_PIXEL_RGBA8_UNASSOCIATED names, each pixel opaque.
std::string rgba(const std::vector<uint32_t> &pixels) {
  std::string bytes;
  for (uint32_t p : pixels) {
    bytes += static_cast<char>(p >> 16);
    bytes += static_cast<char>(p >> 8);
    bytes += static_cast<char>(p);
    bytes += '\xff';
  }
  return bytes;
}

TEST(ChafaEncoder, SymbolsGetTheWholeImageAndTheirBytesGoOut) {
  ChafaTerminal chafa;
  recording_chafa(&chafa, CHAFA_PIXEL_MODE_SYMBOLS);
  int map_token = 0;
  chafa.symbol_map = reinterpret_cast<ChafaSymbolMap *>(&map_token);
  std::vector<uint32_t> pixels = {kRed, 0x010203, kBlue, kWhite, 0x102030, kBlack};
  Written written;
  chafa_write(&chafa, view_of(pixels, 3, 2), {64, 24, 10, 20}, written.out());
  EXPECT_EQ(written.bytes(), std::string(printed_text));
  EXPECT_EQ(calls.columns, 64);
  EXPECT_EQ(calls.rows, 24);
  EXPECT_EQ(calls.cell_width, 10);
  EXPECT_EQ(calls.cell_height, 20);
  EXPECT_EQ(calls.canvas_mode, CHAFA_CANVAS_MODE_INDEXED_240);
  EXPECT_EQ(calls.pixel_mode, CHAFA_PIXEL_MODE_SYMBOLS);
  EXPECT_EQ(calls.dither_mode, CHAFA_DITHER_MODE_NONE);
  EXPECT_EQ(calls.symbol_map, chafa.symbol_map);
  EXPECT_EQ(calls.pixel_type, CHAFA_PIXEL_RGBA8_UNASSOCIATED);
  EXPECT_EQ(calls.width, 3);
  EXPECT_EQ(calls.height, 2);
  // Three pixels of four bytes. The image goes over at its own 3 x 2, although the cells cover 640
  // x 480 pixels: scaling symbols is left to Chafa.
  EXPECT_EQ(calls.rowstride, 12);
  EXPECT_EQ(calls.pixels, rgba(pixels));
  EXPECT_EQ(calls.printed_for, chafa.term_info);
  EXPECT_EQ(calls.configs_alive, 0);
  EXPECT_EQ(calls.canvases_alive, 0);
  EXPECT_EQ(calls.strings_freed, 1);
}

TEST(ChafaEncoder, Iterm2ImagesGetThePixelsOfTheirCellsToTheNearestPixel) {
  ChafaTerminal chafa;
  recording_chafa(&chafa, CHAFA_PIXEL_MODE_ITERM2);
  std::vector<uint32_t> pixels = {kRed, kBlue};
  Written written;
  chafa_write(&chafa, view_of(pixels, 2, 1), {2, 1, 2, 1}, written.out());
  EXPECT_EQ(written.bytes(), std::string(printed_text));
  EXPECT_EQ(calls.symbol_map, nullptr);  // none chosen: not set
  EXPECT_EQ(calls.width, 4);
  EXPECT_EQ(calls.height, 1);
  // Unlike symbols, the picture is scaled before Chafa gets it: 2 cells of 2 pixels make 4
  // columns, and x * 2 / 4 picks the source columns 0, 0, 1, 1.
  EXPECT_EQ(calls.pixels, rgba({kRed, kRed, kBlue, kBlue}));
}

// The real libchafa, as the presenter loads it and keeps it: the database's terminals and a
// picture in true colour symbols. (Static and never closed, as the presenter's: libchafa's own
// terminal database lives as long as the library stays loaded.)
ChafaTerminal real_chafa;

TEST(ChafaEncoder, TheRealChafaDrawsTheImageInTheTerminalsColours) {
  ChafaTerminal *chafa = &real_chafa;
  // A writable array, because the environment is a list of char * that ends with nullptr, like
  // environ.
  char term[] = "TERM=xterm-direct";
  char *environment[] = {term, nullptr};
  ASSERT_EQ(chafa_terminal_open(chafa, environment), 1) << "libchafa.so.0 loads";
  TerminalTold told = chafa_terminal_told(chafa);
  EXPECT_TRUE(told.direct);
  EXPECT_FALSE(told.kitty);
  // Adds what another terminal's entry can do to the one opened, which is why kitty is true from
  // here on.
  chafa_terminal_supplement(chafa, "xterm-kitty");
  EXPECT_TRUE(chafa_terminal_told(chafa).kitty);
  TerminalAbilities abilities = {};
  abilities.form = kFormSymbols;
  abilities.colours = kColoursDirect;
  // The form comes from abilities and not from what was told, so symbols are drawn although kitty
  // was just added.
  chafa_terminal_choose(chafa, abilities);
  ASSERT_NE(chafa->symbol_map, nullptr);
  std::vector<uint32_t> pixels(16, 0xC01020);
  Written written;
  chafa_write(chafa, view_of(pixels, 4, 4), {2, 1, 8, 16}, written.out());
  std::string bytes = written.bytes();
  // 0xC01020 in decimal. The text starts at the semicolon so that it matches as a foreground or as
  // a background colour.
  EXPECT_NE(bytes.find(";192;16;32m"), std::string::npos) << bytes;
}

}  // namespace
