// What the DOS programs share beyond the platform boundary: the start-up's hooks and the pieces
// of the platform layer that the helper programs reuse.
#ifndef STARTPIC_PLATFORM_DOS_DOS_H
#define STARTPIC_PLATFORM_DOS_DOS_H

#include <stddef.h>
#include <stdint.h>

// The memory functions g++ may call on its own (runtime.cpp).
extern "C" void *memcpy(void *dest, const void *source, size_t count);
extern "C" void *memmove(void *dest, const void *source, size_t count);
extern "C" void *memset(void *dest, int value, size_t count);
extern "C" int memcmp(const void *a, const void *b, size_t count);
extern "C" size_t strlen(const char *text);

// Each DOS program defines dos_start; the start-up code calls it with the segments set up and
// .bss cleared. It ends the run itself.
extern "C" void dos_start(void);

// DOS EXEC (4B00h) of path with the parameter block: 0 once the program has run and ended, else
// the DOS error code. Defined in start.s.
extern "C" uint16_t dos_exec(const char *path, const void *parameter_block);

// The argument vector from the PSP's command tail, split at blanks and tabs; entry 0 is the
// program path (empty when DOS records none), the vector ends with null. Sets *count.
const char *const *dos_arguments(int16_t *count);

// The segment of the running program's PSP (DOS function 51h).
uint16_t current_psp(void);

// EXEC's parameter block.
struct ExecParameters {
  uint16_t environment_segment;  // 0: a copy of ours
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
};

// The child's return code (DOS function 4Dh) after a successful dos_exec.
uint8_t child_return_code(void);

#endif
