// HOOK10.EXE file program [arguments]: runs program with int 10h hooked, so that the frame a
// program leaves in graphics mode is written to file (as VGADUMP.EXE writes it) just before the
// first mode set that leaves mode 18 or 19. Picture mode ends in text mode 3, so this is how its
// frame is caught. Ends with the program's exit status, or 255 when it could not be started.
#include "helper_io.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

extern "C" uint16_t old_int10[2];  // offset, segment (hook10_stub.s)
extern "C" void int10_hook(void);
extern "C" void hook_before_mode_set(uint32_t requested_mode);

namespace {

constexpr uint16_t kVector10 = 0x10 * 4;
const char *dump_name;
int16_t dumped;

void set_vector(uint16_t offset, uint16_t segment) {
  asm volatile("cli" ::: "memory");
  far_write16(0, kVector10, offset);
  far_write16(0, kVector10 + 2, segment);
  asm volatile("sti" ::: "memory");
}

}  // namespace

extern "C" void hook_before_mode_set(uint32_t requested_mode) {
  (void)requested_mode;
  uint8_t mode = far_read8(kBiosDataSegment, kBiosVideoMode);
  if (dumped || (mode != kModePlanar640 && mode != kModeLinear320)) return;
  dumped = 1;
  dump_vga(dump_name);
}

extern "C" void dos_start(void) {
  static char tail[128];
  static uint8_t fcb[2][37];
  static ExecParameters parameters;
  int16_t count = 0;
  const char *const *arguments = dos_arguments(&count);
  if (count < 3) process_exit(255);
  dump_name = arguments[1];
  uint16_t length = 0;
  for (int16_t i = 3; i < count; ++i) {
    if (length < kTailLimit) tail[1 + length++] = ' ';
    for (const char *p = arguments[i]; *p != '\0' && length < kTailLimit; ++p)
      tail[1 + length++] = *p;
  }
  tail[0] = static_cast<char>(length);
  tail[1 + length] = '\r';
  for (uint16_t f = 0; f < 2; ++f) {
    for (uint16_t i = 1; i <= 11; ++i)
      fcb[f][i] = ' ';
  }
  uint16_t segment = own_segment();
  parameters.environment_segment = 0;
  parameters.tail_offset = near_offset(tail);
  parameters.tail_segment = segment;
  parameters.fcb1_offset = near_offset(fcb[0]);
  parameters.fcb1_segment = segment;
  parameters.fcb2_offset = near_offset(fcb[1]);
  parameters.fcb2_segment = segment;

  Registers r = {};
  r.ax = 0x4A00;  // keep our own segment only
  r.bx = 0x1000;
  interrupt_21(&r);

  old_int10[0] = far_read16(0, kVector10);
  old_int10[1] = far_read16(0, kVector10 + 2);
  set_vector(near_offset(reinterpret_cast<const void *>(&int10_hook)), segment);
  uint16_t error = dos_exec(arguments[2], &parameters);
  set_vector(old_int10[0], old_int10[1]);
  process_exit(error == 0 ? child_return_code() : 255);
}
