// Program start on DOS by EXEC (4B00h), with the command tail, its two FCBs and an environment
// block of our own when the core gives one; and the end of the run.
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kTailBytes = 128;         // count byte, at most 126 characters, CR
constexpr uint16_t kFcbBytes = 37;           // an unopened FCB as function 29h fills it
constexpr uint32_t kEnvironmentMax = 32768;  // the most DOS accepts for a block
constexpr uint16_t kOwnParagraphs = 0x1000;  // our one 64 KiB segment, PSP included
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;

uint32_t text_bytes(const char *text) {
  uint32_t length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

// Fills an FCB from the next file name in the tail, as COMMAND.COM does for the programs it
// starts; without a name the FCB stays blank. Returns the offset behind what was parsed.
uint16_t parse_fcb(uint16_t from, uint8_t *fcb) {
  for (uint16_t i = 0; i < kFcbBytes; ++i)
    fcb[i] = 0;
  for (uint16_t i = 1; i <= 11; ++i)
    fcb[i] = ' ';
  Registers r = {};
  r.ax = 0x2901;  // skip leading separators
  r.si = from;
  r.di = near_offset(fcb);
  interrupt_21(&r);
  return r.si;
}

// The environment block of the started program in a paragraph-aligned heap block: the strings,
// each with its NUL, and one more NUL (two for an empty list). 0 when it does not fit.
uint16_t build_environment_block(const char *const *environment, void **allocation) {
  uint32_t total = 1;
  for (uint16_t i = 0; environment[i] != nullptr; ++i)
    total += text_bytes(environment[i]) + 1;
  if (total < 2) total = 2;
  if (total > kEnvironmentMax) return 0;
  char *raw = static_cast<char *>(heap_alloc(total + 15));
  if (raw == nullptr) return 0;
  *allocation = raw;
  uint16_t aligned = static_cast<uint16_t>((near_offset(raw) + 15u) & ~15u);
  char *to = reinterpret_cast<char *>(static_cast<uintptr_t>(aligned));
  for (uint16_t i = 0; environment[i] != nullptr; ++i) {
    for (const char *p = environment[i]; *p != '\0'; ++p)
      *to++ = *p;
    *to++ = '\0';
  }
  *to++ = '\0';
  *to = '\0';
  return static_cast<uint16_t>(own_segment() + aligned / 16u);
}

}  // namespace

// Shared with the helper programs (dos.h).
uint8_t child_return_code(void) {
  Registers r = {};
  r.ax = 0x4D00;
  interrupt_21(&r);
  return static_cast<uint8_t>(r.ax);
}

int16_t program_start(const char *path, const char *tail, const char *const *arguments,
                      const char *const *environment) {
  (void)arguments;  // DOS hands a program its command tail only
  static char command_tail[kTailBytes];
  static uint8_t fcb1[kFcbBytes];
  static uint8_t fcb2[kFcbBytes];
  static ExecParameters parameters;
  uint32_t length = text_bytes(tail);
  if (length > kTailLimit) return kStartFailed;
  command_tail[0] = static_cast<char>(length);
  for (uint32_t i = 0; i < length; ++i)
    command_tail[1 + i] = tail[i];
  command_tail[1 + length] = '\r';
  uint16_t next = parse_fcb(near_offset(command_tail + 1), fcb1);
  parse_fcb(next, fcb2);

  uint16_t segment = own_segment();
  void *environment_allocation = nullptr;
  parameters.environment_segment = 0;
  if (environment != nullptr) {
    parameters.environment_segment = build_environment_block(environment, &environment_allocation);
    if (parameters.environment_segment == 0) return kStartFailed;
  }
  parameters.tail_offset = near_offset(command_tail);
  parameters.tail_segment = segment;
  parameters.fcb1_offset = near_offset(fcb1);
  parameters.fcb1_segment = segment;
  parameters.fcb2_offset = near_offset(fcb2);
  parameters.fcb2_segment = segment;

  // Keep only our own segment, so that the program finds the rest of memory free.
  Registers r = {};
  r.ax = 0x4A00;
  r.bx = kOwnParagraphs;
  interrupt_21(&r);  // ES is our PSP's segment

  uint16_t error = dos_exec(path, &parameters);
  if (error == 0) process_exit(child_return_code());
  heap_free(environment_allocation);
  return (error == kDosFileNotFound || error == kDosPathNotFound) ? kStartNoSuchFile : kStartFailed;
}

void process_exit(int16_t status) {
  Registers r = {};
  r.ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
  interrupt_21(&r);
  for (;;) {
  }
}
