// The framebuffer presenter: the Linux console's screen through /dev/fb0, where there is no DRM
// device or its master is someone else's (a DRM driver's fbdev emulation, or a plain framebuffer
// driver such as simpledrm's or efifb). Only what the kernel offers as 32-bit pixels 0x00RRGGBB
// is taken, the way boot splashes find it; any other layout leaves the choice to the next
// presenter. The framebuffer is shared with the text console, which draws there again in text
// mode, so no contents are saved.
#include <fcntl.h>
#include <linux/fb.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/host/console.h"
#include "platform/host/frame_layout.h"
#include "platform/host/presenter.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

int device = -1;
uint8_t *memory = nullptr;
size_t memory_size = 0;
uint8_t *screen = nullptr;  // the visible part: memory at the panning offset
int screen_width = 0;
int screen_height = 0;
size_t stride = 0;
int shown = 0;
uint8_t frame_rgb[kFrameWidth * kFrameHeight * 3];
int have_frame = 0;

int is_xrgb(const fb_var_screeninfo &var, const fb_fix_screeninfo &fix) {
  return fix.type == FB_TYPE_PACKED_PIXELS && fix.visual == FB_VISUAL_TRUECOLOR &&
         var.bits_per_pixel == 32 && var.red.offset == 16 && var.red.length == 8 &&
         var.green.offset == 8 && var.green.length == 8 && var.blue.offset == 0 &&
         var.blue.length == 8;
}

void release_device(void) {
  if (memory != nullptr) munmap(memory, memory_size);
  memory = nullptr;
  screen = nullptr;
  if (device >= 0) close(device);
  device = -1;
  shown = 0;
}

int take_device(void) {
  device = open("/dev/fb0", O_RDWR | O_CLOEXEC);
  if (device < 0) return 0;
  fb_var_screeninfo var;
  fb_fix_screeninfo fix;
  if (ioctl(device, FBIOGET_VSCREENINFO, &var) != 0 ||
      ioctl(device, FBIOGET_FSCREENINFO, &fix) != 0 || !is_xrgb(var, fix)) {
    release_device();
    return 0;
  }
  size_t start = static_cast<size_t>(var.yoffset) * fix.line_length + var.xoffset * 4u;
  size_t needed = start + static_cast<size_t>(var.yres) * fix.line_length;
  if (var.xres * 4u > fix.line_length || needed > fix.smem_len) {
    release_device();
    return 0;
  }
  void *mapped = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, device, 0);
  if (mapped == MAP_FAILED) {
    release_device();
    return 0;
  }
  memory = static_cast<uint8_t *>(mapped);
  memory_size = fix.smem_len;
  screen = memory + start;
  screen_width = static_cast<int>(var.xres);
  screen_height = static_cast<int>(var.yres);
  stride = fix.line_length;
  return 1;
}

// Draws the kept frame, unless another terminal has the screen (its text is in the same memory).
void draw(void) {
  console_hold_switch();
  if (!console_released() && screen != nullptr && have_frame) {
    console_graphics();  // first, so that the console's cursor stops drawing
    draw_frame_xrgb(frame_rgb, layout_frame(screen_width, screen_height), screen, screen_width,
                    screen_height, stride);
    shown = 1;
  }
  console_allow_switch();
}

int fb_open(void) {
  if (!console_find()) return 0;
  console_set_release_hook(nullptr);
  return take_device();
}

void fb_present(const VgaState *vga) {
  if (device < 0 && !take_device()) return;
  vga_render_rgb_640x480(vga, frame_rgb);
  have_frame = 1;
  draw();
}

// The console redraws its text into the framebuffer when it is back in text mode.
void fb_text_mode(void) {
  console_hold_switch();
  release_device();
  have_frame = 0;
  console_text();
  console_allow_switch();
}

// The exec of a started program while the picture stays: the picture stays in the framebuffer's
// memory (closing the device changes nothing there) and the terminal in graphics mode.
void fb_close(void) {
  if (shown && display_vga()->mode != kModeText) {
    console_keep_graphics();
    release_device();
    return;
  }
  fb_text_mode();
}

void fb_signal_cleanup(void) {
  console_signal_cleanup();
}

// Back from another terminal: the frame drawn again over what that terminal left.
int fb_take_key(KeyStroke *) {
  if (console_take_reacquired() && device >= 0) {
    draw();
  }
  return 0;
}

}  // namespace

const Presenter kFbPresenter = {
    .name = "framebuffer",
    .shows_graphics = 1,
    .open = fb_open,
    .present = fb_present,
    .text_mode = fb_text_mode,
    .close = fb_close,
    .signal_cleanup = fb_signal_cleanup,
    .take_key = fb_take_key,
};
