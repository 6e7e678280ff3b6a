// The frame's place on a whole screen, and drawing it there.
#include "platform/host/display/frame_layout.h"

#include <string.h>

namespace {

int clamp(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}

}  // namespace

FrameLayout layout_frame(int screen_width, int screen_height) {
  int scale_x = screen_width / kFrameWidth;
  int scale_y = screen_height / kFrameHeight;
  int scale = scale_x < scale_y ? scale_x : scale_y;
  if (scale < 1) scale = 1;
  FrameLayout layout;
  layout.scale = scale;
  layout.width = kFrameWidth * scale;
  layout.height = kFrameHeight * scale;
  // Halved toward minus infinity, so that a screen one pixel narrower than the frame cuts the
  // odd pixel on the left as on the right alike for either sign.
  int spare_x = screen_width - layout.width;
  int spare_y = screen_height - layout.height;
  layout.x = spare_x >= 0 ? spare_x / 2 : -((-spare_x + 1) / 2);
  layout.y = spare_y >= 0 ? spare_y / 2 : -((-spare_y + 1) / 2);
  return layout;
}

ScreenArea screen_area_of(const FrameLayout &layout, FrameArea area, int screen_width,
                          int screen_height) {
  ScreenArea part;
  part.left = clamp(layout.x + area.left * layout.scale, 0, screen_width);
  part.right = clamp(layout.x + area.right * layout.scale, 0, screen_width);
  part.top = clamp(layout.y + area.top * layout.scale, 0, screen_height);
  part.bottom = clamp(layout.y + area.bottom * layout.scale, 0, screen_height);
  return part;
}

void draw_frame_part(const Frame *frame, const FrameLayout &layout, ScreenArea part,
                     uint8_t *screen, size_t stride) {
  if (part.left >= part.right || part.top >= part.bottom) return;
  // The columns of the part that the frame covers, and the frame column at the first of them.
  int first = clamp(layout.x, part.left, part.right);
  int last = clamp(layout.x + layout.width, first, part.right);
  size_t part_bytes = sizeof(uint32_t) * static_cast<size_t>(part.right - part.left);
  const uint32_t *grown = nullptr;  // the last frame row drawn, to copy for its repeats
  int grown_from = -1;
  for (int row = part.top; row < part.bottom; ++row) {
    uint32_t *out = reinterpret_cast<uint32_t *>(screen + static_cast<size_t>(row) * stride);
    int frame_row = row - layout.y;
    if (frame_row < 0 || frame_row >= layout.height || first >= last) {
      memset(out + part.left, 0, part_bytes);
      continue;
    }
    int source_row = frame_row / layout.scale;
    if (source_row == grown_from) {  // a repeat of the row above: the same pixels
      memcpy(out + part.left, grown + part.left, part_bytes);
      continue;
    }
    memset(out + part.left, 0, sizeof(uint32_t) * static_cast<size_t>(first - part.left));
    memset(out + last, 0, sizeof(uint32_t) * static_cast<size_t>(part.right - last));
    int frame_column = first - layout.x;
    const uint32_t *pixel =
        frame->pixels + static_cast<size_t>(source_row) * kFrameWidth + frame_column / layout.scale;
    if (layout.scale == 1) {
      memcpy(out + first, pixel, sizeof(uint32_t) * static_cast<size_t>(last - first));
    } else {
      int repeat = frame_column % layout.scale;  // copies of the current pixel already written
      for (int column = first; column < last; ++column) {
        if (repeat == layout.scale) {
          ++pixel;
          repeat = 0;
        }
        out[column] = *pixel;
        ++repeat;
      }
    }
    grown = out;
    grown_from = source_row;
  }
}

void draw_frame_xrgb(const Frame *frame, const FrameLayout &layout, uint8_t *screen,
                     int screen_width, int screen_height, size_t stride) {
  if (screen_width <= 0 || screen_height <= 0) return;
  draw_frame_part(frame, layout, {0, 0, screen_width, screen_height}, screen, stride);
}
