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
void write_palette(const uint32_t *palette, int colours, Output *out) {
  for (int entry = 0; entry < colours; ++entry) {
    int red = static_cast<int>(palette[entry] >> 16);
    int green = static_cast<int>((palette[entry] >> 8) & 0xFF);
    int blue = static_cast<int>(palette[entry] & 0xFF);
    output_format(out, "#%d;2;%d;%d;%d", entry, (red * 100 + 127) / 255, (green * 100 + 127) / 255,
                  (blue * 100 + 127) / 255);
  }
}

// A band of rows of palette entries (fewer than six at the bottom), width entries each: each
// colour that it holds, from its first column to its last, "$" between colours and "-" after the
// band.
void write_band_rows(const uint8_t (*rows)[kSixelWidest], int band, int width, int colours,
                     Output *out) {
  int first[256], last[256];
  for (int entry = 0; entry < colours; ++entry) {
    first[entry] = width;
    last[entry] = -1;
  }
  for (int k = 0; k < band; ++k) {
    for (int x = 0; x < width; ++x) {
      uint8_t entry = rows[k][x];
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
        if (rows[k][x] == entry) bits |= 1 << k;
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

// The band of six rows from top (fewer at the bottom) of the frame's entries.
void write_band(const ImageView &image, int width, int height, int top, SixelWork *work,
                int colours, Output *out) {
  int band = height - top < 6 ? height - top : 6;
  size_t image_width = static_cast<size_t>(image.width);
  for (int k = 0; k < band; ++k) {
    size_t row = static_cast<size_t>(top + k) * static_cast<size_t>(image.height) /
                 static_cast<size_t>(height);
    for (int x = 0; x < width; ++x) {
      size_t column = static_cast<size_t>(x) * image_width / static_cast<size_t>(width);
      work->band[k][x] = work->entries[row * image_width + column];
    }
  }
  write_band_rows(work->band, band, width, colours, out);
}

// --- pictures of any colours -------------------------------------------------------------------

// The pixels drawn: row y of the image at height rows, and the image's column of each of the
// width columns drawn.
const uint32_t *drawn_row(const ImageView &image, int y, int height) {
  size_t row =
      static_cast<size_t>(y) * static_cast<size_t>(image.height) / static_cast<size_t>(height);
  return image.pixels + row * image.stride_pixels;
}

void find_columns(const ImageView &image, int width, uint32_t *columns) {
  for (int x = 0; x < width; ++x) {
    columns[x] = static_cast<uint32_t>(static_cast<size_t>(x) * static_cast<size_t>(image.width) /
                                       static_cast<size_t>(width));
  }
}

// The palette entry of an exact colour, entered when it is new and there is room (-1 when not).
int exact_entry(SixelPictureWork *work, uint32_t value, int registers) {
  uint32_t slot = (value * 2654435761u) >> 20;  // 12 bits
  for (;;) {
    int entry = work->slot_of[slot] - 1;
    if (entry < 0) {
      if (work->colours == registers) return -1;
      entry = work->colours++;
      work->palette[entry] = value;
      work->slot_of[slot] = static_cast<int16_t>(entry + 1);
      return entry;
    }
    if (work->palette[entry] == value) return entry;
    slot = (slot + 1) & 4095;
  }
}

// The drawn pixels' own colours as the palette: 1 when they are no more than registers.
int take_exact_colours(const ImageView &image, int width, int height, int registers,
                       const uint32_t *columns, SixelPictureWork *work) {
  memset(work->slot_of, 0, sizeof work->slot_of);
  work->colours = 0;
  for (int y = 0; y < height; ++y) {
    const uint32_t *row = drawn_row(image, y, height);
    uint32_t last = 0;
    int known = 0;
    for (int x = 0; x < width; ++x) {
      uint32_t value = row[columns[x]] & 0xFFFFFF;
      if (known && value == last) continue;
      if (exact_entry(work, value, registers) < 0) return 0;
      last = value;
      known = 1;
    }
  }
  return 1;
}

uint32_t cell_of(uint32_t value) {
  constexpr int kDrop = 8 - kSixelCellBits;
  return (value >> (16 + kDrop) & 31) << 10 | (value >> (8 + kDrop) & 31) << 5 |
         (value >> kDrop & 31);
}

uint32_t cell_index(uint32_t red, uint32_t green, uint32_t blue) {
  return red << (2 * kSixelCellBits) | green << kSixelCellBits | blue;
}

// box shrunk to the cells that hold pixels, with their count (its cells must hold some).
void shrink_box(SixelBox *box, const SixelPictureWork *work) {
  uint8_t low[3] = {31, 31, 31}, high[3] = {0, 0, 0};
  uint32_t pixels = 0;
  for (uint32_t r = box->low[0]; r <= box->high[0]; ++r) {
    for (uint32_t g = box->low[1]; g <= box->high[1]; ++g) {
      for (uint32_t b = box->low[2]; b <= box->high[2]; ++b) {
        uint32_t count = work->cell_pixels[cell_index(r, g, b)];
        if (count == 0) continue;
        pixels += count;
        uint8_t at[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        for (int c = 0; c < 3; ++c) {
          if (at[c] < low[c]) low[c] = at[c];
          if (at[c] > high[c]) high[c] = at[c];
        }
      }
    }
  }
  memcpy(box->low, low, 3);
  memcpy(box->high, high, 3);
  box->pixels = pixels;
}

// The channel of box's longest side (the first of equals) and that side's length less one.
int longest_side(const SixelBox &box, int *extent) {
  int axis = 0;
  *extent = box.high[0] - box.low[0];
  for (int c = 1; c < 3; ++c) {
    if (box.high[c] - box.low[c] > *extent) {
      *extent = box.high[c] - box.low[c];
      axis = c;
    }
  }
  return axis;
}

// box split across its longest side where the two parts leave the least variance along it (the
// most of sum^2 / pixels over both parts: Otsu's rule on that side's histogram); the upper part
// into upper.
void split_box(SixelBox *box, SixelBox *upper, const SixelPictureWork *work) {
  int extent = 0;
  int axis = longest_side(*box, &extent);
  uint64_t slice_pixels[32] = {0}, slice_sums[32] = {0};
  for (uint32_t r = box->low[0]; r <= box->high[0]; ++r) {
    for (uint32_t g = box->low[1]; g <= box->high[1]; ++g) {
      for (uint32_t b = box->low[2]; b <= box->high[2]; ++b) {
        uint32_t at[3] = {r, g, b};
        uint32_t cell = cell_index(r, g, b);
        slice_pixels[at[axis]] += work->cell_pixels[cell];
        slice_sums[at[axis]] += work->cell_sums[cell][axis];
      }
    }
  }
  uint64_t all_pixels = 0, all_sum = 0;
  for (int i = box->low[axis]; i <= box->high[axis]; ++i) {
    all_pixels += slice_pixels[i];
    all_sum += slice_sums[i];
  }
  int cut = box->low[axis];
  double best = -1;
  uint64_t below_pixels = 0, below_sum = 0;
  for (int i = box->low[axis]; i < box->high[axis]; ++i) {
    below_pixels += slice_pixels[i];
    below_sum += slice_sums[i];
    uint64_t above_pixels = all_pixels - below_pixels;
    if (below_pixels == 0 || above_pixels == 0) continue;
    double low_sum = static_cast<double>(below_sum),
           high_sum = static_cast<double>(all_sum - below_sum);
    double score = low_sum * low_sum / static_cast<double>(below_pixels) +
                   high_sum * high_sum / static_cast<double>(above_pixels);
    if (score > best) {
      best = score;
      cut = i;
    }
  }
  *upper = *box;
  box->high[axis] = static_cast<uint8_t>(cut);
  upper->low[axis] = static_cast<uint8_t>(cut + 1);
  shrink_box(box, work);
  shrink_box(upper, work);
}

// The mean colour of the pixels in box, each channel rounded to nearest.
uint32_t box_colour(const SixelBox &box, const SixelPictureWork *work) {
  uint64_t sums[3] = {0, 0, 0};
  uint64_t pixels = 0;
  for (uint32_t r = box.low[0]; r <= box.high[0]; ++r) {
    for (uint32_t g = box.low[1]; g <= box.high[1]; ++g) {
      for (uint32_t b = box.low[2]; b <= box.high[2]; ++b) {
        uint32_t cell = cell_index(r, g, b);
        pixels += work->cell_pixels[cell];
        for (int c = 0; c < 3; ++c)
          sums[c] += work->cell_sums[cell][c];
      }
    }
  }
  uint32_t colour = 0;
  for (int c = 0; c < 3; ++c)
    colour = colour << 8 | static_cast<uint32_t>((sums[c] + pixels / 2) / pixels);
  return colour;
}

// The palette of a cut of the drawn pixels' histogram (sixel.h tells the rules).
void cut_palette(const ImageView &image, int width, int height, int registers,
                 const uint32_t *columns, SixelPictureWork *work) {
  memset(work->cell_pixels, 0, sizeof work->cell_pixels);
  memset(work->cell_sums, 0, sizeof work->cell_sums);
  for (int y = 0; y < height; ++y) {
    const uint32_t *row = drawn_row(image, y, height);
    for (int x = 0; x < width; ++x) {
      uint32_t value = row[columns[x]];
      uint32_t cell = cell_of(value);
      ++work->cell_pixels[cell];
      work->cell_sums[cell][0] += value >> 16 & 0xFF;
      work->cell_sums[cell][1] += value >> 8 & 0xFF;
      work->cell_sums[cell][2] += value & 0xFF;
    }
  }
  SixelBox *boxes = work->boxes;
  boxes[0] = {{0, 0, 0}, {31, 31, 31}, 0};
  shrink_box(&boxes[0], work);
  int count = 1;
  while (count < registers) {
    int best = -1;
    uint64_t best_score = 0;
    for (int i = 0; i < count; ++i) {
      int extent = 0;
      longest_side(boxes[i], &extent);
      uint64_t score = static_cast<uint64_t>(boxes[i].pixels) * static_cast<uint64_t>(extent);
      if (score > best_score) {
        best_score = score;
        best = i;
      }
    }
    if (best < 0) break;  // every box is one cell
    split_box(&boxes[best], &boxes[count], work);
    ++count;
  }
  for (int i = 0; i < count; ++i)
    work->palette[i] = box_colour(boxes[i], work);
  work->colours = count;
}

// The palette entry nearest to the colour of value's cell of 6 bits a channel (each channel's
// six bits, then 10b), looked up once for each cell.
int nearest_entry(SixelPictureWork *work, uint32_t value) {
  uint32_t red = value >> 18 & 63, green = value >> 10 & 63, blue = value >> 2 & 63;
  uint32_t cell = red << 12 | green << 6 | blue;
  int known = work->nearest[cell] - 1;
  if (known >= 0) return known;
  int r = static_cast<int>(red << 2 | 2), g = static_cast<int>(green << 2 | 2),
      b = static_cast<int>(blue << 2 | 2);
  int best = 0;
  int best_distance = 1 << 30;
  for (int entry = 0; entry < work->colours; ++entry) {
    uint32_t colour = work->palette[entry];
    int dr = static_cast<int>(colour >> 16) - r, dg = static_cast<int>(colour >> 8 & 0xFF) - g,
        db = static_cast<int>(colour & 0xFF) - b;
    int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = entry;
    }
  }
  work->nearest[cell] = static_cast<int16_t>(best + 1);
  return best;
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
  write_palette(work->palette, colours, out);
  for (int top = 0; top < height; top += 6)
    write_band(image, width, height, top, work, colours, out);
  output_bytes(out, "\x1b\\", 2);
}

void sixel_write_picture(const ImageView &image, int width, int height, int registers,
                         SixelPictureWork *work, Output *out) {
  if (width < 1 || height < 1) return;
  if (width > kSixelWidest) width = kSixelWidest;
  if (height > kSixelWidest) height = kSixelWidest;
  if (registers <= 0 || registers > kSixelMostRegisters) registers = kSixelMostRegisters;
  uint32_t *columns = work->columns;
  find_columns(image, width, columns);
  int exact = take_exact_colours(image, width, height, registers, columns, work);
  if (!exact) {
    cut_palette(image, width, height, registers, columns, work);
    memset(work->nearest, 0, sizeof work->nearest);
  }
  output_format(out, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
  write_palette(work->palette, work->colours, out);
  for (int top = 0; top < height; top += 6) {
    int band = height - top < 6 ? height - top : 6;
    for (int k = 0; k < band; ++k) {
      const uint32_t *row = drawn_row(image, top + k, height);
      uint32_t last = row[columns[0]] & 0xFFFFFF;
      int entry = exact ? exact_entry(work, last, registers) : nearest_entry(work, last);
      for (int x = 0; x < width; ++x) {
        uint32_t value = row[columns[x]] & 0xFFFFFF;
        if (value != last) {  // runs of a colour are looked up once
          entry = exact ? exact_entry(work, value, registers) : nearest_entry(work, value);
          last = value;
        }
        work->band[k][x] = static_cast<uint8_t>(entry);
      }
    }
    write_band_rows(work->band, band, width, work->colours, out);
  }
  output_bytes(out, "\x1b\\", 2);
}
