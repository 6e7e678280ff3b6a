// The display operations on the host: one virtual VGA that they change, rendered into one frame
// and shown through the first presenter of the table that works here. The table is tried once,
// at the first switch to a graphics mode, so that a run without a picture loads no display
// library at all. Text on standard output in a graphics mode is drawn into the same frame by the
// virtual VGA's teletype.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/host/display/console.h"
#include "platform/host/display/console_font.h"
#include "platform/host/display/frame.h"
#include "platform/host/display/presenter.h"
#include "platform/host/display/shown_image.h"
#include "platform/host/process/notify.h"
#include "platform/host/process/say.h"
#include "platform/host/process/signals.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

int none_open(void *) {
  return 1;
}

}  // namespace

const Presenter kNonePresenter = {
    .name = "none",
    .shows_graphics = 0,
    .open = none_open,
};

namespace {

// Tried in order; the last entry always opens. X11 before SDL: where DISPLAY is set the X
// server is reached directly, and SDL serves Wayland and the X servers the X11 presenter cannot.
const Presenter *const kPresenters[] = {
    &kX11Presenter, &kSdlPresenter,      &kDrmPresenter,
    &kFbPresenter,  &kTerminalPresenter, &kNonePresenter,
};

constexpr int64_t kFrameInterval = 1000000000 / 60;  // nanoseconds between two frames

struct Display {
  VgaState vga;
  int vga_ready;
  Frame frame;  // what the presenter was last handed
  const Presenter *presenter;
  int presenter_open;  // between open and close
  uint32_t presented_changes;
  int64_t presented_at;  // on the monotonic clock; 0 before the first frame
  int presenting;        // a presenter's own output or key poll must not present again
  char tried[1024];      // the line's list of the presenters tried (presenters_tried)
  // The teletype's glyphs, read at the first text in a graphics mode.
  VgaFonts fonts;
  int fonts_read;
  int missing_said[2];  // the line that mode 18's (0) or mode 19's (1) glyphs are missing
  // A picture shown at the screen's own resolution, the frame's text over it, while the mode
  // that showed it lasts (picture_shown); its pixels are the display's until the run ends.
  uint32_t *picture_pixels;
  ImageView picture;
  int picture_shown;
};

Display display;

VgaState *state(void) {
  if (!display.vga_ready) {
    vga_reset(&display.vga);
    display.vga_ready = 1;
  }
  return &display.vga;
}

int64_t now_nanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int is_available(const Presenter *candidate) {
  return candidate->available == nullptr || candidate->available(candidate->state);
}

// In a signal's handler: the open presenter's own hooks.
void signal_cleanup(void) {
  const Presenter *presenter = display.presenter;
  if (presenter != nullptr && display.presenter_open && presenter->signal_cleanup != nullptr) {
    presenter->signal_cleanup(presenter->state);
  }
}

void signal_stop(void) {
  const Presenter *presenter = display.presenter;
  if (presenter != nullptr && display.presenter_open && presenter->stop != nullptr) {
    presenter->stop(presenter->state);
  }
}

void signal_resume(void) {
  const Presenter *presenter = display.presenter;
  if (presenter != nullptr && display.presenter_open && presenter->resume != nullptr) {
    presenter->resume(presenter->state);
  }
}

const SignalHooks kPresenterHooks = {
    .cleanup = signal_cleanup,
    .stop = signal_stop,
    .resume = signal_resume,
};

// One line for each entry before the chosen one that was tried and asks to be told about: why it
// did not show the picture. When none shows it, the line of the failure names them all instead.
void say_passed_over(const Presenter *chosen) {
  if (chosen == nullptr || !chosen->shows_graphics) return;
  for (const Presenter *candidate : kPresenters) {
    if (candidate == chosen) break;
    if (!candidate->says_why_passed_over || !is_available(candidate)) continue;
    const char *why = candidate->why_not != nullptr ? candidate->why_not(candidate->state) : "";
    if (why[0] != '\0') host_say("display %s not used: %s", candidate->name, why);
  }
}

const Presenter *choose_presenter(void) {
  if (display.presenter != nullptr) return display.presenter;
  for (const Presenter *candidate : kPresenters) {
    if (is_available(candidate) && candidate->open(candidate->state)) {
      display.presenter = candidate;
      display.presenter_open = 1;
      break;
    }
  }
  const Presenter *chosen = display.presenter;
  say_passed_over(chosen);
  // A presenter with something to give back at a signal has the signals caught for it.
  if (chosen != nullptr &&
      (chosen->signal_cleanup != nullptr || chosen->stop != nullptr || chosen->resume != nullptr)) {
    signals_register(&kPresenterHooks);
  }
  return chosen;
}

int presenter_works(void) {
  return display.presenter != nullptr && display.presenter_open && !display.presenting;
}

// Renders the frame and hands it to the presenter. Text mode shows no frame: the presenter
// showed text when the mode was switched, and a frame handed over now would open a window for
// an empty screen.
void present_now(void) {
  if (!presenter_works() || display.presenter->present == nullptr) return;
  if (state()->mode == kModeText) return;
  display.presenting = 1;
  frame_render(&display.frame, &display.vga);
  ShownImage shown = {&display.frame, display.picture_shown ? &display.picture : nullptr};
  display.presenter->present(display.presenter->state, shown);
  display.presenting = 0;
  notify_ready();  // the first frame is on the screen
  display.presented_changes = display.vga.changes;
  display.presented_at = now_nanoseconds();
}

void hand_on(PresenterEvent event) {
  const Presenter *presenter = display.presenter;
  if (presenter == nullptr || presenter->event == nullptr || display.presenting) return;
  display.presenting = 1;
  ShownImage shown = {&display.frame, display.picture_shown ? &display.picture : nullptr};
  presenter->event(presenter->state, event, shown);
  display.presenting = 0;
}

// The signals' events noted since the last moment: the console's screen first, then one redraw
// for a resize and a continue together. Also after a close: when the exec that followed it
// failed, the picture left for it is still the presenter's.
void hand_on_events(void) {
  int events = signals_take_events();
  if (events & kSignalAcquired) hand_on(kEventAcquire);
  if (events & (kSignalResized | kSignalContinued)) hand_on(kEventRedraw);
}

// The names of the table's entries before the one chosen, each with why it failed where it says,
// for the line that says none works.
const char *presenters_tried(const Presenter *chosen) {
  char *names = display.tried;
  names[0] = '\0';
  for (const Presenter *candidate : kPresenters) {
    if (candidate == chosen || !candidate->shows_graphics) break;
    if (!is_available(candidate)) continue;
    size_t used = strlen(names);
    const char *why = candidate->why_not != nullptr ? candidate->why_not(candidate->state) : "";
    snprintf(names + used, sizeof display.tried - used, why[0] != '\0' ? "%s%s (%s)" : "%s%s",
             used > 0 ? ", " : "", candidate->name, why);
  }
  return names;
}

// Nothing has been drawn while the virtual VGA was never needed; asking it would make one (and
// clear its 320 KiB) at every start of a program, a third of a millisecond.
int frame_changed(void) {
  return display.vga_ready && display.vga.changes != display.presented_changes;
}

// Also after a close: when the exec that followed it failed, the run ends in text mode and
// the terminal's alternate screen must still be left.
void back_to_text(void) {
  const Presenter *presenter = display.presenter;
  if (presenter != nullptr && presenter->text_mode != nullptr) {
    presenter->text_mode(presenter->state);
  }
}

}  // namespace

void display_moment(DisplayMoment moment) {
  if (moment == kMomentKeyPoll || moment == kMomentWait || moment == kMomentAwake) {
    hand_on_events();
  }
  if (moment == kMomentAwake) return;
  if (frame_changed() && !(moment == kMomentKeyPoll && display.presented_at != 0 &&
                           now_nanoseconds() - display.presented_at < kFrameInterval)) {
    present_now();
  }
  // A wait shows what the run has to show, picture or not: the start-up is done.
  if (moment == kMomentWait) notify_ready();
}

VgaState *display_vga(void) {
  return state();
}

const Presenter *display_presenter(void) {
  return display.presenter;
}

void display_close(void) {
  if (display.presenter == nullptr || !display.presenter_open) return;
  // A picture kept by a stay line is on screen for the started program (a terminal keeps it).
  display_moment(kMomentLeave);
  display.presenter_open = 0;
  if (display.presenter->close != nullptr) display.presenter->close(display.presenter->state);
}

int display_text_shown(void) {
  if (!display.vga_ready) return 0;
  int16_t mode = display.vga.mode;
  if (mode != kModePlanar640 && mode != kModeLinear320) return 0;
  if (!display.fonts_read) {
    console_fonts_load(&display.fonts);
    display.fonts_read = 1;
  }
  int shown = mode == kModePlanar640 ? display.fonts.has_8x16 : display.fonts.has_8x8;
  int *said = &display.missing_said[mode == kModePlanar640 ? 0 : 1];
  if (!shown && !*said) {
    char line[512];
    console_fonts_describe_missing(mode, getenv("STARTPIC_FONT"), line, sizeof line);
    host_say("%s", line);
    *said = 1;
  }
  return shown;
}

int display_text_on_stdout(void) {
  const Presenter *presenter = display.presenter;
  if (presenter == nullptr || !display.presenter_open) return 0;
  if (presenter->shows_on_stdout != nullptr) return presenter->shows_on_stdout(presenter->state);
  return console_hides_stdout();
}

void display_text_draw(const char *bytes, uint16_t count) {
  if (display_text_shown()) vga_console_write(&display.vga, &display.fonts, bytes, count);
}

int display_show_picture(uint32_t *pixels, int width, int height, size_t stride_pixels) {
  if (set_video_mode(kModePlanar640) == 0) return 0;
  free(display.picture_pixels);
  display.picture_pixels = pixels;
  display.picture = {pixels, width, height, stride_pixels};
  display.picture_shown = 1;
  return 1;
}

int16_t set_video_mode(int16_t mode) {
  display.picture_shown = 0;
  if (mode == kModeText) {
    int16_t rows = vga_set_mode(state(), mode);
    back_to_text();
    return rows;
  }
  if (mode != kModePlanar640 && mode != kModeLinear320) return 0;
  const Presenter *chosen = choose_presenter();
  // Without a presenter that shows graphics the display lacks the mode: nothing changes.
  if (chosen == nullptr || !chosen->shows_graphics || !display.presenter_open) {
    report_failure(kFailureNoDisplay, presenters_tried(chosen), mode);
    return 0;
  }
  // Shown once the section has drawn into it (display_moment).
  return vga_set_mode(state(), mode);
}

void fill_screen(int16_t colour) {
  vga_fill(state(), colour);
}

void force_text_mode(void) {
  display.picture_shown = 0;
  vga_set_mode(state(), kModeText);
  back_to_text();
}

void set_palette_register(uint8_t index, uint8_t value) {
  vga_set_palette_register(state(), index, value);
}

void set_dac_mask(uint8_t mask) {
  vga_set_dac_mask(state(), mask);
}

void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  vga_set_dac_entry(state(), index, red, green, blue);
}

void set_map_mask(uint8_t mask) {
  vga_set_map_mask(state(), mask);
}

void display_write(uint16_t offset, const uint8_t *bytes, uint16_t count) {
  vga_write(state(), offset, bytes, count);
}

void display_write_planes(const PlaneRow *rows, uint16_t plane_count) {
  for (uint16_t p = 0; p < plane_count; ++p) {
    vga_set_map_mask(state(), static_cast<uint8_t>(1u << p));
    vga_write(state(), rows[p].offset, rows[p].bytes, rows[p].count);
  }
  vga_set_map_mask(state(), 15);
}
