// The kitty image encoder.
#include "platform/host/terminal/kitty.h"

#include <stdint.h>
#include <stdlib.h>

namespace {

// Scales the image to the fit's pixels, compresses them when zlib is given, and wraps the result
// in escape strings of one base64 chunk each. Compressed bytes replace the pixels only when
// compression succeeds, and the first header then says so. The output goes through the caller's
// buffer, whose last bytes wait for the caller's flush.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of 3, so "=" can appear only in the last chunk.
constexpr size_t kChunkInput = 3072;  // 4096 base64 characters

// The bytes from start to end in base64, "=" filling the last group.
void write_base64(const uint8_t *data, size_t start, size_t end, Output *out) {
  for (size_t i = start; i < end; i += 3) {
    uint32_t group = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < end) group |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < end) group |= data[i + 2];
    // A single last byte 4Dh gives indexes 19 and 16, so "TQ==".
    char text[4] = {kBase64[group >> 18], kBase64[(group >> 12) & 63],
                    i + 1 < end ? kBase64[(group >> 6) & 63] : '=',
                    i + 2 < end ? kBase64[group & 63] : '='};
    output_bytes(out, text, 4);
  }
}

}  // namespace

void kitty_write(const ImageView &image, const TerminalFit &fit, const ZlibFunctions *zlib,
                 Output *out) {
  int width = fit.columns * fit.cell_width;
  int height = fit.rows * fit.cell_height;
  size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  uint8_t *pixels = static_cast<uint8_t *>(malloc(size));
  if (pixels == nullptr) return;
  image_scaled_bytes(image, width, height, 0, pixels);
  const uint8_t *data = pixels;
  size_t length = size;
  uint8_t *packed = nullptr;
  if (zlib != nullptr) {
    // The worst-case size goes in as the room for compress2 and comes back as the bytes used.
    uLongf packed_length = zlib->compressBound(size);
    packed = static_cast<uint8_t *>(malloc(packed_length));
    if (packed != nullptr &&
        zlib->compress2(packed, &packed_length, pixels, size, Z_BEST_SPEED) == Z_OK) {
      data = packed;
      length = packed_length;
    } else {
      free(packed);
      // Null marks the data as uncompressed: the header then leaves out "o=z".
      packed = nullptr;
    }
  }
  for (size_t start = 0; start < length || start == 0; start += kChunkInput) {
    size_t end = start + kChunkInput < length ? start + kChunkInput : length;
    // 7000 bytes go as 3072, 3072 and 856, with m=1, 1 and 0.
    int more = end < length;
    if (start == 0) {
      output_format(out, "\x1b_Ga=T,q=2,f=24,s=%d,v=%d,c=%d,r=%d,", width, height, fit.columns,
                    fit.rows);
      if (packed != nullptr) output_text(out, "o=z,");
      output_format(out, "m=%d;", more);
    } else {
      output_format(out, "\x1b_Gm=%d;", more);
    }
    write_base64(data, start, end, out);
    output_bytes(out, "\x1b\\", 2);
    if (length == 0) break;
  }
  free(packed);
  free(pixels);
}
