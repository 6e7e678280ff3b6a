// Where the 640 x 480 frame of the virtual VGA stands on a screen of another size: grown by the
// largest whole multiple that fits, centred, the rest black. Shared by every presenter that owns
// a whole screen (a full-screen window, a DRM buffer, the framebuffer), so that each shows the
// picture the same way a VGA monitor filled with it would.
#ifndef STARTPIC_PLATFORM_HOST_FRAME_LAYOUT_H
#define STARTPIC_PLATFORM_HOST_FRAME_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

struct FrameLayout {
  int scale;  // whole multiple, at least 1
  int x;      // left edge of the grown frame on the screen; negative when it is wider
  int y;      // top edge; negative when it is taller
  int width;  // kFrameWidth * scale
  int height;
};

// On a screen smaller than the frame the scale stays 1 and the frame's centre is shown (x or y
// negative): cutting the edges keeps the pixels sharp, where shrinking would blur a picture drawn
// for its mode.
FrameLayout layout_frame(int screen_width, int screen_height);

// Writes the 640 x 480 RGB frame (3 bytes a pixel) onto a screen of 32-bit pixels 0x00RRGGBB
// (as DRM's XRGB8888 and most framebuffers store them), stride bytes per row, at the layout;
// everything outside the frame black.
void draw_frame_xrgb(const uint8_t *rgb, const FrameLayout &layout, uint8_t *screen,
                     int screen_width, int screen_height, size_t stride);

#endif
