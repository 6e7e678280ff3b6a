// Fixed-width types for the freestanding core, checked on every compiler that builds it.
//
// The core is built for the POSIX host (x86-64, any C++17 compiler) and for real-mode DOS
// (g++ -m16, where int and pointers are still 32 bits wide). Nothing here may depend on the
// C or C++ library: <stdint.h> and <stddef.h> are freestanding headers of the compiler.
#ifndef STARTPIC_PLATFORM_PORTAB_H
#define STARTPIC_PLATFORM_PORTAB_H

#if !defined(__GNUC__) && !defined(__clang__)
#error "startpic builds with GCC or Clang only (it relies on their freestanding headers)"
#endif

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(int8_t) == 1 && sizeof(uint8_t) == 1, "8-bit types");
static_assert(sizeof(int16_t) == 2 && sizeof(uint16_t) == 2, "16-bit types");
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "32-bit types");
static_assert(static_cast<unsigned char>(-1) == 255, "bytes are 8 bits");

// Wrap-around that the system's formats rely on is always spelled out with these, never left
// to signed overflow.
inline int16_t wrap16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}
inline uint16_t low16(uint32_t value) {
  return static_cast<uint16_t>(value & 0xFFFFu);
}

#endif
