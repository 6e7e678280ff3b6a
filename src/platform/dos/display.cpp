// The display on DOS: BIOS video services for mode switches and the palette registers, the VGA
// ports for the map mask, the graphics registers and the DAC, and display memory at A000h.
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kSequencerIndex = 0x3C4;
constexpr uint16_t kSequencerData = 0x3C5;
constexpr uint16_t kGraphicsIndex = 0x3CE;
constexpr uint16_t kGraphicsData = 0x3CF;
constexpr uint16_t kDacMask = 0x3C6;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint8_t kSequencerMapMask = 2;
constexpr uint8_t kGraphicsSetReset = 0;
constexpr uint8_t kGraphicsEnableSetReset = 1;
constexpr uint8_t kGraphicsRotate = 3;
constexpr uint8_t kGraphicsMode = 5;
constexpr uint8_t kGraphicsBitMask = 8;
constexpr VideoModeShape kPlanarShape = video_mode_shape(kModePlanar640);
constexpr VideoModeShape kLinearShape = video_mode_shape(kModeLinear320);
// Mode 18 holds a bit of each pixel in each plane, mode 19 a byte.
constexpr uint16_t kPlanarScreenBytes =
    static_cast<uint16_t>(kPlanarShape.width / 8 * kPlanarShape.height);
constexpr uint16_t kLinearScreenBytes =
    static_cast<uint16_t>(kLinearShape.width * kLinearShape.height);

void set_graphics_register(uint8_t index, uint8_t value) {
  port_write8(kGraphicsIndex, index);
  port_write8(kGraphicsData, value);
}

uint8_t bios_video_mode(void) {
  return far_read8(kBiosDataSegment, kBiosVideoMode);
}

}  // namespace

int16_t set_video_mode(int16_t mode) {
  int16_t rows = video_mode_shape(mode).text_rows;
  if (rows == 0) return 0;
  Registers r = {};
  r.ax = static_cast<uint16_t>(mode);  // AH 00h: set mode
  interrupt_10(&r);
  // A BIOS without the mode leaves the old one: its mode byte tells.
  if (bios_video_mode() != mode) return 0;
  return rows;
}

void fill_screen(int16_t colour) {
  uint8_t mode = bios_video_mode();
  if (mode == kModeLinear320) {
    far_fill(kDisplaySegment, 0, static_cast<uint8_t>(colour), kLinearScreenBytes);
  } else if (mode == kModePlanar640) {
    // Set/reset supplies the colour to all four planes whatever the processor writes.
    set_graphics_register(kGraphicsSetReset, static_cast<uint8_t>(colour & 15));
    set_graphics_register(kGraphicsEnableSetReset, 0x0F);
    set_graphics_register(kGraphicsRotate, 0);
    set_graphics_register(kGraphicsMode, 0);
    set_graphics_register(kGraphicsBitMask, 0xFF);
    set_map_mask(0x0F);
    far_fill(kDisplaySegment, 0, 0xFF, kPlanarScreenBytes);
    // Back to plain writes: write mode 0, no set/reset, all bits, all planes.
    set_graphics_register(kGraphicsEnableSetReset, 0);
    set_graphics_register(kGraphicsSetReset, 0);
  }
}

void force_text_mode(void) {
  Registers r = {};
  r.ax = 0x0003;
  interrupt_10(&r);
}

void set_palette_register(uint8_t index, uint8_t value) {
  Registers r = {};
  r.ax = 0x1000;
  r.bx = static_cast<uint16_t>((value << 8) | index);
  interrupt_10(&r);
}

void set_dac_mask(uint8_t mask) {
  port_write8(kDacMask, mask);
}

void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  port_write8(kDacWriteIndex, index);
  port_write8(kDacData, red);
  port_write8(kDacData, green);
  port_write8(kDacData, blue);
}

void set_map_mask(uint8_t mask) {
  port_write8(kSequencerIndex, kSequencerMapMask);
  port_write8(kSequencerData, mask);
}

void display_write(uint16_t offset, const uint8_t *bytes, uint16_t count) {
  far_copy_out(kDisplaySegment, offset, bytes, count);
}
