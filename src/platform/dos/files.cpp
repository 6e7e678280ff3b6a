// Files by handle on DOS (int 21h): read-only opens, reads, seeks that refuse a position before
// the start of the file, and closes. DOS names match whatever their letter case.
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

int32_t dos_seek(int16_t handle, int32_t offset, uint8_t origin) {
  Registers r = {};
  r.ax = static_cast<uint16_t>(0x4200 | origin);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  interrupt_21(&r);
  if (r.carry) return -1;
  return static_cast<int32_t>((static_cast<uint32_t>(r.dx) << 16) | r.ax);
}

}  // namespace

int16_t file_open(const char *name) {
  Registers r = {};
  r.ax = 0x3D00;  // open, read only
  r.dx = near_offset(name);
  interrupt_21(&r);
  return r.carry ? -1 : static_cast<int16_t>(r.ax);
}

int32_t file_read(int16_t handle, void *buffer, uint16_t count) {
  Registers r = {};
  r.ax = 0x3F00;
  r.bx = static_cast<uint16_t>(handle);
  r.cx = count;
  r.dx = near_offset(buffer);
  interrupt_21(&r);
  return r.carry ? -1 : static_cast<int32_t>(r.ax);
}

int32_t file_seek(int16_t handle, int32_t offset, int16_t origin) {
  // DOS itself would accept a position before the start of the file (and some versions move to
  // the end instead), so the target is worked out here and refused when negative.
  int64_t base = 0;
  if (origin == kSeekCurrent || origin == kSeekEnd) {
    int32_t here = dos_seek(handle, 0, kSeekCurrent);
    if (here < 0) return -1;
    base = here;
    if (origin == kSeekEnd) {
      int32_t end = dos_seek(handle, 0, kSeekEnd);
      if (end < 0) return -1;
      if (end + static_cast<int64_t>(offset) < 0) {
        dos_seek(handle, here, kSeekStart);
        return -1;
      }
      base = end;
    }
  } else if (origin != kSeekStart) {
    return -1;
  }
  int64_t target = base + offset;
  if (target < 0 || target > 0x7FFFFFFFll) return -1;
  return dos_seek(handle, static_cast<int32_t>(target), kSeekStart);
}

int32_t file_tell(int16_t handle) {
  return dos_seek(handle, 0, kSeekCurrent);
}

int16_t file_close(int16_t handle) {
  Registers r = {};
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(handle);
  interrupt_21(&r);
  return r.carry ? 0 : 1;
}

// DOS matches names whatever their letter case.
void set_name_matching(int16_t) {}
