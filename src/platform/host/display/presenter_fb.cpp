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

#include "platform/host/display/console.h"
#include "platform/host/display/frame_scale.h"
#include "platform/host/display/presenter.h"
#include "platform/host/display/shown_image.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

struct FbState {
  int device = -1;
  uint8_t *memory = nullptr;
  size_t memory_size = 0;
  uint8_t *screen = nullptr;  // the visible part: memory at the panning offset
  int screen_width = 0;
  int screen_height = 0;
  size_t stride = 0;
  ScreenPainter painter = {};  // the image on the screen, prepared for its size
  int shown = 0;
  // The display's image once one was presented, for drawing again (frame null: none).
  ShownImage image = {};
  // The frame the screen holds (0: none), so that a change is drawn alone.
  uint32_t drawn_serial = 0;
};

FbState fb_state;

int is_xrgb(const fb_var_screeninfo &var, const fb_fix_screeninfo &fix) {
  return fix.type == FB_TYPE_PACKED_PIXELS && fix.visual == FB_VISUAL_TRUECOLOR &&
         var.bits_per_pixel == 32 && var.red.offset == 16 && var.red.length == 8 &&
         var.green.offset == 8 && var.green.length == 8 && var.blue.offset == 0 &&
         var.blue.length == 8;
}

void release_device(FbState *fb) {
  if (fb->memory != nullptr) munmap(fb->memory, fb->memory_size);
  fb->memory = nullptr;
  fb->screen = nullptr;
  screen_painter_release(&fb->painter);
  if (fb->device >= 0) close(fb->device);
  fb->device = -1;
  fb->shown = 0;
  fb->drawn_serial = 0;
}

int take_device(FbState *fb) {
  fb->device = open("/dev/fb0", O_RDWR | O_CLOEXEC);
  if (fb->device < 0) return 0;
  fb_var_screeninfo var;
  fb_fix_screeninfo fix;
  if (ioctl(fb->device, FBIOGET_VSCREENINFO, &var) != 0 ||
      ioctl(fb->device, FBIOGET_FSCREENINFO, &fix) != 0 || !is_xrgb(var, fix)) {
    release_device(fb);
    return 0;
  }
  size_t start = static_cast<size_t>(var.yoffset) * fix.line_length + var.xoffset * 4u;
  size_t needed = start + static_cast<size_t>(var.yres) * fix.line_length;
  if (var.xres * 4u > fix.line_length || needed > fix.smem_len) {
    release_device(fb);
    return 0;
  }
  void *mapped = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fb->device, 0);
  if (mapped == MAP_FAILED) {
    release_device(fb);
    return 0;
  }
  fb->memory = static_cast<uint8_t *>(mapped);
  fb->memory_size = fix.smem_len;
  fb->screen = fb->memory + start;
  fb->screen_width = static_cast<int>(var.xres);
  fb->screen_height = static_cast<int>(var.yres);
  fb->stride = fix.line_length;
  if (!screen_painter_prepare(&fb->painter, scale_mode_from_environment(), fb->screen_width,
                              fb->screen_height)) {
    release_device(fb);
    return 0;
  }
  return 1;
}

// Draws the frame, unless another terminal has the screen (its text is in the same memory): the
// changed area alone when the screen holds the frame before, else the whole screen.
void draw(FbState *fb) {
  console_hold_switch();
  int resized = 0;
  if (!console_released() && fb->screen != nullptr && fb->image.frame != nullptr &&
      screen_painter_fit(&fb->painter, fb->image, &resized)) {
    console_graphics();  // first, so that the console's cursor stops drawing
    ScreenArea part = {0, 0, fb->screen_width, fb->screen_height};
    if (!resized && fb->drawn_serial != 0 && fb->image.frame->serial == fb->drawn_serial + 1) {
      part = screen_painter_changed(&fb->painter, fb->image);
    }
    screen_painter_draw(&fb->painter, fb->image, part, fb->screen, fb->stride);
    fb->drawn_serial = fb->image.frame->serial;
    fb->shown = 1;
  } else {
    fb->drawn_serial = 0;  // the screen holds another terminal's text
  }
  console_allow_switch();
}

int fb_open(void *state) {
  FbState *fb = static_cast<FbState *>(state);
  if (!console_find()) return 0;
  console_set_release_hook(nullptr, nullptr);
  return take_device(fb);
}

void fb_present(void *state, ShownImage shown) {
  FbState *fb = static_cast<FbState *>(state);
  if (fb->device < 0 && !take_device(fb)) return;
  fb->image = shown;
  draw(fb);
}

// The console redraws its text into the framebuffer when it is back in text mode.
void fb_text_mode(void *state) {
  FbState *fb = static_cast<FbState *>(state);
  console_hold_switch();
  release_device(fb);
  fb->image = {};
  console_text();
  console_allow_switch();
}

// The exec of a started program while the picture stays: the picture stays in the framebuffer's
// memory (closing the device changes nothing there) and the terminal in graphics mode.
void fb_close(void *state) {
  FbState *fb = static_cast<FbState *>(state);
  if (fb->shown && display_vga()->mode != kModeText) {
    console_keep_graphics();
    release_device(fb);
    return;
  }
  fb_text_mode(fb);
}

void fb_signal_cleanup(void *) {
  console_signal_cleanup();
}

// Back from another terminal: the frame drawn again over what that terminal left.
void fb_on_event(void *state, PresenterEvent event, ShownImage) {
  FbState *fb = static_cast<FbState *>(state);
  if (event != kEventAcquire || fb->device < 0) return;
  fb->drawn_serial = 0;
  draw(fb);
}

// Around a stop the screen and the terminal are given back as at a switch to another terminal
// (console_stop), and taken again at the continue.
void fb_stop(void *) {
  console_stop();
}

void fb_resume(void *) {
  console_continue();
}

}  // namespace

const Presenter kFbPresenter = {
    .name = "framebuffer",
    .state = &fb_state,
    .shows_graphics = 1,
    .open = fb_open,
    .present = fb_present,
    .text_mode = fb_text_mode,
    .close = fb_close,
    .signal_cleanup = fb_signal_cleanup,
    .stop = fb_stop,
    .resume = fb_resume,
    .event = fb_on_event,
};
