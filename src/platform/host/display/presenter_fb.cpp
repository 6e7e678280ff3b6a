// The framebuffer presenter: the Linux console's screen through /dev/fb0, where there is no DRM
// device or libdrm (a DRM driver's fbdev emulation, or a plain framebuffer driver such as
// simpledrm's or efifb). Only what the kernel offers as 32-bit pixels 0x00RRGGBB is taken
// (display/fbdev.h); any other layout leaves the choice to the next presenter, as does the
// emulation of a card whose DRM master is another program (its picture, not the emulation's
// buffer, is on the screen). The framebuffer is shared with the text console, which draws there
// again in text mode, so its contents are kept only for a screen that the run did not take (the
// terminal was in graphics mode), and put back at the end.
#include <stdio.h>
#include <string.h>

#include "platform/host/display/console.h"
#include "platform/host/display/fbdev.h"
#include "platform/host/display/frame_scale.h"
#include "platform/host/display/presenter.h"
#include "platform/host/display/shown_image.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

struct FbState {
  FbDevice device;
  ScreenPainter painter = {};  // the image on the screen, prepared for its size
  int shown = 0;
  // The display's image once one was presented, for drawing again (frame null: none).
  ShownImage image = {};
  // The frame the screen holds (0: none), so that a change is drawn alone.
  uint32_t drawn_serial = 0;
  char why[256] = "";  // why the device was not taken
};

FbState fb_state;

void release_device(FbState *fb) {
  fbdev_close(&fb->device);
  screen_painter_release(&fb->painter);
  fb->shown = 0;
  fb->drawn_serial = 0;
}

int take_device(FbState *fb) {
  if (!fbdev_open(&fb->device, fb->why, sizeof fb->why)) return 0;
  if (fbdev_belongs_to_card(console_other_master())) {
    snprintf(fb->why, sizeof fb->why,
             "/dev/fb0 is not on the screen: another program is DRM master of its card");
    release_device(fb);
    return 0;
  }
  if (!screen_painter_prepare(&fb->painter, scale_mode_from_environment(), fb->device.width,
                              fb->device.height)) {
    snprintf(fb->why, sizeof fb->why, "no memory for the scale of the frame to %d x %d",
             fb->device.width, fb->device.height);
    release_device(fb);
    return 0;
  }
  if (console_found_graphics()) fbdev_keep(&fb->device);
  return 1;
}

// Draws the frame, unless another terminal has the screen (its text is in the same memory): the
// changed area alone when the screen holds the frame before, else the whole screen.
void draw(FbState *fb) {
  console_hold_switch();
  FbDevice *device = &fb->device;
  int resized = 0;
  if (!console_released() && device->screen != nullptr && fb->image.frame != nullptr &&
      screen_painter_fit(&fb->painter, fb->image, &resized)) {
    console_graphics();  // first, so that the console's cursor stops drawing
    ScreenArea part = {0, 0, device->width, device->height};
    if (!resized && fb->drawn_serial != 0 && fb->image.frame->serial == fb->drawn_serial + 1) {
      part = screen_painter_changed(&fb->painter, fb->image);
    }
    screen_painter_draw(&fb->painter, fb->image, part, device->screen, device->stride);
    fb->drawn_serial = fb->image.frame->serial;
    fb->shown = 1;
  } else {
    fb->drawn_serial = 0;  // the screen holds another terminal's text
  }
  console_allow_switch();
}

int fb_available(void *) {
  return console_find();
}

int fb_open(void *state) {
  FbState *fb = static_cast<FbState *>(state);
  console_set_release_hook(nullptr, nullptr);
  return take_device(fb);
}

const char *fb_why_not(void *state) {
  return static_cast<FbState *>(state)->why;
}

void fb_present(void *state, ShownImage shown) {
  FbState *fb = static_cast<FbState *>(state);
  if (fb->device.fd < 0 && !take_device(fb)) return;
  fb->image = shown;
  draw(fb);
}

// The console redraws its text into the framebuffer when it is back in text mode; a screen that
// the run did not take gets back what it showed.
void fb_text_mode(void *state) {
  FbState *fb = static_cast<FbState *>(state);
  console_hold_switch();
  if (fb->shown && console_found_graphics()) fbdev_put_back(&fb->device);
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

void fb_signal_cleanup(void *state) {
  FbState *fb = static_cast<FbState *>(state);
  if (fb->shown && console_found_graphics()) fbdev_put_back(&fb->device);
  console_signal_cleanup();
}

// Back from another terminal: the frame drawn again over what that terminal left.
void fb_on_event(void *state, PresenterEvent event, ShownImage) {
  FbState *fb = static_cast<FbState *>(state);
  if (event != kEventAcquire || fb->device.fd < 0) return;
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
    .says_why_passed_over = 1,
    .available = fb_available,
    .open = fb_open,
    .present = fb_present,
    .text_mode = fb_text_mode,
    .close = fb_close,
    .signal_cleanup = fb_signal_cleanup,
    .stop = fb_stop,
    .resume = fb_resume,
    .event = fb_on_event,
    .why_not = fb_why_not,
};
