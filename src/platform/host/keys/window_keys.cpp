// Window key presses to PC keystrokes. Supports: the character keys (the layout's character with
// Shift, Caps Lock, Ctrl and Alt as a US PC keyboard applies them, the scan code of the key's
// place), Enter, Esc, Backspace, Tab, the cursor and editing blocks (grey keys, E0h), F1 to F12,
// and the keypad with and without Num Lock. Does not support: keys a PC keyboard lacks, Print
// Screen, Pause, modifiers alone; they give no keystroke.
//
// The usages are one table of blocks into the PC keyboard model, as the terminal's sequences are.
#include "platform/host/keys/window_keys.h"

#include "platform/host/keys/code_page_437.h"

namespace {

// What the codes of a block of usages are.
enum UsageMeaning : uint8_t {
  kMainBlockKeys,  // what each key types on a US keyboard (its scan code is that key's)
  kExtendedKeys,   // ExtendedKey
  kKeypadKeys,     // KeypadKey
};

// Consecutive usages from first_usage, one code each.
struct UsageBlock {
  uint16_t first_usage;
  uint8_t meaning;
  const uint8_t *codes;
  uint8_t count;
};

// The main block from A (usage 4) to the slash (56), by what each key types on a US keyboard:
// the letters, the digit row, Enter, Esc, Backspace, Tab, Space, the punctuation keys (the
// backslash twice: the US key and the non-US one beside Enter).
const uint8_t kMainBlock[] = "abcdefghijklmnopqrstuvwxyz1234567890\r\x1b\b\t -=[]\\\\;'`,./";
// The key beside the left Shift (100), which a US keyboard lacks: the backslash key's codes.
const uint8_t kNonUsBackslash[] = "\\";
// F1 to F12 (58 to 69).
const uint8_t kFunctionKeys[] = {kF1,     kF1 + 1, kF1 + 2, kF1 + 3, kF1 + 4,  kF1 + 5,
                                 kF1 + 6, kF1 + 7, kF1 + 8, kF1 + 9, kF1 + 10, kF1 + 11};
// The cursor and editing keys from Insert (73) to Up (82).
const uint8_t kEditingKeys[] = {kInsert,   kHome,  kPageUp, kDelete, kEnd,
                                kPageDown, kRight, kLeft,   kDown,   kUp};
// The keypad from its slash (84) to its period (99).
const uint8_t kKeypad[] = {kKeypadDivide, kKeypadMultiply, kKeypadMinus, kKeypadPlus,
                           kKeypadEnter,  kKeypad0 + 1,    kKeypad0 + 2, kKeypad0 + 3,
                           kKeypad0 + 4,  kKeypad0 + 5,    kKeypad0 + 6, kKeypad0 + 7,
                           kKeypad0 + 8,  kKeypad0 + 9,    kKeypad0,     kKeypadPeriod};

const UsageBlock kUsageBlocks[] = {
    {kUsageA, kMainBlockKeys, kMainBlock, sizeof kMainBlock - 1},      // a to /
    {kUsageF1, kExtendedKeys, kFunctionKeys, sizeof kFunctionKeys},    // F1 to F12
    {kUsageInsert, kExtendedKeys, kEditingKeys, sizeof kEditingKeys},  // Insert to Up
    {kUsageKeypadDivide, kKeypadKeys, kKeypad, sizeof kKeypad},        // / to .
    {kUsageNonUsBackslash, kMainBlockKeys, kNonUsBackslash, sizeof kNonUsBackslash - 1},
};

KeyStroke make_stroke(uint8_t character, uint8_t scan) {
  KeyStroke key;
  key.character = character;
  key.scan = scan;
  key.e0_prefix = 0;
  return key;
}

int is_lower_letter(uint8_t c) {
  return c >= 'a' && c <= 'z';
}

// A key of the main block: position is what it types on a US keyboard.
int main_block_stroke(const WindowKeyPress &press, uint8_t position, KeyStroke *key) {
  uint8_t modifiers = press.modifiers;
  if (modifiers & (kAlt | kMeta)) return pc_alt_key(position, key);
  if (position < 0x20 || position == ' ') {  // Enter, Esc, Backspace, Tab, Space
    if (position == '\t' && (modifiers & kShift)) {
      *key = pc_extended_key(kBackTab, 0);
      return 1;
    }
    if (position == '\t' && (modifiers & kCtrl)) {
      *key = pc_extended_key(kBackTab, kCtrl);
      return 1;
    }
    if (position == ' ' && (modifiers & kCtrl)) {
      *key = pc_key_for_byte(0);
      return 1;
    }
    *key = pc_key_for_byte(position);
    return 1;
  }
  uint8_t scan = pc_key_for_byte(position).scan;
  uint8_t character = position;
  if (press.character >= 0x80) {
    uint8_t layout = cp437_from_unicode(press.character);
    if (layout != 0) character = layout;
  } else if (press.character > 0x20 && press.character < 0x7F) {
    character = static_cast<uint8_t>(press.character);
  }
  if (modifiers & kCtrl) {
    int control = pc_control_byte(character);
    if (control >= 0) {
      *key = pc_key_for_byte(static_cast<uint8_t>(control));
      if (control != 0) key->scan = scan;
      return 1;
    }
  }
  int shifted = (modifiers & kShift) != 0;
  if (is_lower_letter(character)) {
    if (shifted != (press.caps_lock != 0)) character = static_cast<uint8_t>(character - 0x20);
  } else if (shifted && character < 0x80) {
    character = pc_shifted_character(character);
  }
  *key = make_stroke(character, scan);
  return 1;
}

}  // namespace

int window_key_stroke(const WindowKeyPress &press, KeyStroke *key) {
  uint8_t modifiers = static_cast<uint8_t>(press.modifiers & (kShift | kAlt | kCtrl | kMeta));
  for (const UsageBlock &block : kUsageBlocks) {
    if (press.usage < block.first_usage || press.usage >= block.first_usage + block.count) {
      continue;
    }
    uint8_t code = block.codes[press.usage - block.first_usage];
    switch (block.meaning) {
      case kMainBlockKeys:
        return main_block_stroke(press, code, key);
      case kExtendedKeys:
        *key = pc_extended_key(code, modifiers);
        return 1;
      default:
        *key = pc_keypad_key(code, press.num_lock, modifiers);
        return 1;
    }
  }
  return 0;
}

KeyStroke window_close_stroke(void) {
  return pc_key_for_byte(0x1B);
}
