// Sixel images, encoded here: a palette of exactly the image's colours (a VGA frame has at most
// 256), or one chosen for a picture of more colours than the terminal's colour registers, then
// bands of six rows, each colour of a band as runs.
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

// Colour registers of sixel images: at most this many are used, and this many when the terminal
// does not tell its own count.
constexpr int kSixelMostRegisters = 256;

// A box of the colour cube, of cells of kSixelCellBits a channel, as the median cut splits it.
struct SixelBox {
  uint8_t low[3], high[3];  // inclusive, in cells
  uint32_t pixels;
};

constexpr int kSixelCellBits = 5;
constexpr int kSixelCells = 1 << (3 * kSixelCellBits);
constexpr int kSixelNearestBits = 6;
constexpr int kSixelNearestCells = 1 << (3 * kSixelNearestBits);

// The room of sixel_write_picture, kept by its caller (about 1.4 MiB): the picture's colours,
// counted in cells of 5 bits a channel with their sums, the boxes of the median cut, the palette,
// the nearest entry of each cell of 6 bits a channel once it is looked up, and a band.
struct SixelPictureWork {
  uint32_t palette[kSixelMostRegisters];
  int colours;
  int16_t slot_of[4096];  // exact colours: hash of a colour -> palette entry + 1, 0 when free
  uint32_t cell_pixels[kSixelCells];
  uint64_t cell_sums[kSixelCells][3];
  SixelBox boxes[kSixelMostRegisters];
  int16_t nearest[kSixelNearestCells];  // palette entry + 1, 0 before it is looked up
  uint32_t columns[kSixelWidest];       // the image's column of each column drawn
  uint8_t band[6][kSixelWidest];
};

// image of any size at width x height (nearest pixel; at most kSixelWidest each way, a larger
// one is drawn that large) as one sixel image from DCS to ST, in at most registers colours (0, or
// more than kSixelMostRegisters, counts as kSixelMostRegisters). When the pixels drawn have no more
// colours than that, the palette is exactly those colours, in the order they first come. Else it
// is chosen by a median cut of their histogram (cells of 5 bits a channel: the box of the most
// pixels times its longest side is split across that side where the two parts leave the least
// variance along it, until there are as many boxes as registers or no box of two cells; each
// entry the mean colour of its box's pixels), and each pixel drawn takes the entry nearest (in
// squared RGB distance, the lowest entry of a tie) to the centre of its cell of 6 bits a channel;
// no dithering. Memory is the caller's work; time is a few passes over the pixels drawn and at most
// one palette search for each of the 2^18 cells.
void sixel_write_picture(const ImageView &image, int width, int height, int registers,
                         SixelPictureWork *work, Output *out);

#endif
