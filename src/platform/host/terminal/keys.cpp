// Terminal input to PC keystrokes. Supports: ASCII characters and control keys with their US
// keyboard scan codes; Alt+key as Esc followed by the key; cursor, editing and function keys in
// the xterm, VT220, rxvt and Linux console forms (CSI also as 9Bh), with xterm's modifier
// parameter (1 + Shift 1 + Alt 2 + Ctrl 4) and rxvt's ^ $ @ finals; keypad 5 (xterm's ESC [ E,
// the Linux console's ESC [ G); the application keypad; UTF-8 characters that code page 437
// holds. Does not support: mouse, paste or focus reports (never switched on), keys a PC keyboard
// lacks; their sequences are swallowed whole, and so are the answers of a terminal that was asked
// something, as reports of any length.
//
// The sequences are parsed here; what each one names is a row of the tables below, which lead
// into the PC keyboard model.
#include "platform/host/terminal/keys.h"

#include "platform/host/keys/code_page_437.h"
#include "platform/host/keys/pc_keyboard.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCan = 0x18;  // cancels a sequence or string
constexpr uint8_t kSub = 0x1A;  // the same
constexpr uint8_t kCsi8 = 0x9B;
constexpr uint8_t kSt8 = 0x9C;
constexpr uint8_t kApc8 = 0x9F;

// The openings that a final byte ends.
enum Introducer : uint8_t {
  kCsi = 1,              // ESC [
  kSs3 = 2,              // ESC O
  kConsoleFunction = 4,  // ESC [ [, the Linux console's F1 to F5
};

// What the key of a final row is.
enum FinalMeaning : uint8_t {
  kNamesExtendedKey,  // key is an ExtendedKey
  kNamesKeypadKey,    // key is a KeypadKey, typed as with Num Lock
  kNamesNumberedKey,  // the first parameter names the key (kNumberedKeys)
};

// A final byte of a sequence and the key it ends in. The modifiers come on top of those of the
// sequence's parameter.
struct FinalKey {
  uint8_t final;
  uint8_t introducers;
  uint8_t meaning;
  uint8_t key;
  uint8_t modifiers;
};

// clang-format off
const FinalKey kFinalKeys[] = {
  // xterm's cursor keys, Home, End and F1 to F4 (ESC [ 1 ; m A), and the VT100 application
  // mode's (ESC O A, old xterm's modifier digit as in ESC O 2 P).
  {'A', kCsi | kSs3, kNamesExtendedKey, kUp, 0},
  {'B', kCsi | kSs3, kNamesExtendedKey, kDown, 0},
  {'C', kCsi | kSs3, kNamesExtendedKey, kRight, 0},
  {'D', kCsi | kSs3, kNamesExtendedKey, kLeft, 0},
  {'H', kCsi | kSs3, kNamesExtendedKey, kHome, 0},
  {'F', kCsi | kSs3, kNamesExtendedKey, kEnd, 0},
  {'E', kCsi | kSs3, kNamesExtendedKey, kKeypadFive, 0},  // xterm's keypad 5
  {'G', kCsi | kSs3, kNamesExtendedKey, kKeypadFive, 0},  // the Linux console's
  {'P', kCsi | kSs3, kNamesExtendedKey, kF1, 0},
  {'Q', kCsi | kSs3, kNamesExtendedKey, kF1 + 1, 0},
  {'R', kCsi | kSs3, kNamesExtendedKey, kF1 + 2, 0},
  {'S', kCsi | kSs3, kNamesExtendedKey, kF1 + 3, 0},
  {'Z', kCsi, kNamesExtendedKey, kBackTab, 0},
  // rxvt: Shift with the arrows (ESC [ a), Ctrl with them (ESC O a).
  {'a', kCsi, kNamesExtendedKey, kUp, kShift},
  {'b', kCsi, kNamesExtendedKey, kDown, kShift},
  {'c', kCsi, kNamesExtendedKey, kRight, kShift},
  {'d', kCsi, kNamesExtendedKey, kLeft, kShift},
  {'a', kSs3, kNamesExtendedKey, kUp, kCtrl},
  {'b', kSs3, kNamesExtendedKey, kDown, kCtrl},
  {'c', kSs3, kNamesExtendedKey, kRight, kCtrl},
  {'d', kSs3, kNamesExtendedKey, kLeft, kCtrl},
  // VT220 and Linux console numbered keys (ESC [ n ~), with rxvt's finals for Ctrl, Shift and
  // both.
  {'~', kCsi, kNamesNumberedKey, 0, 0},
  {'^', kCsi, kNamesNumberedKey, 0, kCtrl},
  {'$', kCsi, kNamesNumberedKey, 0, kShift},
  {'@', kCsi, kNamesNumberedKey, 0, kCtrl | kShift},
  // The application keypad: Enter, the operators and the digits.
  {'M', kSs3, kNamesKeypadKey, kKeypadEnter, 0},
  {'j', kSs3, kNamesKeypadKey, kKeypadMultiply, 0},
  {'k', kSs3, kNamesKeypadKey, kKeypadPlus, 0},
  {'m', kSs3, kNamesKeypadKey, kKeypadMinus, 0},
  {'n', kSs3, kNamesKeypadKey, kKeypadPeriod, 0},
  {'o', kSs3, kNamesKeypadKey, kKeypadDivide, 0},
  {'p', kSs3, kNamesKeypadKey, kKeypad0, 0},
  {'q', kSs3, kNamesKeypadKey, kKeypad0 + 1, 0},
  {'r', kSs3, kNamesKeypadKey, kKeypad0 + 2, 0},
  {'s', kSs3, kNamesKeypadKey, kKeypad0 + 3, 0},
  {'t', kSs3, kNamesKeypadKey, kKeypad0 + 4, 0},
  {'u', kSs3, kNamesKeypadKey, kKeypad0 + 5, 0},
  {'v', kSs3, kNamesKeypadKey, kKeypad0 + 6, 0},
  {'w', kSs3, kNamesKeypadKey, kKeypad0 + 7, 0},
  {'x', kSs3, kNamesKeypadKey, kKeypad0 + 8, 0},
  {'y', kSs3, kNamesKeypadKey, kKeypad0 + 9, 0},
  {'X', kSs3, kNamesKeypadKey, kKeypadEquals, 0},
  // The Linux console's F1 to F5 (ESC [ [ A).
  {'A', kConsoleFunction, kNamesExtendedKey, kF1, 0},
  {'B', kConsoleFunction, kNamesExtendedKey, kF1 + 1, 0},
  {'C', kConsoleFunction, kNamesExtendedKey, kF1 + 2, 0},
  {'D', kConsoleFunction, kNamesExtendedKey, kF1 + 3, 0},
  {'E', kConsoleFunction, kNamesExtendedKey, kF1 + 4, 0},
};

// The keys of "ESC [ n ~" by n.
struct NumberedKey {
  uint8_t number;
  uint8_t key;
  uint8_t modifiers;
};

const NumberedKey kNumberedKeys[] = {
  {1, kHome, 0}, {2, kInsert, 0}, {3, kDelete, 0}, {4, kEnd, 0}, {5, kPageUp, 0},
  {6, kPageDown, 0},
  {7, kHome, 0}, {8, kEnd, 0},  // rxvt
  {11, kF1, 0}, {12, kF1 + 1, 0}, {13, kF1 + 2, 0}, {14, kF1 + 3, 0}, {15, kF1 + 4, 0},
  {17, kF1 + 5, 0}, {18, kF1 + 6, 0}, {19, kF1 + 7, 0}, {20, kF1 + 8, 0}, {21, kF1 + 9, 0},
  {23, kF1 + 10, 0}, {24, kF1 + 11, 0},
  // What the Linux console and rxvt send for Shift+F3 to Shift+F10.
  {25, kF1 + 2, kShift}, {26, kF1 + 3, kShift}, {28, kF1 + 4, kShift}, {29, kF1 + 5, kShift},
  {31, kF1 + 6, kShift}, {32, kF1 + 7, kShift}, {33, kF1 + 8, kShift}, {34, kF1 + 9, kShift},
};
// clang-format on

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

void parsed_report(Parsed *parsed, size_t opening) {
  parsed->result = kKeyReportOpened;
  parsed->consumed = opening;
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
  if (pc_alt_key(opening, &key)) {
    parsed_key(parsed, 2, key);
  } else {
    parsed_swallow(parsed, 2);
  }
}

// The row of final byte final after introducer; null when the sequence names no key.
const FinalKey *find_final(uint8_t final, uint8_t introducer) {
  for (const FinalKey &row : kFinalKeys) {
    if (row.final == final && (row.introducers & introducer) != 0) return &row;
  }
  return nullptr;
}

const NumberedKey *find_numbered(uint32_t number) {
  for (const NumberedKey &row : kNumberedKeys) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

// The key of a complete sequence: its final row (null for none), the modifiers of its parameter
// and its first parameter.
void parsed_final(Parsed *parsed, size_t consumed, const FinalKey *row, uint8_t mods,
                  uint32_t number) {
  if (row == nullptr) {
    parsed_swallow(parsed, consumed);
    return;
  }
  mods = static_cast<uint8_t>(mods | row->modifiers);
  switch (row->meaning) {
    case kNamesExtendedKey:
      parsed_extended(parsed, consumed, row->key, mods);
      return;
    case kNamesKeypadKey:
      parsed_key(parsed, consumed, pc_keypad_key(row->key, 1, 0));
      return;
    default: {
      const NumberedKey *numbered = find_numbered(number);
      if (numbered == nullptr) {
        parsed_swallow(parsed, consumed);
        return;
      }
      parsed_extended(parsed, consumed, numbered->key,
                      static_cast<uint8_t>(mods | numbered->modifiers));
      return;
    }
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

// A control sequence at bytes: "ESC [" (open 2) or 9Bh (open 1), then what follows of it.
void parse_csi(const uint8_t *bytes, size_t length, size_t open, int settled, Parsed *parsed) {
  if (length == open) {
    if (!settled) {
      parsed->result = kKeyNeedMore;
    } else if (open == 2) {
      parsed_alt_opening(parsed, '[');
    } else {
      parsed_swallow(parsed, open);
    }
    return;
  }
  uint8_t first = bytes[open];
  // A private marker ("?" in the answers to queries, "<" in mouse reports) or an X10 mouse
  // report (three data bytes after "M"): no key has them.
  if ((first >= '<' && first <= '?') || first == 'M') {
    parsed_report(parsed, open + 1);
    return;
  }
  if (first == '[') {  // Linux console F1 to F5: ESC [ [ A to E
    if (length < open + 2) {
      if (settled) {
        parsed_swallow(parsed, length);
      } else {
        parsed->result = kKeyNeedMore;
      }
      return;
    }
    parsed_final(parsed, open + 2, find_final(bytes[open + 1], kConsoleFunction), 0, 0);
    return;
  }
  size_t i = open;
  while (i < length && i < kLongestKeySequence && bytes[i] >= 0x30 && bytes[i] <= 0x3F)
    ++i;
  size_t parameters_end = i;
  // "$" is rxvt's Shift final (ESC [ 2 $), never an intermediate byte in key input.
  while (i < length && i < kLongestKeySequence && bytes[i] >= 0x20 && bytes[i] <= 0x2F &&
         bytes[i] != '$') {
    ++i;
  }
  if (i >= kLongestKeySequence) {  // longer than any key: followed to its end as a report
    parsed_report(parsed, open);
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
    if (i == open && open == 2) {
      parsed_alt_opening(parsed, '[');  // Esc and "[" with no sequence after them: Alt+[
    } else {
      parsed_swallow(parsed, i);  // broken off: the odd byte is read on its own
    }
    return;
  }
  size_t consumed = i + 1;
  if (parameters_end != i) {  // intermediate bytes: no key sequence has them
    parsed_swallow(parsed, consumed);
    return;
  }
  uint32_t values[4] = {0, 0, 0, 0};
  size_t count = 0;
  if (!parse_parameters(bytes + open, parameters_end - open, values, 4, &count)) {
    parsed_swallow(parsed, consumed);
    return;
  }
  uint8_t mods = count >= 2 ? modifiers_from_parameter(values[1]) : 0;
  parsed_final(parsed, consumed, find_final(final, kCsi), mods, values[0]);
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
    parsed_report(parsed, 2);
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
    if (i == 2) {
      parsed_alt_opening(parsed, 'O');  // Esc and "O" with no sequence after them: Alt+O
    } else {
      parsed_swallow(parsed, i);
    }
    return;
  }
  parsed_final(parsed, i + 1, find_final(final, kSs3), modifiers_from_parameter(m), 0);
}

void parse_sequence(const uint8_t *bytes, size_t length, int settled, Parsed *parsed) {
  parsed->result = kKeyNeedMore;
  parsed->consumed = 0;
  parsed->extended = 0;
  if (bytes[1] == '[') {
    parse_csi(bytes, length, 2, settled, parsed);
  } else {
    parse_ss3(bytes, length, settled, parsed);
  }
}

KeyDecodeResult finish(const Parsed &parsed, KeyStroke *key, size_t *consumed) {
  if (parsed.result == kKeyNeedMore) return kKeyNeedMore;
  *consumed = parsed.consumed;
  if (parsed.result == kKeyDelivered) {
    *key = parsed.extended ? pc_extended_key(parsed.id, parsed.mods) : parsed.key;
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

KeyDecodeResult report(size_t opening, size_t *consumed) {
  *consumed = opening;
  return kKeyReportOpened;
}

// A character without a scan code: text typed beyond what the keys of a US keyboard give.
KeyStroke character_stroke(uint8_t character) {
  KeyStroke key;
  key.character = character;
  key.scan = 0;
  key.e0_prefix = 0;
  return key;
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
  return deliver(character_stroke(character), need, key, consumed);
}

}  // namespace

KeyDecodeResult decode_terminal_key(const uint8_t *bytes, size_t length, int settled,
                                    KeyStroke *key, size_t *consumed) {
  if (length == 0) return kKeyNeedMore;
  uint8_t first = bytes[0];
  Parsed parsed;
  if (first == kCsi8) {  // a terminal sending 8-bit controls
    parsed.result = kKeyNeedMore;
    parsed.extended = 0;
    parse_csi(bytes, length, 1, settled, &parsed);
    return finish(parsed, key, consumed);
  }
  if (first == kApc8) {
    if (length == 1) return settled ? swallow(1, consumed) : kKeyNeedMore;
    if (bytes[1] == 'G') return report(2, consumed);
    return swallow(1, consumed);
  }
  if (first != kEsc) {
    if (first < 0x80) return deliver(pc_key_for_byte(first), 1, key, consumed);
    return decode_utf8(bytes, length, settled, key, consumed);
  }
  if (length == 1) return settled ? deliver(pc_key_for_byte(kEsc), 1, key, consumed) : kKeyNeedMore;
  uint8_t second = bytes[1];
  if (second == '[' || second == 'O') {
    parse_sequence(bytes, length, settled, &parsed);
    return finish(parsed, key, consumed);
  }
  if (second == '_') {
    // "ESC _ G" opens a kitty graphics answer, a string up to ST. Esc and "_" with anything else
    // after them, or alone with nothing soon after, is Alt with that key.
    if (length == 2 && !settled) return kKeyNeedMore;
    if (length >= 3 && bytes[2] == 'G') return report(3, consumed);
    KeyStroke alt;
    if (pc_alt_key(second, &alt)) return deliver(alt, 2, key, consumed);
    return swallow(2, consumed);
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
    // Esc pressed twice, or Esc before a report: the first Esc is a key.
    return deliver(pc_key_for_byte(kEsc), 1, key, consumed);
  }
  if (second == kCsi8 || second == kApc8) return deliver(pc_key_for_byte(kEsc), 1, key, consumed);
  if (second >= 0x80) {
    // Alt with a character beyond ASCII: no PC key; the character goes with it.
    size_t used = 0;
    KeyStroke ignored;
    KeyDecodeResult inner = decode_utf8(bytes + 1, length - 1, settled, &ignored, &used);
    if (inner == kKeyNeedMore) return kKeyNeedMore;
    return swallow(used + 1, consumed);
  }
  KeyStroke alt;
  if (pc_alt_key(second, &alt)) return deliver(alt, 2, key, consumed);
  return swallow(2, consumed);
}

Report report_opened(const uint8_t *opening, size_t length) {
  Report report = {kReportSequence, 0, 0, 0};
  if (length == 0) {
    report.part = kReportEnded;
    return report;
  }
  if (opening[0] == kApc8 || (length >= 2 && opening[0] == kEsc && opening[1] == '_')) {
    report.part = kReportString;
    return report;
  }
  uint8_t last = opening[length - 1];
  if (length >= 2 && last == 'M') {
    report.part = kReportMouseData;
    report.left = 3;
  } else if (last >= '<' && last <= '?') {
    report.marker = last;
  }
  return report;
}

ReportStep report_takes(Report *report, uint8_t byte) {
  switch (report->part) {
    case kReportSequence:
      // Parameter and intermediate bytes; DEL is ignored within a sequence.
      if ((byte >= 0x20 && byte <= 0x3F) || byte == 0x7F) return kReportTook;
      report->part = kReportEnded;
      if (byte >= 0x40 && byte <= 0x7E) {
        report->final = byte;
        return kReportTook;
      }
      return (byte == kCan || byte == kSub) ? kReportTook : kReportBrokenOff;
    case kReportString:
      if (byte == kEsc) {
        report->part = kReportStringEscape;
        return kReportTook;
      }
      if (byte == kSt8 || byte == kCan || byte == kSub) {
        report->part = kReportEnded;
        return kReportTook;
      }
      // Text, format effectors (backspace to carriage return) and the bytes of UTF-8 text.
      if (byte >= 0x20 || (byte >= 0x08 && byte <= 0x0D)) return kReportTook;
      report->part = kReportEnded;
      return kReportBrokenOff;
    case kReportStringEscape:
      report->part = kReportEnded;
      return byte == '\\' ? kReportTook : kReportBrokenAtEsc;
    case kReportMouseData:
      if (--report->left == 0) report->part = kReportEnded;
      return kReportTook;
    default:
      return kReportBrokenOff;
  }
}
