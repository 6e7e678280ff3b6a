// Where the 640 x 480 frame of the virtual VGA stands on a screen of another size: grown by the
// largest whole multiple that fits, centred, the rest black. Shared by every presenter that owns
// a whole screen (a full-screen window, a DRM buffer, the framebuffer), so that each shows the
// picture the same way a VGA monitor filled with it would.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_FRAME_LAYOUT_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_FRAME_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "platform/host/display/frame.h"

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

// The part of a screen of screen_width x screen_height that shows area of the frame at the
// layout (grown, placed, and cut to the screen).
ScreenArea screen_area_of(const FrameLayout &layout, FrameArea area, int screen_width,
                          int screen_height);

// Draws part of a screen of 32-bit pixels 0x00RRGGBB (as DRM's XRGB8888 and most framebuffers
// store them), stride bytes per row: each pixel the frame pixel it grows from at the layout,
// black outside the frame. Pixels outside the part are not touched.
void draw_frame_part(const Frame *frame, const FrameLayout &layout, ScreenArea part,
                     uint8_t *screen, size_t stride);

// Draws the whole screen.
void draw_frame_xrgb(const Frame *frame, const FrameLayout &layout, uint8_t *screen,
                     int screen_width, int screen_height, size_t stride);

#endif
