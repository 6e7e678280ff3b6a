// Real-mode machine access for the DOS programs: software interrupts through a register record,
// I/O ports, and memory outside our own segment (BIOS data area, environment block, display
// memory) through the FS segment register or a borrowed ES.
//
// Everything here runs in the tiny model: CS = DS = ES = SS, every near pointer is an offset below
// 64 KiB in that one segment. g++ has no named address spaces in C++, so far memory is reached by
// inline assembly only. FS is never used by compiled code, so it may be loaded freely; ES is
// restored after every borrow because the compiler's string instructions rely on ES = DS.
#ifndef STARTPIC_PLATFORM_DOS_MACHINE_H
#define STARTPIC_PLATFORM_DOS_MACHINE_H

#include <stdint.h>

// The 16-bit registers an interrupt service takes and gives back, and the flags it returns.
struct Registers {
  uint16_t ax, bx, cx, dx, si, di;
  uint8_t carry;  // set: the service failed (DOS) or the flag's own meaning (BIOS)
  uint8_t zero;   // the zero flag, which the keyboard services use for "nothing waiting"
};

void interrupt_10(Registers *registers);  // BIOS video
void interrupt_16(Registers *registers);  // BIOS keyboard
void interrupt_21(Registers *registers);  // DOS

// Offset of a near pointer in our segment.
inline uint16_t near_offset(const void *pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Our own segment (CS = DS = ES = SS).
inline uint16_t own_segment(void) {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

inline uint8_t far_read8(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

inline uint16_t far_read16(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

inline void far_write8(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
               : "memory");
}

inline void far_write16(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
               : "memory");
}

// The block moves below go a double word per step (one step of a string instruction moves 4
// bytes as fast as 1 on a 386), then the last 0 to 3 bytes; forward, so a move to a lower
// address is safe.

// count bytes from segment:offset into a near buffer.
inline void far_copy_in(void *dest, uint16_t segment, uint16_t offset, uint16_t count) {
  uint32_t to = near_offset(dest), from = offset, words = count / 4u, rest = count % 4u;
  asm volatile(
      "movw %w4, %%fs\n\trep movsl %%fs:(%%si), %%es:(%%di)\n\t"
      "movl %3, %%ecx\n\trep movsb %%fs:(%%si), %%es:(%%di)"
      : "+D"(to), "+S"(from), "+c"(words)
      : "r"(rest), "r"(segment)
      : "memory");
}

// count bytes from a near buffer to segment:offset.
inline void far_copy_out(uint16_t segment, uint16_t offset, const void *source, uint16_t count) {
  uint32_t to = offset, from = near_offset(source), words = count / 4u, rest = count % 4u;
  asm volatile(
      "pushl %%es\n\tmovw %w4, %%es\n\trep movsl\n\tmovl %3, %%ecx\n\trep movsb\n\t"
      "popl %%es"
      : "+D"(to), "+S"(from), "+c"(words)
      : "r"(rest), "r"(segment)
      : "memory");
}

// count copies of value at segment:offset.
inline void far_fill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
  uint32_t to = offset, words = count / 4u, rest = count % 4u;
  uint32_t pattern = value * 0x01010101u;
  asm volatile(
      "pushl %%es\n\tmovw %w4, %%es\n\trep stosl\n\tmovl %3, %%ecx\n\trep stosb\n\t"
      "popl %%es"
      : "+D"(to), "+c"(words)
      : "a"(pattern), "r"(rest), "r"(segment)
      : "memory");
}

// The same moves within our own segment (ES = DS).
inline void near_copy(void *dest, const void *source, uint32_t count) {
  uint32_t to = near_offset(dest), from = near_offset(source), words = count / 4u,
           rest = count % 4u;
  asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb"
               : "+D"(to), "+S"(from), "+c"(words)
               : "r"(rest)
               : "memory");
}

inline void near_fill(void *dest, uint8_t value, uint32_t count) {
  uint32_t to = near_offset(dest), words = count / 4u, rest = count % 4u;
  asm volatile("rep stosl\n\tmovl %3, %%ecx\n\trep stosb"
               : "+D"(to), "+c"(words)
               : "a"(value * 0x01010101u), "r"(rest)
               : "memory");
}

inline void port_write8(uint16_t port, uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

// value's low byte to port, its high byte to port + 1.
inline void port_write16(uint16_t port, uint16_t value) {
  asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

inline uint8_t port_read8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

// The segment of the BIOS data area and the bytes of it we read.
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kBiosVideoMode = 0x0049;       // current BIOS video mode
constexpr uint16_t kBiosKeyboardFlags3 = 0x0096;  // bit 4: enhanced keyboard present
constexpr uint8_t kEnhancedKeyboardBit = 0x10;
constexpr uint16_t kDisplaySegment = 0xA000;

#endif
