// Pictures that are no PCX files, on the host: a PNG (told by its signature, whatever its name)
// is decoded and shown at the screen's own resolution (display_show_picture); any other file
// stays no PCX file. Of the picture text's fields only the colour counts: it is an index of the
// 16-colour default palette, by the same rule as in mode 18 (the colour modulo 15, a negative
// remainder giving 15), and the picture's alpha is composed over that colour. Row and column are
// not used: they are pixels of the 640 x 480 VGA screen, which a picture fitted to a screen of
// another size has no place in, and an offset would cut the fitted picture at an edge.
#include <stdlib.h>

#include "platform/host/display/presenter.h"
#include "platform/host/display/shown_image.h"
#include "platform/host/files/files.h"
#include "platform/host/picture/png_picture.h"
#include "platform/platform.h"

int16_t picture_show_other(int16_t handle, const char *name, int16_t row, int16_t column,
                           int16_t colour, int32_t *detail) {
  (void)name;
  (void)row;
  (void)column;
  int fd = host_file_descriptor(handle);
  if (!png_file_has_signature(fd)) return kOtherPictureNotMine;
  PngPicture picture;
  int16_t failure = png_picture_decode(fd, picture_background_colour(colour), kPngXrgb, &picture);
  if (failure != kPngDecoded) {
    *detail = failure;
    return png_failure_kind(failure);
  }
  if (!display_show_picture(reinterpret_cast<uint32_t *>(picture.pixels),
                            static_cast<int>(picture.header.width),
                            static_cast<int>(picture.header.height), picture.stride / 4)) {
    png_picture_free(&picture);
    return kOtherPictureNoMode;
  }
  return kOtherPictureShown;
}
