// The sixel encoder.
#include "platform/host/terminal/sixel.h"

#include <stddef.h>
#include <string.h>

namespace {

// One run of a sixel character: "!count" when that is shorter than the characters themselves.
void write_run(Output *out, char sixel, int count) {
  if (count > 3) {
    output_format(out, "!%d", count);
    output_bytes(out, &sixel, 1);
    return;
  }
  for (int i = 0; i < count; ++i)
    output_bytes(out, &sixel, 1);
}

// Each pixel's palette entry, in the order the colours first come (row by row); the count of
// entries.
int make_palette(const ImageView &image, SixelWork *work) {
  memset(work->slot_of, 0, sizeof work->slot_of);
  int colours = 0;
  size_t at = 0;
  for (int y = 0; y < image.height; ++y) {
    const uint32_t *row = image.pixels + static_cast<size_t>(y) * image.stride_pixels;
    for (int x = 0; x < image.width; ++x) {
      uint32_t value = row[x];
      uint32_t slot = (value * 2654435761u) >> 20;  // 12 bits
      int entry = 0;
      for (;;) {
        entry = work->slot_of[slot] - 1;
        if (entry < 0) {
          if (colours == 256) {  // more than a VGA shows: the last entry stands for the rest
            entry = 255;
            break;
          }
          entry = colours++;
          work->palette[entry] = value;
          work->slot_of[slot] = static_cast<int16_t>(entry + 1);
          break;
        }
        if (work->palette[entry] == value) break;
        slot = (slot + 1) & 4095;
      }
      work->entries[at++] = static_cast<uint8_t>(entry);
    }
  }
  return colours;
}

// The colours as percentages of 255, rounded to nearest.
void write_palette(const SixelWork *work, int colours, Output *out) {
  for (int entry = 0; entry < colours; ++entry) {
    int red = static_cast<int>(work->palette[entry] >> 16);
    int green = static_cast<int>((work->palette[entry] >> 8) & 0xFF);
    int blue = static_cast<int>(work->palette[entry] & 0xFF);
    output_format(out, "#%d;2;%d;%d;%d", entry, (red * 100 + 127) / 255, (green * 100 + 127) / 255,
                  (blue * 100 + 127) / 255);
  }
}

// The band of six rows from top (fewer at the bottom): each colour that it holds, from its first
// column to its last, "$" between colours and "-" after the band.
void write_band(const ImageView &image, int width, int height, int top, SixelWork *work,
                int colours, Output *out) {
  int band = height - top < 6 ? height - top : 6;
  int first[256], last[256];
  for (int entry = 0; entry < colours; ++entry) {
    first[entry] = width;
    last[entry] = -1;
  }
  size_t image_width = static_cast<size_t>(image.width);
  for (int k = 0; k < band; ++k) {
    size_t row = static_cast<size_t>(top + k) * static_cast<size_t>(image.height) /
                 static_cast<size_t>(height);
    for (int x = 0; x < width; ++x) {
      size_t column = static_cast<size_t>(x) * image_width / static_cast<size_t>(width);
      uint8_t entry = work->entries[row * image_width + column];
      work->band[k][x] = entry;
      if (x < first[entry]) first[entry] = x;
      if (x > last[entry]) last[entry] = x;
    }
  }
  int started = 0;
  for (int entry = 0; entry < colours; ++entry) {
    if (last[entry] < 0) continue;
    if (started) output_bytes(out, "$", 1);
    started = 1;
    output_format(out, "#%d", entry);
    char run_sixel = '?';
    int run = first[entry];  // the columns before its first pixel: empty
    for (int x = first[entry]; x <= last[entry]; ++x) {
      int bits = 0;
      for (int k = 0; k < band; ++k)
        if (work->band[k][x] == entry) bits |= 1 << k;
      char sixel = static_cast<char>('?' + bits);
      if (sixel == run_sixel) {
        ++run;
        continue;
      }
      write_run(out, run_sixel, run);
      run_sixel = sixel;
      run = 1;
    }
    write_run(out, run_sixel, run);
  }
  output_bytes(out, "-", 1);
}

}  // namespace

void sixel_write(const ImageView &image, int width, int height, SixelWork *work, Output *out) {
  if (static_cast<size_t>(image.width) * static_cast<size_t>(image.height) > sizeof work->entries) {
    return;
  }
  if (width < 1 || height < 1) return;
  int colours = make_palette(image, work);
  if (width > kSixelWidest) width = kSixelWidest;
  output_format(out, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
  write_palette(work, colours, out);
  for (int top = 0; top < height; top += 6)
    write_band(image, width, height, top, work, colours, out);
  output_bytes(out, "\x1b\\", 2);
}
