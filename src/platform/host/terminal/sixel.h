// Sixel images, encoded here: a palette of exactly the image's colours (a VGA frame has at most
// 256), then bands of six rows, each colour of a band as runs.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_SIXEL_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_SIXEL_H

#include <stdint.h>

#include "platform/host/display/frame.h"
#include "platform/host/terminal/output.h"

// Wider pictures are drawn at this width.
constexpr int kSixelWidest = 4096;

// The encoder's room, kept by its caller (a third of a megabyte): for each image pixel its
// palette entry, the palette, the palette's hash table, and the six rows of a band, scaled.
struct SixelWork {
  uint8_t entries[kFrameWidth * kFrameHeight];
  uint32_t palette[256];
  int16_t slot_of[4096];  // hash of a colour -> palette entry + 1, 0 when free
  uint8_t band[6][kSixelWidest];
};

// image (of at most the frame's pixels; a larger one writes nothing) at width x height, grown or
// shrunk to the nearest pixel, as one sixel image from DCS to ST. A colour beyond the 256th takes
// the 256th entry.
void sixel_write(const ImageView &image, int width, int height, SixelWork *work, Output *out);

#endif
