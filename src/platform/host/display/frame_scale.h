// An image shown on a whole screen (a full-screen window, a DRM buffer, the framebuffer): the
// 640 x 480 frame of the virtual VGA, or a picture of any size. The image is placed at the
// largest size that fits the screen keeping its aspect ratio, centred, the rest black.
//
// The scale modes (STARTPIC_SCALE):
// - sharp, the default: the image fills the screen's height or width. Each screen pixel is the
//   average of the image pixels under it, weighted by the part of the screen pixel each covers
//   (an area-weighted "sharp bilinear"). Growing, that is the image grown by the largest whole
//   multiple that fits, with only the rest filtered: every image pixel stays a sharp block of
//   solid screen pixels, and the edge between two image pixels is blended over at most one
//   screen pixel. At a whole multiple it is exactly the whole mode. Shrinking, it is the area
//   average. The default, because it fills every screen: a 1280 x 800 or 1366 x 768 screen
//   shows the frame at 800 or 768 rows, where whole multiples leave it at 480 rows in wide
//   black borders.
// - whole: grown by the largest whole multiple that fits, every pixel a copy of one image pixel
//   (pixel-exact, as screenshots compared with the frame need). On a screen smaller than the
//   image the scale stays 1 and the image's centre is shown, its edges cut.
//
// Exactly: along each axis, image pixel i of n covers screen positions [i * N / n, (i + 1) * N / n)
// of the image's screen size N; these bounds are rounded to 1/256 of a screen pixel, and a screen
// pixel's weight of an image pixel is the overlap in 256ths (the weights of a screen pixel sum to
// 256). The filter is applied along the rows first, then down the columns, each pass rounding
// each channel half up to 8 bits: first, for each image row, each screen column's sum of its
// column weights times the pixels' channels over 256; then each screen pixel's sum of its row
// weights times those over 256. That is the weighted average to within one step of a channel
// (within half a step where only one pass blends), and exact where a screen pixel lies inside
// one image pixel. Both passes keep every sum in 16 bits, which the processor's vector
// instructions take 8 or 16 at a time. The weights are worked out once for a screen
// (screen_scale_prepare); drawing is multiplies, additions and shifts, no division.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_FRAME_SCALE_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_FRAME_SCALE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/host/display/frame.h"

// A rectangle of an image; right and bottom exclusive, empty when left >= right or top >= bottom.
struct ImageArea {
  int left, top, right, bottom;
};

inline ImageArea image_area_of(FrameArea area) {
  return {area.left, area.top, area.right, area.bottom};
}

enum ScaleMode {
  kScaleSharp,  // the default
  kScaleWhole,
};

// The mode that a value of STARTPIC_SCALE names: "whole" (in any case) is kScaleWhole; unset,
// "sharp" or anything else the default, sharp.
ScaleMode scale_mode_named(const char *value);
// The mode of this process's STARTPIC_SCALE.
ScaleMode scale_mode_from_environment(void);

// The largest side of an image or a screen that a scale is prepared for.
constexpr int kScaleLargestSide = 32767;

// One axis of a prepared scale: where the image lies on the screen along it, and for each screen
// position that shows the image (begin to end) the image pixels that reach it: first to last,
// with weights[weight_at[p]...] of each (the weights of one position sum to 256), p being the
// position less begin.
//
// Where no position takes more than two pixels (growing, and shrinking a little), each edge
// between two image pixels lies inside one position at most, so that a row pass is a pick from
// the row's pixels and its edges blended: a position shows pixel pick[p] when it is below the
// image's width, else the edge after pixel pick[p] less the width; the edge after pixel i takes
// edge_weight[i] of i and the rest of i + 1 (four bytes of the weight a pixel, one for each of
// its bytes; 0 where no position blends the edge).
struct ScaleAxis {
  int placed;      // the screen position of the image's first pixel; negative when it is cut
  int size;        // the image's size on the screen
  int begin, end;  // the positions showing it: placed to placed + size, cut to the screen
  int most_taps;   // the most image pixels that reach one position
  int blends;      // 1 when a position takes two pixels
  int32_t *first;
  int32_t *last;
  uint32_t *weight_at;
  uint16_t *weights;
  uint16_t *first_weight;  // weights[weight_at[p]]; with most_taps <= 2, last's is 256 less
  int32_t *pick;           // with most_taps <= 2 only
  uint8_t *edge_weight;
};

// A scale of images of one size to a screen of one size in one mode, with the memory its weights
// and drawing need (one block).
struct ScreenScale {
  ScaleMode mode;
  int image_width, image_height;
  int screen_width, screen_height;
  ScaleAxis columns, rows;
  // Rows beside the screen: two image rows' row passes (indexed by column position), an image
  // row and its edges blended (twice the image's width), and a sum for each byte of a row pass
  // for rows that blend more than two.
  uint32_t *passes[2];
  uint32_t *picks;
  uint16_t *sums;
  void *memory;
};

// Works out the scale of an image_width x image_height image to a screen of screen_width x
// screen_height in mode. Returns 1, or 0 (scale left empty) when a size is below 1 or above
// kScaleLargestSide or the memory is not there. An empty scale ({}) may be released.
int screen_scale_prepare(ScreenScale *scale, ScaleMode mode, int image_width, int image_height,
                         int screen_width, int screen_height);
void screen_scale_release(ScreenScale *scale);

// The part of the screen whose pixels an area of the image reaches (at the edge between two
// image pixels, both reach the blended screen pixel), cut to the screen; empty when none does.
ScreenArea screen_area_touched(const ScreenScale *scale, ImageArea area);

// Draws part of a screen of 32-bit pixels 0x00RRGGBB (as DRM's XRGB8888 and most framebuffers
// store them), stride bytes a row: each pixel as the scale gives it, black outside the image.
// The pixels outside the part are not touched; each pixel drawn is the same whatever the part.
// Nothing is drawn when the image is not of the scale's size or has no pixels.
void screen_scale_draw_part(ScreenScale *scale, ImageView image, ScreenArea part, uint8_t *screen,
                            size_t stride);

// Draws the whole screen.
void screen_scale_draw(ScreenScale *scale, ImageView image, uint8_t *screen, size_t stride);

#endif
