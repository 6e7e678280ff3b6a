// The environment block on DOS: the segment at PSP:2Ch, its size limit from the memory control
// block in the paragraph before it; its strings, and the program's own path that DOS 3 and later
// put behind them.
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kPspSignature = 0x20CD;  // the bytes CD 20 (int 20h) that open every PSP
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr int16_t kEnvCountLimit = 32767;

struct EnvironmentBlock {
  uint16_t segment;
  uint32_t limit;  // bytes of the block that may be read
};

// 0 when the PSP is not valid or names no block.
int16_t open_environment(EnvironmentBlock *block) {
  uint16_t psp = current_psp();
  block->segment = 0;
  block->limit = 0;
  if (far_read16(psp, 0) != kPspSignature) return 0;
  block->segment = far_read16(psp, kPspEnvironment);
  // Segment 0 names no block; reading the interrupt table instead would be nonsense.
  if (block->segment == 0) return 0;
  block->limit = 16ul * far_read16(static_cast<uint16_t>(block->segment - 1), 3);
  // The block lies within one segment's reach of its start.
  if (block->limit > 0xFFFFul) block->limit = 0xFFFFul;
  return 1;
}

uint8_t environment_byte(const EnvironmentBlock *block, uint32_t at) {
  return far_read8(block->segment, static_cast<uint16_t>(at));
}

// Offset of the NUL that ends the string starting at `at`, or the limit when there is none.
uint32_t string_end(const EnvironmentBlock *block, uint32_t at) {
  while (at < block->limit && environment_byte(block, at) != 0)
    ++at;
  return at;
}

// Start of string k (from 1) and its length; 0 when the block has no such complete string.
int16_t find_environment_string(const EnvironmentBlock *block, int16_t k, uint32_t *start,
                                uint32_t *length) {
  uint32_t at = 0;
  for (int16_t index = 1; index <= kEnvCountLimit; ++index) {
    if (at >= block->limit || environment_byte(block, at) == 0) return 0;
    uint32_t end = string_end(block, at);
    // A string cut off by the limit does not count.
    if (end >= block->limit) return 0;
    if (index == k) {
      *start = at;
      *length = end - at;
      return 1;
    }
    at = end + 1;
  }
  return 0;
}

}  // namespace

// Shared with the helper programs (dos.h).
uint16_t current_psp(void) {
  Registers r = {};
  r.ax = 0x5100;
  interrupt_21(&r);
  return r.bx;
}

uint16_t program_path(char *dest, uint16_t size) {
  if (size > 0) dest[0] = '\0';
  EnvironmentBlock block;
  if (!open_environment(&block) || block.limit == 0) return 0;
  // The strings end with an empty one; behind it DOS 3 and later put a count word (1) and the
  // path. A block without strings holds the empty one alone, or a second NUL behind it.
  uint32_t at = 0;
  if (environment_byte(&block, 0) == 0) {
    at = (block.limit > 1 && environment_byte(&block, 1) == 0) ? 2 : 1;
  } else {
    for (;;) {
      at = string_end(&block, at);
      if (at + 1 >= block.limit) return 0;
      if (environment_byte(&block, at + 1) == 0) break;
      ++at;
    }
    at += 2;
  }
  if (at + 2 > block.limit) return 0;
  uint16_t strings_behind =
      static_cast<uint16_t>(environment_byte(&block, at) | (environment_byte(&block, at + 1) << 8));
  if (strings_behind == 0) return 0;
  at += 2;
  uint32_t end = string_end(&block, at);
  if (end >= block.limit || end - at + 1 > size) return 0;
  uint16_t length = static_cast<uint16_t>(end - at);
  for (uint16_t i = 0; i < length; ++i) {
    char c = static_cast<char>(environment_byte(&block, at + i));
    dest[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
  }
  dest[length] = '\0';
  return length;
}

int32_t env_count(void) {
  EnvironmentBlock block;
  if (!open_environment(&block)) return 0;
  int16_t count = 0;
  uint32_t start, length;
  while (count < kEnvCountLimit &&
         find_environment_string(&block, static_cast<int16_t>(count + 1), &start, &length)) {
    ++count;
  }
  return count;
}

uint32_t env_string(int32_t k, char *dest, uint32_t size) {
  if (size > 0) dest[0] = '\0';
  EnvironmentBlock block;
  uint32_t start, length;
  if (k < 1 || k > kEnvCountLimit || !open_environment(&block) ||
      !find_environment_string(&block, static_cast<int16_t>(k), &start, &length)) {
    return 0;
  }
  if (size == 0) return length;
  uint32_t copied = length < size - 1 ? length : size - 1;
  far_copy_in(dest, block.segment, static_cast<uint16_t>(start), static_cast<uint16_t>(copied));
  dest[copied] = '\0';
  return length;
}
