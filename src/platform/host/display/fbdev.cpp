// The framebuffer device: opened, checked for 32-bit pixels 0x00RRGGBB, mapped; its visible part
// kept and put back for a screen that the run did not take.
#include "platform/host/display/fbdev.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Maps the device's whole memory once and then works through a pointer to its visible part.
// Opening fills in the mapping and sizes only after the pixel format and reported sizes have
// passed; a failure after the device opened goes through fbdev_close, which resets the null and -1
// values that the other calls test. Keeping and putting back copy the same span of whole rows, so
// nothing is put back unless a copy was kept first.
constexpr char kDevice[] = "/dev/fb0";

int is_xrgb(const fb_var_screeninfo &var, const fb_fix_screeninfo &fix) {
  return fix.type == FB_TYPE_PACKED_PIXELS && fix.visual == FB_VISUAL_TRUECOLOR &&
         var.bits_per_pixel == 32 && var.red.offset == 16 && var.red.length == 8 &&
         var.green.offset == 8 && var.green.length == 8 && var.blue.offset == 0 &&
         var.blue.length == 8;
}

// Why the device did not open, with what gives access where that is a permission.
void say_open_failure(int error, char *why, size_t why_size) {
  if (error == ENOENT || error == ENXIO || error == ENODEV) {
    snprintf(why, why_size, "no framebuffer device %s", kDevice);
  } else if (error == EACCES || error == EPERM) {
    snprintf(why, why_size, "cannot open %s: %s (the video group gives access)", kDevice,
             strerror(error));
  } else {
    snprintf(why, why_size, "cannot open %s: %s", kDevice, strerror(error));
  }
}

size_t visible_size(const FbDevice *fb) {
  return static_cast<size_t>(fb->height) * fb->stride;
}

}  // namespace

// Overwrites the descriptor in fb, so fb must be new or closed. The error text is written before
// fbdev_close, whose own calls may change errno.
int fbdev_open(FbDevice *fb, char *why, size_t why_size) {
  why[0] = '\0';
  fb->fd = open(kDevice, O_RDWR | O_CLOEXEC);
  if (fb->fd < 0) {
    say_open_failure(errno, why, why_size);
    return 0;
  }
  fb_var_screeninfo var;
  fb_fix_screeninfo fix;
  if (ioctl(fb->fd, FBIOGET_VSCREENINFO, &var) != 0 ||
      ioctl(fb->fd, FBIOGET_FSCREENINFO, &fix) != 0 || !is_xrgb(var, fix)) {
    snprintf(why, why_size, "%s does not hold 32-bit pixels 0x00RRGGBB", kDevice);
    fbdev_close(fb);
    return 0;
  }
  // Byte offset of the first visible pixel. With 1024 x 768 pixels, 4096 bytes a row, xoffset 0
  // and yoffset 768, start is 3145728 and needed 6291456.
  size_t start = static_cast<size_t>(var.yoffset) * fix.line_length + var.xoffset * 4u;
  // Counts the last row at its full stride, because visible_size spans whole rows from start and
  // the copies must stay inside the mapping.
  size_t needed = start + static_cast<size_t>(var.yres) * fix.line_length;
  if (var.xres * 4u > fix.line_length || needed > fix.smem_len) {
    snprintf(why, why_size, "%s reports a screen larger than its memory", kDevice);
    fbdev_close(fb);
    return 0;
  }
  void *mapped = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fb->fd, 0);
  if (mapped == MAP_FAILED) {
    snprintf(why, why_size, "cannot map %s: %s", kDevice, strerror(errno));
    fbdev_close(fb);
    return 0;
  }
  fb->memory = static_cast<uint8_t *>(mapped);
  fb->memory_size = fix.smem_len;
  fb->screen = fb->memory + start;
  fb->width = static_cast<int>(var.xres);
  fb->height = static_cast<int>(var.yres);
  fb->stride = fix.line_length;
  return 1;
}

void fbdev_close(FbDevice *fb) {
  if (fb->memory != nullptr) munmap(fb->memory, fb->memory_size);
  fb->memory = nullptr;
  fb->screen = nullptr;
  if (fb->fd >= 0) close(fb->fd);
  fb->fd = -1;
  free(fb->kept);
  fb->kept = nullptr;
}

int fbdev_keep(FbDevice *fb) {
  if (fb->screen == nullptr) return 0;
  // A second call reuses the block and replaces the earlier copy; fbdev_close frees it, so a
  // screen opened again gets a block of its own size.
  if (fb->kept == nullptr) fb->kept = static_cast<uint8_t *>(malloc(visible_size(fb)));
  if (fb->kept == nullptr) return 0;
  memcpy(fb->kept, fb->screen, visible_size(fb));
  return 1;
}

void fbdev_put_back(FbDevice *fb) {
  if (fb->screen != nullptr && fb->kept != nullptr) memcpy(fb->screen, fb->kept, visible_size(fb));
}

void fbdev_sync(FbDevice *fb) {
  if (fb->memory != nullptr) msync(fb->memory, fb->memory_size, MS_SYNC);
}

int fbdev_pan(FbDevice *fb) {
  fb_var_screeninfo var;
  if (fb->fd < 0 || ioctl(fb->fd, FBIOGET_VSCREENINFO, &var) != 0) return 0;
  return ioctl(fb->fd, FBIOPAN_DISPLAY, &var) == 0;
}

int fbdev_belongs_to_card(dev_t card) {
  if (card == 0) return 0;
  char card_device[64];
  // Device 226:0 gives /sys/dev/char/226:0/device. Both paths are resolved because they differ as
  // text even for the same device; one that does not resolve counts as no match.
  snprintf(card_device, sizeof card_device, "/sys/dev/char/%u:%u/device", major(card), minor(card));
  char card_path[PATH_MAX];
  char fb_path[PATH_MAX];
  return realpath(card_device, card_path) != nullptr &&
         realpath("/sys/class/graphics/fb0/device", fb_path) != nullptr &&
         strcmp(card_path, fb_path) == 0;
}
