// The one frame of the display: the virtual VGA rendered as the 640 x 480 screen that a VGA
// monitor shows of every graphics mode, in 32-bit pixels 0x00RRGGBB, with the area that changed
// since the frame before. The display layer renders it once for each change it shows and hands
// it to the presenter, which copies out of it (the whole frame, or only the changed area when it
// holds the frame before).
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_FRAME_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "platform/vga/vga.h"

// The frame's size: the largest graphics mode's (mode 19 is shown at 4:3 on it).
constexpr int kFrameWidth = video_mode_shape(kModePlanar640).width;
constexpr int kFrameHeight = video_mode_shape(kModePlanar640).height;

// A rectangle of the frame; right and bottom exclusive, empty when left == right.
struct FrameArea {
  uint16_t left, top, right, bottom;
};

// A rectangle of a screen; right and bottom exclusive, empty when left >= right.
struct ScreenArea {
  int left, top, right, bottom;
};

struct Frame {
  uint32_t pixels[kFrameWidth * kFrameHeight];  // rows top to bottom, 0x00RRGGBB
  // The pixels that differ from the frame of serial - 1 lie in this area (empty: none).
  FrameArea changed;
  uint32_t serial;  // 0 before the first render, then one more for each
};

// Pixels of 0x00RRGGBB, rows top to bottom, as encoders and scalers read them: the frame, or in
// tests a small image of their own.
struct ImageView {
  const uint32_t *pixels;
  int width, height;     // at least 1 each
  size_t stride_pixels;  // from one row to the next
};

inline ImageView frame_image(const Frame *frame) {
  return {frame->pixels, kFrameWidth, kFrameHeight, kFrameWidth};
}

// The pixel of image that pixel (x, y) of a picture of width x height shows: nearest neighbour,
// each picture pixel the image pixel its top left corner falls on.
inline uint32_t image_pixel_scaled(const ImageView &image, int x, int y, int width, int height) {
  size_t row =
      static_cast<size_t>(y) * static_cast<size_t>(image.height) / static_cast<size_t>(height);
  size_t column =
      static_cast<size_t>(x) * static_cast<size_t>(image.width) / static_cast<size_t>(width);
  return image.pixels[row * image.stride_pixels + column];
}

// image at width x height (image_pixel_scaled) into out as red, green and blue bytes, with_alpha
// followed by an alpha byte of 255: 3 or 4 bytes a pixel, row after row without gaps.
void image_scaled_bytes(const ImageView &image, int width, int height, int with_alpha,
                        uint8_t *out);

// Renders vga into frame: its pixels, the area that changed, and the next serial.
void frame_render(Frame *frame, const VgaState *vga);

inline int frame_area_is_empty(FrameArea area) {
  return area.left >= area.right || area.top >= area.bottom;
}

#endif
