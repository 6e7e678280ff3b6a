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
  for (int row = 0; row < screen_height; ++row) {
    uint32_t *out = reinterpret_cast<uint32_t *>(screen + static_cast<size_t>(row) * stride);
    int frame_row = row - layout.y;
    if (frame_row < 0 || frame_row >= layout.height) {
      memset(out, 0, static_cast<size_t>(screen_width) * 4);
      continue;
    }
    const uint8_t *source = rgb + static_cast<size_t>(frame_row / layout.scale) * kFrameWidth * 3;
    for (int column = 0; column < screen_width; ++column) {
      int frame_column = column - layout.x;
      if (frame_column < 0 || frame_column >= layout.width) {
        out[column] = 0;
        continue;
      }
      const uint8_t *pixel = source + static_cast<size_t>(frame_column / layout.scale) * 3;
      out[column] = (static_cast<uint32_t>(pixel[0]) << 16) |
                    (static_cast<uint32_t>(pixel[1]) << 8) | pixel[2];
    }
  }
}
