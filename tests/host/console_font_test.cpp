// The console font reader: PSF 1 and PSF 2 files that the tests write themselves (with and without
// a Unicode table, gzip-compressed, damaged), code page 437 found through the table, look-alikes
// and the replacement glyph, fonts merged in order, the search of file names and directories and
// STARTPIC_FONT, and the fonts Debian installs, when they are installed.
#include "platform/host/display/console_font.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using host_test::ScratchDirectory;
using host_test::write_file;

// Glyph g of a made-up font: row 0 and 1 spell g (so no two glyphs are alike), the others vary.
std::string made_up_glyph(uint32_t g, uint32_t height) {
  std::string rows;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t row = y == 0 ? g & 0xFF : y == 1 ? (g >> 8) | 0x80 : (g * 29 + y * 53) ^ (y << 2);
    rows += static_cast<char>(row & 0xFF);
  }
  return rows;
}

// A glyph's table entry: its characters, then sequences of characters (which name no glyph).
struct Entry {
  std::vector<uint32_t> characters;
  std::vector<std::vector<uint32_t>> sequences;
};

struct FontLayout {
  uint32_t count = 256;
  uint32_t height = 16;
  bool table = false;
  std::map<uint32_t, Entry> entries;  // glyph -> its entry (others: empty)
};

std::string utf8(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

void put16(std::string *out, uint32_t value) {
  *out += static_cast<char>(value & 0xFF);
  *out += static_cast<char>(value >> 8 & 0xFF);
}

void put32(std::string *out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

std::string unit16(uint32_t value) {
  std::string out;
  put16(&out, value);
  return out;
}

// Each glyph's characters, then each sequence behind its mark, then the end of the entry.
std::string unicode_table(const FontLayout &layout, std::string (*character)(uint32_t),
                          const std::string &sequence_mark, const std::string &entry_end) {
  std::string out;
  for (uint32_t g = 0; g < layout.count; ++g) {
    auto it = layout.entries.find(g);
    if (it != layout.entries.end()) {
      for (uint32_t c : it->second.characters)
        out += character(c);
      for (const auto &sequence : it->second.sequences) {
        out += sequence_mark;
        for (uint32_t c : sequence)
          out += character(c);
      }
    }
    out += entry_end;
  }
  return out;
}

std::string glyph_block(const FontLayout &layout) {
  std::string block;
  for (uint32_t g = 0; g < layout.count; ++g)
    block += made_up_glyph(g, layout.height);
  return block;
}

std::string psf1(const FontLayout &layout) {
  std::string out = "\x36\x04";
  bool sequences = false;
  for (const auto &entry : layout.entries)
    sequences = sequences || !entry.second.sequences.empty();
  out += static_cast<char>((layout.count == 512 ? 1 : 0) | (layout.table ? 2 : 0) |
                           (sequences ? 4 : 0));
  out += static_cast<char>(layout.height);
  out += glyph_block(layout);
  if (!layout.table) return out;
  return out + unicode_table(layout, unit16, unit16(0xFFFE), unit16(0xFFFF));
}

std::string psf2(const FontLayout &layout, uint32_t width = 8, uint32_t version = 0) {
  std::string out;
  put32(&out, 0x864AB572u);
  put32(&out, version);
  put32(&out, 32);
  put32(&out, layout.table ? 1 : 0);
  put32(&out, layout.count);
  put32(&out, layout.height);
  put32(&out, layout.height);
  put32(&out, width);
  out += glyph_block(layout);
  if (!layout.table) return out;
  return out + unicode_table(layout, utf8, "\xFE", "\xFF");
}

std::string gzip(const std::string &bytes) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The font's characters put on glyphs in reverse order, so that a font read without its table
// (or with the table read wrongly) gives other glyphs: glyph count - 1 - i shows the character of
// code page 437 byte i as the PC shows it.
const uint32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x20,   0x21,   0x22,   0x23,
    0x24,   0x25,   0x26,   0x27,   0x28,   0x29,   0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,
    0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,   0x38,   0x39,   0x3A,   0x3B,
    0x3C,   0x3D,   0x3E,   0x3F,   0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x47,
    0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,   0x50,   0x51,   0x52,   0x53,
    0x54,   0x55,   0x56,   0x57,   0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,
    0x60,   0x61,   0x62,   0x63,   0x64,   0x65,   0x66,   0x67,   0x68,   0x69,   0x6A,   0x6B,
    0x6C,   0x6D,   0x6E,   0x6F,   0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,
    0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,   0x7E,   0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A 512-glyph font holding every byte's character, on reversed glyphs (space and byte 0 share one
// glyph, as they share the character).
FontLayout full_font(uint32_t height) {
  FontLayout layout;
  layout.count = 512;
  layout.height = height;
  layout.table = true;
  for (uint32_t byte = 1; byte < 256; ++byte)
    layout.entries[511 - byte].characters.push_back(kCp437[byte]);
  return layout;
}

std::unique_ptr<ConsoleGlyphs> begun(uint8_t height) {
  auto glyphs = std::make_unique<ConsoleGlyphs>();
  console_glyphs_begin(glyphs.get(), height);
  return glyphs;
}

int take(ConsoleGlyphs *glyphs, const std::string &bytes) {
  return console_glyphs_take(glyphs, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::string glyph_of(const ConsoleGlyphs &glyphs, int byte) {
  return std::string(reinterpret_cast<const char *>(glyphs.rows[byte]), glyphs.height);
}

// Every byte's glyph, against the glyph it should have come from.
void expect_glyphs(const ConsoleGlyphs &glyphs, const std::vector<int> &expected_glyph) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(glyph_of(glyphs, byte), made_up_glyph(expected_glyph[byte], glyphs.height))
        << "byte " << byte;
  }
}

std::vector<int> reversed_glyphs() {
  std::vector<int> glyphs(256);
  for (int byte = 0; byte < 256; ++byte)
    glyphs[byte] = 511 - (byte == 0 ? ' ' : byte);
  return glyphs;
}

struct FormatCase {
  const char *name;
  std::string (*encode)(const FontLayout &);
  bool compressed;
};

void PrintTo(const FormatCase &format, std::ostream *out) {
  *out << format.name;
}

std::string encode_psf2(const FontLayout &layout) {
  return psf2(layout);
}

const FormatCase kFormats[] = {
    {"Psf1", psf1, false},
    {"Psf2", encode_psf2, false},
    {"Psf1Gzip", psf1, true},
    {"Psf2Gzip", encode_psf2, true},
};

class FontFormat : public ::testing::TestWithParam<FormatCase> {
 protected:
  std::string file(const FontLayout &layout) const {
    const std::string bytes = GetParam().encode(layout);
    return GetParam().compressed ? gzip(bytes) : bytes;
  }
};

INSTANTIATE_TEST_SUITE_P(Formats, FontFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase> &format) {
                           return std::string(format.param.name);
                         });

TEST_P(FontFormat, FindsEveryByteThroughTheUnicodeTable) {
  for (uint8_t height : {uint8_t{16}, uint8_t{8}}) {
    SCOPED_TRACE(height);
    auto glyphs = begun(height);
    ASSERT_EQ(take(glyphs.get(), file(full_font(height))), 1);
    ASSERT_EQ(console_glyphs_finish(glyphs.get()), 1);
    expect_glyphs(*glyphs, reversed_glyphs());
  }
}

TEST_P(FontFormat, WithoutATableTheGlyphsStandInCodePageOrder) {
  FontLayout layout;
  layout.height = 16;
  auto glyphs = begun(16);
  ASSERT_EQ(take(glyphs.get(), file(layout)), 1);
  console_glyphs_finish(glyphs.get());
  std::vector<int> identity(256);
  for (int byte = 0; byte < 256; ++byte)
    identity[byte] = byte;
  expect_glyphs(*glyphs, identity);
}

// Only a glyph's own characters name it: one that appears inside a sequence does not.
TEST_P(FontFormat, SequencesNameNoGlyph) {
  FontLayout layout = full_font(16);
  layout.entries[511 - 'A'].characters.clear();
  layout.entries[7].sequences.push_back({'A', 0x0301});
  layout.entries[8].characters.push_back('B');      // a second glyph for B, later: the first stays
  layout.entries[9].characters.push_back(0x1F600);  // a character beyond 16 bits, in no byte
  auto glyphs = begun(16);
  // PSF 1 holds 16-bit units only: the character above them is left out of that table.
  if (GetParam().encode == psf1) layout.entries.erase(9);
  ASSERT_EQ(take(glyphs.get(), file(layout)), 1);
  EXPECT_FALSE(glyphs->found[0x41]);                        // A
  EXPECT_EQ(glyph_of(*glyphs, 'B'), made_up_glyph(8, 16));  // glyph 8 comes first in the table
  console_glyphs_finish(glyphs.get());
}

TEST_P(FontFormat, LookAlikesStandInAndTheOwnCharacterWins) {
  FontLayout layout;
  layout.count = 512;
  layout.height = 8;
  layout.table = true;
  layout.entries[10].characters = {0x25B6};          // a look-alike of byte 10h only
  layout.entries[11].characters = {0x25C0};          // of 11h ...
  layout.entries[12].characters = {0x25C4};          // ... whose own character comes later
  layout.entries[13].characters = {0x03B2, 0x00DF};  // beta and sharp s on one glyph: E1h
  layout.entries[14].characters = {0x00A0};          // FFh's own
  layout.entries[15].characters = {0x0020};          // space: 00h and 20h (and FFh's look-alike)
  auto glyphs = begun(8);
  ASSERT_EQ(take(glyphs.get(), file(layout)), 1);
  EXPECT_EQ(glyph_of(*glyphs, 0x10), made_up_glyph(10, 8));
  EXPECT_EQ(glyph_of(*glyphs, 0x11), made_up_glyph(12, 8));
  EXPECT_EQ(glyph_of(*glyphs, 0xE1), made_up_glyph(13, 8));
  EXPECT_EQ(glyph_of(*glyphs, 0xFF), made_up_glyph(14, 8));
  EXPECT_EQ(glyph_of(*glyphs, 0x00), made_up_glyph(15, 8));
  EXPECT_EQ(glyph_of(*glyphs, 0x20), made_up_glyph(15, 8));
}

// Bytes no font has take the first font's U+FFFD glyph, else its "?", else stay blank.
TEST_P(FontFormat, MissingBytesTakeTheReplacementGlyph) {
  struct Case {
    bool replacement, question_mark;
    int expected;  // glyph, or -1 for blank
  };
  for (const Case &c : {Case{true, true, 3}, Case{false, true, 4}, Case{false, false, -1}}) {
    FontLayout layout;
    layout.height = 16;
    layout.table = true;
    layout.entries[2].characters = {'A'};
    if (c.replacement) layout.entries[3].characters = {0xFFFD};
    if (c.question_mark) layout.entries[4].characters = {'?'};
    auto glyphs = begun(16);
    ASSERT_EQ(take(glyphs.get(), file(layout)), 1);
    ASSERT_EQ(console_glyphs_finish(glyphs.get()), 1);
    EXPECT_EQ(glyph_of(*glyphs, 'A'), made_up_glyph(2, 16));
    const std::string expected =
        c.expected < 0 ? std::string(16, '\0') : made_up_glyph(c.expected, 16);
    EXPECT_EQ(glyph_of(*glyphs, 'Z'), expected);
    EXPECT_EQ(glyph_of(*glyphs, 0xB1), expected);
  }
}

TEST_P(FontFormat, OnlyTheSetsHeightCounts) {
  auto glyphs = begun(8);
  EXPECT_EQ(take(glyphs.get(), file(full_font(16))), 0);
  EXPECT_EQ(take(glyphs.get(), file(full_font(14))), 0);
  EXPECT_EQ(glyphs->fonts_taken, 0);
  EXPECT_EQ(console_glyphs_finish(glyphs.get()), 0);
}

// A later font fills only what the earlier ones lack; the replacement is the first font's.
TEST(ConsoleGlyphs, FontsMergeInOrder) {
  FontLayout first;
  first.height = 16;
  first.table = true;
  first.entries[1].characters = {'A'};
  first.entries[2].characters = {0xFFFD};
  FontLayout second = full_font(16);
  auto glyphs = begun(16);
  ASSERT_EQ(take(glyphs.get(), psf2(first)), 1);
  ASSERT_EQ(take(glyphs.get(), gzip(psf1(second))), 1);
  FontLayout third = second;
  third.entries.clear();
  third.entries[100].characters = {0x00A0};
  ASSERT_EQ(take(glyphs.get(), psf2(third)), 1);  // has nothing the set still lacks
  ASSERT_EQ(console_glyphs_finish(glyphs.get()), 1);
  EXPECT_EQ(glyphs->fonts_taken, 3);
  std::vector<int> expected = reversed_glyphs();
  expected['A'] = 1;
  expect_glyphs(*glyphs, expected);
}

struct DamageCase {
  const char *name;
  std::string bytes;
};

std::string cut(std::string bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

std::string with_u32(std::string bytes, size_t at, uint32_t value) {
  std::string field;
  put32(&field, value);
  bytes.replace(at, 4, field);
  return bytes;
}

std::vector<DamageCase> damaged_fonts() {
  FontLayout layout = full_font(16);
  const std::string one = psf1(layout);
  const std::string two = psf2(layout);
  std::string garbage_gzip = gzip(one);
  garbage_gzip[garbage_gzip.size() / 2] ^= 0x55;
  return {
      {"Empty", ""},
      {"OnlyAMagic", "\x36\x04"},
      {"Psf1GlyphsCutOff", cut(one, 4 + 511 * 16)},
      {"Psf1HeightZero", std::string("\x36\x04\x00\x00", 4) + std::string(64, 'x')},
      {"Psf2HeaderCutOff", cut(two, 31)},
      {"Psf2GlyphsCutOff", cut(two, 32 + 512 * 16 - 1)},
      {"Psf2Width9", psf2(layout, 9)},
      {"Psf2Version1", psf2(layout, 8, 1)},
      {"Psf2HeaderLargerThanTheFile", with_u32(two, 8, 0x7FFFFFFF)},
      {"Psf2HeaderSmallerThanItself", with_u32(two, 8, 16)},
      {"Psf2GlyphCountOverflows", with_u32(two, 16, 0xFFFFFFFF)},
      {"Psf2GlyphSizeUnlikeHeight", with_u32(two, 20, 32)},
      {"Psf2NoGlyphs", with_u32(two, 16, 0)},
      {"GzipCutOff", cut(gzip(one), gzip(one).size() - 9)},
      {"GzipDamaged", garbage_gzip},
      {"GzipOfGzip", gzip(gzip(one))},
      {"GzipOfNoFont", gzip(std::string(5000, 'x'))},
      {"GzipLargerThanAnyFont", gzip(one + std::string(2u << 20, '\0'))},
  };
}

TEST(ConsoleGlyphs, DamagedFontsAreRefusedAndChangeNothing) {
  for (const DamageCase &c : damaged_fonts()) {
    SCOPED_TRACE(c.name);
    auto glyphs = begun(16);
    take(glyphs.get(), psf2([] {
           FontLayout small;
           small.table = true;
           small.entries[5].characters = {'x'};
           return small;
         }()));
    auto before = std::make_unique<ConsoleGlyphs>(*glyphs);
    EXPECT_EQ(take(glyphs.get(), c.bytes), 0);
    EXPECT_EQ(std::memcmp(glyphs.get(), before.get(), sizeof(ConsoleGlyphs)), 0);
  }
}

// A table cut off (or holding bytes that are no characters) still names the glyphs before the
// damage.
TEST(ConsoleGlyphs, ATableCutOffCountsUpToTheCut) {
  const FontLayout layout = full_font(16);
  for (const std::string &bytes : {psf1(layout), psf2(layout)}) {
    const size_t table = bytes[0] == '\x36' ? 4 + 512 * 16 : 32 + 512 * 16;
    std::string damaged = bytes.substr(0, table + (bytes.size() - table) * 3 / 4);
    auto glyphs = begun(16);
    ASSERT_EQ(take(glyphs.get(), damaged), 1);
    // The table runs from glyph 0 (byte 511's place) upwards: the high bytes' glyphs come first.
    EXPECT_TRUE(glyphs->found[0xFF]);
    EXPECT_EQ(glyph_of(*glyphs, 0xFF), made_up_glyph(511 - 0xFF, 16));
    EXPECT_FALSE(glyphs->found[0x01]);
  }
  FontLayout noisy = layout;
  std::string bytes = psf2(noisy);
  const size_t table = 32 + 512 * 16;
  // Stray continuation bytes and an overlong form before glyph 0's character: passed over.
  bytes.insert(table, "\x80\xBF\xC0\xAF");
  auto glyphs = begun(16);
  ASSERT_EQ(take(glyphs.get(), bytes), 1);
  EXPECT_EQ(glyph_of(*glyphs, 0xFF), made_up_glyph(511 - 0xFF, 16));
  EXPECT_EQ(glyph_of(*glyphs, 'A'), made_up_glyph(511 - 'A', 16));
}

// --- files -------------------------------------------------------------------------------------

FontLayout single_glyph_font(uint32_t height, uint32_t glyph, uint32_t character) {
  FontLayout layout;
  layout.height = height;
  layout.table = true;
  layout.entries[glyph].characters = {character};
  return layout;
}

std::unique_ptr<VgaFonts> load_from(const std::vector<std::string> &directories, const char *named,
                                    int *found) {
  std::vector<const char *> list;
  for (const auto &directory : directories)
    list.push_back(directory.c_str());
  list.push_back(nullptr);
  auto fonts = std::make_unique<VgaFonts>();
  *found = console_fonts_load_from(fonts.get(), list.data(), named);
  return fonts;
}

std::string glyph_16(const VgaFonts &fonts, int byte) {
  return std::string(reinterpret_cast<const char *>(fonts.glyphs_8x16[byte]), 16);
}
std::string glyph_8(const VgaFonts &fonts, int byte) {
  return std::string(reinterpret_cast<const char *>(fonts.glyphs_8x8[byte]), 8);
}

TEST(ConsoleFonts, SearchTheNamesInOrderAndEachNameInTheDirectoriesInOrder) {
  ScratchDirectory first, second;
  // The kbd font beats the console-setup one wherever it lies; of one name the first directory's.
  write_file(second / "Uni2-VGA16.psf.gz", gzip(psf2(single_glyph_font(16, 1, 'A'))));
  write_file(second / "default8x16.psf.gz", gzip(psf1(single_glyph_font(16, 2, 'A'))));
  write_file(first / "Uni2-VGA8.psf.gz", gzip(psf1(single_glyph_font(8, 3, 'A'))));
  write_file(second / "Uni2-VGA8.psf.gz", gzip(psf1(single_glyph_font(8, 4, 'A'))));
  write_file(first / "FullGreek-VGA8.psf.gz", gzip(psf1(single_glyph_font(8, 5, 'B'))));
  int found = 0;
  auto fonts = load_from({first.path, second.path}, nullptr, &found);
  EXPECT_EQ(found, kConsoleFont8x16 | kConsoleFont8x8);
  EXPECT_EQ(fonts->has_8x16, 1);
  EXPECT_EQ(fonts->has_8x8, 1);
  EXPECT_EQ(glyph_16(*fonts, 'A'), made_up_glyph(2, 16));
  // default8x16 lacks B; Uni2-VGA16 has nothing more: B gets default8x16's blank replacement.
  EXPECT_EQ(glyph_16(*fonts, 'B'), std::string(16, '\0'));
  EXPECT_EQ(glyph_8(*fonts, 'A'), made_up_glyph(3, 8));
  EXPECT_EQ(glyph_8(*fonts, 'B'), made_up_glyph(5, 8));  // the next name fills it
}

TEST(ConsoleFonts, TheNamedFontsReplaceTheSearch) {
  ScratchDirectory system, mine;
  write_file(system / "default8x16.psf.gz", gzip(psf1(full_font(16))));
  write_file(system / "Uni2-VGA8.psf.gz", gzip(psf1(full_font(8))));
  write_file(system / "Lat15-VGA16.psf.gz", psf1(single_glyph_font(16, 6, 'A')));
  write_file(mine / "tall.psf", psf2(single_glyph_font(16, 7, 'A')));
  write_file(mine / "short.psfu.gz", gzip(psf2(single_glyph_font(8, 8, 'A'))));
  write_file(mine / "not-a-font", "hello");
  ::mkdir((mine / "directory.psf").c_str(), 0755);
  // Both sets from one list: files of each height go to their set; names without "/" are
  // looked for in the directories; empty parts, directories and other files are passed over.
  const std::string named = "::" + mine / "not-a-font" + ":" + mine / "directory.psf" + ":" +
                            mine / "tall.psf" + "::Lat15-VGA16.psf.gz:" + mine / "short.psfu.gz";
  int found = 0;
  auto fonts = load_from({system.path}, named.c_str(), &found);
  EXPECT_EQ(found, kConsoleFont8x16 | kConsoleFont8x8);
  EXPECT_EQ(glyph_16(*fonts, 'A'), made_up_glyph(7, 16));
  EXPECT_EQ(glyph_8(*fonts, 'A'), made_up_glyph(8, 8));
  EXPECT_EQ(glyph_16(*fonts, 'Q'), std::string(16, '\0')) << "the system's fonts were searched";
  // A list that names only one height leaves the other missing, the system's fonts unread.
  fonts = load_from({system.path}, (mine / "tall.psf").c_str(), &found);
  EXPECT_EQ(found, kConsoleFont8x16);
  EXPECT_EQ(fonts->has_8x8, 0);
  fonts = load_from({system.path}, "no-such-font.psf.gz", &found);
  EXPECT_EQ(found, 0);
  // Set but empty: as not set.
  fonts = load_from({system.path}, "", &found);
  EXPECT_EQ(found, kConsoleFont8x16 | kConsoleFont8x8);
}

TEST(ConsoleFonts, NothingFoundIsSaidAndDrawsNothing) {
  ScratchDirectory empty;
  write_file(empty / "default8x16.psf.gz", std::string(3u << 20, 'x'));  // too large
  int found = -1;
  auto fonts = load_from({empty.path, empty / "missing"}, nullptr, &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(fonts->has_8x16, 0);
  EXPECT_EQ(fonts->has_8x8, 0);
  char line[512];
  console_fonts_describe_missing(18, nullptr, line, sizeof line);
  EXPECT_NE(std::string(line).find("no console font of 8 x 16"), std::string::npos) << line;
  EXPECT_NE(std::string(line).find("STARTPIC_FONT"), std::string::npos) << line;
  console_fonts_describe_missing(19, "/x.psf", line, sizeof line);
  EXPECT_NE(std::string(line).find("STARTPIC_FONT names no usable PSF font of 8 x 8"),
            std::string::npos)
      << line;
}

// The fonts the system has, where Debian's console-setup-linux put them: both sets, every byte
// of the code page a glyph of its own shape, the block graphics as the PC draws them.
TEST(ConsoleFonts, TheInstalledDebianFonts) {
  struct stat status;
  if (::stat("/usr/share/consolefonts/Uni2-VGA16.psf.gz", &status) != 0 ||
      ::stat("/usr/share/consolefonts/Uni2-VGA8.psf.gz", &status) != 0) {
    GTEST_SKIP() << "console-setup-linux's fonts are not installed";
  }
  auto fonts = std::make_unique<VgaFonts>();
  const char *const directories[] = {"/usr/share/consolefonts", nullptr};
  ASSERT_EQ(console_fonts_load_from(fonts.get(), directories, nullptr),
            kConsoleFont8x16 | kConsoleFont8x8);
  for (int height : {16, 8}) {
    SCOPED_TRACE(height);
    auto rows = [&](int byte) {
      return height == 16 ? glyph_16(*fonts, byte) : glyph_8(*fonts, byte);
    };
    EXPECT_EQ(rows(' '), std::string(height, '\0'));
    EXPECT_EQ(rows(0), rows(' '));
    EXPECT_EQ(rows(0xDB), std::string(height, '\xFF'));  // the full block
    const std::string lower_half = rows(0xDC);
    EXPECT_EQ(lower_half.substr(0, height / 2), std::string(height / 2, '\0'));
    EXPECT_EQ(lower_half.substr(height / 2), std::string(height / 2, '\xFF'));
    // Letters, digits, the shades, box drawing and accents: all different from each other.
    std::map<std::string, int> seen;
    for (int byte : std::vector<int>{'A', 'B', 'a', 'g', '0', '8', 0xB0, 0xB1, 0xB2, 0xB3, 0xC4,
                                     0xC9, 0x82, 0x8E, 0xE1, 0x01, 0x03}) {
      const std::string glyph = rows(byte);
      EXPECT_NE(glyph, std::string(height, '\0')) << "byte " << byte << " is blank";
      EXPECT_EQ(seen.count(glyph), 0u) << "byte " << byte << " looks like " << seen[glyph];
      seen[glyph] = byte;
    }
  }
}

}  // namespace
