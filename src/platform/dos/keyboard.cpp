// The keyboard on DOS: the BIOS's enhanced keyboard service where the BIOS reports an enhanced
// keyboard, else direct console input through DOS.
#include "platform/dos/machine.h"
#include "platform/platform.h"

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
