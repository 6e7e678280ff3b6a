// Images scaled to whole screens: where they stand, hand-worked screens of small images in both
// modes, the whole mode against the frame's layout of old, the sharp mode against its definition
// worked out pixel by pixel, and the changed area redrawn alone against a whole redraw.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/host/display/frame.h"
#include "platform/host/display/frame_layout.h"
#include "platform/host/display/frame_scale.h"
#include "platform/host/display/shown_image.h"

namespace {

// An image of its own pixels, rows stride_pixels apart (at least width).
struct Image {
  int width = 0, height = 0, stride_pixels = 0;
  std::vector<uint32_t> pixels;
  Image(int w, int h, int padding = 0)
      : width(w),
        height(h),
        stride_pixels(w + padding),
        pixels(static_cast<size_t>((w + padding) * h), 0xEE000000u) {}
  uint32_t &at(int x, int y) { return pixels[static_cast<size_t>(y * stride_pixels + x)]; }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * stride_pixels + x)]; }
  ImageView view() const {
    return {pixels.data(), width, height, static_cast<size_t>(stride_pixels)};
  }
};

Image image_of(int width, int height, const std::vector<uint32_t> &rows) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.at(x, y) = rows[static_cast<size_t>(y * width + x)];
  }
  return image;
}

Image random_image(int width, int height, uint32_t seed, int padding = 0) {
  std::mt19937 random(seed);
  Image image(width, height, padding);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.at(x, y) = random() & 0x00FFFFFFu;
  }
  return image;
}

// A screen of 32-bit pixels, rows stride_pixels apart; the padding past each row and the pixels
// not drawn keep the filling.
struct Screen {
  int width, height, stride_pixels;
  std::vector<uint32_t> pixels;
  Screen(int w, int h, int padding = 0, uint32_t filling = 0xABABABABu)
      : width(w),
        height(h),
        stride_pixels(w + padding),
        pixels(static_cast<size_t>((w + padding) * h), filling) {}
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * stride_pixels + x)]; }
  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(pixels.data()); }
  size_t stride() const { return sizeof(uint32_t) * static_cast<size_t>(stride_pixels); }
};

struct Scale {
  ScreenScale scale{};
  Scale(ScaleMode mode, int image_width, int image_height, int screen_width, int screen_height) {
    EXPECT_EQ(
        screen_scale_prepare(&scale, mode, image_width, image_height, screen_width, screen_height),
        1);
  }
  ~Scale() { screen_scale_release(&scale); }
  Scale(const Scale &) = delete;
  Scale &operator=(const Scale &) = delete;
};

Screen drawn(ScaleMode mode, const Image &image, int screen_width, int screen_height,
             int padding = 0) {
  Scale scale(mode, image.width, image.height, screen_width, screen_height);
  Screen screen(screen_width, screen_height, padding);
  screen_scale_draw(&scale.scale, image.view(), screen.bytes(), screen.stride());
  return screen;
}

std::string hex(uint32_t pixel) {
  char text[16];
  snprintf(text, sizeof text, "%06X", pixel);
  return text;
}

void expect_screen(const Screen &screen, const std::vector<uint32_t> &expected,
                   const std::string &what) {
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      uint32_t want = expected[static_cast<size_t>(y * screen.width + x)];
      EXPECT_EQ(hex(screen.at(x, y)), hex(want)) << what << " at " << x << "," << y;
    }
  }
}

uint32_t grey(uint32_t level) {
  return level << 16 | level << 8 | level;
}

TEST(FrameScale, TheModeIsSharpUnlessWholeIsNamed) {
  EXPECT_EQ(scale_mode_named(nullptr), kScaleSharp);
  EXPECT_EQ(scale_mode_named(""), kScaleSharp);
  EXPECT_EQ(scale_mode_named("sharp"), kScaleSharp);
  EXPECT_EQ(scale_mode_named("wholes"), kScaleSharp);
  EXPECT_EQ(scale_mode_named("whole"), kScaleWhole);
  EXPECT_EQ(scale_mode_named("Whole"), kScaleWhole);
}

// The image's place: sharp fills the screen's height or width at the image's aspect (rounded to
// the nearest pixel), whole the largest whole multiple; both centred, whole cut when it is larger.
TEST(FrameScale, TheImageIsPlacedCentredAtTheLargestSizeThatFits) {
  struct Case {
    int image_width, image_height, screen_width, screen_height;
    ScaleMode mode;
    int x, y, width, height;
  } cases[] = {
      {640, 480, 1920, 1080, kScaleSharp, 240, 0, 1440, 1080},
      {640, 480, 1920, 1080, kScaleWhole, 320, 60, 1280, 960},
      {640, 480, 1366, 768, kScaleSharp, 171, 0, 1024, 768},
      {640, 480, 1366, 768, kScaleWhole, 363, 144, 640, 480},
      {640, 480, 1280, 800, kScaleSharp, 106, 0, 1067, 800},  // 1066.67 wide
      {640, 480, 1280, 800, kScaleWhole, 320, 160, 640, 480},
      {640, 480, 1280, 1024, kScaleSharp, 0, 32, 1280, 960},
      {640, 480, 640, 480, kScaleSharp, 0, 0, 640, 480},
      {640, 480, 2560, 1440, kScaleSharp, 320, 0, 1920, 1440},
      {640, 480, 768, 1366, kScaleSharp, 0, 395, 768, 576},  // a screen turned upright
      {640, 480, 320, 200, kScaleSharp, 26, 0, 267, 200},    // shrunk
      {640, 480, 320, 200, kScaleWhole, -160, -140, 640, 480},
      {640, 480, 639, 479, kScaleWhole, -1, -1, 640, 480},
      {100, 37, 1366, 768, kScaleSharp, 0, 131, 1366, 505},
      {100, 37, 1366, 768, kScaleWhole, 33, 143, 1300, 481},
      {1920, 1080, 1280, 800, kScaleSharp, 0, 40, 1280, 720},
      {4, 3, 10, 7, kScaleSharp, 0, 0, 9, 7},
  };
  for (const Case &c : cases) {
    Scale scale(c.mode, c.image_width, c.image_height, c.screen_width, c.screen_height);
    std::string what = std::to_string(c.image_width) + "x" + std::to_string(c.image_height) +
                       " on " + std::to_string(c.screen_width) + "x" +
                       std::to_string(c.screen_height) + (c.mode == kScaleWhole ? " whole" : "");
    EXPECT_EQ(scale.scale.columns.placed, c.x) << what;
    EXPECT_EQ(scale.scale.rows.placed, c.y) << what;
    EXPECT_EQ(scale.scale.columns.size, c.width) << what;
    EXPECT_EQ(scale.scale.rows.size, c.height) << what;
  }
}

// Worked by hand from the definition: a screen pixel that blends image pixels weighs each by the
// 256ths of it that the pixel covers, along each image row first (rounded half up), then down
// the screen column (rounded again).
TEST(FrameScale, SharpScreensOfSmallImagesWorkedByHand) {
  const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
  // 2 x 2 on 3 x 3: the middle column and row are half of each side; the centre a quarter of
  // each of the four (255 / 2 = 127.5 gives 128).
  expect_screen(drawn(kScaleSharp, image_of(2, 2, {red, green, blue, white}), 3, 3),
                {red, 0x808000, green,          //
                 0x800080, 0x808080, 0x80FF80,  //
                 blue, 0x8080FF, white},
                "2x2 on 3x3");
  // 2 x 2 on 5 x 5: each image pixel 2.5 screen pixels wide and high. The centre: the rows'
  // halves 127.5 and 150.5, rounded to 128 and 151, then (128 + 151) / 2 = 139.5.
  expect_screen(
      drawn(kScaleSharp, image_of(2, 2, {grey(0), grey(255), grey(100), grey(201)}), 5, 5),
      {grey(0),   grey(0),   grey(128), grey(255), grey(255),  //
       grey(0),   grey(0),   grey(128), grey(255), grey(255),  //
       grey(50),  grey(50),  grey(140), grey(228), grey(228),  //
       grey(100), grey(100), grey(151), grey(201), grey(201),  //
       grey(100), grey(100), grey(151), grey(201), grey(201)},
      "2x2 on 5x5");
  // 4 x 3 on 10 x 7: 9 x 7 at the left (the 10th column black). Each image column is 2.25 screen
  // columns (edges at 0, 576, 1152, 1728, 2304 256ths), each image row 2.33 screen rows (edges at
  // 0, 597, 1195, 1792). The columns' weights: 0 | 0 | 64 of 0, 192 of 1 | 1 | 128 of 1, 128 of 2
  // | 2 | 192 of 2, 64 of 3 | 3 | 3; the rows': 0 | 0 | 85 of 0, 171 of 1 | 1 | 171 of 1, 85 of 2
  // | 2 | 2. Blue is the image column's (0, 100, 200, 255), red the image row's (0, 128, 255),
  // green a checkerboard of 0 and 255 (255 where column + row is odd).
  Image board(4, 3);
  const uint32_t column_blue[] = {0, 100, 200, 255};
  const uint32_t row_red[] = {0, 128, 255};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x)
      board.at(x, y) = row_red[y] << 16 | ((x + y) % 2 ? 255u : 0u) << 8 | column_blue[x];
  }
  // Blue of screen column 2: (64 * 0 + 192 * 100) / 256 = 75; column 6: (192 * 200 + 64 * 255) /
  // 256 = 213.75. Red of screen row 2: 171 * 128 / 256 = 85.5; row 4: (171 * 128 + 85 * 255) / 256
  // = 170.2. Green along the image rows: an even row's screen columns 2 and 6 are 191.25 and
  // 63.75, rounded to 191 and 64 (an odd row's the other way round); down the screen columns
  // (2, 2) is (85 * 191 + 171 * 64) / 256 = 106.2, (6, 2) (85 * 64 + 171 * 191) / 256 = 148.8,
  // (0, 2) 171 * 255 / 256 = 170.3, (4, 2) 127.5.
  const uint32_t screen_blue[] = {0, 0, 75, 100, 150, 200, 214, 255, 255};
  const uint32_t screen_red[] = {0, 0, 86, 128, 170, 255, 255};
  const uint32_t even_row[] = {0, 0, 191, 255, 128, 0, 64, 255, 255};
  const uint32_t odd_row[] = {255, 255, 64, 0, 128, 255, 191, 0, 0};
  const uint32_t blended_row[] = {170, 170, 106, 85, 128, 170, 149, 85, 85};
  const uint32_t *screen_green[] = {even_row,    even_row, blended_row, odd_row,
                                    blended_row, even_row, even_row};
  std::vector<uint32_t> expected;
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 10; ++x) {
      expected.push_back(x == 9 ? 0
                                : screen_red[y] << 16 | screen_green[y][x] << 8 | screen_blue[x]);
    }
  }
  expect_screen(drawn(kScaleSharp, board, 10, 7), expected, "4x3 on 10x7");
}

TEST(FrameScale, ShrinkingAveragesTheAreaEachScreenPixelCovers) {
  // 4 x 4 on 2 x 2: each screen pixel the mean of a 2 x 2 block, each row's pair first: (5 + 26)
  // / 2 = 15.5 (the mean 15.25), (255 + 255) / 2, (2 + 4) / 2, (101 + 103) / 2.
  expect_screen(drawn(kScaleSharp,
                      image_of(4, 4,
                               {grey(0), grey(10), grey(255), grey(255),   //
                                grey(20), grey(31), grey(255), grey(254),  //
                                grey(1), grey(2), grey(100), grey(101),    //
                                grey(3), grey(4), grey(102), grey(103)}),
                      2, 2),
                {grey(16), grey(255), grey(3), grey(102)}, "4x4 on 2x2");
  // 3 x 3 on 2 x 2: the edges at 0, 171, 341, 512 256ths; each screen pixel takes 171 of the
  // corner's column or row and 85 of the middle's. Red is the top left corner's alone
  // (171 * 255 / 256 = 170.3 along the row, then 171 * 170 / 256 = 113.6), green the centre's
  // alone (85 * 255 / 256 = 84.7, then 85 * 85 / 256 = 28.2), blue every pixel's (always 255:
  // the weights sum to the whole).
  Image corner(3, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x)
      corner.at(x, y) = 0x0000FF;
  }
  corner.at(0, 0) |= 0xFF0000;
  corner.at(1, 1) |= 0x00FF00;
  expect_screen(drawn(kScaleSharp, corner, 2, 2), {0x721CFF, 0x001CFF, 0x001CFF, 0x001CFF},
                "3x3 on 2x2");
}

TEST(FrameScale, WholeMultiplesCopyPixelsAndAreTheSameInBothModes) {
  Image image = random_image(3, 2, 7);
  for (int scale : {1, 2, 3}) {
    std::vector<uint32_t> expected;
    for (int y = 0; y < 2 * scale; ++y) {
      for (int x = 0; x < 3 * scale; ++x)
        expected.push_back(image.at(x / scale, y / scale));
    }
    std::string what = "3x2 times " + std::to_string(scale);
    expect_screen(drawn(kScaleSharp, image, 3 * scale, 2 * scale), expected, what + " sharp");
    expect_screen(drawn(kScaleWhole, image, 3 * scale, 2 * scale), expected, what + " whole");
  }
  // Whole on a screen between multiples: 2 times, centred, black around; on a smaller screen the
  // image's centre.
  std::vector<uint32_t> expected(8 * 5, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x)
      expected[static_cast<size_t>((y)*8 + x + 1)] = image.at(x / 2, y / 2);
  }
  expect_screen(drawn(kScaleWhole, image, 8, 5), expected, "3x2 whole on 8x5");
  Image big = random_image(4, 4, 8);
  expect_screen(drawn(kScaleWhole, big, 2, 2),
                {big.at(1, 1), big.at(2, 1), big.at(1, 2), big.at(2, 2)}, "4x4 whole on 2x2");
}

// The frame in the whole mode is today's look: every pixel as the frame's layout draws it, on
// screens grown, between multiples, and smaller than the frame (cut).
TEST(FrameScale, WholeModeDrawsTheFrameAsItsLayoutDoes) {
  std::unique_ptr<Frame> frame(new Frame());
  std::mt19937 random(3);
  for (uint32_t &pixel : frame->pixels)
    pixel = random() & 0xFFFFFF;
  const int sizes[][2] = {{1920, 1080}, {1366, 768}, {1280, 800}, {640, 480},
                          {1941, 1500}, {320, 200},  {639, 479}};
  for (const auto &size : sizes) {
    int width = size[0], height = size[1];
    Screen old_look(width, height, 3);
    draw_frame_xrgb(frame.get(), layout_frame(width, height), old_look.bytes(), width, height,
                    old_look.stride());
    Scale scale(kScaleWhole, kFrameWidth, kFrameHeight, width, height);
    Screen screen(width, height, 3);
    screen_scale_draw(&scale.scale, frame_image(frame.get()), screen.bytes(), screen.stride());
    ASSERT_EQ(screen.pixels, old_look.pixels) << width << "x" << height;
    // Its changed areas reach the same part of the screen as the layout's.
    const FrameArea areas[] = {{0, 0, 640, 480}, {40, 10, 48, 11}, {600, 400, 640, 480}};
    for (FrameArea area : areas) {
      ScreenArea got = screen_area_touched(&scale.scale, image_area_of(area));
      ScreenArea expected = screen_area_of(layout_frame(width, height), area, width, height);
      if (expected.left >= expected.right || expected.top >= expected.bottom) expected = {};
      EXPECT_EQ(got.left, expected.left) << width << "x" << height;
      EXPECT_EQ(got.top, expected.top) << width << "x" << height;
      EXPECT_EQ(got.right, expected.right) << width << "x" << height;
      EXPECT_EQ(got.bottom, expected.bottom) << width << "x" << height;
    }
  }
}

// The definition, worked out for one screen pixel at a time without the scale's tables: image
// pixel i of n begins at round(256 * i * size / n) 256ths of a screen pixel past the image's first;
// each image row's weighted sum along it is rounded, then the weighted sum of those down the
// column.
int64_t edge(int64_t i, int64_t size, int64_t n) {
  return (512 * i * size + n) / (2 * n);
}

int64_t overlap(int64_t position, int64_t i, int64_t size, int64_t n) {
  int64_t from = std::max(edge(i, size, n), 256 * position);
  int64_t to = std::min(edge(i + 1, size, n), 256 * position + 256);
  return to > from ? to - from : 0;
}

uint32_t defined_pixel(const Image &image, const ScreenScale &scale, int x, int y) {
  int column = x - scale.columns.placed, row = y - scale.rows.placed;
  if (column < 0 || column >= scale.columns.size || row < 0 || row >= scale.rows.size) return 0;
  int64_t sums[3] = {0, 0, 0};
  for (int j = 0; j < image.height; ++j) {
    int64_t wy = overlap(row, j, scale.rows.size, image.height);
    if (wy == 0) continue;
    int64_t along[3] = {0, 0, 0};
    for (int i = 0; i < image.width; ++i) {
      int64_t wx = overlap(column, i, scale.columns.size, image.width);
      for (int c = 0; c < 3; ++c)
        along[c] += wx * ((image.at(i, j) >> (16 - 8 * c)) & 0xFF);
    }
    for (int c = 0; c < 3; ++c)
      sums[c] += wy * ((along[c] + 128) / 256);
  }
  uint32_t pixel = 0;
  for (int c = 0; c < 3; ++c)
    pixel |= static_cast<uint32_t>((sums[c] + 128) / 256) << (16 - 8 * c);
  return pixel;
}

// Random images on screens that grow them by less than 2, by 2 to 3, shrink them (several image
// pixels to a screen pixel, either way), and cut them: every pixel as defined, black around, the
// padding of rows untouched.
TEST(FrameScale, EveryScreenPixelIsTheWeightedAverageOfTheImagePixelsItCovers) {
  const struct {
    int image_width, image_height, screen_width, screen_height;
    ScaleMode mode;
  } cases[] = {
      {64, 48, 137, 77, kScaleSharp},  {64, 48, 102, 80, kScaleSharp},
      {40, 30, 97, 91, kScaleSharp},   {23, 41, 50, 61, kScaleSharp},
      {64, 48, 27, 20, kScaleSharp},   {64, 48, 63, 47, kScaleSharp},
      {101, 7, 13, 40, kScaleSharp},   {5, 90, 40, 11, kScaleSharp},
      {37, 29, 100, 100, kScaleWhole}, {37, 29, 20, 17, kScaleWhole},
      {300, 200, 7, 5, kScaleSharp},   {3, 2, 1, 1, kScaleSharp},
  };
  uint32_t seed = 1;
  for (const auto &c : cases) {
    Image image = random_image(c.image_width, c.image_height, ++seed, 3);
    Scale scale(c.mode, c.image_width, c.image_height, c.screen_width, c.screen_height);
    Screen screen(c.screen_width, c.screen_height, 2);
    screen_scale_draw(&scale.scale, image.view(), screen.bytes(), screen.stride());
    std::string what = std::to_string(c.image_width) + "x" + std::to_string(c.image_height) +
                       " on " + std::to_string(c.screen_width) + "x" +
                       std::to_string(c.screen_height);
    for (int y = 0; y < c.screen_height; ++y) {
      for (int x = 0; x < c.screen_width; ++x) {
        ASSERT_EQ(hex(screen.at(x, y)), hex(defined_pixel(image, scale.scale, x, y)))
            << what << " at " << x << "," << y;
      }
      for (int pad = c.screen_width; pad < screen.stride_pixels; ++pad)
        ASSERT_EQ(screen.at(pad, y), 0xABABABABu) << what;
    }
  }
}

// Growing, each image pixel stays a block: a screen pixel that lies wholly inside one image pixel
// (taken exactly, in screen pixels times the image's size) is that pixel, and one that straddles
// an edge lies between the two sides in every channel. On the screens of the frame's users.
TEST(FrameScale, GrowingKeepsEachImagePixelASharpBlock) {
  std::unique_ptr<Frame> frame(new Frame());
  std::mt19937 random(11);
  for (uint32_t &pixel : frame->pixels)
    pixel = random() & 0xFFFFFF;
  const int sizes[][2] = {{1920, 1080}, {1366, 768}, {1280, 800}, {800, 600}};
  for (const auto &size : sizes) {
    Scale scale(kScaleSharp, kFrameWidth, kFrameHeight, size[0], size[1]);
    const ScaleAxis &columns = scale.scale.columns;
    const ScaleAxis &rows = scale.scale.rows;
    Screen screen(size[0], size[1]);
    screen_scale_draw(&scale.scale, frame_image(frame.get()), screen.bytes(), screen.stride());
    // The image pixels that a screen position's span covers: [position * n, (position + 1) * n)
    // in units of 1 / size of an image pixel.
    auto covered = [](int position, int n, int extent, int *first, int *last) {
      *first = position * n / extent;
      *last = ((position + 1) * n - 1) / extent;
    };
    for (int y = rows.begin; y < rows.end; ++y) {
      int top, bottom;
      covered(y - rows.placed, kFrameHeight, rows.size, &top, &bottom);
      ASSERT_LE(bottom - top, 1);
      for (int x = columns.begin; x < columns.end; ++x) {
        int left, right;
        covered(x - columns.placed, kFrameWidth, columns.size, &left, &right);
        ASSERT_LE(right - left, 1);
        uint32_t got = screen.at(x, y);
        if (left == right && top == bottom) {
          ASSERT_EQ(hex(got), hex(frame->pixels[top * kFrameWidth + left])) << x << "," << y;
          continue;
        }
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t low = 255, high = 0;
          for (int j = top; j <= bottom; ++j) {
            for (int i = left; i <= right; ++i) {
              uint32_t channel = (frame->pixels[j * kFrameWidth + i] >> shift) & 0xFF;
              low = std::min(low, channel);
              high = std::max(high, channel);
            }
          }
          uint32_t channel = (got >> shift) & 0xFF;
          ASSERT_TRUE(channel >= low && channel <= high) << x << "," << y;
        }
      }
    }
  }
}

// The changed area of an image, redrawn alone on the screen of the image before, gives the screen
// of the changed image drawn whole; a one-pixel area reaches no more than the pixel's block and
// its blended edges.
TEST(FrameScale, RedrawingTheAreaAChangeTouchesEqualsAWholeRedraw) {
  const struct {
    int image_width, image_height, screen_width, screen_height;
    ScaleMode mode;
  } cases[] = {
      {640, 480, 1920, 1080, kScaleSharp}, {640, 480, 1366, 768, kScaleSharp},
      {640, 480, 1280, 800, kScaleSharp},  {640, 480, 1280, 800, kScaleWhole},
      {640, 480, 320, 200, kScaleSharp},   {640, 480, 320, 200, kScaleWhole},
      {97, 61, 500, 300, kScaleSharp},     {333, 250, 100, 90, kScaleSharp},
  };
  std::mt19937 random(5);
  for (const auto &c : cases) {
    std::string what = std::to_string(c.image_width) + "x" + std::to_string(c.image_height) +
                       " on " + std::to_string(c.screen_width) + "x" +
                       std::to_string(c.screen_height) + (c.mode == kScaleWhole ? " whole" : "");
    Image image = random_image(c.image_width, c.image_height, static_cast<uint32_t>(random()));
    Scale scale(c.mode, c.image_width, c.image_height, c.screen_width, c.screen_height);
    Screen screen(c.screen_width, c.screen_height, 1);
    screen_scale_draw(&scale.scale, image.view(), screen.bytes(), screen.stride());
    for (int round = 0; round < 12; ++round) {
      int left = static_cast<int>(random() % static_cast<uint32_t>(c.image_width));
      int top = static_cast<int>(random() % static_cast<uint32_t>(c.image_height));
      int right = left + 1 + static_cast<int>(random() % static_cast<uint32_t>(round < 4 ? 1 : 40));
      int bottom = top + 1 + static_cast<int>(random() % static_cast<uint32_t>(round < 4 ? 1 : 40));
      right = std::min(right, c.image_width);
      bottom = std::min(bottom, c.image_height);
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x)
          image.at(x, y) = random() & 0xFFFFFF;
      }
      ScreenArea part = screen_area_touched(&scale.scale, {left, top, right, bottom});
      screen_scale_draw_part(&scale.scale, image.view(), part, screen.bytes(), screen.stride());
      Screen whole(c.screen_width, c.screen_height, 1);
      screen_scale_draw(&scale.scale, image.view(), whole.bytes(), whole.stride());
      ASSERT_EQ(screen.pixels, whole.pixels) << what << ", round " << round;
      if (right - left == 1 && bottom - top == 1) {
        // A block of at most ceil(scale) pixels and an edge each side.
        int most_x = (c.screen_width + c.image_width - 1) / c.image_width + 2;
        int most_y = (c.screen_height + c.image_height - 1) / c.image_height + 2;
        EXPECT_LE(part.right - part.left, most_x) << what;
        EXPECT_LE(part.bottom - part.top, most_y) << what;
        if (c.mode == kScaleSharp) {
          EXPECT_GT(part.right, part.left) << what;
        }
      }
    }
  }
  // An area outside the image, or cut away with the image's edge, reaches nothing.
  Scale cut(kScaleWhole, 640, 480, 320, 200);
  ScreenArea none = screen_area_touched(&cut.scale, {0, 0, 100, 100});
  EXPECT_TRUE(none.left >= none.right || none.top >= none.bottom);
  none = screen_area_touched(&cut.scale, {700, 10, 800, 20});
  EXPECT_TRUE(none.left >= none.right || none.top >= none.bottom);
}

TEST(FrameScale, RefusesSizesItCannotScaleAndDrawsNothingForAnImageOfAnotherSize) {
  ScreenScale scale{};
  EXPECT_EQ(screen_scale_prepare(&scale, kScaleSharp, 0, 480, 1920, 1080), 0);
  EXPECT_EQ(screen_scale_prepare(&scale, kScaleSharp, 640, 480, 1920, -1), 0);
  EXPECT_EQ(screen_scale_prepare(&scale, kScaleSharp, kScaleLargestSide + 1, 1, 10, 10), 0);
  EXPECT_EQ(scale.memory, nullptr);
  screen_scale_release(&scale);  // an empty scale may be released
  Image image = random_image(30, 20, 9);
  Scale other(kScaleSharp, 31, 20, 100, 100);
  Screen screen(100, 100);
  screen_scale_draw(&other.scale, image.view(), screen.bytes(), screen.stride());
  EXPECT_EQ(screen.pixels, Screen(100, 100).pixels);
}

// A picture with the frame's text over it, on a screen where the frame grows by exactly 2
// (1280 x 960): a picture of 4 x 3 pixels, two colours side by side, fills the screen at 320 times
// its size (whole multiples where it fits); one glyph pixel of
// the frame at (100, 50) is a 2 x 2 block of its colour at (200, 100), ringed by black one frame
// pixel (two screen pixels) wide, and every other pixel is the picture's. A changed frame pixel
// reaches its outline on the screen; without a picture the frame itself is drawn.
TEST(ScreenPainter, DrawsThePictureFittedAndTheFramesGlyphsOutlinedOverIt) {
  std::unique_ptr<Frame> frame(new Frame{});
  frame->pixels[50 * kFrameWidth + 100] = 0xFFFFFF;
  frame->changed = {100, 50, 101, 51};
  frame->serial = 1;
  const uint32_t left = 0x102030, right = 0xA0B0C0;
  const uint32_t halves[12] = {left,  left,  right, right, left,  left,
                               right, right, left,  left,  right, right};
  ImageView picture = {halves, 4, 3, 4};
  ShownImage shown = {frame.get(), &picture};
  ScreenPainter painter;
  ASSERT_EQ(screen_painter_prepare(&painter, kScaleWhole, 1280, 960), 1);
  int resized = 0;
  ASSERT_EQ(screen_painter_fit(&painter, shown, &resized), 1);
  EXPECT_EQ(resized, 1);
  std::vector<uint32_t> screen(1280 * 960, 0xDEADBEEF);
  screen_painter_draw(&painter, shown, {0, 0, 1280, 960},
                      reinterpret_cast<uint8_t *>(screen.data()), 1280 * 4);
  for (int y = 90; y < 112; ++y) {
    for (int x = 190; x < 212; ++x) {
      uint32_t expected = x < 640 ? left : right;
      if (x >= 198 && x < 204 && y >= 98 && y < 104) expected = 0;  // the outline
      if (x >= 200 && x < 202 && y >= 100 && y < 102) expected = 0xFFFFFF;
      ASSERT_EQ(screen[static_cast<size_t>(y) * 1280 + x], expected) << x << ", " << y;
    }
  }
  EXPECT_EQ(screen[959 * 1280 + 1279], right);
  EXPECT_EQ(screen[0], left);
  ScreenArea changed = screen_painter_changed(&painter, shown);
  EXPECT_LE(changed.left, 198);
  EXPECT_LE(changed.top, 98);
  EXPECT_GE(changed.right, 204);
  EXPECT_GE(changed.bottom, 104);
  ScreenArea placed = screen_painter_placed(&painter, shown);
  EXPECT_EQ(placed.left, 0);
  EXPECT_EQ(placed.right, 1280);

  ShownImage frame_alone = {frame.get(), nullptr};
  ASSERT_EQ(screen_painter_fit(&painter, frame_alone, &resized), 1);
  EXPECT_EQ(resized, 1);
  screen_painter_draw(&painter, frame_alone, {0, 0, 1280, 960},
                      reinterpret_cast<uint8_t *>(screen.data()), 1280 * 4);
  EXPECT_EQ(screen[100 * 1280 + 200], 0xFFFFFFu);
  EXPECT_EQ(screen[98 * 1280 + 198], 0u);
  EXPECT_EQ(screen[10 * 1280 + 10], 0u);  // the frame's black, no picture under it
  screen_painter_release(&painter);
}

// A picture larger than the screen is shrunk to fit also where whole multiples are asked for;
// one that fits grows by whole multiples then.
TEST(ScreenPainter, PicturesLargerThanTheScreenAreFittedNeverCut) {
  EXPECT_EQ(picture_scale_mode(kScaleWhole, 800, 450, 1920, 1080), kScaleWhole);
  EXPECT_EQ(picture_scale_mode(kScaleWhole, 2500, 1200, 1920, 1080), kScaleSharp);
  EXPECT_EQ(picture_scale_mode(kScaleWhole, 1920, 1081, 1920, 1080), kScaleSharp);
  EXPECT_EQ(picture_scale_mode(kScaleSharp, 800, 450, 1920, 1080), kScaleSharp);
}

}  // namespace
