// What the display hands a presenter, and how a whole screen shows it: the frame of the virtual
// VGA; or a picture of its own size (a PNG), fitted to the screen, with the frame's text over it.
//
// The text over a picture: the display keeps the virtual VGA in mode 18 beneath the picture,
// cleared to pixel value 0, and the teletype draws into it as over a PCX picture. The frame is
// placed on the screen as it would be shown there itself (the same fitted, centred 4:3 place),
// and each screen pixel of that place shows, of the frame pixel nearest to it: the frame's pixel
// where that is not black (a glyph, in the palette's colour 15); black where one of its eight
// neighbours is not (an outline one frame pixel wide, so that the text reads over any picture);
// else the picture. Nearest frame pixels rather than the sharp filter: a glyph's pixels are
// either drawn or not, and the picture beneath has no blend with them.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_SHOWN_IMAGE_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_SHOWN_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/host/display/frame.h"
#include "platform/host/display/frame_scale.h"

// One present: the frame (always; the area that changed is its own), and the picture that it
// draws its text over (null: the frame itself is shown). A picture stays the same for the run.
struct ShownImage {
  const Frame *frame;
  const ImageView *picture;
};

// The image a whole screen shows of it: the picture, else the frame.
inline ImageView shown_image_view(const ShownImage &shown) {
  return shown.picture != nullptr ? *shown.picture : frame_image(shown.frame);
}

// The scales of one whole screen: the shown image's (prepared again when its size changes) and,
// over a picture, the frame's.
struct ScreenPainter {
  ScaleMode mode;
  int screen_width, screen_height;
  ScreenScale image;
  ScreenScale frame;
};

// Prepares a painter for a screen of width x height, ready for the frame. 1, or 0 (painter left
// empty, which may be released) when a size is out of range or there is no memory.
int screen_painter_prepare(ScreenPainter *painter, ScaleMode mode, int width, int height);
void screen_painter_release(ScreenPainter *painter);
// Makes the painter ready for shown (its image's size). 1 when it is, 0 when not (no memory);
// *resized 1 when the image's scale was prepared anew (the whole screen must be drawn).
int screen_painter_fit(ScreenPainter *painter, const ShownImage &shown, int *resized);
// The part of the screen that the frame's changed area reaches (the text over a picture with its
// outline), cut to the screen; empty when none.
ScreenArea screen_painter_changed(const ScreenPainter *painter, const ShownImage &shown);
// The part of the screen that shows anything but black: the image's place, and over a picture
// the frame's place too.
ScreenArea screen_painter_placed(const ScreenPainter *painter, const ShownImage &shown);
// Draws part of the screen (32-bit pixels 0x00RRGGBB, stride bytes a row), black around the
// image. The painter must be fitted to shown.
void screen_painter_draw(ScreenPainter *painter, const ShownImage &shown, ScreenArea part,
                         uint8_t *screen, size_t stride);
// The scale of a picture: whole multiples only where it asks them and the picture fits at 1 or
// more; otherwise sharp, so that a picture larger than the screen is fitted, never cut.
ScaleMode picture_scale_mode(ScaleMode mode, int picture_width, int picture_height,
                             int screen_width, int screen_height);

// The colour of background index (0 to 15) in mode 18's default palette, as 0x00RRGGBB: what a
// picture's alpha is composed over.
uint32_t picture_background_colour(int16_t index);

#endif
