// ENVDUMP.EXE: the program the launch tests start. Writes ENV.OUT in the current directory: its
// whole PSP (256 bytes: the FCBs at 5Ch and 6Ch, the command tail at 80h), then its environment
// block from the first string up to the NUL that ends the program path behind the strings. Ends
// with exit status 42, so that a test can see the status passed on by the program that started it.
#include "helper_io.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kExitStatus = 42;

// Bytes of the block up to and including the NUL of the path behind the strings; stops at
// 32 KiB when the block is not laid out that way.
uint16_t environment_length(uint16_t segment) {
  constexpr uint16_t kLimit = 0x8000;
  uint16_t at = 0;
  if (far_read8(segment, 0) != 0) {
    while (at + 1 < kLimit && !(far_read8(segment, at) == 0 && far_read8(segment, at + 1) == 0)) {
      ++at;
    }
    at = static_cast<uint16_t>(at + 2);
  } else {
    at = far_read8(segment, 1) == 0 ? 2 : 1;
  }
  at = static_cast<uint16_t>(at + 2);  // the count word
  while (at < kLimit && far_read8(segment, at) != 0)
    ++at;
  return at < kLimit ? static_cast<uint16_t>(at + 1) : kLimit;
}

}  // namespace

extern "C" void dos_start(void) {
  static uint8_t buffer[2048];
  uint16_t psp = current_psp();
  int16_t handle = create_file("ENV.OUT");
  if (handle < 0) process_exit(1);
  far_copy_in(buffer, psp, 0, 256);
  write_file(handle, buffer, 256);
  uint16_t segment = far_read16(psp, 0x2C);
  uint16_t length = environment_length(segment);
  for (uint16_t done = 0; done < length;) {
    uint16_t left = static_cast<uint16_t>(length - done);
    uint16_t take = left < sizeof buffer ? left : static_cast<uint16_t>(sizeof buffer);
    far_copy_in(buffer, segment, done, take);
    write_file(handle, buffer, take);
    done = static_cast<uint16_t>(done + take);
  }
  file_close(handle);
  process_exit(kExitStatus);
}
