// The frame's place on whole screens of common and odd sizes, and every pixel drawn there.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/frame_layout.h"

namespace {

struct LayoutCase {
  int screen_width, screen_height;
  int scale, x, y;
};

TEST(FrameLayout, LargestWholeMultipleCentred) {
  const LayoutCase cases[] = {
      {640, 480, 1, 0, 0},      {1024, 768, 1, 192, 144},  {1920, 1080, 2, 320, 60},
      {1280, 800, 1, 320, 160}, {1280, 960, 2, 0, 0},      {3840, 2160, 4, 640, 120},
      {2560, 1440, 3, 320, 0},  {320, 200, 1, -160, -140}, {639, 479, 1, -1, -1},
  };
  for (const LayoutCase &c : cases) {
    FrameLayout layout = layout_frame(c.screen_width, c.screen_height);
    EXPECT_EQ(layout.scale, c.scale) << c.screen_width << "x" << c.screen_height;
    EXPECT_EQ(layout.x, c.x) << c.screen_width << "x" << c.screen_height;
    EXPECT_EQ(layout.y, c.y) << c.screen_width << "x" << c.screen_height;
    EXPECT_EQ(layout.width, 640 * c.scale);
    EXPECT_EQ(layout.height, 480 * c.scale);
  }
}

// Every screen pixel: black outside the frame, else the frame pixel it grows from.
void expect_drawn(int screen_width, int screen_height, size_t stride) {
  std::vector<uint8_t> rgb(640 * 480 * 3);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<uint8_t>(i * 7 + i / 1913);
  std::vector<uint8_t> screen(stride * static_cast<size_t>(screen_height), 0xAB);
  FrameLayout layout = layout_frame(screen_width, screen_height);
  draw_frame_xrgb(rgb.data(), layout, screen.data(), screen_width, screen_height, stride);
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      const uint8_t *out = &screen[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4];
      uint32_t expected = 0;
      int fx = x - layout.x, fy = y - layout.y;
      if (fx >= 0 && fx < layout.width && fy >= 0 && fy < layout.height) {
        const uint8_t *p = &rgb[(static_cast<size_t>(fy / layout.scale) * 640 +
                                 static_cast<size_t>(fx / layout.scale)) *
                                3];
        expected = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      }
      uint32_t got = uint32_t{out[0]} | (uint32_t{out[1]} << 8) | (uint32_t{out[2]} << 16) |
                     (uint32_t{out[3]} << 24);
      ASSERT_EQ(got, expected) << screen_width << "x" << screen_height << " at " << x << "," << y;
    }
    // The padding of a row past its pixels is the caller's and stays untouched.
    for (size_t pad = static_cast<size_t>(screen_width) * 4; pad < stride; ++pad) {
      ASSERT_EQ(screen[static_cast<size_t>(y) * stride + pad], 0xAB);
    }
  }
}

TEST(FrameLayout, DrawsEveryPixelOfTheScreen) {
  expect_drawn(1920, 1080, 1920 * 4);
  expect_drawn(1280, 800, 1280 * 4 + 64);
  expect_drawn(320, 200, 320 * 4);
  // Grown three times, and one pixel short of the frame each way (the frame's edges cut).
  expect_drawn(1941, 1500, 1941 * 4);
  expect_drawn(639, 479, 639 * 4 + 4);
}

}  // namespace
