// Window key presses to PC keystrokes. Supports: the character keys (the layout's character with
// Shift, Caps Lock, Ctrl and Alt as a US PC keyboard applies them, the scan code of the key's
// place), Enter, Esc, Backspace, Tab, the cursor and editing blocks (grey keys, E0h), F1 to F12,
// and the keypad with and without Num Lock. Does not support: keys a PC keyboard lacks, Print
// Screen, Pause, modifiers alone; they give no keystroke.
#include "platform/host/window_keys.h"

#include "platform/host/key_decoder.h"

namespace {

// The character each key of the main block types on a US keyboard, by usage from kUsageA; the
// scan code is that of the key typing it there.
const char kUsCharacters[] = "abcdefghijklmnopqrstuvwxyz1234567890\r\x1b\b\t -=[]\\\\;'`,./";

// The cursor and editing keys from Insert (usage 73) to Up (82).
const uint8_t kEditingKeys[] = {kInsert,   kHome,  kPageUp, kDelete, kEnd,
                                kPageDown, kRight, kLeft,   kDown,   kUp};

// The keypad from 1 (usage 89) to the period (99): the extended key without Num Lock, the
// character and scan code with it.
struct KeypadKey {
  uint8_t extended;
  char character;
  uint8_t scan;
};
const KeypadKey kKeypad[] = {
    {kEnd, '1', 0x4F},        {kDown, '2', 0x50},   {kPageDown, '3', 0x51}, {kLeft, '4', 0x4B},
    {kKeypadFive, '5', 0x4C}, {kRight, '6', 0x4D},  {kHome, '7', 0x47},     {kUp, '8', 0x48},
    {kPageUp, '9', 0x49},     {kInsert, '0', 0x52}, {kDelete, '.', 0x53},
};

// The keypad's operators and Enter, from usage 84: the same codes as the terminal's application
// keypad gives.
struct KeypadOperator {
  char character;
  uint8_t scan;
};
const KeypadOperator kKeypadOperators[] = {
    {'/', 0x35}, {'*', 0x37}, {'-', 0x4A}, {'+', 0x4E}, {'\r', 0x1C}};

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

// The control byte that Ctrl gives with character c, or -1 when Ctrl adds nothing to the key.
int control_byte(uint8_t c) {
  if (is_lower_letter(c)) return c - 'a' + 1;
  switch (c) {
    case '[':
      return 0x1B;
    case '\\':
      return 0x1C;
    case ']':
      return 0x1D;
    case '6':
      return 0x1E;
    case '-':
      return 0x1F;
    case '2':
    case ' ':
      return 0;
    default:
      return -1;
  }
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
    int control = control_byte(character);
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
  uint16_t usage = press.usage;
  uint8_t modifiers = static_cast<uint8_t>(press.modifiers & (kShift | kAlt | kCtrl | kMeta));
  if (usage >= kUsageA && usage <= kUsageSlash) {
    return main_block_stroke(press, static_cast<uint8_t>(kUsCharacters[usage - kUsageA]), key);
  }
  if (usage == kUsageNonUsBackslash) return main_block_stroke(press, '\\', key);
  if (usage >= kUsageF1 && usage <= kUsageF12) {
    *key = pc_extended_key(static_cast<uint8_t>(kF1 + (usage - kUsageF1)), modifiers);
    return 1;
  }
  if (usage >= kUsageInsert && usage <= kUsageUp) {
    *key = pc_extended_key(kEditingKeys[usage - kUsageInsert], modifiers);
    return 1;
  }
  if (usage >= kUsageKeypadDivide && usage <= kUsageKeypadEnter) {
    const KeypadOperator &op = kKeypadOperators[usage - kUsageKeypadDivide];
    *key = make_stroke(static_cast<uint8_t>(op.character), op.scan);
    return 1;
  }
  if (usage >= kUsageKeypad1 && usage <= kUsageKeypadPeriod) {
    const KeypadKey &pad = kKeypad[usage - kUsageKeypad1];
    // Shift turns Num Lock round for the keypad, as on a PC.
    if ((press.num_lock != 0) != ((modifiers & kShift) != 0)) {
      *key = make_stroke(static_cast<uint8_t>(pad.character), pad.scan);
      return 1;
    }
    // The keypad's own cursor keys are not grey: character 0, no E0h.
    *key = pc_extended_key(pad.extended, static_cast<uint8_t>(modifiers & ~kShift));
    if (key->character == 0xE0) key->character = 0;
    key->e0_prefix = 0;
    return 1;
  }
  return 0;
}

KeyStroke window_close_stroke(void) {
  return pc_key_for_byte(0x1B);
}
