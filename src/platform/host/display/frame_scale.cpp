// Scaling an image to a whole screen: the weights of each screen column and row worked out once;
// then each image row that a screen row needs passed along the row once (beside the screen, two
// at a time), and each screen row a copy of one row pass (most rows, growing) or the blend of
// two (or, shrinking, of more).
#include "platform/host/display/frame_scale.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

namespace {

constexpr uint32_t kRedBlue = 0x00FF00FFu;
constexpr uint32_t kGreen = 0x0000FF00u;

int clamp(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}

// Halved toward minus infinity, so that an image one pixel larger than the screen loses its odd
// pixel on the same side as one pixel smaller gains it.
int centred(int screen, int size) {
  int spare = screen - size;
  return spare >= 0 ? spare / 2 : -((-spare + 1) / 2);
}

// The image's size on the screen: whole, the largest whole multiple that fits (at least 1);
// sharp, the screen's width or height and the other side at the image's aspect, rounded to the
// nearest pixel.
void fitted_size(ScaleMode mode, int image_width, int image_height, int screen_width,
                 int screen_height, int *width, int *height) {
  if (mode == kScaleWhole) {
    int scale = std::min(screen_width / image_width, screen_height / image_height);
    if (scale < 1) scale = 1;
    *width = image_width * scale;
    *height = image_height * scale;
    return;
  }
  int64_t across = int64_t{screen_width} * image_height;
  int64_t down = int64_t{screen_height} * image_width;
  if (across <= down) {  // the screen is narrower than the image: its width is filled
    *width = screen_width;
    *height = static_cast<int>((2 * across + image_width) / (2 * int64_t{image_width}));
    *height = clamp(*height, 1, screen_height);
  } else {
    *height = screen_height;
    *width = static_cast<int>((2 * down + image_height) / (2 * int64_t{image_height}));
    *width = clamp(*width, 1, screen_width);
  }
}

// The position along the screen, in 256ths of a screen pixel from the image's first position,
// where image pixel i of count begins at size screen pixels for the whole image; rounded half up.
int64_t leading_edge(int64_t i, int size, int count) {
  return (512 * i * size + count) / (2 * int64_t{count});
}

// Where the image lies along an axis of the screen, and the positions that show it.
void place_axis(ScaleAxis *axis, int size, int screen) {
  axis->placed = centred(screen, size);
  axis->size = size;
  axis->begin = clamp(axis->placed, 0, screen);
  axis->end = clamp(axis->placed + size, axis->begin, screen);
}

// Each position's image pixels and weights: the overlap of the position's 256ths with each
// pixel's. The first pixel is the first that ends past the position's start, the last the last
// that begins before its end; both overlap it, a pixel between them of no width gets weight 0.
// first and last only grow from one position to the next, and a position's last is at most the
// next one's first, so the weights of all positions number at most positions + count.
void weigh_axis(ScaleAxis *axis, int count) {
  int positions = axis->end - axis->begin;
  int pixel = 0;
  uint32_t at = 0;
  int most = 0;
  for (int p = 0; p < positions; ++p) {
    int64_t start = int64_t{256} * (axis->begin + p - axis->placed);
    int64_t stop = start + 256;
    while (pixel + 1 < count && leading_edge(pixel + 1, axis->size, count) <= start)
      ++pixel;
    int last = pixel;
    while (last + 1 < count && leading_edge(last + 1, axis->size, count) < stop)
      ++last;
    axis->first[p] = pixel;
    axis->last[p] = last;
    axis->weight_at[p] = at;
    for (int i = pixel; i <= last; ++i) {
      int64_t from = std::max(leading_edge(i, axis->size, count), start);
      int64_t to = std::min(leading_edge(i + 1, axis->size, count), stop);
      axis->weights[at++] = static_cast<uint16_t>(to > from ? to - from : 0);
    }
    axis->first_weight[p] = axis->weights[axis->weight_at[p]];
    most = std::max(most, last - pixel + 1);
  }
  axis->most_taps = most;
  axis->blends = 0;
  if (most > 2 || positions == 0) return;
  for (int i = 0; i < count; ++i)
    axis->edge_weight[4 * i] = 0;
  for (int p = 0; p < positions; ++p) {
    int i = axis->first[p];
    axis->pick[p] = i;
    if (axis->last[p] != i) {  // the edge after i, inside this position
      axis->pick[p] = count + i;
      axis->edge_weight[4 * i] = static_cast<uint8_t>(axis->first_weight[p]);  // below 256
      axis->blends = 1;
    }
  }
  for (int i = 0; i < count; ++i)
    memset(axis->edge_weight + 4 * i + 1, axis->edge_weight[4 * i], 3);
}

// Room for n records of T from the block at *cursor, kept 8-byte aligned.
template <typename T>
T *take(uint8_t **cursor, size_t n) {
  T *taken = reinterpret_cast<T *>(*cursor);
  *cursor += (sizeof(T) * n + 7) & ~size_t{7};
  return taken;
}

size_t rounded(size_t bytes) {
  return (bytes + 7) & ~size_t{7};
}

size_t axis_bytes(int positions, int count) {
  size_t n = static_cast<size_t>(positions);
  size_t c = static_cast<size_t>(count);
  return 2 * rounded(sizeof(int32_t) * n) + rounded(sizeof(uint32_t) * n) +
         rounded(sizeof(uint16_t) * n) + rounded(sizeof(uint16_t) * (n + c)) +
         rounded(sizeof(int32_t) * n) + rounded(4 * c);
}

void take_axis(ScaleAxis *axis, uint8_t **cursor, int count) {
  size_t n = static_cast<size_t>(axis->end - axis->begin);
  axis->first = take<int32_t>(cursor, n);
  axis->last = take<int32_t>(cursor, n);
  axis->weight_at = take<uint32_t>(cursor, n);
  axis->first_weight = take<uint16_t>(cursor, n);
  axis->weights = take<uint16_t>(cursor, n + static_cast<size_t>(count));
  axis->pick = take<int32_t>(cursor, n);
  axis->edge_weight = take<uint8_t>(cursor, 4 * static_cast<size_t>(count));
}

const uint32_t *image_row(ImageView image, int row) {
  return image.pixels + static_cast<size_t>(row) * image.stride_pixels;
}

// The edges of an image row from pixel low to high, blended: the edge after pixel i is each
// byte of i times its weight and of i + 1 times the rest of 256, over 256, rounded half up
// (256 times a channel at most: 16 bits hold every step). Bytes of pixels, four a pixel.
void blend_edges(const uint8_t *pixels, const uint8_t *weights, int low, int high,
                 uint8_t *__restrict edges) {
  for (int j = 4 * low; j < 4 * high; ++j) {
    uint16_t weight = weights[j];
    uint16_t sum = static_cast<uint16_t>(pixels[j] * weight +
                                         pixels[j + 4] * static_cast<uint16_t>(256 - weight) + 128);
    edges[j] = static_cast<uint8_t>(sum >> 8);
  }
}

// A row pass: the image row at the screen positions from to to, each position the weighted
// average of the image pixels it covers along the row, rounded half up.
void row_pass(const ScaleAxis &columns, const uint32_t *source, int count, int from, int to,
              uint32_t *picks, uint32_t *__restrict out) {
  if (columns.most_taps <= 2) {
    const uint32_t *from_pixels = source;
    if (columns.blends) {
      // The row's pixels and, after them, its edges blended, as far as the positions reach.
      int low = columns.first[from];
      int high = columns.last[to - 1];
      memcpy(picks + low, source + low, sizeof(uint32_t) * static_cast<size_t>(high - low + 1));
      blend_edges(reinterpret_cast<const uint8_t *>(source), columns.edge_weight, low, high,
                  reinterpret_cast<uint8_t *>(picks + count));
      from_pixels = picks;
    }
    const int32_t *pick = columns.pick;
    if (columns.size == count) {  // one to one: the pixels as they are
      memcpy(out + from, from_pixels + pick[from],
             sizeof(uint32_t) * static_cast<size_t>(to - from));
      return;
    }
    for (int p = from; p < to; ++p)
      out[p] = from_pixels[pick[p]];
    return;
  }
  for (int p = from; p < to; ++p) {
    const uint16_t *weight = columns.weights + columns.weight_at[p];
    uint32_t rb = 0, g = 0;
    for (int i = columns.first[p]; i <= columns.last[p]; ++i, ++weight) {
      rb += (source[i] & kRedBlue) * *weight;
      g += (source[i] & kGreen) * *weight;
    }
    out[p] = (((rb + 0x00800080u) >> 8) & kRedBlue) | (((g + 0x8000u) >> 8) & kGreen);
  }
}

// The column pass of two row passes: each byte times its row's weight, the sum over 256,
// rounded half up (256 times a channel at most: 16 bits hold every step). upper, lower and out
// are the rows' bytes, four a position; the fourth byte of each pixel stays 0.
void blend_rows(const uint8_t *upper, const uint8_t *lower, uint32_t weight, int from, int to,
                uint8_t *__restrict out) {
  const uint16_t upper_weight = static_cast<uint16_t>(weight);
  const uint16_t lower_weight = static_cast<uint16_t>(256 - weight);
  for (int j = 4 * from; j < 4 * to; ++j) {
    uint16_t sum = static_cast<uint16_t>(upper[j] * upper_weight + lower[j] * lower_weight + 128);
    out[j] = static_cast<uint8_t>(sum >> 8);
  }
}

// The same for more rows (shrinking): each row's weighted bytes added up, then over 256.
void add_weighted(const uint8_t *row, uint32_t weight, int from, int to,
                  uint16_t *__restrict sums) {
  const uint16_t w = static_cast<uint16_t>(weight);
  for (int j = 4 * from; j < 4 * to; ++j)
    sums[j] = static_cast<uint16_t>(sums[j] + row[j] * w);
}

void narrow_sums(const uint16_t *sums, int from, int to, uint8_t *__restrict out) {
  for (int j = 4 * from; j < 4 * to; ++j)
    out[j] = static_cast<uint8_t>((sums[j] + 128u) >> 8);
}

}  // namespace

ScaleMode scale_mode_named(const char *value) {
  return value != nullptr && strcasecmp(value, "whole") == 0 ? kScaleWhole : kScaleSharp;
}

ScaleMode scale_mode_from_environment(void) {
  return scale_mode_named(getenv("STARTPIC_SCALE"));
}

int screen_scale_prepare(ScreenScale *scale, ScaleMode mode, int image_width, int image_height,
                         int screen_width, int screen_height) {
  *scale = ScreenScale{};
  for (int side : {image_width, image_height, screen_width, screen_height}) {
    if (side < 1 || side > kScaleLargestSide) return 0;
  }
  ScreenScale made{};
  made.mode = mode;
  made.image_width = image_width;
  made.image_height = image_height;
  made.screen_width = screen_width;
  made.screen_height = screen_height;
  int width, height;
  fitted_size(mode, image_width, image_height, screen_width, screen_height, &width, &height);
  place_axis(&made.columns, width, screen_width);
  place_axis(&made.rows, height, screen_height);
  int columns = made.columns.end - made.columns.begin;
  int rows = made.rows.end - made.rows.begin;
  size_t n = static_cast<size_t>(columns);
  size_t picks = 2 * static_cast<size_t>(image_width);
  size_t bytes = axis_bytes(columns, image_width) + axis_bytes(rows, image_height) +
                 2 * rounded(sizeof(uint32_t) * n) + rounded(sizeof(uint32_t) * picks) +
                 4 * sizeof(uint16_t) * n;
  uint8_t *cursor = static_cast<uint8_t *>(malloc(bytes));
  if (cursor == nullptr) return 0;
  made.memory = cursor;
  take_axis(&made.columns, &cursor, image_width);
  take_axis(&made.rows, &cursor, image_height);
  made.passes[0] = take<uint32_t>(&cursor, n);
  made.passes[1] = take<uint32_t>(&cursor, n);
  made.picks = take<uint32_t>(&cursor, picks);
  made.sums = take<uint16_t>(&cursor, 4 * n);
  weigh_axis(&made.columns, image_width);
  weigh_axis(&made.rows, image_height);
  *scale = made;
  return 1;
}

void screen_scale_release(ScreenScale *scale) {
  free(scale->memory);
  *scale = ScreenScale{};
}

ScreenArea screen_area_touched(const ScreenScale *scale, ImageArea area) {
  const ScreenArea none = {0, 0, 0, 0};
  if (scale->memory == nullptr) return none;
  int left = clamp(area.left, 0, scale->image_width);
  int right = clamp(area.right, left, scale->image_width);
  int top = clamp(area.top, 0, scale->image_height);
  int bottom = clamp(area.bottom, top, scale->image_height);
  if (left >= right || top >= bottom) return none;
  // The positions whose pixels overlap [low, high): first and last only grow along an axis.
  auto reach = [](const ScaleAxis &axis, int low, int high, int *from, int *to) {
    int positions = axis.end - axis.begin;
    *from = static_cast<int>(std::lower_bound(axis.last, axis.last + positions, low) - axis.last);
    *to = static_cast<int>(std::upper_bound(axis.first, axis.first + positions, high - 1) -
                           axis.first);
    *from += axis.begin;
    *to += axis.begin;
    return *from < *to;
  };
  ScreenArea part;
  if (!reach(scale->columns, left, right, &part.left, &part.right) ||
      !reach(scale->rows, top, bottom, &part.top, &part.bottom)) {
    return none;
  }
  return part;
}

void screen_scale_draw_part(ScreenScale *scale, ImageView image, ScreenArea part, uint8_t *screen,
                            size_t stride) {
  if (scale->memory == nullptr || image.pixels == nullptr || image.width != scale->image_width ||
      image.height != scale->image_height) {
    return;
  }
  part.left = clamp(part.left, 0, scale->screen_width);
  part.right = clamp(part.right, part.left, scale->screen_width);
  part.top = clamp(part.top, 0, scale->screen_height);
  part.bottom = clamp(part.bottom, part.top, scale->screen_height);
  if (part.left >= part.right || part.top >= part.bottom) return;
  const ScaleAxis &columns = scale->columns;
  const ScaleAxis &rows = scale->rows;
  // The screen columns of the part that show the image, as column positions (from to to).
  int left = clamp(columns.begin, part.left, part.right);
  int right = clamp(columns.end, left, part.right);
  int from = left - columns.begin;
  int to = right - columns.begin;
  size_t part_bytes = sizeof(uint32_t) * static_cast<size_t>(part.right - part.left);
  size_t left_bytes = sizeof(uint32_t) * static_cast<size_t>(left - part.left);
  size_t right_bytes = sizeof(uint32_t) * static_cast<size_t>(part.right - right);
  size_t shown_bytes = sizeof(uint32_t) * static_cast<size_t>(right - left);
  // The image rows whose row passes the two rows beside the screen hold (their columns are this
  // part's). A row not held replaces the one used less recently, or the one not kept for the
  // blend at hand.
  int pass_of[2] = {-1, -1};
  int recent = 1;
  auto pass_for = [&](int row, int keep) {
    int slot = pass_of[0] == row ? 0 : pass_of[1] == row ? 1 : -1;
    if (slot < 0) {
      slot = keep >= 0 ? 1 - keep : 1 - recent;
      row_pass(columns, image_row(image, row), scale->image_width, from, to, scale->picks,
               scale->passes[slot]);
      pass_of[slot] = row;
    }
    recent = slot;
    return reinterpret_cast<const uint8_t *>(scale->passes[slot]);
  };
  for (int y = part.top; y < part.bottom; ++y) {
    uint32_t *line = reinterpret_cast<uint32_t *>(screen + static_cast<size_t>(y) * stride);
    if (y < rows.begin || y >= rows.end || left >= right) {
      memset(line + part.left, 0, part_bytes);
      continue;
    }
    memset(line + part.left, 0, left_bytes);
    memset(line + right, 0, right_bytes);
    uint8_t *out = reinterpret_cast<uint8_t *>(line + columns.begin);  // from column position 0
    int p = y - rows.begin;
    int upper = rows.first[p];
    if (upper == rows.last[p]) {
      // One image row: its row pass, copied (the screen's memory is never read back: a
      // display's buffer may be slow to read); one to one, the image row itself.
      if (columns.size == scale->image_width) {
        memcpy(line + left, image_row(image, upper) + columns.pick[from], shown_bytes);
      } else {
        memcpy(line + left, pass_for(upper, -1) + 4 * static_cast<size_t>(from), shown_bytes);
      }
    } else if (rows.most_taps <= 2) {
      const uint8_t *above = pass_for(upper, -1);
      const uint8_t *below = pass_for(rows.last[p], recent);
      blend_rows(above, below, rows.first_weight[p], from, to, out);
    } else {
      uint16_t *sums = scale->sums;
      memset(sums + 4 * from, 0, 4 * sizeof(uint16_t) * static_cast<size_t>(to - from));
      const uint16_t *weight = rows.weights + rows.weight_at[p];
      for (int row = upper; row <= rows.last[p]; ++row, ++weight)
        add_weighted(pass_for(row, -1), *weight, from, to, sums);
      narrow_sums(sums, from, to, out);
    }
  }
}

void screen_scale_draw(ScreenScale *scale, ImageView image, uint8_t *screen, size_t stride) {
  screen_scale_draw_part(scale, image, {0, 0, scale->screen_width, scale->screen_height}, screen,
                         stride);
}
