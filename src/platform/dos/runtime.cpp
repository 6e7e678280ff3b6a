// The little run-time the DOS programs need without a C library: the memory functions that g++
// emits calls to, the core's block moves, and the heap arena between .bss and the stack.
// Block moves are string instructions a double word per step: in real mode on a 386 that is
// several times faster than any loop the compiler makes of them.
#include <stddef.h>
#include <stdint.h>

#include "base/bytes.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

// Everything lies in our one segment, so the string instructions do (ES = DS).
extern "C" void *memcpy(void *dest, const void *source, size_t count) {
  near_copy(dest, source, count);
  return dest;
}

extern "C" void *memmove(void *dest, const void *source, size_t count) {
  uint32_t to = reinterpret_cast<uintptr_t>(dest), from = reinterpret_cast<uintptr_t>(source);
  uint32_t left = count;
  if (to <= from || to >= from + count) {
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(left) : : "memory");
  } else if (count > 0) {
    // Overlap with the destination above: copy from the last byte down.
    to += count - 1;
    from += count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(left) : : "memory", "cc");
  }
  return dest;
}

extern "C" void *memset(void *dest, int value, size_t count) {
  near_fill(dest, static_cast<uint8_t>(value), count);
  return dest;
}

// The core's own block moves (their portable loops are not built for DOS): forward, so a move
// to a lower address is safe, as the core's callers need.
void copy_bytes(void *dest, const void *source, uint32_t count) {
  near_copy(dest, source, count);
}

void fill_bytes(void *dest, uint8_t value, uint32_t count) {
  near_fill(dest, value, count);
}

// g++ also turns a loop that counts up to a NUL into a call of strlen.
extern "C" size_t strlen(const char *text) {
  uint32_t at = near_offset(text), left = 0xFFFFFFFFu;
  asm volatile("repne scasb" : "+D"(at), "+c"(left) : "a"(0) : "memory", "cc");
  return 0xFFFFFFFEu - left;
}

extern "C" int memcmp(const void *a, const void *b, size_t count) {
  const unsigned char *x = static_cast<const unsigned char *>(a);
  const unsigned char *y = static_cast<const unsigned char *>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Heap arena: a chain of blocks from __heap_start to __heap_end, each behind a small header,
// first fit, split on allocation, neighbours merged on release.

extern "C" char __heap_start[];
extern "C" char __heap_end[];

namespace {

struct ArenaBlock {
  uint16_t size;  // payload bytes behind this header
  uint16_t used;
};
constexpr uint16_t kBlockHeader = sizeof(ArenaBlock);
constexpr uint16_t kGranule = 4;

int16_t arena_ready;

ArenaBlock *first_block(void) {
  return reinterpret_cast<ArenaBlock *>(__heap_start);
}

ArenaBlock *next_block(ArenaBlock *block) {
  return reinterpret_cast<ArenaBlock *>(reinterpret_cast<char *>(block) + kBlockHeader +
                                        block->size);
}

int16_t is_last(ArenaBlock *block) {
  return reinterpret_cast<char *>(next_block(block)) >= __heap_end;
}

void prepare_arena(void) {
  ArenaBlock *block = first_block();
  block->size = static_cast<uint16_t>(__heap_end - __heap_start - kBlockHeader);
  block->used = 0;
  arena_ready = 1;
}

}  // namespace

void *heap_alloc(uint32_t size) {
  if (!arena_ready) prepare_arena();
  uint32_t arena_bytes = static_cast<uint32_t>(__heap_end - __heap_start);
  if (size > arena_bytes) return nullptr;
  uint16_t wanted = static_cast<uint16_t>((size + kGranule - 1) / kGranule * kGranule);
  if (wanted == 0) wanted = kGranule;
  for (ArenaBlock *block = first_block();; block = next_block(block)) {
    if (!block->used && block->size >= wanted) {
      // Split off the rest when it can hold a block of its own.
      if (block->size >= wanted + kBlockHeader + kGranule) {
        uint16_t rest = static_cast<uint16_t>(block->size - wanted - kBlockHeader);
        block->size = wanted;
        ArenaBlock *tail = next_block(block);
        tail->size = rest;
        tail->used = 0;
      }
      block->used = 1;
      return reinterpret_cast<char *>(block) + kBlockHeader;
    }
    if (is_last(block)) return nullptr;
  }
}

void heap_free(void *pointer) {
  if (pointer == nullptr || !arena_ready) return;
  ArenaBlock *freed = reinterpret_cast<ArenaBlock *>(static_cast<char *>(pointer) - kBlockHeader);
  freed->used = 0;
  for (ArenaBlock *block = first_block(); !is_last(block);) {
    ArenaBlock *next = next_block(block);
    if (!block->used && !next->used) {
      block->size = static_cast<uint16_t>(block->size + kBlockHeader + next->size);
    } else {
      block = next;
    }
  }
}
