// The DOS platform layer: every operation of the platform boundary on real-mode DOS with a VGA.
// Files by handle (int 21h), the BIOS or DOS keyboard, the DOS clock, BIOS video services with
// the VGA ports and display memory at A000h, the environment block through the PSP, and program
// start by DOS EXEC.
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Files.

int32_t dos_seek(int16_t handle, int32_t offset, uint8_t origin) {
  Registers r = {};
  r.ax = static_cast<uint16_t>(0x4200 | origin);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  interrupt_21(&r);
  if (r.carry) return -1;
  return static_cast<int32_t>((static_cast<uint32_t>(r.dx) << 16) | r.ax);
}

// ---------------------------------------------------------------------------------------------
// Environment block: the segment at PSP:2Ch, its size limit from the memory control block in the
// paragraph before it.

constexpr uint16_t kPspSignature = 0x20CD;  // the bytes CD 20 (int 20h) that open every PSP
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspTail = 0x80;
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

// ---------------------------------------------------------------------------------------------
// VGA registers.

constexpr uint16_t kSequencerIndex = 0x3C4;
constexpr uint16_t kSequencerData = 0x3C5;
constexpr uint16_t kGraphicsIndex = 0x3CE;
constexpr uint16_t kGraphicsData = 0x3CF;
constexpr uint16_t kDacMask = 0x3C6;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint8_t kSequencerMapMask = 2;
constexpr uint8_t kGraphicsSetReset = 0;
constexpr uint8_t kGraphicsEnableSetReset = 1;
constexpr uint8_t kGraphicsRotate = 3;
constexpr uint8_t kGraphicsMode = 5;
constexpr uint8_t kGraphicsBitMask = 8;
constexpr uint16_t kPlanarScreenBytes = 80 * 480;
constexpr uint16_t kLinearScreenBytes = 320 * 200;

void set_graphics_register(uint8_t index, uint8_t value) {
  port_write8(kGraphicsIndex, index);
  port_write8(kGraphicsData, value);
}

uint8_t bios_video_mode(void) {
  return far_read8(kBiosDataSegment, kBiosVideoMode);
}

// ---------------------------------------------------------------------------------------------
// Program start.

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

// ---------------------------------------------------------------------------------------------
// Shared with the helper programs (dos.h).

uint16_t current_psp(void) {
  Registers r = {};
  r.ax = 0x5100;
  interrupt_21(&r);
  return r.bx;
}

uint8_t child_return_code(void) {
  Registers r = {};
  r.ax = 0x4D00;
  interrupt_21(&r);
  return static_cast<uint8_t>(r.ax);
}

// ---------------------------------------------------------------------------------------------
// Files by handle.

int16_t file_open(const char *name) {
  Registers r = {};
  r.ax = 0x3D00;  // open, read only
  r.dx = near_offset(name);
  interrupt_21(&r);
  return r.carry ? -1 : static_cast<int16_t>(r.ax);
}

int32_t file_read(int16_t handle, void *buffer, uint16_t count) {
  Registers r = {};
  r.ax = 0x3F00;
  r.bx = static_cast<uint16_t>(handle);
  r.cx = count;
  r.dx = near_offset(buffer);
  interrupt_21(&r);
  return r.carry ? -1 : static_cast<int32_t>(r.ax);
}

int32_t file_seek(int16_t handle, int32_t offset, int16_t origin) {
  // DOS itself would accept a position before the start of the file (and some versions move to
  // the end instead), so the target is worked out here and refused when negative.
  int64_t base = 0;
  if (origin == kSeekCurrent || origin == kSeekEnd) {
    int32_t here = dos_seek(handle, 0, kSeekCurrent);
    if (here < 0) return -1;
    base = here;
    if (origin == kSeekEnd) {
      int32_t end = dos_seek(handle, 0, kSeekEnd);
      if (end < 0) return -1;
      if (end + static_cast<int64_t>(offset) < 0) {
        dos_seek(handle, here, kSeekStart);
        return -1;
      }
      base = end;
    }
  } else if (origin != kSeekStart) {
    return -1;
  }
  int64_t target = base + offset;
  if (target < 0 || target > 0x7FFFFFFFll) return -1;
  return dos_seek(handle, static_cast<int32_t>(target), kSeekStart);
}

int32_t file_tell(int16_t handle) {
  return dos_seek(handle, 0, kSeekCurrent);
}

int16_t file_close(int16_t handle) {
  Registers r = {};
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(handle);
  interrupt_21(&r);
  return r.carry ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Keyboard and clock.

int16_t keyboard_take(KeyStroke *key) {
  Registers r = {};
  if (far_read8(kBiosDataSegment, kBiosKeyboardFlags3) & kEnhancedKeyboardBit) {
    r.ax = 0x1100;  // enhanced keystroke waiting?
    interrupt_16(&r);
    if (r.zero) return 0;
    r.ax = 0x1000;  // take it
    interrupt_16(&r);
    key->character = static_cast<uint8_t>(r.ax);
    key->scan = static_cast<uint8_t>(r.ax >> 8);
    key->e0_prefix = 1;
    return 1;
  }
  r.ax = 0x0600;  // direct console input, no wait
  r.dx = 0x00FF;
  interrupt_21(&r);
  if (r.zero) return 0;
  key->character = static_cast<uint8_t>(r.ax);
  key->scan = 0;
  key->e0_prefix = 0;
  if (key->character == 0) {
    // An extended key: the scan code follows as a second character.
    r.ax = 0x0600;
    r.dx = 0x00FF;
    interrupt_21(&r);
    key->scan = static_cast<uint8_t>(r.ax);
  }
  return 1;
}

int16_t keyboard_attached(void) {
  return 1;
}

void keyboard_idle(void) {}

void clock_time_of_day(TimeOfDay *time) {
  Registers r = {};
  r.ax = 0x2C00;
  interrupt_21(&r);
  time->hours = static_cast<uint8_t>(r.cx >> 8);
  time->minutes = static_cast<uint8_t>(r.cx);
  time->seconds = static_cast<uint8_t>(r.dx >> 8);
  time->hundredths = static_cast<uint8_t>(r.dx);
}

// ---------------------------------------------------------------------------------------------
// Display.

int16_t set_video_mode(int16_t mode) {
  int16_t rows = 0;
  if (mode == kModeText || mode == kModeLinear320) rows = 25;
  if (mode == kModePlanar640) rows = 30;
  if (rows == 0) return 0;
  Registers r = {};
  r.ax = static_cast<uint16_t>(mode);  // AH 00h: set mode
  interrupt_10(&r);
  // A BIOS without the mode leaves the old one: its mode byte tells.
  if (bios_video_mode() != mode) return 0;
  return rows;
}

void fill_screen(int16_t colour) {
  uint8_t mode = bios_video_mode();
  if (mode == kModeLinear320) {
    far_fill(kDisplaySegment, 0, static_cast<uint8_t>(colour), kLinearScreenBytes);
  } else if (mode == kModePlanar640) {
    // Set/reset supplies the colour to all four planes whatever the processor writes.
    set_graphics_register(kGraphicsSetReset, static_cast<uint8_t>(colour & 15));
    set_graphics_register(kGraphicsEnableSetReset, 0x0F);
    set_graphics_register(kGraphicsRotate, 0);
    set_graphics_register(kGraphicsMode, 0);
    set_graphics_register(kGraphicsBitMask, 0xFF);
    set_map_mask(0x0F);
    far_fill(kDisplaySegment, 0, 0xFF, kPlanarScreenBytes);
    // Back to plain writes: write mode 0, no set/reset, all bits, all planes.
    set_graphics_register(kGraphicsEnableSetReset, 0);
    set_graphics_register(kGraphicsSetReset, 0);
  }
}

void force_text_mode(void) {
  Registers r = {};
  r.ax = 0x0003;
  interrupt_10(&r);
}

void set_palette_register(uint8_t index, uint8_t value) {
  Registers r = {};
  r.ax = 0x1000;
  r.bx = static_cast<uint16_t>((value << 8) | index);
  interrupt_10(&r);
}

void set_dac_mask(uint8_t mask) {
  port_write8(kDacMask, mask);
}

void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  port_write8(kDacWriteIndex, index);
  port_write8(kDacData, red);
  port_write8(kDacData, green);
  port_write8(kDacData, blue);
}

void set_map_mask(uint8_t mask) {
  port_write8(kSequencerIndex, kSequencerMapMask);
  port_write8(kSequencerData, mask);
}

void display_write(uint16_t offset, const uint8_t *bytes, uint16_t count) {
  far_copy_out(kDisplaySegment, offset, bytes, count);
}

// ---------------------------------------------------------------------------------------------
// Process.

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

// The table of the started program's environment is the fixed one of 1023 strings: the block
// that DOS hands on holds at most 32 KB, and the program's one 64 KB segment holds the copies.
uint32_t env_table_limit(void) {
  return 1023;
}

int16_t program_start(const char *path, const char *tail, const char *const *arguments,
                      const char *const *environment) {
  (void)arguments;  // DOS hands a program its command tail only
  static char command_tail[kTailBytes];
  static uint8_t fcb1[kFcbBytes];
  static uint8_t fcb2[kFcbBytes];
  static ExecParameters parameters;
  uint32_t length = text_bytes(tail);
  if (length > 125) return kStartFailed;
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

void stdout_write(const char *bytes, uint16_t count) {
  static const char kNewLine[2] = {'\r', '\n'};
  uint16_t start = 0;
  for (uint16_t i = 0; i <= count; ++i) {
    if (i < count && bytes[i] != '\n') continue;
    const char *run = bytes + start;
    uint16_t run_length = static_cast<uint16_t>(i - start);
    // Text mode: each "\n" goes out as carriage return and line feed.
    for (int16_t part = 0; part < 2; ++part) {
      if (run_length > 0) {
        Registers r = {};
        r.ax = 0x4000;
        r.bx = 1;
        r.cx = run_length;
        r.dx = near_offset(run);
        interrupt_21(&r);
      }
      run = kNewLine;
      run_length = i < count ? 2 : 0;
    }
    start = static_cast<uint16_t>(i + 1);
  }
}

const PlatformRules *platform_rules(void) {
  return &kDosNamingRules;
}

// The DOS program says nothing of a failure, as it never did: its screen and its output belong
// to the start-up sequence it stands in.
void report_failure(int16_t kind, const char *thing, int32_t detail) {
  (void)kind;
  (void)thing;
  (void)detail;
}

// DOS matches names whatever their letter case.
void set_name_matching(int16_t) {}
