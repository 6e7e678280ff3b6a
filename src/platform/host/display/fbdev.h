// The framebuffer device /dev/fb0 as both console presenters use it: the framebuffer presenter
// draws the picture there, and the DRM presenter draws a copy there when /dev/fb0 is its card's
// fbdev emulation (the buffer that the text console draws into), so that a started program that
// draws through /dev/fb0 finds the picture (docs/console.md). Only 32-bit pixels 0x00RRGGBB are
// taken, the way boot splashes find them.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_FBDEV_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_FBDEV_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

struct FbDevice {
  int fd = -1;
  uint8_t *memory = nullptr;
  size_t memory_size = 0;
  uint8_t *screen = nullptr;  // the visible part: memory at the panning offset
  int width = 0;
  int height = 0;
  size_t stride = 0;
  // The visible part as it was found, for a screen that this run did not take (the terminal
  // was in graphics mode: another program's picture is in it); null when none is kept.
  uint8_t *kept = nullptr;
};

// Opens and maps /dev/fb0. 0 when it cannot be used, with why: the reason and what would give
// access, in a few words (why_size bytes, cut to fit).
int fbdev_open(FbDevice *fb, char *why, size_t why_size);
// Unmaps and closes it, and drops what was kept. Safe when it is not open.
void fbdev_close(FbDevice *fb);
// Keeps a copy of the visible part (fbdev_put_back draws it again). 1 when kept.
int fbdev_keep(FbDevice *fb);
// Draws the kept part back (async-signal-safe: a copy of memory only).
void fbdev_put_back(FbDevice *fb);
// Has the kernel take what was written through the mapping now rather than at its next pass
// (the DRM helpers' emulation copies it to the scanned-out buffer a moment later still).
void fbdev_sync(FbDevice *fb);
// FBIOPAN_DISPLAY at the offset it has: without a DRM master, the DRM helpers' emulation sets its
// own buffer on its CRTCs again (a page flip in the same mode). 1 when the kernel took it.
int fbdev_pan(FbDevice *fb);
// 1 when /dev/fb0 is the fbdev emulation of the DRM card with the device number card (the same
// device in sysfs).
int fbdev_belongs_to_card(dev_t card);

#endif
