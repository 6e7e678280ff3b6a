// TTYDUMP.EXE frame-file bios-file: the program a teletype test starts after the text. Writes the
// VGA state to frame-file (as VGADUMP.EXE writes it), then to bios-file what the BIOS teletype
// works with: "TTYDUMP1", the cursor column and row of page 0, the active page, the screen's
// columns (a word), rows less one, the character height, then the BIOS's own fonts as int 10h
// function 1130h hands them out: 256 glyphs of 8 x 16 (BH 6), and 256 of 8 x 8 (BH 3 for the
// first 128, BH 4 for the rest). Exit status 0 when both files were written, else 1.
#include "helper_io.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kBiosCursorPage0 = 0x0050;  // column, then row
constexpr uint16_t kBiosActivePage = 0x0062;
constexpr uint16_t kBiosColumns = 0x004A;
constexpr uint16_t kBiosRowsLessOne = 0x0084;
constexpr uint16_t kBiosCharacterHeight = 0x0085;

struct FarPointer {
  uint16_t segment;
  uint16_t offset;
};

// int 10h AX 1130h: the font that `which` selects, as ES:BP. BP and ES are saved around the call,
// since the compiler keeps its own values in them.
FarPointer bios_font(uint8_t which) {
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint16_t ax = 0x1130;
  uint16_t bx = static_cast<uint16_t>(which << 8);
  asm volatile(
      "pushw %%bp\n\tpushw %%es\n\tint $0x10\n\tmovw %%es, %w0\n\tmovw %%bp, %w1\n\t"
      "popw %%es\n\tpopw %%bp"
      : "=S"(segment), "=D"(offset), "+a"(ax), "+b"(bx)
      :
      : "cx", "dx", "memory", "cc");
  return {segment, offset};
}

int16_t write_font(int16_t handle, uint8_t which, uint16_t bytes) {
  static uint8_t glyphs[4096];
  const FarPointer font = bios_font(which);
  far_copy_in(glyphs, font.segment, font.offset, bytes);
  return write_file(handle, glyphs, bytes);
}

int16_t dump_bios(const char *file_name) {
  static uint8_t head[8 + 8];
  const char kMagic[] = "TTYDUMP1";
  for (uint16_t i = 0; i < 8; ++i)
    head[i] = static_cast<uint8_t>(kMagic[i]);
  head[8] = far_read8(kBiosDataSegment, kBiosCursorPage0);
  head[9] = far_read8(kBiosDataSegment, kBiosCursorPage0 + 1);
  head[10] = far_read8(kBiosDataSegment, kBiosActivePage);
  const uint16_t columns = far_read16(kBiosDataSegment, kBiosColumns);
  head[11] = static_cast<uint8_t>(columns);
  head[12] = static_cast<uint8_t>(columns >> 8);
  head[13] = far_read8(kBiosDataSegment, kBiosRowsLessOne);
  head[14] = far_read8(kBiosDataSegment, kBiosCharacterHeight);
  head[15] = 0;
  const int16_t handle = create_file(file_name);
  if (handle < 0) return 0;
  int16_t ok = write_file(handle, head, sizeof head);
  ok = ok && write_font(handle, 6, 256 * 16);
  ok = ok && write_font(handle, 3, 128 * 8);
  ok = ok && write_font(handle, 4, 128 * 8);
  return static_cast<int16_t>(file_close(handle) && ok);
}

}  // namespace

extern "C" void dos_start(void) {
  int16_t count = 0;
  const char *const *arguments = dos_arguments(&count);
  if (count < 3) process_exit(1);
  // The frame first: the font look-up changes nothing on the screen, but keep the order safe.
  const int16_t frame = dump_vga(arguments[1]);
  const int16_t bios = dump_bios(arguments[2]);
  process_exit(frame && bios ? 0 : 1);
}
