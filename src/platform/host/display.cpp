// The display operations on the host: one virtual VGA that they change, shown through the first
// presenter of the table that works here. The table is tried once, at the first switch to a
// graphics mode, so that a run without a picture loads no display library at all.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/host/presenter.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

int none_open(void) {
  return 1;
}

}  // namespace

const Presenter kNonePresenter = {
    .name = "none",
    .shows_graphics = 0,
    .open = none_open,
    .present = nullptr,
    .text_mode = nullptr,
    .close = nullptr,
};

namespace {

// Tried in order; the last entry always opens.
const Presenter *const kPresenters[] = {
    &kSdlPresenter, &kDrmPresenter, &kFbPresenter, &kChafaPresenter, &kNonePresenter,
};

constexpr int64_t kFrameInterval = 1000000000 / 60;  // nanoseconds between two frames

VgaState vga;
int vga_ready = 0;
const Presenter *presenter = nullptr;
int presenter_open = 0;  // between open and close
uint32_t presented_changes = 0;
int64_t presented_at = INT64_MIN / 2;  // long before any frame
int presenting = 0;

VgaState *state(void) {
  if (!vga_ready) {
    vga_reset(&vga);
    vga_ready = 1;
  }
  return &vga;
}

int64_t now_nanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// SDL only where a desktop is: on the console its KMSDRM driver would load a GL stack and turn
// the console's keyboard off, where the DRM presenter shows the same in no time.
int has_desktop(void) {
  const char *x11 = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

int is_left_out(const Presenter *candidate) {
  return candidate == &kSdlPresenter && !has_desktop();
}

const Presenter *choose_presenter(void) {
  if (presenter != nullptr) return presenter;
  for (const Presenter *candidate : kPresenters) {
    if (is_left_out(candidate)) continue;
    if (candidate->open()) {
      presenter = candidate;
      presenter_open = 1;
      break;
    }
  }
  return presenter;
}

// Hands the frame to the presenter. Text mode shows no frame: the presenter showed text when the
// mode was switched, and a frame handed over now would open a window for an empty screen.
void present_now(void) {
  if (presenter == nullptr || !presenter_open || presenter->present == nullptr) return;
  if (state()->mode == kModeText || presenting) return;
  presenting = 1;  // a presenter's own output or key poll must not present again
  presenter->present(state());
  presenting = 0;
  presented_changes = state()->changes;
  presented_at = now_nanoseconds();
}

// The names of the table's entries before the one chosen, each with why it failed where it says,
// for the line that says none works.
const char *presenters_tried(const Presenter *chosen) {
  static char names[1024];
  names[0] = '\0';
  for (const Presenter *candidate : kPresenters) {
    if (candidate == chosen || !candidate->shows_graphics) break;
    if (is_left_out(candidate)) continue;
    size_t used = strlen(names);
    const char *why = candidate->why_not != nullptr ? candidate->why_not() : "";
    snprintf(names + used, sizeof names - used, why[0] != '\0' ? "%s%s (%s)" : "%s%s",
             used > 0 ? ", " : "", candidate->name, why);
  }
  return names;
}

// Nothing has been drawn while the virtual VGA was never needed; asking it would make one (and
// clear its 320 KiB) at every start of a program, a third of a millisecond.
int frame_changed(void) {
  return vga_ready && state()->changes != presented_changes;
}

// Also after a close: when the exec that followed it failed, the run ends in text mode and
// the terminal's alternate screen must still be left.
void back_to_text(void) {
  if (presenter != nullptr && presenter->text_mode != nullptr) presenter->text_mode();
}

}  // namespace

VgaState *display_vga(void) {
  return state();
}

const Presenter *display_presenter(void) {
  return presenter;
}

void display_refresh(void) {
  if (!frame_changed()) return;
  if (now_nanoseconds() - presented_at < kFrameInterval) return;
  present_now();
}

void display_flush(void) {
  if (frame_changed()) present_now();
}

void display_close(void) {
  if (presenter == nullptr || !presenter_open) return;
  // A picture kept by a stay line is on screen for the started program (a terminal keeps it).
  display_flush();
  presenter_open = 0;
  if (presenter->close != nullptr) presenter->close();
}

void display_signal_cleanup(void) {
  if (presenter != nullptr && presenter_open && presenter->signal_cleanup != nullptr) {
    presenter->signal_cleanup();
  }
}

void display_signal_stop(void) {
  if (presenter != nullptr && presenter_open && presenter->stop != nullptr) presenter->stop();
}

void display_signal_continue(void) {
  if (presenter != nullptr && presenter_open && presenter->resume != nullptr) presenter->resume();
}

int16_t set_video_mode(int16_t mode) {
  if (mode == kModeText) {
    int16_t rows = vga_set_mode(state(), mode);
    back_to_text();
    return rows;
  }
  if (mode != kModePlanar640 && mode != kModeLinear320) return 0;
  const Presenter *chosen = choose_presenter();
  // Without a presenter that shows graphics the display lacks the mode: nothing changes.
  if (chosen == nullptr || !chosen->shows_graphics || !presenter_open) {
    report_failure(kFailureNoDisplay, presenters_tried(chosen), mode);
    return 0;
  }
  // Shown once the section has drawn into it (display_flush, display_refresh).
  return vga_set_mode(state(), mode);
}

void fill_screen(int16_t colour) {
  vga_fill(state(), colour);
}

void force_text_mode(void) {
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
