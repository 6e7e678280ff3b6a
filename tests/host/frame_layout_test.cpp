// The frame rendered from the virtual VGA with its changed area, its place on whole screens of
// common and odd sizes, and every pixel drawn there.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/host/display/frame.h"
#include "platform/host/display/frame_layout.h"
#include "platform/vga/vga.h"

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

// A frame of distinct pixels.
std::unique_ptr<Frame> patterned_frame(void) {
  std::unique_ptr<Frame> frame(new Frame());
  for (size_t i = 0; i < std::size(frame->pixels); ++i)
    frame->pixels[i] = static_cast<uint32_t>(i * 7 + i / 1913) & 0xFFFFFF;
  return frame;
}

// Every screen pixel: black outside the frame, else the frame pixel it grows from.
void expect_drawn(int screen_width, int screen_height, size_t stride) {
  std::unique_ptr<Frame> frame = patterned_frame();
  std::vector<uint8_t> screen(stride * static_cast<size_t>(screen_height), 0xAB);
  FrameLayout layout = layout_frame(screen_width, screen_height);
  draw_frame_xrgb(frame.get(), layout, screen.data(), screen_width, screen_height, stride);
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      const uint8_t *out = &screen[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4];
      uint32_t expected = 0;
      int fx = x - layout.x, fy = y - layout.y;
      if (fx >= 0 && fx < layout.width && fy >= 0 && fy < layout.height) {
        expected = frame->pixels[static_cast<size_t>(fy / layout.scale) * 640 +
                                 static_cast<size_t>(fx / layout.scale)];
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

namespace {

// The bounding box of the pixels that differ between two frames' pixels (empty: none).
FrameArea differing_area(const Frame &before, const Frame &after) {
  FrameArea area = {640, 480, 0, 0};
  for (uint16_t y = 0; y < 480; ++y) {
    for (uint16_t x = 0; x < 640; ++x) {
      if (before.pixels[y * 640 + x] == after.pixels[y * 640 + x]) continue;
      area.left = std::min(area.left, x);
      area.right = std::max(area.right, static_cast<uint16_t>(x + 1));
      area.top = std::min(area.top, y);
      area.bottom = static_cast<uint16_t>(y + 1);
    }
  }
  if (area.left >= area.right) area = {0, 0, 0, 0};
  return area;
}

void expect_area(FrameArea got, FrameArea expected, const char *what) {
  EXPECT_EQ(got.left, expected.left) << what;
  EXPECT_EQ(got.top, expected.top) << what;
  EXPECT_EQ(got.right, expected.right) << what;
  EXPECT_EQ(got.bottom, expected.bottom) << what;
}

// Each render holds the whole screen as the virtual VGA shows it, and its changed area is exactly
// the box of the pixels that differ from the frame before: one planar byte is 8 pixels of a row,
// one byte of mode 19 two columns of three rows (200 rows grown to 480), a palette register every
// pixel of its value, a mode switch the old picture.
TEST(Frame, EachRenderSaysTheAreaThatChanged) {
  std::unique_ptr<VgaState> vga(new VgaState);
  vga_reset(vga.get());
  std::unique_ptr<Frame> frame(new Frame());
  Frame before;
  const uint8_t one = 0xFF;
  struct Step {
    const char *what;
    void (*change)(VgaState *vga, const uint8_t *byte);
    FrameArea expected;
  } steps[] = {
      {"the first render",
       [](VgaState *v, const uint8_t *) { vga_set_mode(v, 18); },
       {0, 0, 640, 480}},
      {"nothing changed", [](VgaState *, const uint8_t *) {}, {0, 0, 0, 0}},
      {"one byte of plane 0",
       [](VgaState *v, const uint8_t *byte) {
         vga_set_map_mask(v, 1);
         vga_write(v, 10 * 80 + 5, byte, 1);
       },
       {40, 10, 48, 11}},
      {"the same byte again",
       [](VgaState *v, const uint8_t *byte) { vga_write(v, 805, byte, 1); },
       {0, 0, 0, 0}},
      {"the palette register of those pixels",
       [](VgaState *v, const uint8_t *) { vga_set_palette_register(v, 1, 0x3F); },
       {40, 10, 48, 11}},
      {"a fill", [](VgaState *v, const uint8_t *) { vga_fill(v, 1); }, {0, 0, 640, 480}},
      {"mode 19", [](VgaState *v, const uint8_t *) { vga_set_mode(v, 19); }, {0, 0, 640, 480}},
      {"one byte of mode 19",
       [](VgaState *v, const uint8_t *) {
         const uint8_t white = 15;  // 255 is black like the cleared screen
         vga_write(v, 100 * 320 + 7, &white, 1);
       },
       {14, 240, 16, 243}},
  };
  for (const Step &step : steps) {
    before = *frame;
    uint32_t serial = frame->serial;
    step.change(vga.get(), &one);
    frame_render(frame.get(), vga.get());
    EXPECT_EQ(frame->serial, serial + 1) << step.what;
    expect_area(frame->changed, step.expected, step.what);
    if (serial > 0) expect_area(frame->changed, differing_area(before, *frame), step.what);
    VgaColours colours;
    vga_colours_xrgb(vga.get(), &colours);
    uint32_t row[640];
    for (uint16_t y = 0; y < 480; ++y) {
      vga_render_row_xrgb(vga.get(), &colours, y, row);
      ASSERT_EQ(memcmp(row, frame->pixels + y * 640, sizeof row), 0) << step.what << ", row " << y;
    }
  }
}

// Screen areas of frame areas: grown by the scale, placed, and cut to the screen.
TEST(FrameLayout, AFrameAreaIsGrownPlacedAndCutOnTheScreen) {
  struct Case {
    int screen_width, screen_height;
    FrameArea area;
    ScreenArea expected;
  } cases[] = {
      {640, 480, {40, 10, 48, 11}, {40, 10, 48, 11}},
      {1024, 768, {0, 0, 640, 480}, {192, 144, 832, 624}},
      {1920, 1080, {40, 10, 48, 11}, {400, 80, 416, 82}},
      {320, 200, {0, 0, 640, 480}, {0, 0, 320, 200}},
      {320, 200, {0, 0, 100, 100}, {0, 0, 0, 0}},  // cut away: outside the screen shown
      {639, 479, {600, 400, 640, 480}, {599, 399, 639, 479}},
  };
  for (const Case &c : cases) {
    ScreenArea got = screen_area_of(layout_frame(c.screen_width, c.screen_height), c.area,
                                    c.screen_width, c.screen_height);
    EXPECT_EQ(got.left, c.expected.left) << c.screen_width << "x" << c.screen_height;
    EXPECT_EQ(got.top, c.expected.top) << c.screen_width << "x" << c.screen_height;
    EXPECT_EQ(got.right, c.expected.right) << c.screen_width << "x" << c.screen_height;
    EXPECT_EQ(got.bottom, c.expected.bottom) << c.screen_width << "x" << c.screen_height;
  }
}

// A part of the screen is drawn as the whole screen would be there, and nothing outside it.
TEST(FrameLayout, APartOfTheScreenIsDrawnAloneAsTheWholeWouldBe) {
  std::unique_ptr<Frame> frame = patterned_frame();
  const int width = 1941, height = 1500;  // grown three times, the edges cut
  const size_t stride = width * 4 + 12;
  FrameLayout layout = layout_frame(width, height);
  std::vector<uint8_t> whole(stride * height, 0xAB);
  draw_frame_xrgb(frame.get(), layout, whole.data(), width, height, stride);
  const ScreenArea parts[] = {
      {0, 0, 5, 5}, {100, 50, 1900, 60}, {1930, 1490, 1941, 1500}, {7, 3, 8, 1499}};
  for (const ScreenArea &part : parts) {
    std::vector<uint8_t> screen(stride * height, 0xAB);
    draw_frame_part(frame.get(), layout, part, screen.data(), stride);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
        bool inside = x >= part.left && x < part.right && y >= part.top && y < part.bottom;
        uint32_t got, drawn;
        memcpy(&got, &screen[at], 4);
        memcpy(&drawn, &whole[at], 4);
        ASSERT_EQ(got, inside ? drawn : 0xABABABABu) << x << "," << y;
      }
    }
  }
}

}  // namespace
