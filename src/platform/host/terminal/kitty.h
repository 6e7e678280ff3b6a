// Kitty images, encoded here: 24-bit pixels, zlib-compressed where libz loads, in base64 chunks.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_KITTY_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_KITTY_H

#include "platform/host/display/frame.h"
#include "platform/host/process/zlib_symbols.h"
#include "platform/host/terminal/abilities.h"
#include "platform/host/terminal/output.h"

// image (of any size: the frame, or a picture at full colour) at the fit's pixels (columns x cell
// width by rows x cell height; nearest pixel) as one kitty image placed over its cells, in chunks
// of 4096 base64 characters (the first with the image's keys, a multiple of 4 but the last). With
// zlib null, or when the compression fails, the pixels go uncompressed. Nothing is written when
// there is no memory for the pixels.
void kitty_write(const ImageView &image, const TerminalFit &fit, const ZlibFunctions *zlib,
                 Output *out);

#endif
