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
  // One word write: the index to the sequencer's index port, the mask to its data port.
  port_write16(kSequencerIndex, static_cast<uint16_t>(mask << 8 | kSequencerMapMask));
}

void display_write(uint16_t offset, const uint8_t *bytes, uint16_t count) {
  far_copy_out(kDisplaySegment, offset, bytes, count);
}

// The whole row in one stretch of string moves: ES holds display memory from the first plane to
// the last (and DS again afterwards, as everywhere else), and each plane costs a word write to
// the sequencer and a rep movsd (and a rep movsb for a count that is no multiple of 4). Nothing
// is pushed inside, as the count of planes is addressed through the stack pointer.
void display_write_planes(const PlaneRow *rows, uint16_t plane_count) {
  static_assert(sizeof(PlaneRow) == 8 && __builtin_offsetof(PlaneRow, offset) == 4 &&
                    __builtin_offsetof(PlaneRow, count) == 6,
                "the loop below reads the records by these offsets");
  if (plane_count > 0) {
    uint32_t row = near_offset(rows), planes = plane_count;
    uint32_t mask_and_index = 0x0100u | kSequencerMapMask;
    asm volatile(
        "movw %[segment], %%dx\n\t"
        "movw %%dx, %%es\n"
        "1:\n\t"
        "movw %[sequencer], %%dx\n\t"
        "outw %%ax, %%dx\n\t"
        "movl (%%bx), %%esi\n\t"
        "movzwl 4(%%bx), %%edi\n\t"
        "movzwl 6(%%bx), %%ecx\n\t"
        "movl %%ecx, %%edx\n\t"
        "shrl $2, %%ecx\n\t"
        "rep movsl\n\t"
        "andl $3, %%edx\n\t"
        "movl %%edx, %%ecx\n\t"
        "rep movsb\n\t"
        "addl $8, %%ebx\n\t"
        "shlb $1, %%ah\n\t"
        "decl %[planes]\n\t"
        "jnz 1b\n\t"
        "movw %%ds, %%dx\n\t"
        "movw %%dx, %%es"
        : "+b"(row), "+a"(mask_and_index), [planes] "+m"(planes)
        : [segment] "i"(kDisplaySegment), [sequencer] "i"(kSequencerIndex)
        : "ecx", "edx", "esi", "edi", "memory", "cc");
  }
  set_map_mask(15);
}

// DOS shows PCX pictures only: any other file stays "no PCX file".
int16_t picture_show_other(int16_t handle, const char *name, int16_t row, int16_t column,
                           int16_t colour, int32_t *detail) {
  (void)handle;
  (void)name;
  (void)row;
  (void)column;
  (void)colour;
  (void)detail;
  return kOtherPictureNotMine;
}
