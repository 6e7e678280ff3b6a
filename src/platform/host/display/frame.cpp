// Rendering the one frame, row by row: each row is rendered beside the frame and compared with
// the row the frame holds, so that the changed area is known without a copy of the frame before.
#include "platform/host/display/frame.h"

#include <string.h>

void frame_render(Frame *frame, const VgaState *vga) {
  VgaColours colours;
  vga_colours_xrgb(vga, &colours);
  constexpr size_t kRowBytes = sizeof(uint32_t) * kFrameWidth;
  FrameArea changed = {kFrameWidth, kFrameHeight, 0, 0};
  if (frame->serial == 0) {  // nothing before it: every row is new
    for (uint16_t y = 0; y < kFrameHeight; ++y)
      vga_render_row_xrgb(vga, &colours, y, frame->pixels + size_t{y} * kFrameWidth);
    changed = {0, 0, kFrameWidth, kFrameHeight};
  } else {
    uint32_t row[kFrameWidth];
    for (uint16_t y = 0; y < kFrameHeight; ++y) {
      uint32_t *held = frame->pixels + size_t{y} * kFrameWidth;
      vga_render_row_xrgb(vga, &colours, y, row);
      if (memcmp(held, row, kRowBytes) == 0) continue;
      uint16_t left = 0;
      while (held[left] == row[left])
        ++left;
      uint16_t right = kFrameWidth;
      while (held[right - 1] == row[right - 1])
        --right;
      memcpy(held + left, row + left, sizeof(uint32_t) * (right - left));
      if (left < changed.left) changed.left = left;
      if (right > changed.right) changed.right = right;
      if (y < changed.top) changed.top = y;
      changed.bottom = static_cast<uint16_t>(y + 1);
    }
    if (changed.left >= changed.right) changed = {0, 0, 0, 0};
  }
  frame->changed = changed;
  frame->serial = frame->serial + 1;
}

void image_scaled_bytes(const ImageView &image, int width, int height, int with_alpha,
                        uint8_t *out) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = image_pixel_scaled(image, x, y, width, height);
      out[0] = static_cast<uint8_t>(pixel >> 16);
      out[1] = static_cast<uint8_t>(pixel >> 8);
      out[2] = static_cast<uint8_t>(pixel);
      if (with_alpha) out[3] = 255;
      out += with_alpha ? 4 : 3;
    }
  }
}
