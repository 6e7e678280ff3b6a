// The PNG decoder of the host through the file descriptors it is given: the table of pictures
// that decode (every colour type and depth, interlaced or not, odd sizes, tRNS, ancillary chunks)
// with the exact pixels each shows in both formats, the table of damaged and refused files with
// the failure each gives, the reasons said for them, the composition of alpha, and that libpng
// is loaded only for a picture that gets past the header's checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "fixtures/png_cases.h"
#include "platform/host/picture/png_picture.h"

namespace {

// A file in memory holding bytes, at position 0.
int file_of(const std::string &bytes) {
  int fd = memfd_create("picture.png", MFD_CLOEXEC);
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

int16_t decode_bytes(const std::string &bytes, uint32_t background, uint8_t format,
                     PngPicture *picture) {
  int fd = file_of(bytes);
  int16_t result = png_picture_decode(fd, background, format, picture);
  close(fd);
  return result;
}

uint32_t pixel_at(const PngPicture &picture, uint32_t x, uint32_t y) {
  const uint8_t *p = picture.pixels + y * picture.stride + x * picture.format;
  if (picture.format == kPngXrgb) {
    EXPECT_EQ(p[3], 0) << "the X byte of pixel " << x << ", " << y;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  }
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

TEST(PngPicture, DecodesEachPictureToItsPixels) {
  for (const png::DecodedCase &c : png::decoded_cases()) {
    for (uint8_t format : {kPngRgb, kPngXrgb}) {
      SCOPED_TRACE(c.name + (format == kPngXrgb ? ", XRGB" : ", RGB"));
      PngPicture picture;
      ASSERT_EQ(decode_bytes(c.file, c.background, format, &picture), kPngDecoded);
      ASSERT_EQ(picture.header.width, c.width);
      ASSERT_EQ(picture.header.height, c.height);
      ASSERT_EQ(picture.format, format);
      ASSERT_EQ(picture.stride, size_t{c.width} * format);
      int wrong = 0;
      for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
          uint32_t expected = c.pixels[y * c.width + x];
          uint32_t got = pixel_at(picture, x, y);
          if (got != expected && ++wrong <= 3) {
            ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " where "
                          << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
      png_picture_free(&picture);
      EXPECT_EQ(picture.pixels, nullptr);
    }
  }
}

TEST(PngPicture, RefusesEachDamagedOrTooLargeFile) {
  for (const png::RefusedCase &c : png::refused_cases()) {
    for (uint8_t format : {kPngRgb, kPngXrgb}) {
      SCOPED_TRACE(c.name + (format == kPngXrgb ? ", XRGB" : ", RGB"));
      PngPicture picture;
      int16_t result = decode_bytes(c.file, 0x123456, format, &picture);
      char reason[200];
      png_failure_reason(result, &picture.header, reason, sizeof reason);
      EXPECT_EQ(result, c.failure) << "gave: " << reason;
      EXPECT_EQ(picture.pixels, nullptr);
    }
  }
}

// The header alone tells what the picture is, and a picture over the bounds is refused by it,
// with its size in the reason.
TEST(PngPicture, TellsTheHeaderAndTheBoundItPasses) {
  struct Row {
    std::string file;
    int16_t result;
    uint32_t width, height;
    const char *reason;
  };
  const Row rows[] = {
      {png::header_only_file(100000, 100000, 8, png::kRgba), kPngTooLarge, 100000, 100000,
       "too large: 100000 x 100000 pixels, more than 16384 on a side"},
      {png::header_only_file(8193, 8192, 8, png::kRgb), kPngTooLarge, 8193, 8192,
       "too large: 8193 x 8192 pixels, more than the 8192 x 8192 of the largest screen"},
      {png::header_only_file(16384, 4096, 16, png::kRgba), kPngDecoded, 16384, 4096, "decoded"},
      {png::header_only_file(3, 7, 4, png::kPalette), kPngDecoded, 3, 7, "decoded"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.reason);
    int fd = file_of(row.file);
    PngHeader header = {};
    EXPECT_EQ(png_picture_read_header(fd, &header), row.result);
    close(fd);
    EXPECT_EQ(header.width, row.width);
    EXPECT_EQ(header.height, row.height);
    char reason[200];
    png_failure_reason(row.result, &header, reason, sizeof reason);
    EXPECT_STREQ(reason, row.reason);
  }
  PngHeader header = {};
  int fd = file_of(png::write(png::patterned(3, 7, 4, png::kPalette)));
  ASSERT_EQ(png_picture_read_header(fd, &header), kPngDecoded);
  close(fd);
  EXPECT_EQ(header.bit_depth, 4);
  EXPECT_EQ(header.colour_type, png::kPalette);
  EXPECT_EQ(header.interlaced, 0);
}

// The core hands on its open handle of the picture, whose position its PCX reading moved.
TEST(PngPicture, LeavesTheCallersPositionInTheFile) {
  int fd = file_of(png::write(png::patterned(9, 5, 8, png::kRgb)));
  lseek(fd, 128, SEEK_SET);
  PngPicture picture;
  EXPECT_EQ(png_picture_decode(fd, 0, kPngRgb, &picture), kPngDecoded);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 128);
  png_picture_free(&picture);
  close(fd);
}

// Every channel, alpha and background value, one channel at a time and as the word's three
// lanes (each lane given other values, so that a carry between lanes shows).
TEST(PngPicture, ComposesEveryChannelAlphaAndBackgroundRoundedToNearest) {
  int wrong = 0;
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t c = 0; c < 256; ++c) {
      for (uint32_t b = 0; b < 256; ++b) {
        long exact = std::lround((c * a + b * (255.0 - a)) / 255.0);
        if (png_compose(c, a, b) != exact && ++wrong <= 3) {
          ADD_FAILURE() << c << " at alpha " << a << " over " << b << ": " << +png_compose(c, a, b);
        }
        uint32_t c2 = 255 - c, b2 = 255 - b, c3 = c ^ 0x5A, b3 = b ^ 0xA5;
        uint32_t word = png_compose_word(a << 24 | c << 16 | c2 << 8 | c3, b << 16 | b2 << 8 | b3);
        uint32_t lanes = static_cast<uint32_t>(png_compose(c, a, b)) << 16 |
                         static_cast<uint32_t>(png_compose(c2, a, b2)) << 8 |
                         png_compose(c3, a, b3);
        if (word != lanes && ++wrong <= 3) {
          ADD_FAILURE() << std::hex << "word " << word << " where " << lanes << " at alpha " << a;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// In a process of its own (the death test's), where nothing has loaded libpng before: files
// refused by their first bytes or their header never load it; the first picture decoded does.
TEST(PngPictureDeathTest, LoadsLibpngOnlyForAPictureToDecode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PngPicture picture;
        int refused = 0;
        for (const char *name : {"a PCX header", "100000 x 100000", "8192 x 8192 RGBA in 100 bytes",
                                 "IHDR CRC", "bit depth 3"}) {
          for (const png::RefusedCase &c : png::refused_cases()) {
            if (c.name == name && decode_bytes(c.file, 0, kPngRgb, &picture) == c.failure)
              ++refused;
          }
        }
        int before = png_library_loaded();
        int16_t decoded =
            decode_bytes(png::write(png::patterned(3, 7, 8, png::kRgb)), 0, kPngRgb, &picture);
        _exit(refused == 5 && before == 0 && decoded == kPngDecoded && png_library_loaded() ? 0
                                                                                            : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
