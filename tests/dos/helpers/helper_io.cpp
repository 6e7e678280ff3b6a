// Result files and argument parsing of the DOS test helpers, and the VGA state dump that the
// frame helpers share.
#include "helper_io.h"

#include "platform/dos/machine.h"
#include "platform/platform.h"

// DOS signals failure through the carry flag and then leaves an error code in AX, so AX is a
// handle only while carry is clear.
int16_t create_file(const char *name) {
  Registers r = {};
  r.ax = 0x3C00;
  r.cx = 0;  // ordinary file
  r.dx = near_offset(name);
  interrupt_21(&r);
  return r.carry ? -1 : static_cast<int16_t>(r.ax);
}

// Function 40h can return with carry clear and still have written fewer bytes than asked, as on a
// full disk, so AX must be compared with count as well.
int16_t write_file(int16_t handle, const void *bytes, uint16_t count) {
  Registers r = {};
  r.ax = 0x4000;
  r.bx = static_cast<uint16_t>(handle);
  r.cx = count;
  r.dx = near_offset(bytes);
  interrupt_21(&r);
  return !r.carry && r.ax == count;
}

// "1C0D" builds up as 1, 1Ch, 1C0h, 1C0Dh (7181). A fifth digit is refused before it is added, and
// the empty string fails on the digit count. The result is 32 bits wide so that FFFF stays 65535
// and cannot be mistaken for -1.
int32_t parse_hex(const char *text) {
  int32_t value = 0;
  uint16_t digits = 0;
  for (; *text != '\0'; ++text, ++digits) {
    char c = *text;
    int32_t digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0 || digits >= 4) return -1;
    value = value * 16 + digit;
  }
  return digits > 0 ? value : -1;
}

// Takes the lowest digit first and so fills dest from the right: for 1C0Dh, dest[3] gets 'D' and
// dest[0] gets '1'. Exactly four characters are written, leading zeros included.
void format_hex4(uint16_t value, char *dest) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int16_t i = 3; i >= 0; --i) {
    dest[i] = kDigits[value & 15];
    value = static_cast<uint16_t>(value >> 4);
  }
}

namespace {

constexpr uint16_t kGraphicsIndex = 0x3CE;
constexpr uint16_t kGraphicsData = 0x3CF;
constexpr uint8_t kReadMapSelect = 4;
constexpr uint8_t kGraphicsMode = 5;
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kDacMask = 0x3C6;
constexpr uint16_t kChunk = 2048;

uint8_t read_graphics_register(uint8_t index) {
  port_write8(kGraphicsIndex, index);
  return port_read8(kGraphicsData);
}

void write_graphics_register(uint8_t index, uint8_t value) {
  port_write8(kGraphicsIndex, index);
  port_write8(kGraphicsData, value);
}

// Display memory lies in a segment of its own while write_file takes a near buffer, so the bytes
// pass through chunk. A plane of 38400 bytes goes out as 18 full chunks and a last one of 1536.
int16_t write_display(int16_t handle, uint16_t bytes) {
  static uint8_t chunk[kChunk];
  for (uint16_t done = 0; done < bytes;) {
    uint16_t take = bytes - done < kChunk ? static_cast<uint16_t>(bytes - done) : kChunk;
    far_copy_in(chunk, kDisplaySegment, done, take);
    if (!write_file(handle, chunk, take)) return 0;
    done = static_cast<uint16_t>(done + take);
  }
  return 1;
}

}  // namespace

int16_t dump_vga(const char *file_name) {
  // Offsets: magic 0 to 7, mode 8, DAC mask 9, palette registers 10 to 25, DAC bytes 26 to 793.
  // The reader of the frame file depends on this layout.
  static uint8_t head[8 + 2 + 16 + 768];
  const char kMagic[] = "VGADUMP1";
  for (uint16_t i = 0; i < 8; ++i)
    head[i] = static_cast<uint8_t>(kMagic[i]);
  uint8_t mode = far_read8(kBiosDataSegment, kBiosVideoMode);
  head[8] = mode;
  head[9] = port_read8(kDacMask);
  for (uint8_t i = 0; i < 16; ++i) {
    Registers r = {};
    r.ax = 0x1007;  // read one palette register
    r.bx = i;
    interrupt_10(&r);
    // The BIOS takes the register number in BL and returns its value in BH.
    head[10 + i] = static_cast<uint8_t>(r.bx >> 8);
  }
  // The read index is set only once: the DAC hands out red, green and blue in turn and then moves
  // on to the next entry by itself.
  port_write8(kDacReadIndex, 0);
  for (uint16_t i = 0; i < 768; ++i)
    head[26 + i] = port_read8(kDacData);

  int16_t handle = create_file(file_name);
  if (handle < 0) return 0;
  int16_t ok = write_file(handle, head, sizeof head);
  if (ok && mode == kModePlanar640) {
    uint8_t saved_map = read_graphics_register(kReadMapSelect);
    uint8_t saved_mode = read_graphics_register(kGraphicsMode);
    // Only in read mode 0 does a read return the bytes of the plane chosen by Read Map Select;
    // read mode 1 returns colour comparisons instead.
    write_graphics_register(kGraphicsMode,
                            static_cast<uint8_t>(saved_mode & ~0x08));  // read mode 0
    for (uint8_t plane = 0; plane < 4 && ok; ++plane) {
      write_graphics_register(kReadMapSelect, plane);
      ok = write_display(handle, 80 * 480);
    }
    // A failed write ends the loop instead of returning, so both registers get their old values
    // back in that case too.
    write_graphics_register(kReadMapSelect, saved_map);
    write_graphics_register(kGraphicsMode, saved_mode);
  } else if (ok && mode == kModeLinear320) {
    ok = write_display(handle, 320 * 200);
  }
  // file_close comes first in the condition so that the handle is closed even when a write has
  // failed.
  return static_cast<int16_t>(file_close(handle) && ok);
}
