// Terminal input to PC keystrokes. Supports: ASCII characters and control keys with their US
// keyboard scan codes; Alt+key as Esc followed by the key; cursor, editing and function keys in
// the xterm, VT220, rxvt and Linux console forms, with xterm's modifier parameter (1 + Shift 1 +
// Alt 2 + Ctrl 4) and rxvt's ^ $ @ finals; keypad 5 (xterm's ESC [ E, the Linux console's
// ESC [ G); UTF-8 characters that code page 437 holds. Does not support: mouse, paste or focus
// reports (never switched on), keys a PC keyboard lacks; their sequences are swallowed whole, as
// are the answers of a terminal that was asked something (device attributes, an APC string).
#include "platform/host/key_decoder.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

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

// One byte that is not the start of a sequence.
KeyStroke byte_stroke(uint8_t b) {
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

// Alt with the key that sends byte b; 0 when a PC keyboard has no such combination.
int alt_stroke(uint8_t b, KeyStroke *key) {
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

KeyStroke extended_stroke(uint8_t id, uint8_t mods) {
  const ExtendedCodes &codes = kExtendedCodes[id];
  uint8_t grey_character = codes.grey ? 0xE0 : 0;
  if (mods & (kAlt | kMeta)) return stroke(0, codes.alt);
  if (mods & kCtrl) return stroke(grey_character, codes.ctrl, codes.grey);
  if (id == kKeypadFive && (mods & kShift)) return stroke('5', 0x4C);  // Shift turns Num Lock
  if (mods & kShift) return stroke(grey_character, codes.shift, codes.grey);
  return stroke(grey_character, codes.plain, codes.grey);
}

// xterm's modifier parameter m: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8; 0 or 1 for none.
uint8_t modifiers_from_parameter(uint32_t m) {
  return m >= 2 ? static_cast<uint8_t>((m - 1) & 0x0F) : 0;
}

// A parsed escape sequence: an extended key with modifiers, or a keystroke as it is.
struct Parsed {
  KeyDecodeResult result;
  size_t consumed;
  int extended;  // 1: id and mods hold the key; 0: key holds it
  uint8_t id;
  uint8_t mods;
  KeyStroke key;
};

void parsed_swallow(Parsed *parsed, size_t consumed) {
  parsed->result = kKeySwallowed;
  parsed->consumed = consumed;
}

void parsed_extended(Parsed *parsed, size_t consumed, uint8_t id, uint8_t mods) {
  parsed->result = kKeyDelivered;
  parsed->consumed = consumed;
  parsed->extended = 1;
  parsed->id = id;
  parsed->mods = mods;
}

void parsed_key(Parsed *parsed, size_t consumed, KeyStroke key) {
  parsed->result = kKeyDelivered;
  parsed->consumed = consumed;
  parsed->extended = 0;
  parsed->key = key;
}

// Esc followed by the opening byte alone, once nothing else is coming: Alt with that key.
void parsed_alt_opening(Parsed *parsed, uint8_t opening) {
  KeyStroke key;
  if (alt_stroke(opening, &key)) {
    parsed_key(parsed, 2, key);
  } else {
    parsed_swallow(parsed, 2);
  }
}

// The key of "ESC [ n ~": VT220 and Linux console editing keys, function keys. extra_mods takes
// Shift for the numbers that the Linux console and rxvt send for Shift+F3 to Shift+F10.
int tilde_key(uint32_t n, uint8_t *id, uint8_t *extra_mods) {
  *extra_mods = 0;
  switch (n) {
    case 1:
    case 7:
      *id = kHome;
      return 1;
    case 2:
      *id = kInsert;
      return 1;
    case 3:
      *id = kDelete;
      return 1;
    case 4:
    case 8:
      *id = kEnd;
      return 1;
    case 5:
      *id = kPageUp;
      return 1;
    case 6:
      *id = kPageDown;
      return 1;
    default:
      break;
  }
  if (n >= 11 && n <= 15) {
    *id = static_cast<uint8_t>(kF1 + (n - 11));
    return 1;
  }
  if (n >= 17 && n <= 21) {
    *id = static_cast<uint8_t>(kF1 + 5 + (n - 17));
    return 1;
  }
  if (n == 23 || n == 24) {
    *id = static_cast<uint8_t>(kF1 + 10 + (n - 23));
    return 1;
  }
  static const uint8_t kShiftedNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};  // Shift+F3 to F10
  for (uint8_t i = 0; i < sizeof kShiftedNumbers; ++i) {
    if (n == kShiftedNumbers[i]) {
      *id = static_cast<uint8_t>(kF1 + 2 + i);
      *extra_mods = kShift;
      return 1;
    }
  }
  return 0;
}

// The key of a final letter of "ESC [" or "ESC O"; 0 for none.
int letter_key(uint8_t final, uint8_t *id) {
  switch (final) {
    case 'A':
      *id = kUp;
      return 1;
    case 'B':
      *id = kDown;
      return 1;
    case 'C':
      *id = kRight;
      return 1;
    case 'D':
      *id = kLeft;
      return 1;
    case 'H':
      *id = kHome;
      return 1;
    case 'F':
      *id = kEnd;
      return 1;
    case 'E':  // xterm's keypad 5
    case 'G':  // the Linux console's
      *id = kKeypadFive;
      return 1;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      *id = static_cast<uint8_t>(kF1 + (final - 'P'));
      return 1;
    default:
      return 0;
  }
}

// Parameters of a control sequence: decimal numbers separated by ";" (or ":"). 0 when they hold
// anything else (private markers of reports the system never asks for).
int parse_parameters(const uint8_t *p, size_t length, uint32_t *values, size_t capacity,
                     size_t *count) {
  *count = 0;
  if (length == 0) return 1;
  size_t n = 0;
  uint32_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      if (value < 100000) value = value * 10 + (c - '0');  // capped: no key needs more
    } else if (c == ';' || c == ':') {
      if (n < capacity) values[n] = value;
      ++n;
      value = 0;
    } else {
      return 0;
    }
  }
  if (n < capacity) values[n] = value;
  ++n;
  *count = n < capacity ? n : capacity;
  return 1;
}

// "ESC [ ..." at bytes (length >= 2).
void parse_csi(const uint8_t *bytes, size_t length, int settled, Parsed *parsed) {
  if (length == 2) {
    if (settled) {
      parsed_alt_opening(parsed, '[');
    } else {
      parsed->result = kKeyNeedMore;
    }
    return;
  }
  if (bytes[2] == '[') {  // Linux console F1 to F5: ESC [ [ A to E
    if (length < 4) {
      if (settled) {
        parsed_swallow(parsed, length);
      } else {
        parsed->result = kKeyNeedMore;
      }
      return;
    }
    if (bytes[3] >= 'A' && bytes[3] <= 'E') {
      parsed_extended(parsed, 4, static_cast<uint8_t>(kF1 + (bytes[3] - 'A')), 0);
    } else {
      parsed_swallow(parsed, 4);
    }
    return;
  }
  size_t i = 2;
  while (i < length && i < kLongestKeySequence && bytes[i] >= 0x30 && bytes[i] <= 0x3F)
    ++i;
  size_t parameters_end = i;
  // "$" is rxvt's Shift final (ESC [ 2 $), never an intermediate byte in key input.
  while (i < length && i < kLongestKeySequence && bytes[i] >= 0x20 && bytes[i] <= 0x2F &&
         bytes[i] != '$') {
    ++i;
  }
  if (i >= kLongestKeySequence) {
    parsed_swallow(parsed, i);
    return;
  }
  if (i >= length) {
    if (settled) {
      parsed_swallow(parsed, length);
    } else {
      parsed->result = kKeyNeedMore;
    }
    return;
  }
  uint8_t final = bytes[i];
  if (final != '$' && (final < 0x40 || final > 0x7E)) {
    parsed_swallow(parsed, i);  // broken off: the odd byte is read on its own
    return;
  }
  size_t consumed = i + 1;
  if (parameters_end != i) {  // intermediate bytes: no key sequence has them
    parsed_swallow(parsed, consumed);
    return;
  }
  uint32_t values[4] = {0, 0, 0, 0};
  size_t count = 0;
  if (!parse_parameters(bytes + 2, parameters_end - 2, values, 4, &count)) {
    parsed_swallow(parsed, consumed);
    return;
  }
  uint8_t mods = count >= 2 ? modifiers_from_parameter(values[1]) : 0;
  uint8_t id = 0;
  switch (final) {
    case '~':
    case '^':
    case '$':
    case '@': {
      uint8_t extra = 0;
      if (count < 1 || !tilde_key(values[0], &id, &extra)) break;
      if (final == '^') mods |= kCtrl;  // rxvt
      if (final == '$') mods |= kShift;
      if (final == '@') mods |= kCtrl | kShift;
      parsed_extended(parsed, consumed, id, static_cast<uint8_t>(mods | extra));
      return;
    }
    case 'Z':
      parsed_extended(parsed, consumed, kBackTab, mods);
      return;
    case 'a':  // rxvt: Shift with the arrows
    case 'b':
    case 'c':
    case 'd':
      letter_key(static_cast<uint8_t>(final - 'a' + 'A'), &id);
      parsed_extended(parsed, consumed, id, static_cast<uint8_t>(mods | kShift));
      return;
    default:
      if (letter_key(final, &id)) {
        parsed_extended(parsed, consumed, id, mods);
        return;
      }
      break;
  }
  parsed_swallow(parsed, consumed);
}

// "ESC O ..." at bytes (length >= 2): VT100 application cursor keys, F1 to F4, the application
// keypad, rxvt's Ctrl with the arrows, and old xterm's modifier digit (ESC O 2 P).
void parse_ss3(const uint8_t *bytes, size_t length, int settled, Parsed *parsed) {
  size_t i = 2;
  uint32_t m = 0;
  while (i < length && i < kLongestKeySequence && bytes[i] >= '0' && bytes[i] <= '9') {
    if (m < 100) m = m * 10 + (bytes[i] - '0');
    ++i;
  }
  if (i >= kLongestKeySequence) {
    parsed_swallow(parsed, i);
    return;
  }
  if (i >= length) {
    if (!settled) {
      parsed->result = kKeyNeedMore;
    } else if (length == 2) {
      parsed_alt_opening(parsed, 'O');
    } else {
      parsed_swallow(parsed, length);
    }
    return;
  }
  uint8_t final = bytes[i];
  if (final < 0x40 || final > 0x7E) {
    parsed_swallow(parsed, i);
    return;
  }
  size_t consumed = i + 1;
  uint8_t mods = modifiers_from_parameter(m);
  uint8_t id = 0;
  if (letter_key(final, &id)) {
    parsed_extended(parsed, consumed, id, mods);
    return;
  }
  if (final >= 'a' && final <= 'd') {
    letter_key(static_cast<uint8_t>(final - 'a' + 'A'), &id);
    parsed_extended(parsed, consumed, id, static_cast<uint8_t>(mods | kCtrl));
    return;
  }
  // The application keypad: Enter, the operators and the digits, with the keypad's scan codes.
  static const char kKeypadFinals[] = "MjkmnopqrstuvwxyX";
  static const char kKeypadCharacters[] = "\r*+-./0123456789=";
  static const uint8_t kKeypadScans[] = {0x1C, 0x37, 0x4E, 0x4A, 0x53, 0x35, 0x52, 0x4F, 0x50,
                                         0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x0D};
  for (size_t k = 0; kKeypadFinals[k] != '\0'; ++k) {
    if (final == static_cast<uint8_t>(kKeypadFinals[k])) {
      parsed_key(parsed, consumed,
                 stroke(static_cast<uint8_t>(kKeypadCharacters[k]), kKeypadScans[k]));
      return;
    }
  }
  parsed_swallow(parsed, consumed);
}

void parse_sequence(const uint8_t *bytes, size_t length, int settled, Parsed *parsed) {
  parsed->result = kKeyNeedMore;
  parsed->consumed = 0;
  parsed->extended = 0;
  if (bytes[1] == '[') {
    parse_csi(bytes, length, settled, parsed);
  } else {
    parse_ss3(bytes, length, settled, parsed);
  }
}

KeyDecodeResult finish(const Parsed &parsed, KeyStroke *key, size_t *consumed) {
  if (parsed.result == kKeyNeedMore) return kKeyNeedMore;
  *consumed = parsed.consumed;
  if (parsed.result == kKeyDelivered) {
    *key = parsed.extended ? extended_stroke(parsed.id, parsed.mods) : parsed.key;
  }
  return parsed.result;
}

KeyDecodeResult deliver(KeyStroke value, size_t count, KeyStroke *key, size_t *consumed) {
  *key = value;
  *consumed = count;
  return kKeyDelivered;
}

KeyDecodeResult swallow(size_t count, size_t *consumed) {
  *consumed = count;
  return kKeySwallowed;
}

// One UTF-8 character at bytes[0] (a byte of 80h or more).
KeyDecodeResult decode_utf8(const uint8_t *bytes, size_t length, int settled, KeyStroke *key,
                            size_t *consumed) {
  uint8_t lead = bytes[0];
  size_t need = 0;
  uint32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    code_point = lead & 0x07;
  } else {
    return swallow(1, consumed);  // not a lead byte: text in another encoding, or a stray byte
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= length) return settled ? swallow(length, consumed) : kKeyNeedMore;
    if ((bytes[i] & 0xC0) != 0x80) return swallow(i, consumed);
    code_point = (code_point << 6) | (bytes[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallest[need] || (code_point >= 0xD800 && code_point <= 0xDFFF) ||
      code_point > 0x10FFFF) {
    return swallow(need, consumed);
  }
  uint8_t character = cp437_from_unicode(code_point);
  if (character == 0) return swallow(need, consumed);
  return deliver(stroke(character, 0), need, key, consumed);
}

}  // namespace

KeyStroke pc_key_for_byte(uint8_t b) {
  return byte_stroke(b);
}

int pc_alt_key(uint8_t b, KeyStroke *key) {
  return alt_stroke(b, key);
}

KeyStroke pc_extended_key(uint8_t id, uint8_t modifiers) {
  return extended_stroke(id, modifiers);
}

uint8_t pc_shifted_character(uint8_t c) {
  for (const KeyRow &row : kKeyRows) {
    for (uint8_t i = 0; row.plain[i] != '\0'; ++i) {
      if (static_cast<uint8_t>(row.plain[i]) == c) return static_cast<uint8_t>(row.shifted[i]);
    }
  }
  return c;
}

uint8_t cp437_from_unicode(uint32_t code_point) {
  // clang-format off
  static const uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
  };
  // clang-format on
  if (code_point > 0 && code_point < 0x80) return static_cast<uint8_t>(code_point);
  for (uint16_t i = 0; i < 128; ++i) {
    if (kUpperHalf[i] == code_point) return static_cast<uint8_t>(0x80 + i);
  }
  // Look-alikes that the code page's glyphs stand for: beta, micro, ohm.
  if (code_point == 0x03B2) return 0xE1;
  if (code_point == 0x03BC) return 0xE6;
  if (code_point == 0x2126) return 0xEA;
  return 0;
}

KeyDecodeResult decode_terminal_key(const uint8_t *bytes, size_t length, int settled,
                                    KeyStroke *key, size_t *consumed) {
  if (length == 0) return kKeyNeedMore;
  uint8_t first = bytes[0];
  if (first != kEsc) {
    if (first < 0x80) return deliver(byte_stroke(first), 1, key, consumed);
    return decode_utf8(bytes, length, settled, key, consumed);
  }
  if (length == 1) return settled ? deliver(byte_stroke(kEsc), 1, key, consumed) : kKeyNeedMore;
  uint8_t second = bytes[1];
  Parsed parsed;
  if (second == '[' || second == 'O') {
    parse_sequence(bytes, length, settled, &parsed);
    return finish(parsed, key, consumed);
  }
  if (second == '_') {
    // An APC string up to ST: a terminal's answer to a graphics query that came late. Esc and
    // "_" alone, with nothing soon after, is Alt with that key.
    for (size_t i = 2; i + 1 < length && i + 1 < kLongestKeySequence; ++i) {
      if (bytes[i] == kEsc && bytes[i + 1] == '\\') return swallow(i + 2, consumed);
    }
    if (length >= kLongestKeySequence) return swallow(kLongestKeySequence, consumed);
    if (!settled) return kKeyNeedMore;
    KeyStroke alt;
    if (length == 2 && alt_stroke(second, &alt)) return deliver(alt, 2, key, consumed);
    return swallow(length, consumed);
  }
  if (second == kEsc) {
    // rxvt sends Alt with a cursor or function key as Esc before the key's own sequence.
    if (length >= 3 && (bytes[2] == '[' || bytes[2] == 'O')) {
      parse_sequence(bytes + 1, length - 1, settled, &parsed);
      if (parsed.result == kKeyNeedMore) return kKeyNeedMore;
      if (parsed.result == kKeySwallowed || parsed.extended) {
        parsed.consumed += 1;
        parsed.mods |= kAlt;
        return finish(parsed, key, consumed);
      }
    } else if (length == 2 && !settled) {
      return kKeyNeedMore;
    }
    return deliver(byte_stroke(kEsc), 1, key, consumed);  // Esc pressed twice: the first one
  }
  if (second >= 0x80) {
    // Alt with a character beyond ASCII: no PC key; the character goes with it.
    size_t used = 0;
    KeyStroke ignored;
    KeyDecodeResult inner = decode_utf8(bytes + 1, length - 1, settled, &ignored, &used);
    if (inner == kKeyNeedMore) return kKeyNeedMore;
    return swallow(used + 1, consumed);
  }
  KeyStroke alt;
  if (alt_stroke(second, &alt)) return deliver(alt, 2, key, consumed);
  return swallow(2, consumed);
}
