// The keyboard and clock services and the timed key wait. Key codes: a character gives its own
// code (1 to 255); an extended key gives 256 + its scan code, translated through key_code_table.
#include "keyboard/keyboard.h"

#include "platform/platform.h"

namespace {

constexpr int32_t kHundredthsPerDay = 24L * 60L * 60L * 100L;
constexpr uint8_t kExtendedPrefix = 0xE0;

constexpr int16_t extended(int16_t scan) {
  return static_cast<int16_t>(256 + scan);
}

}  // namespace

// clang-format off
const KeyCodePair key_code_table[kKeyCodePairs] = {
  // F1, F2 to F10
  {extended(0x3B), 28},
  {extended(0x3C), -1}, {extended(0x3D), -2}, {extended(0x3E), -3}, {extended(0x3F), -4},
  {extended(0x40), -5}, {extended(0x41), -6}, {extended(0x42), -7}, {extended(0x43), -8},
  {extended(0x44), -9},
  // Shift+F1 to Shift+F10
  {extended(0x54), -10}, {extended(0x55), -11}, {extended(0x56), -12}, {extended(0x57), -13},
  {extended(0x58), -14}, {extended(0x59), -15}, {extended(0x5A), -16}, {extended(0x5B), -17},
  {extended(0x5C), -18}, {extended(0x5D), -19},
  // Ctrl+F1 to Ctrl+F10
  {extended(0x5E), -20}, {extended(0x5F), -21}, {extended(0x60), -22}, {extended(0x61), -23},
  {extended(0x62), -24}, {extended(0x63), -25}, {extended(0x64), -26}, {extended(0x65), -27},
  {extended(0x66), -28}, {extended(0x67), -29},
  // Alt+F1 to Alt+F10
  {extended(0x68), -30}, {extended(0x69), -31}, {extended(0x6A), -32}, {extended(0x6B), -33},
  {extended(0x6C), -34}, {extended(0x6D), -35}, {extended(0x6E), -36}, {extended(0x6F), -37},
  {extended(0x70), -38}, {extended(0x71), -39},
  // F11, F12, Shift+F11, Shift+F12, Ctrl+F11, Ctrl+F12, Alt+F11, Alt+F12
  {extended(0x85), -40}, {extended(0x86), -41}, {extended(0x87), -42}, {extended(0x88), -43},
  {extended(0x89), -44}, {extended(0x8A), -45}, {extended(0x8B), -46}, {extended(0x8C), -47},
  // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del
  {extended(0x47), 1}, {extended(0x48), 5}, {extended(0x49), 18}, {extended(0x4B), 19},
  {extended(0x4D), 4}, {extended(0x4F), 6}, {extended(0x50), 24}, {extended(0x51), 3},
  {extended(0x52), 22}, {extended(0x53), 7},
  // Ctrl+Left, Ctrl+Right, Ctrl+End, Ctrl+PgDn, Ctrl+Home, Ctrl+PgUp
  {extended(0x73), 26}, {extended(0x74), 2}, {extended(0x75), 23}, {extended(0x76), 30},
  {extended(0x77), 29}, {extended(0x84), 31},
};
// clang-format on

int16_t read_key(void) {
  KeyStroke key = {0, 0, 0};
  if (!keyboard_take(&key)) return 0;
  int16_t code = key.character;
  if (key.character == 0 || (key.e0_prefix && key.character == kExtendedPrefix)) {
    code = extended(key.scan);
  }
  if (code >= 256) {
    for (uint16_t i = 0; i < kKeyCodePairs; ++i) {
      if (key_code_table[i].extended == code) return key_code_table[i].result;
    }
  }
  return code;
}

int32_t clock_hundredths(void) {
  TimeOfDay time = {0, 0, 0, 0};
  clock_time_of_day(&time);
  return ((static_cast<int32_t>(time.hours) * 60 + time.minutes) * 60 + time.seconds) * 100;
}

int16_t wait_key_long(int32_t hundredths) {
  if (hundredths < 0) return read_key();
  if (hundredths == 0) {
    // With no key source at all nothing could ever end this wait.
    while (keyboard_attached()) {
      int16_t key = read_key();
      if (key != 0) return key;
      keyboard_idle();
    }
    return 0;
  }
  int32_t start = clock_hundredths();
  for (;;) {
    // Elapsed time counted modulo one day, so that a wait across midnight still ends.
    int32_t elapsed = clock_hundredths() - start;
    if (elapsed < 0) elapsed += kHundredthsPerDay;
    if (elapsed >= hundredths) return 0;
    int16_t key = read_key();
    if (key != 0) return key;
    keyboard_idle();
  }
}

int16_t wait_key(int16_t hundredths) {
  return wait_key_long(hundredths);
}

// Formed in 32 bits: more than 327 seconds keeps its length instead of wrapping to no wait.
int16_t wait_seconds(int16_t seconds) {
  return wait_key_long(static_cast<int32_t>(seconds) * 100);
}
