// The US PC keyboard model: scan codes of the main block, the BIOS codes of the extended keys with
// each modifier, and the keypad, as one set of tables that the terminal and the window inputs
// both translate into.
#include "platform/host/keys/pc_keyboard.h"

namespace {

// How the PC keyboard BIOS reports each extended key with each modifier. Grey keys (the
// separate cursor and editing blocks) come with character E0h on an enhanced keyboard, except
// with Alt; function keys always come with character 0.
struct ExtendedCodes {
  uint8_t plain, shift, ctrl, alt;
  uint8_t grey;
};

// clang-format off
const ExtendedCodes kExtendedCodes[] = {
  {0x48, 0x48, 0x8D, 0x98, 1},  // Up
  {0x50, 0x50, 0x91, 0xA0, 1},  // Down
  {0x4B, 0x4B, 0x73, 0x9B, 1},  // Left
  {0x4D, 0x4D, 0x74, 0x9D, 1},  // Right
  {0x47, 0x47, 0x77, 0x97, 1},  // Home
  {0x4F, 0x4F, 0x75, 0x9F, 1},  // End
  {0x49, 0x49, 0x84, 0x99, 1},  // PgUp
  {0x51, 0x51, 0x76, 0xA1, 1},  // PgDn
  {0x52, 0x52, 0x92, 0xA2, 1},  // Ins
  {0x53, 0x53, 0x93, 0xA3, 1},  // Del
  {0x0F, 0x0F, 0x94, 0xA5, 0},  // Shift+Tab (a Tab with Shift)
  {0x3B, 0x54, 0x5E, 0x68, 0},  // F1
  {0x3C, 0x55, 0x5F, 0x69, 0},
  {0x3D, 0x56, 0x60, 0x6A, 0},
  {0x3E, 0x57, 0x61, 0x6B, 0},
  {0x3F, 0x58, 0x62, 0x6C, 0},
  {0x40, 0x59, 0x63, 0x6D, 0},
  {0x41, 0x5A, 0x64, 0x6E, 0},
  {0x42, 0x5B, 0x65, 0x6F, 0},
  {0x43, 0x5C, 0x66, 0x70, 0},
  {0x44, 0x5D, 0x67, 0x71, 0},  // F10
  {0x85, 0x87, 0x89, 0x8B, 0},  // F11
  {0x86, 0x88, 0x8A, 0x8C, 0},  // F12
  // Keypad 5 without Num Lock: 4C00h, Ctrl 8F00h; a PC gives nothing with Alt (the keypad then
  // types a character code), here it is the plain key, since every key ends a wait.
  {0x4C, 0x4C, 0x8F, 0x4C, 0},
};
// clang-format on
static_assert(sizeof kExtendedCodes / sizeof kExtendedCodes[0] == kKeypadFive + 1,
              "one row per extended key");

constexpr uint8_t kNoExtendedKey = 0xFF;

// Each keypad key (by KeypadKey): the character and scan code it types with Num Lock, and the
// extended key it is without (kNoExtendedKey for the operators and Enter, which always type).
struct KeypadCodes {
  char character;
  uint8_t scan;
  uint8_t extended;
};

// clang-format off
const KeypadCodes kKeypadCodes[] = {
  {'0', 0x52, kInsert},
  {'1', 0x4F, kEnd},
  {'2', 0x50, kDown},
  {'3', 0x51, kPageDown},
  {'4', 0x4B, kLeft},
  {'5', 0x4C, kKeypadFive},
  {'6', 0x4D, kRight},
  {'7', 0x47, kHome},
  {'8', 0x48, kUp},
  {'9', 0x49, kPageUp},
  {'.', 0x53, kDelete},
  {'/', 0x35, kNoExtendedKey},
  {'*', 0x37, kNoExtendedKey},
  {'-', 0x4A, kNoExtendedKey},
  {'+', 0x4E, kNoExtendedKey},
  {'\r', 0x1C, kNoExtendedKey},
  {'=', 0x0D, kNoExtendedKey},  // the main block's = key
};
// clang-format on
static_assert(sizeof kKeypadCodes / sizeof kKeypadCodes[0] == kKeypadEquals + 1,
              "one row per keypad key");

// The keys of a US keyboard by scan code: each row lists the unshifted and the shifted
// characters of consecutive keys.
struct KeyRow {
  uint8_t first_scan;
  const char *plain;
  const char *shifted;
};
const KeyRow kKeyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

constexpr uint8_t kEsc = 0x1B;

// Scan code of the key that types character c, 0 when no key does.
uint8_t scan_of_character(uint8_t c) {
  for (const KeyRow &row : kKeyRows) {
    for (uint8_t i = 0; row.plain[i] != '\0'; ++i) {
      if (static_cast<uint8_t>(row.plain[i]) == c || static_cast<uint8_t>(row.shifted[i]) == c) {
        return static_cast<uint8_t>(row.first_scan + i);
      }
    }
  }
  return 0;
}

KeyStroke stroke(uint8_t character, uint8_t scan, uint8_t e0_prefix = 0) {
  KeyStroke key;
  key.character = character;
  key.scan = scan;
  key.e0_prefix = e0_prefix;
  return key;
}

}  // namespace

KeyStroke pc_key_for_byte(uint8_t b) {
  switch (b) {
    case 0x0A:  // a terminal that maps CR to LF still sends Enter
    case 0x0D:
      return stroke(13, 0x1C);
    case 0x08:
    case 0x7F:
      return stroke(8, 0x0E);
    case 0x09:
      return stroke(9, 0x0F);
    case kEsc:
      return stroke(27, 0x01);
    case 0x00:  // Ctrl+Space or Ctrl+2
      return stroke(0, 0x03);
    case 0x1C:
      return stroke(b, 0x2B);
    case 0x1D:
      return stroke(b, 0x1B);
    case 0x1E:
      return stroke(b, 0x07);
    case 0x1F:
      return stroke(b, 0x0C);
    default:
      break;
  }
  if (b < 0x20) return stroke(b, scan_of_character(static_cast<uint8_t>('a' + b - 1)));
  return stroke(b, scan_of_character(b));
}

int pc_alt_key(uint8_t b, KeyStroke *key) {
  switch (b) {
    case 0x0A:
    case 0x0D:
      *key = stroke(0, 0x1C);
      return 1;
    case 0x08:
    case 0x7F:
      *key = stroke(0, 0x0E);
      return 1;
    case 0x09:
      *key = stroke(0, 0xA5);
      return 1;
    case ' ':
      *key = stroke(' ', 0x39);  // the BIOS gives Alt+Space as a plain space
      return 1;
    default:
      break;
  }
  uint8_t scan = b < 0x80 ? scan_of_character(b) : 0;
  if (scan == 0 || scan == 0x39) return 0;
  // The digit row gives its own Alt codes (78h to 83h); letters and punctuation keep their scan.
  if (scan >= 0x02 && scan <= 0x0D) scan = static_cast<uint8_t>(scan + 0x76);
  *key = stroke(0, scan);
  return 1;
}

KeyStroke pc_extended_key(uint8_t id, uint8_t modifiers) {
  const ExtendedCodes &codes = kExtendedCodes[id];
  uint8_t grey_character = codes.grey ? 0xE0 : 0;
  if (modifiers & (kAlt | kMeta)) return stroke(0, codes.alt);
  if (modifiers & kCtrl) return stroke(grey_character, codes.ctrl, codes.grey);
  if (id == kKeypadFive && (modifiers & kShift)) return stroke('5', 0x4C);  // Shift turns Num Lock
  if (modifiers & kShift) return stroke(grey_character, codes.shift, codes.grey);
  return stroke(grey_character, codes.plain, codes.grey);
}

KeyStroke pc_keypad_key(uint8_t pad, int num_lock, uint8_t modifiers) {
  const KeypadCodes &codes = kKeypadCodes[pad];
  // Shift turns Num Lock round for the keypad, as on a PC.
  int types_character = (num_lock != 0) != ((modifiers & kShift) != 0);
  if (codes.extended == kNoExtendedKey || types_character) {
    return stroke(static_cast<uint8_t>(codes.character), codes.scan);
  }
  // The keypad's own cursor keys are not grey: character 0, no E0h.
  KeyStroke key = pc_extended_key(codes.extended, static_cast<uint8_t>(modifiers & ~kShift));
  if (key.character == 0xE0) key.character = 0;
  key.e0_prefix = 0;
  return key;
}

uint8_t pc_shifted_character(uint8_t c) {
  for (const KeyRow &row : kKeyRows) {
    for (uint8_t i = 0; row.plain[i] != '\0'; ++i) {
      if (static_cast<uint8_t>(row.plain[i]) == c) return static_cast<uint8_t>(row.shifted[i]);
    }
  }
  return c;
}

int pc_control_byte(uint8_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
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
