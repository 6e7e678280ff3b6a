// The three software interrupts the DOS programs call, each through one register record so that
// every call site stays small.
#include "platform/dos/machine.h"

// Each service sees our DS and ES; the results come back in the same record. BP is saved around
// the BIOS video service, which some BIOSes do not preserve.

void interrupt_10(Registers *registers) {
  uint32_t ax = registers->ax, bx = registers->bx, cx = registers->cx, dx = registers->dx;
  uint32_t si = registers->si, di = registers->di;
  bool carry, zero;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry),
                 "=@ccz"(zero)
               :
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

void interrupt_16(Registers *registers) {
  uint32_t ax = registers->ax, bx = registers->bx, cx = registers->cx, dx = registers->dx;
  bool carry, zero;
  asm volatile("int $0x16"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry), "=@ccz"(zero)
               :
               : "memory");
  registers->ax = static_cast<uint16_t>(ax);
  registers->bx = static_cast<uint16_t>(bx);
  registers->cx = static_cast<uint16_t>(cx);
  registers->dx = static_cast<uint16_t>(dx);
  registers->carry = carry;
  registers->zero = zero;
}

void interrupt_21(Registers *registers) {
  uint32_t ax = registers->ax, bx = registers->bx, cx = registers->cx, dx = registers->dx;
  uint32_t si = registers->si, di = registers->di;
  bool carry, zero;
  asm volatile("int $0x21"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry),
                 "=@ccz"(zero)
               :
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
