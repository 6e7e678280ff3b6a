// The frame's place on a whole screen, and drawing it there.
#include "platform/host/frame_layout.h"

#include <string.h>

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

void draw_frame_xrgb(const uint8_t *rgb, const FrameLayout &layout, uint8_t *screen,
                     int screen_width, int screen_height, size_t stride) {
  if (screen_width <= 0 || screen_height <= 0) return;
  // The columns of the screen that the frame covers, and the frame column at the first of them.
  int first = layout.x > 0 ? layout.x : 0;
  int last = layout.x + layout.width < screen_width ? layout.x + layout.width : screen_width;
  size_t row_bytes = static_cast<size_t>(screen_width) * 4;
  const uint32_t *grown = nullptr;  // the last frame row drawn, to copy for its repeats
  int grown_from = -1;
  for (int row = 0; row < screen_height; ++row) {
    uint32_t *out = reinterpret_cast<uint32_t *>(screen + static_cast<size_t>(row) * stride);
    int frame_row = row - layout.y;
    if (frame_row < 0 || frame_row >= layout.height || first >= last) {
      memset(out, 0, row_bytes);
      continue;
    }
    int source_row = frame_row / layout.scale;
    if (source_row == grown_from) {  // a repeat of the row above: the same pixels
      memcpy(out, grown, row_bytes);
      continue;
    }
    memset(out, 0, static_cast<size_t>(first) * 4);
    memset(out + last, 0, static_cast<size_t>(screen_width - last) * 4);
    const uint8_t *source = rgb + static_cast<size_t>(source_row) * kFrameWidth * 3;
    int frame_column = first - layout.x;
    const uint8_t *pixel = source + static_cast<size_t>(frame_column / layout.scale) * 3;
    if (layout.scale == 1) {
      for (int column = first; column < last; ++column, pixel += 3) {
        out[column] = (static_cast<uint32_t>(pixel[0]) << 16) |
                      (static_cast<uint32_t>(pixel[1]) << 8) | pixel[2];
      }
    } else {
      int repeat = frame_column % layout.scale;  // copies of the current pixel already written
      uint32_t value = (static_cast<uint32_t>(pixel[0]) << 16) |
                       (static_cast<uint32_t>(pixel[1]) << 8) | pixel[2];
      for (int column = first; column < last; ++column) {
        if (repeat == layout.scale) {
          pixel += 3;
          value = (static_cast<uint32_t>(pixel[0]) << 16) | (static_cast<uint32_t>(pixel[1]) << 8) |
                  pixel[2];
          repeat = 0;
        }
        out[column] = value;
        ++repeat;
      }
    }
    grown = out;
    grown_from = source_row;
  }
}
