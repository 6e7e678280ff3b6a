// A whole screen of a shown image: the scaler's drawing of it, and the text over a picture.
#include "platform/host/display/shown_image.h"

#include "platform/vga/vga.h"

namespace {

// The frame scale doubles as the flag for a picture: screen_painter_fit prepares it only when
// there is one and releases it when there is none, so its memory tells which of the two the
// painter was last fitted to.
int is_picture_mode(const ScreenPainter *painter) {
  return painter->frame.memory != nullptr;
}

// The frame pixel nearest to screen position p of an axis of the frame's scale: p less the
// place, times the frame's size over the frame's size on the screen.
int nearest(const ScaleAxis &axis, int p, int count) {
  // The product is taken in 64 bits and before the division, which drops the fraction: 100 pixels
  // into a place of 1080 for a count of 480 gives 48000 / 1080 = 44.
  int64_t at = static_cast<int64_t>(p - axis.placed) * count / axis.size;
  return at < 0 ? 0 : at >= count ? count - 1 : static_cast<int>(at);
}

// Over a picture: the frame's pixel, black for an outline, or the screen's pixel as drawn.
uint32_t over_picture(const Frame *frame, int x, int y, uint32_t below) {
  // x and y must lie inside the frame, which the clamp in nearest ensures. Value 0 counts as
  // nothing drawn, so a black frame pixel cannot cover the picture.
  const uint32_t *row = frame->pixels + static_cast<size_t>(y) * kFrameWidth;
  if (row[x] != 0) return row[x];
  for (int dy = -1; dy <= 1; ++dy) {
    int ny = y + dy;
    if (ny < 0 || ny >= kFrameHeight) continue;
    const uint32_t *near = frame->pixels + static_cast<size_t>(ny) * kFrameWidth;
    for (int dx = -1; dx <= 1; ++dx) {
      int nx = x + dx;
      if (nx >= 0 && nx < kFrameWidth && near[nx] != 0) return 0;
    }
  }
  return below;
}

// Runs after the picture is drawn, because each pixel of screen is read back as what lies below
// the text. Only the overlap of part and the frame's place is visited; without an overlap the
// loops do nothing.
void draw_text(const ScreenPainter *painter, const Frame *frame, ScreenArea part, uint8_t *screen,
               size_t stride) {
  const ScaleAxis &columns = painter->frame.columns;
  const ScaleAxis &rows = painter->frame.rows;
  int left = part.left > columns.begin ? part.left : columns.begin;
  int right = part.right < columns.end ? part.right : columns.end;
  int top = part.top > rows.begin ? part.top : rows.begin;
  int bottom = part.bottom < rows.end ? part.bottom : rows.end;
  for (int y = top; y < bottom; ++y) {
    uint32_t *out = reinterpret_cast<uint32_t *>(screen + static_cast<size_t>(y) * stride);
    int fy = nearest(rows, y, kFrameHeight);
    for (int x = left; x < right; ++x) {
      out[x] = over_picture(frame, nearest(columns, x, kFrameWidth), fy, out[x]);
    }
  }
}

}  // namespace

ScaleMode picture_scale_mode(ScaleMode mode, int picture_width, int picture_height,
                             int screen_width, int screen_height) {
  // With whole multiples asked for, an 800 x 600 picture on a 1920 x 1080 screen keeps them, while
  // one 2000 wide is drawn sharp.
  if (mode == kScaleWhole && picture_width <= screen_width && picture_height <= screen_height) {
    return kScaleWhole;
  }
  return kScaleSharp;
}

// The record is blanked without releasing anything, so a painter that already holds scales must go
// through screen_painter_release first.
int screen_painter_prepare(ScreenPainter *painter, ScaleMode mode, int width, int height) {
  *painter = ScreenPainter{};
  painter->mode = mode;
  painter->screen_width = width;
  painter->screen_height = height;
  return screen_scale_prepare(&painter->image, mode, kFrameWidth, kFrameHeight, width, height);
}

void screen_painter_release(ScreenPainter *painter) {
  screen_scale_release(&painter->image);
  screen_scale_release(&painter->frame);
}

int screen_painter_fit(ScreenPainter *painter, const ShownImage &shown, int *resized) {
  *resized = 0;
  ImageView image = shown_image_view(shown);
  int over = shown.picture != nullptr;
  ScaleMode mode = over ? picture_scale_mode(painter->mode, image.width, image.height,
                                             painter->screen_width, painter->screen_height)
                        : painter->mode;
  ScreenScale *scale = &painter->image;
  if (scale->memory == nullptr || scale->image_width != image.width ||
      scale->image_height != image.height || scale->mode != mode) {
    screen_scale_release(scale);
    *resized = 1;
    if (!screen_scale_prepare(scale, mode, image.width, image.height, painter->screen_width,
                              painter->screen_height)) {
      return 0;
    }
  }
  // Checked apart from the image's scale: a picture of the frame's own size may reuse that scale
  // and still need the one for the text. Gaining or losing the text's scale also calls for a whole
  // redraw.
  if (over != is_picture_mode(painter)) {
    *resized = 1;
    screen_scale_release(&painter->frame);
    if (over && !screen_scale_prepare(&painter->frame, painter->mode, kFrameWidth, kFrameHeight,
                                      painter->screen_width, painter->screen_height)) {
      return 0;
    }
  }
  return 1;
}

ScreenArea screen_painter_changed(const ScreenPainter *painter, const ShownImage &shown) {
  FrameArea changed = shown.frame->changed;
  // Must come before the widening below, which would turn an empty area into one with pixels in
  // it.
  if (frame_area_is_empty(changed)) return {0, 0, 0, 0};
  if (shown.picture == nullptr) return screen_area_touched(&painter->image, image_area_of(changed));
  // A changed pixel also changes the outline of its neighbours.
  ImageArea area = {changed.left - 1, changed.top - 1, changed.right + 1, changed.bottom + 1};
  if (area.left < 0) area.left = 0;
  if (area.top < 0) area.top = 0;
  if (area.right > kFrameWidth) area.right = kFrameWidth;
  if (area.bottom > kFrameHeight) area.bottom = kFrameHeight;
  return screen_area_touched(&painter->frame, area);
}

ScreenArea screen_painter_placed(const ScreenPainter *painter, const ShownImage &shown) {
  ImageView image = shown_image_view(shown);
  ScreenArea placed = screen_area_touched(&painter->image, {0, 0, image.width, image.height});
  if (shown.picture == nullptr || !is_picture_mode(painter)) return placed;
  ScreenArea text = screen_area_touched(&painter->frame, {0, 0, kFrameWidth, kFrameHeight});
  // An empty place must not enter the union: its coordinates would stretch the result beyond the
  // text.
  if (placed.left >= placed.right || placed.top >= placed.bottom) return text;
  // The result is the box around both places, so it can take in black corners, as when a wide, low
  // picture meets the taller 4:3 place of the text.
  if (text.left < placed.left) placed.left = text.left;
  if (text.top < placed.top) placed.top = text.top;
  if (text.right > placed.right) placed.right = text.right;
  if (text.bottom > placed.bottom) placed.bottom = text.bottom;
  return placed;
}

void screen_painter_draw(ScreenPainter *painter, const ShownImage &shown, ScreenArea part,
                         uint8_t *screen, size_t stride) {
  screen_scale_draw_part(&painter->image, shown_image_view(shown), part, screen, stride);
  if (shown.picture != nullptr && is_picture_mode(painter)) {
    draw_text(painter, shown.frame, part, screen, stride);
  }
}

uint32_t picture_background_colour(int16_t index) {
  // Other indexes wrap into the range: 17 becomes 1, and -1 becomes 15.
  index = static_cast<int16_t>(index & 15);
  const uint8_t *registers = vga_default_palette_registers(kModePlanar640);
  // The colour takes two lookups: the palette register gives a DAC entry, and each entry is three
  // bytes, red, green and blue.
  const uint8_t *dac = vga_default_dac(kModePlanar640) + 3 * registers[index];
  // Widens 6 bits to 8 by repeating the top bits at the bottom, so that full intensity stays full:
  // 63 gives 252 | 3 = 255, and 42 gives 168 | 2 = 170.
  auto wide = [](uint8_t c) { return static_cast<uint32_t>((c << 2) | (c >> 4)); };
  return wide(dac[0]) << 16 | wide(dac[1]) << 8 | wide(dac[2]);
}
