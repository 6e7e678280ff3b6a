// The three software interrupts the DOS programs call, each through one register record so that
// every call site stays small.
#include "platform/dos/machine.h"

// Each service sees our DS and ES; the results come back in the same record. BP is saved around
// every call, since some BIOS video services do not preserve it.
template <uint8_t kNumber>
static void interrupt(Registers *registers) {
  uint32_t ax = registers->ax, bx = registers->bx, cx = registers->cx, dx = registers->dx;
  uint32_t si = registers->si, di = registers->di;
  bool carry, zero;
  asm volatile("pushl %%ebp\n\tint %[number]\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry),
                 "=@ccz"(zero)
               : [number] "i"(kNumber)
               : "memory");
  registers->ax = static_cast<uint16_t>(ax);
  registers->bx = static_cast<uint16_t>(bx);
  registers->cx = static_cast<uint16_t>(cx);
  registers->dx = static_cast<uint16_t>(dx);
  registers->si = static_cast<uint16_t>(si);
  registers->di = static_cast<uint16_t>(di);
  registers->carry = carry;
  registers->zero = zero;
}

void interrupt_10(Registers *registers) {
  interrupt<0x10>(registers);
}
void interrupt_16(Registers *registers) {
  interrupt<0x16>(registers);
}
void interrupt_21(Registers *registers) {
  interrupt<0x21>(registers);
}
