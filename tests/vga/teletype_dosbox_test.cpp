// The virtual VGA's teletype against STARTPIC.EXE in DOSBox: the same script is run in DOSBox
// (a picture, a stay line, text lines, then TTYDUMP.EXE started, which dumps the frame, the BIOS
// cursor and the BIOS's own fonts) and by the same core over the virtual VGA, whose teletype is
// given the fonts read out of DOSBox in that very run. The frames must agree pixel for pixel and
// the cursors cell for cell. No font is kept in the project: DOSBox's are read at run time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dosbox_run.h"
#include "pcx_fixtures.h"
#include "reference_platform.h"

namespace {

using dostest::DosFolder;

// What TTYDUMP.EXE wrote besides the frame.
struct BiosDump {
  int column = -1, row = -1, columns = 0, rows = 0, character_height = 0;
  std::unique_ptr<VgaFonts> fonts;
};

bool read_bios_dump(const std::string &bytes, BiosDump *dump) {
  constexpr size_t kHead = 16;
  if (bytes.size() != kHead + 4096 + 2048 || bytes.compare(0, 8, "TTYDUMP1") != 0) return false;
  const auto *raw = reinterpret_cast<const uint8_t *>(bytes.data());
  dump->column = raw[8];
  dump->row = raw[9];
  dump->columns = raw[11] | raw[12] << 8;
  dump->rows = raw[13] + 1;
  dump->character_height = raw[14];
  dump->fonts = std::make_unique<VgaFonts>();
  std::memcpy(dump->fonts->glyphs_8x16, raw + kHead, 4096);
  std::memcpy(dump->fonts->glyphs_8x8, raw + kHead + 4096, 2048);
  dump->fonts->has_8x16 = 1;
  dump->fonts->has_8x8 = 1;
  return true;
}

std::string crlf_lines(const std::vector<std::string> &lines) {
  std::string text;
  for (const auto &line : lines)
    text += line + "\r\n";
  return text;
}

// A picture over the whole screen in many colours, so that a cell the text should have cleared,
// or a scroll by a wrong amount, shows.
dostest::PcxFixture picture_for(int16_t mode) {
  if (mode == 19) return dostest::fixture_of_depth(8, 320, 200);
  return dostest::fixture_of_depth(4, 640, 480);
}

struct TeletypeCase {
  const char *name;
  int16_t mode;
  const char *placement;  // @row@column@colour of the picture
  std::vector<std::string> texts;
};

std::ostream &operator<<(std::ostream &out, const TeletypeCase &c) {
  return out << c.name;
}

std::vector<std::string> numbered_lines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i)
    lines.push_back("line " + std::to_string(i) + " of " + std::to_string(count));
  return lines;
}

std::string alphabet_run(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i)
    text += static_cast<char>('A' + i % 26);
  return text;
}

// Text with each kind of byte a script line can hold: plain text, backspace, bell and tab, the
// code page's symbols below 32 and above 127.
const std::vector<std::string> kMixedTexts = {
    "Starting the kiosk, please wait ...",
    "ab\bc x\ay t\tu\tv",
    "\b\bstart",
    "\x01\x02\x03\x0c\x0e\x0f\x10\x11\x1a\x1f\x7f",
    "\x80\x81\x9b\xa5\xb0\xb1\xb2\xb3\xc4\xc5\xc9\xcd\xbb\xdb\xdc\xdf\xe0\xe1\xe3\xf8\xfb\xfe\xff",
};

std::vector<std::string> lines_then(std::vector<std::string> lines,
                                    const std::vector<std::string> &more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

class DosTeletype : public ::testing::TestWithParam<TeletypeCase> {};

TEST_P(DosTeletype, DrawsTheFrameDosBoxDraws) {
  const TeletypeCase &c = GetParam();
  DosFolder folder;
  folder.write("PIC.PCX", dostest::make_pcx(picture_for(c.mode)));
  std::vector<std::string> script = {std::string("_SHOW_FILE PIC.PCX") + c.placement,
                                     "_WAIT_SECONDS -1", "_STAY_GRAPHIC"};
  for (const auto &text : c.texts)
    script.push_back("_SAY_TEXT " + text);
  script.push_back("_RUN_FILE TTYDUMP.EXE|FRAME.BIN|BIOS.BIN");
  folder.write("STARTUP.INF", crlf_lines(script));
  ASSERT_TRUE(folder.run({"STARTPIC"})) << folder.failure();

  auto dos = std::make_unique<VgaState>();
  std::string why;
  ASSERT_TRUE(dostest::read_frame_file(folder.read("FRAME.BIN"), dos.get(), &why)) << why;
  BiosDump bios;
  ASSERT_TRUE(read_bios_dump(folder.read("BIOS.BIN"), &bios)) << "no BIOS dump";
  ASSERT_EQ(dos->mode, c.mode);
  EXPECT_EQ(bios.columns, c.mode == 19 ? 40 : 80);
  EXPECT_EQ(bios.rows, c.mode == 19 ? 25 : 30);
  EXPECT_EQ(bios.character_height, c.mode == 19 ? 8 : 16);

  dostest::ReferenceSetup setup;
  setup.drive = folder.drive();
  setup.fonts = bios.fonts.get();
  const dostest::ReferenceResult reference = dostest::run_reference(setup, {});
  ASSERT_EQ(reference.started_path, "TTYDUMP.EXE");
  ASSERT_TRUE(reference.frame);
  EXPECT_EQ(dostest::compare_frames(*dos, *reference.frame), "");
  EXPECT_EQ(reference.frame->cursor_column, bios.column);
  EXPECT_EQ(reference.frame->cursor_row, bios.row);

  // The text is there to compare: without glyphs the model's frame is another.
  setup.fonts = nullptr;
  const dostest::ReferenceResult bare = dostest::run_reference(setup, {});
  ASSERT_TRUE(bare.frame);
  EXPECT_NE(dostest::compare_frames(*dos, *bare.frame), "") << "the text drew nothing";
}

// clang-format off
const TeletypeCase kTeletypeCases[] = {
  {"Mode18TextOverThePicture", 18, "@0@0@0", kMixedTexts},
  {"Mode19TextOverThePicture", 19, "@0@0@0", kMixedTexts},
  // Text over the fill colour around a smaller picture: the cells are cleared there too.
  {"Mode18TextOverTheBackground", 18, "@40@100@5", kMixedTexts},
  {"Mode19TextOverTheBackground", 19, "@20@50@77", kMixedTexts},
  // 33 lines after the first row: the screen scrolls four times in 30 rows.
  {"Mode18ScrollsAtTheLastRow", 18, "@0@0@0", numbered_lines(33)},
  {"Mode19ScrollsAtTheLastRow", 19, "@0@0@0", numbered_lines(28)},
  // Lines of 80 characters: one row each in mode 18 (the cursor wraps to the next row, so the
  // line break after it leaves a row of picture), two in mode 19, also at the last row.
  {"Mode18FullRowsAndATabAtTheEnd", 18, "@0@0@0",
   lines_then(numbered_lines(25), {alphabet_run(80), alphabet_run(78) + "\tz", alphabet_run(80)})},
  {"Mode19LongLinesWrap", 19, "@0@0@0",
   lines_then(numbered_lines(20), {alphabet_run(80), alphabet_run(45), alphabet_run(80), "end"})},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Dos, DosTeletype, ::testing::ValuesIn(kTeletypeCases),
                         [](const ::testing::TestParamInfo<TeletypeCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
