// The platform of the in-process benchmarks: the host's files, heap, names and environment, the
// virtual VGA as the display, and nothing that waits, prints or starts a program.
#include <stdlib.h>

#include "bench/bench_platform.h"
#include "platform/platform.h"

namespace {

VgaState *vga_state;

}  // namespace

VgaState *bench_vga(void) {
  if (vga_state == nullptr) {
    vga_state = static_cast<VgaState *>(malloc(sizeof(VgaState)));
    vga_reset(vga_state);
  }
  return vga_state;
}

int16_t set_video_mode(int16_t mode) {
  return vga_set_mode(bench_vga(), mode);
}
void fill_screen(int16_t colour) {
  vga_fill(bench_vga(), colour);
}
void force_text_mode(void) {
  vga_set_mode(bench_vga(), kModeText);
}
void set_palette_register(uint8_t index, uint8_t value) {
  vga_set_palette_register(bench_vga(), index, value);
}
void set_dac_mask(uint8_t mask) {
  vga_set_dac_mask(bench_vga(), mask);
}
void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  vga_set_dac_entry(bench_vga(), index, red, green, blue);
}
void set_map_mask(uint8_t mask) {
  vga_set_map_mask(bench_vga(), mask);
}
void display_write(uint16_t offset, const uint8_t *bytes, uint16_t count) {
  vga_write(bench_vga(), offset, bytes, count);
}

void display_write_planes(const PlaneRow *rows, uint16_t plane_count) {
  for (uint16_t p = 0; p < plane_count; ++p) {
    vga_set_map_mask(bench_vga(), static_cast<uint8_t>(1u << p));
    vga_write(bench_vga(), rows[p].offset, rows[p].bytes, rows[p].count);
  }
  vga_set_map_mask(bench_vga(), 15);
}

int16_t keyboard_take(KeyStroke *) {
  return 0;
}
int16_t keyboard_attached(void) {
  return 0;
}
void keyboard_idle(void) {}
void clock_time_of_day(TimeOfDay *time) {
  *time = TimeOfDay{12, 0, 0, 0};
}
uint16_t program_path(char *dest, uint16_t size) {
  if (size > 0) dest[0] = '\0';
  return 0;
}
int16_t program_start(const char *, const char *, const char *const *, const char *const *) {
  return kStartNoSuchFile;
}
void process_exit(int16_t status) {
  exit(status);
}
void stdout_write(const char *, uint16_t) {}
// A benchmark says nothing of a failure; its figures tell.
void report_failure(int16_t, const char *, int32_t) {}
// The benchmarks show PCX pictures only, as the DOS program does.
int16_t picture_show_other(int16_t, const char *, int16_t, int16_t, int16_t, int32_t *) {
  return kOtherPictureNotMine;
}
