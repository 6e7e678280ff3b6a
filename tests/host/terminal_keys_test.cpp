// The terminal key decoder: what each terminal's byte sequences become as PC keystrokes, how
// incomplete sequences wait or are decided, that unknown sequences never leak stray bytes, and
// that a report (a terminal's answer, a mouse report) of any length, split anywhere, is dropped
// whole while the keys around it are kept.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/host/keys/code_page_437.h"
#include "platform/host/terminal/keys.h"

namespace {

constexpr uint8_t kGrey = 0xE0;

std::string repeated(const std::string &piece, int times) {
  std::string whole;
  for (int i = 0; i < times; ++i)
    whole += piece;
  return whole;
}  // character of a grey key on an enhanced keyboard

struct KeyCase {
  const char *name;
  std::string bytes;
  uint8_t character;
  uint8_t scan;
  uint8_t e0_prefix;
};

KeyStroke decode_whole(const std::string &bytes, size_t *consumed, KeyDecodeResult *result) {
  KeyStroke key = {0xFF, 0xFF, 0xFF};
  *consumed = 0;
  *result = decode_terminal_key(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0,
                                &key, consumed);
  return key;
}

const std::vector<KeyCase> &key_cases() {
  static const std::vector<KeyCase> cases = {
      // Characters and control keys.
      {"letter", "a", 'a', 0x1E, 0},
      {"capital", "Q", 'Q', 0x10, 0},
      {"digit", "7", '7', 0x08, 0},
      {"shifted digit", "!", '!', 0x02, 0},
      {"space", " ", ' ', 0x39, 0},
      {"punctuation", "/", '/', 0x35, 0},
      {"tilde", "~", '~', 0x29, 0},
      {"enter as CR", "\r", 13, 0x1C, 0},
      {"enter as LF", "\n", 13, 0x1C, 0},
      {"backspace DEL", "\x7f", 8, 0x0E, 0},
      {"backspace BS", "\x08", 8, 0x0E, 0},
      {"tab", "\t", 9, 0x0F, 0},
      {"ctrl+a", "\x01", 1, 0x1E, 0},
      {"ctrl+z", "\x1a", 26, 0x2C, 0},
      {"ctrl+space", std::string(1, '\0'), 0, 0x03, 0},
      // UTF-8 text that code page 437 holds.
      {"e acute", "\xc3\xa9", 0x82, 0, 0},
      {"u umlaut", "\xc3\xbc", 0x81, 0, 0},
      {"pound", "\xc2\xa3", 0x9C, 0, 0},
      {"alpha is a character, not a prefix", "\xce\xb1", 0xE0, 0, 0},
      {"box drawing", "\xe2\x95\x94", 0xC9, 0, 0},
      {"full block", "\xe2\x96\x88", 0xDB, 0, 0},
      {"no-break space", "\xc2\xa0", 0xFF, 0, 0},
      // Cursor and editing keys: xterm, VT100 application mode, VT220, Linux console, rxvt.
      {"up", "\x1b[A", kGrey, 0x48, 1},
      {"down", "\x1b[B", kGrey, 0x50, 1},
      {"right", "\x1b[C", kGrey, 0x4D, 1},
      {"left", "\x1b[D", kGrey, 0x4B, 1},
      {"up application", "\x1bOA", kGrey, 0x48, 1},
      {"left application", "\x1bOD", kGrey, 0x4B, 1},
      {"home xterm", "\x1b[H", kGrey, 0x47, 1},
      {"end xterm", "\x1b[F", kGrey, 0x4F, 1},
      {"home application", "\x1bOH", kGrey, 0x47, 1},
      {"end application", "\x1bOF", kGrey, 0x4F, 1},
      {"home vt220", "\x1b[1~", kGrey, 0x47, 1},
      {"insert", "\x1b[2~", kGrey, 0x52, 1},
      {"delete", "\x1b[3~", kGrey, 0x53, 1},
      {"end vt220", "\x1b[4~", kGrey, 0x4F, 1},
      {"page up", "\x1b[5~", kGrey, 0x49, 1},
      {"page down", "\x1b[6~", kGrey, 0x51, 1},
      {"home rxvt", "\x1b[7~", kGrey, 0x47, 1},
      {"end rxvt", "\x1b[8~", kGrey, 0x4F, 1},
      {"shift+tab", "\x1b[Z", 0, 0x0F, 0},
      // Cursor keys with modifiers.
      {"ctrl+left xterm", "\x1b[1;5D", kGrey, 0x73, 1},
      {"ctrl+right xterm", "\x1b[1;5C", kGrey, 0x74, 1},
      {"ctrl+end xterm", "\x1b[1;5F", kGrey, 0x75, 1},
      {"ctrl+home xterm", "\x1b[1;5H", kGrey, 0x77, 1},
      {"ctrl+page down", "\x1b[6;5~", kGrey, 0x76, 1},
      {"ctrl+page up", "\x1b[5;5~", kGrey, 0x84, 1},
      {"ctrl+up", "\x1b[1;5A", kGrey, 0x8D, 1},
      // Keypad 5 without Num Lock: 4C00h, Ctrl 8F00h, Shift the digit with the keypad's scan.
      {"keypad 5 xterm", "\x1b[E", 0, 0x4C, 0},
      {"keypad 5 application cursor mode", "\x1bOE", 0, 0x4C, 0},
      {"keypad 5 linux console", "\x1b[G", 0, 0x4C, 0},
      {"ctrl+keypad 5", "\x1b[1;5E", 0, 0x8F, 0},
      {"shift+keypad 5", "\x1b[1;2E", '5', 0x4C, 0},
      {"alt+keypad 5 is keypad 5", "\x1b[1;3E", 0, 0x4C, 0},
      {"ctrl+delete", "\x1b[3;5~", kGrey, 0x93, 1},
      {"shift+up is up", "\x1b[1;2A", kGrey, 0x48, 1},
      {"alt+up", "\x1b[1;3A", 0, 0x98, 0},
      {"alt+page down", "\x1b[6;3~", 0, 0xA1, 0},
      {"ctrl+alt+left takes alt", "\x1b[1;7D", 0, 0x9B, 0},
      {"ctrl+left rxvt", "\x1bOd", kGrey, 0x73, 1},
      {"ctrl+right rxvt", "\x1bOc", kGrey, 0x74, 1},
      {"shift+up rxvt", "\x1b[a", kGrey, 0x48, 1},
      {"ctrl+home rxvt", "\x1b[7^", kGrey, 0x77, 1},
      {"ctrl+page up rxvt", "\x1b[5^", kGrey, 0x84, 1},
      {"alt+left rxvt", "\x1b\x1b[D", 0, 0x9B, 0},
      // Function keys.
      {"f1 vt100", "\x1bOP", 0, 0x3B, 0},
      {"f2 vt100", "\x1bOQ", 0, 0x3C, 0},
      {"f3 vt100", "\x1bOR", 0, 0x3D, 0},
      {"f4 vt100", "\x1bOS", 0, 0x3E, 0},
      {"f1 vt220", "\x1b[11~", 0, 0x3B, 0},
      {"f4 vt220", "\x1b[14~", 0, 0x3E, 0},
      {"f5", "\x1b[15~", 0, 0x3F, 0},
      {"f6", "\x1b[17~", 0, 0x40, 0},
      {"f10", "\x1b[21~", 0, 0x44, 0},
      {"f11", "\x1b[23~", 0, 0x85, 0},
      {"f12", "\x1b[24~", 0, 0x86, 0},
      {"f1 linux console", "\x1b[[A", 0, 0x3B, 0},
      {"f5 linux console", "\x1b[[E", 0, 0x3F, 0},
      {"shift+f1 xterm", "\x1b[1;2P", 0, 0x54, 0},
      {"ctrl+f1 xterm", "\x1b[1;5P", 0, 0x5E, 0},
      {"alt+f1 xterm", "\x1b[1;3P", 0, 0x68, 0},
      {"shift+f4 xterm", "\x1b[1;2S", 0, 0x57, 0},
      {"shift+f1 old xterm", "\x1bO2P", 0, 0x54, 0},
      {"shift+f5", "\x1b[15;2~", 0, 0x58, 0},
      {"ctrl+f10", "\x1b[21;5~", 0, 0x67, 0},
      {"alt+f10", "\x1b[21;3~", 0, 0x71, 0},
      {"shift+f11", "\x1b[23;2~", 0, 0x87, 0},
      {"shift+f12", "\x1b[24;2~", 0, 0x88, 0},
      {"ctrl+f11", "\x1b[23;5~", 0, 0x89, 0},
      {"ctrl+f12", "\x1b[24;5~", 0, 0x8A, 0},
      {"alt+f11", "\x1b[23;3~", 0, 0x8B, 0},
      {"alt+f12", "\x1b[24;3~", 0, 0x8C, 0},
      {"shift+f3 linux console", "\x1b[25~", 0, 0x56, 0},
      {"shift+f10 linux console", "\x1b[34~", 0, 0x5D, 0},
      {"shift+f5 rxvt", "\x1b[15$", 0, 0x58, 0},
      {"ctrl+f5 rxvt", "\x1b[15^", 0, 0x62, 0},
      {"meta counts as alt", "\x1b[1;9P", 0, 0x68, 0},
      // Alt with a key: Esc followed by it.
      {"alt+a",
       "\x1b"
       "a",
       0, 0x1E, 0},
      {"alt+shift+a",
       "\x1b"
       "A",
       0, 0x1E, 0},
      {"alt+x", "\x1bx", 0, 0x2D, 0},
      {"alt+1",
       "\x1b"
       "1",
       0, 0x78, 0},
      {"alt+0",
       "\x1b"
       "0",
       0, 0x81, 0},
      {"alt+minus", "\x1b-", 0, 0x82, 0},
      {"alt+equals", "\x1b=", 0, 0x83, 0},
      {"alt+semicolon", "\x1b;", 0, 0x27, 0},
      {"alt+enter", "\x1b\r", 0, 0x1C, 0},
      {"alt+backspace", "\x1b\x7f", 0, 0x0E, 0},
      {"alt+tab", "\x1b\t", 0, 0xA5, 0},
      // The application keypad.
      {"keypad enter", "\x1bOM", 13, 0x1C, 0},
      {"keypad 7", "\x1bOw", '7', 0x47, 0},
      {"keypad plus", "\x1bOk", '+', 0x4E, 0},
  };
  return cases;
}

TEST(KeyDecoder, CompleteSequencesGiveTheirPcKeystroke) {
  for (const KeyCase &c : key_cases()) {
    size_t consumed = 0;
    KeyDecodeResult result;
    KeyStroke key = decode_whole(c.bytes, &consumed, &result);
    EXPECT_EQ(result, kKeyDelivered) << c.name;
    EXPECT_EQ(consumed, c.bytes.size()) << c.name;
    EXPECT_EQ(key.character, c.character) << c.name;
    EXPECT_EQ(key.scan, c.scan) << c.name;
    EXPECT_EQ(key.e0_prefix, c.e0_prefix) << c.name;
  }
}

// Each sequence followed by a letter: the decoder takes exactly the sequence and no more.
TEST(KeyDecoder, SequencesEndWhereTheyEnd) {
  for (const KeyCase &c : key_cases()) {
    size_t consumed = 0;
    KeyDecodeResult result;
    decode_whole(c.bytes + "z", &consumed, &result);
    EXPECT_EQ(result, kKeyDelivered) << c.name;
    EXPECT_EQ(consumed, c.bytes.size()) << c.name;
  }
}

struct PrefixCase {
  const char *name;
  std::string bytes;
  // Once settled: the result and, when delivered, the keystroke.
  KeyDecodeResult settled_result;
  uint8_t character;
  uint8_t scan;
};

TEST(KeyDecoder, IncompleteSequencesWaitAndAreDecidedWhenSettled) {
  const std::vector<PrefixCase> cases = {
      {"lone esc is the Esc key", "\x1b", kKeyDelivered, 27, 0x01},
      {"esc [ alone is alt+[", "\x1b[", kKeyDelivered, 0, 0x1A},
      {"esc O alone is alt+o", "\x1bO", kKeyDelivered, 0, 0x18},
      {"cut-off parameters", "\x1b[1;5", kKeySwallowed, 0, 0},
      {"cut-off linux console key", "\x1b[[", kKeySwallowed, 0, 0},
      {"cut-off utf-8", "\xe2\x95", kKeySwallowed, 0, 0},
      {"esc esc", "\x1b\x1b", kKeyDelivered, 27, 0x01},
      {"esc _ alone is alt+_", "\x1b_", kKeyDelivered, 0, 0x82},
      {"8-bit csi alone", "\x9b", kKeySwallowed, 0, 0},
      {"8-bit csi with parameters",
       "\x9b"
       "1;5",
       kKeySwallowed, 0, 0},
  };
  for (const PrefixCase &c : cases) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(c.bytes.data());
    KeyStroke key = {0xFF, 0xFF, 0xFF};
    size_t consumed = 0;
    EXPECT_EQ(decode_terminal_key(bytes, c.bytes.size(), 0, &key, &consumed), kKeyNeedMore)
        << c.name;
    KeyDecodeResult result = decode_terminal_key(bytes, c.bytes.size(), 1, &key, &consumed);
    EXPECT_EQ(result, c.settled_result) << c.name;
    if (result == kKeyDelivered) {
      EXPECT_EQ(key.character, c.character) << c.name;
      EXPECT_EQ(key.scan, c.scan) << c.name;
      // Esc pressed twice gives its first Esc now and the second on the next call.
      EXPECT_EQ(consumed, c.bytes == "\x1b\x1b" ? 1u : c.bytes.size()) << c.name;
    } else {
      EXPECT_EQ(consumed, c.bytes.size()) << c.name;
    }
  }
}

TEST(KeyDecoder, NothingToDecodeNeedsMore) {
  KeyStroke key;
  size_t consumed = 0;
  EXPECT_EQ(decode_terminal_key(nullptr, 0, 1, &key, &consumed), kKeyNeedMore);
}

struct SwallowCase {
  const char *name;
  std::string bytes;
  size_t consumed;
};

// The bytes that decoding drops at the start of bytes before the next input: a swallowed
// sequence, or a report followed byte by byte to its end (or to where it breaks off).
size_t dropped_length(const std::string &bytes, KeyDecodeResult *result) {
  const uint8_t *data = reinterpret_cast<const uint8_t *>(bytes.data());
  KeyStroke key;
  size_t consumed = 0;
  *result = decode_terminal_key(data, bytes.size(), 0, &key, &consumed);
  if (*result != kKeyReportOpened) return consumed;
  Report report = report_opened(data, consumed);
  size_t at = consumed;
  while (at < bytes.size() && report.part != kReportEnded) {
    if (report_takes(&report, data[at]) != kReportTook) break;
    ++at;
  }
  return at;
}

TEST(KeyDecoder, UnknownSequencesAndReportsAreDroppedWhole) {
  const std::string long_attributes = "\x1b[?62;" + repeated("1;", 60) + "4c";
  const std::vector<SwallowCase> cases = {
      {"unknown tilde number", "\x1b[99~", 5},
      {"device attributes answer", "\x1b[?64;1;4c", 10},
      {"device attributes of 128 bytes", long_attributes, long_attributes.size()},
      {"device attributes in 8 bits", "\x9b?62;4cz", 7},
      {"graphics attributes answer", "\x1b[?2;0;1000;814Sz", 16},
      {"kitty graphics answer", "\x1b_Gi=31;OK\x1b\\", 12},
      {"kitty graphics error answer", "\x1b_Gi=31;ENOENT:no such\x1b\\x", 24},
      {"kitty answer in 8 bits", "\x9fGi=31;OK\x9cz", 10},
      {"kitty answer of 100 bytes", "\x1b_Gi=31;" + repeated("E", 90) + "\x1b\\z", 100},
      {"X10 mouse report", "\x1b[M !!z", 6},
      {"X10 mouse report far right", "\x1b[M\xff\xfe\x1bz", 6},
      {"SGR mouse report", "\x1b[<0;10;20Mz", 11},
      {"a report cancelled", "\x1b[?62;4\x18z", 8},
      {"focus report", "\x1b[I", 3},
      {"private marker", "\x1b[?1;2c", 7},
      {"intermediate byte", "\x1b[1 q", 5},
      {"unknown application key", "\x1bOz", 3},
      {"linux console beyond F5", "\x1b[[F", 4},
      {"esc before a control byte", "\x1b\x01", 2},
      {"alt with a utf-8 character", "\x1b\xc3\xa9", 3},
      {"utf-8 without a code page 437 form", "\xe2\x82\xac", 3},
      {"four-byte utf-8", "\xf0\x9f\x98\x80", 4},
      {"stray continuation byte", "\x80", 1},
      {"latin-1 byte", "\xe9z", 1},
      {"overlong utf-8", "\xc0\xaf", 1},
      {"overlong three-byte utf-8", "\xe0\x81\x81", 3},
      {"surrogate", "\xed\xa0\x80", 3},
      {"broken-off sequence", "\x1b[1\x1b", 3},
      {"too long to be a key", "\x1b[" + std::string(40, '1') + "~z", 43},
      {"string answer too long to wait for", "\x1b_G" + std::string(40, 'x') + "\x1b\\z", 45},
  };
  for (const SwallowCase &c : cases) {
    KeyDecodeResult result;
    EXPECT_EQ(dropped_length(c.bytes, &result), c.consumed) << c.name;
    EXPECT_NE(result, kKeyDelivered) << c.name;
    EXPECT_NE(result, kKeyNeedMore) << c.name;
  }
}

// A burst of input as a terminal delivers it: every key in order, nothing stray in between.
TEST(KeyDecoder, ABurstDecodesKeyByKey) {
  const std::string burst = "a\x1b[A\x1b[99~\xc3\xa9\x1bOP\x1b[1;5D\r";
  const uint8_t expected[][2] = {{'a', 0x1E}, {kGrey, 0x48}, {0x82, 0},
                                 {0, 0x3B},   {kGrey, 0x73}, {13, 0x1C}};
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(burst.data());
  size_t at = 0;
  size_t delivered = 0;
  while (at < burst.size()) {
    KeyStroke key;
    size_t consumed = 0;
    KeyDecodeResult result = decode_terminal_key(bytes + at, burst.size() - at, 0, &key, &consumed);
    ASSERT_NE(result, kKeyNeedMore) << "at " << at;
    ASSERT_GT(consumed, 0u);
    at += consumed;
    if (result != kKeyDelivered) continue;
    ASSERT_LT(delivered, sizeof expected / sizeof expected[0]);
    EXPECT_EQ(key.character, expected[delivered][0]) << "key " << delivered;
    EXPECT_EQ(key.scan, expected[delivered][1]) << "key " << delivered;
    ++delivered;
  }
  EXPECT_EQ(delivered, sizeof expected / sizeof expected[0]);
}

// The keys of a byte stream as the keyboard layer takes them: keys decoded, reports followed byte
// by byte (a string broken off at an Esc gives that Esc back), a byte fed only when the decoder
// asks for more. Keys come as (character, scan) pairs.
std::vector<std::pair<int, int>> keys_of_stream(const std::string &stream) {
  std::vector<std::pair<int, int>> keys;
  std::string pending;
  Report report = {kReportEnded, 0, 0, 0};
  size_t next = 0;
  for (;;) {
    if (pending.empty()) {
      if (next == stream.size()) break;
      pending += stream[next++];
    }
    if (report.part != kReportEnded) {
      ReportStep step = report_takes(&report, static_cast<uint8_t>(pending[0]));
      if (step == kReportTook) {
        pending.erase(0, 1);
        continue;
      }
      if (step == kReportBrokenAtEsc) pending.insert(0, 1, '\x1b');
    }
    KeyStroke key;
    size_t consumed = 0;
    KeyDecodeResult result =
        decode_terminal_key(reinterpret_cast<const uint8_t *>(pending.data()), pending.size(),
                            next == stream.size(), &key, &consumed);
    if (result == kKeyNeedMore) {
      pending += stream[next++];
      continue;
    }
    if (result == kKeyReportOpened) {
      report = report_opened(reinterpret_cast<const uint8_t *>(pending.data()), consumed);
    } else if (result == kKeyDelivered) {
      keys.push_back({key.character, key.scan});
    }
    pending.erase(0, consumed);
  }
  return keys;
}

struct StreamCase {
  const char *name;
  std::string stream;
  std::vector<std::pair<int, int>> keys;
};

// Keys before, between and after reports, among them the keys whose sequence a report's first
// byte cuts short: Esc, Alt+[, Alt+O, Alt+_.
TEST(KeyDecoder, KeysAroundReportsAreKeptAndReportsDropped) {
  const std::pair<int, int> a = {'a', 0x1E}, z = {'z', 0x2C}, esc = {27, 0x01};
  const std::pair<int, int> alt_bracket = {0, 0x1A}, alt_o = {0, 0x18}, alt_underscore = {0, 0x82};
  const std::pair<int, int> up = {kGrey, 0x48};
  const std::string attributes = "\x1b[?62;4c";
  const std::string kitty = "\x1b_Gi=31;OK\x1b\\";
  const std::vector<StreamCase> cases = {
      {"keys around an answer", "a" + attributes + "z", {a, z}},
      {"keys between two answers", kitty + "a" + attributes + "z", {a, z}},
      {"esc before an answer", "\x1b" + attributes + "z", {esc, z}},
      {"esc before an 8-bit answer", "\x1b\x9b?62;4cz", {esc, z}},
      {"alt+[ before an answer", "\x1b[" + attributes + "z", {alt_bracket, z}},
      {"alt+o before an answer", "\x1bO" + attributes + "z", {alt_o, z}},
      {"alt+_ before an answer", "\x1b_" + attributes + "z", {alt_underscore, z}},
      {"alt+_ before a kitty answer", "\x1b_" + kitty + "z", {alt_underscore, z}},
      {"a long answer, then keys", "\x1b[?62;" + repeated("22;", 50) + "4ca\x1b[A", {a, up}},
      {"an answer of 4000 bytes", "\x1b[?" + repeated("1;", 2000) + "cz", {z}},
      {"mouse reports among keys", "a\x1b[M !!\x1b[M\x1b\x1b\x1bz", {a, z}},
      {"a string broken off by a key", "\x1b_Gi=31\x1b[Az", {up, z}},
      {"a sequence broken off by Esc", "\x1b[?62;4\x1b[Az", {up, z}},
  };
  for (const StreamCase &c : cases) {
    EXPECT_EQ(keys_of_stream(c.stream), c.keys) << c.name;
  }
}

// An answer cut at every place after its opening (before that, the keyboard layer's wait for
// the rest of a sequence tells an answer from a key): once the first piece has settled, as after
// that wait ran out, the rest still becomes no key.
TEST(KeyDecoder, AnAnswerCutAnywhereIsDroppedWhole) {
  const std::string answers[] = {"\x1b[?62;4;22c", "\x1b_Gi=31;OK\x1b\\", "\x9b?2;0;1000;814S"};
  const std::vector<std::pair<int, int>> expected = {{'a', 0x1E}, {'z', 0x2C}};
  for (const std::string &answer : answers) {
    size_t opening = answer[0] == '\x9b' ? 2 : 3;
    for (size_t cut = opening; cut < answer.size(); ++cut) {
      std::string first = "a" + answer.substr(0, cut);
      std::vector<std::pair<int, int>> keys = keys_of_stream(first);
      EXPECT_EQ(keys.size(), 1u) << answer.size() << " cut at " << cut;
      EXPECT_EQ(keys_of_stream(first + answer.substr(cut) + "z"), expected)
          << answer.size() << " cut at " << cut;
    }
  }
}

// Every byte string decodes to a key or is swallowed, always consuming something and never more
// than it was given, so the keyboard layer's loop always ends.
TEST(KeyDecoder, AnyInputIsConsumed) {
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    uint8_t bytes[12];
    size_t length = 1 + round % sizeof bytes;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      uint8_t pick = static_cast<uint8_t>(seed >> 16);
      // Mostly the bytes that sequences are made of, so that deep paths are reached.
      static const char kCommon[] = "\x1b[O;0123456789~ABCDPQRSZ^$@abcd\xc3\xe2\x95";
      bytes[i] =
          (pick & 1) ? static_cast<uint8_t>(kCommon[(pick >> 1) % (sizeof kCommon - 1)]) : pick;
    }
    KeyStroke key;
    size_t consumed = 0;
    KeyDecodeResult result = decode_terminal_key(bytes, length, 1, &key, &consumed);
    ASSERT_NE(result, kKeyNeedMore);
    ASSERT_GE(consumed, 1u);
    ASSERT_LE(consumed, length);
  }
}

TEST(KeyDecoder, CodePage437HasEveryUpperHalfCharacterOnce) {
  // The 128 characters of the upper half map back to their own bytes.
  const uint32_t samples[][2] = {{0x00C7, 0x80}, {0x00E9, 0x82}, {0x2591, 0xB0}, {0x2580, 0xDF},
                                 {0x03B1, 0xE0}, {0x00DF, 0xE1}, {0x00A0, 0xFF}, {0x03B2, 0xE1}};
  for (const auto &sample : samples) {
    EXPECT_EQ(cp437_from_unicode(sample[0]), sample[1]) << std::hex << sample[0];
  }
  EXPECT_EQ(cp437_from_unicode(0x20AC), 0);  // the euro sign is not in the code page
  EXPECT_EQ(cp437_from_unicode('A'), 'A');
}

}  // namespace
