// The host's PNG decoder on arbitrary file bytes, through a file descriptor as the program
// gives it one. Input: a flag byte (bit 0: the CRC of every whole chunk is made right before
// decoding, so that mutations reach past the checksums into the image data), then the file.
// Checked: the header's own result and the decode's agree where the header refuses; a decoded
// picture lies within the bounds, has the header's size and a block of stride x height bytes, all
// of it readable; RGB and XRGB give the same pixels with a zero X byte; each channel over a white
// background is at least the same channel over black (alpha composes, never replaces); nothing
// is left allocated (libFuzzer's leak check) on any path.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/host/picture/png_picture.h"

namespace {

using fuzz::check;

uint32_t be32(const std::string &bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
         static_cast<uint8_t>(bytes[at + 3]);
}

void make_crcs_right(std::string &file) {
  size_t at = 8;
  while (at + 12 <= file.size()) {
    uint64_t length = be32(file, at);
    if (at + 12 + length > file.size()) break;
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(file.data() + at + 4),
                      static_cast<uInt>(length + 4));
    size_t end = at + 8 + length;
    for (int i = 0; i < 4; ++i)
      file[end + i] = static_cast<char>(crc >> (24 - 8 * i));
    at = end + 4;
  }
}

uint32_t channel(const PngPicture &picture, size_t at, int c) {
  const uint8_t *p = picture.pixels + at;
  return picture.format == kPngXrgb ? p[2 - c] : p[c];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader input{data, size};
  uint8_t flags = input.byte();
  std::string file = input.rest();
  if (flags & 1) make_crcs_right(file);
  int fd = memfd_create("fuzz.png", MFD_CLOEXEC);
  check(fd >= 0, "no memory file");
  check(write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()), "short write");

  PngHeader header = {};
  int16_t header_result = png_picture_read_header(fd, &header);
  PngPicture black, white, xrgb;
  int16_t result = png_picture_decode(fd, 0x000000, kPngRgb, &black);
  int16_t result_white = png_picture_decode(fd, 0xFFFFFF, kPngRgb, &white);
  int16_t result_xrgb = png_picture_decode(fd, 0x000000, kPngXrgb, &xrgb);
  close(fd);

  check(result >= kPngDecoded && result <= kPngNoLibrary, "result " + std::to_string(result));
  check(result_white == result && result_xrgb == result,
        "the background or format changed the result");
  if (header_result != kPngDecoded)
    check(result == header_result, "the header refused, the decode did not");
  if (result != kPngDecoded) {
    check(black.pixels == nullptr && white.pixels == nullptr && xrgb.pixels == nullptr,
          "a refused picture kept its block");
    return 0;
  }
  uint32_t width = black.header.width, height = black.header.height;
  check(width == header.width && height == header.height, "the size differs from the header's");
  check(width >= 1 && height >= 1 && width <= kPngMostSide && height <= kPngMostSide &&
            uint64_t{width} * height <= kPngMostPixels,
        "decoded past the bounds: " + std::to_string(width) + " x " + std::to_string(height));
  check(black.stride == size_t{width} * 3 && xrgb.stride == size_t{width} * 4, "stride");
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      size_t rgb_at = y * black.stride + x * 3, xrgb_at = y * xrgb.stride + x * 4;
      check(xrgb.pixels[xrgb_at + 3] == 0, "an X byte is not 0");
      for (int c = 0; c < 3; ++c) {
        check(channel(black, rgb_at, c) == channel(xrgb, xrgb_at, c), "RGB and XRGB differ");
        check(channel(black, rgb_at, c) <= channel(white, rgb_at, c),
              "a channel over white is darker than over black");
      }
    }
  }
  png_picture_free(&black);
  png_picture_free(&white);
  png_picture_free(&xrgb);
  return 0;
}
