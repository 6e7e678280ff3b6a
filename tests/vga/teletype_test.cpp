// Tests of the virtual VGA's BIOS teletype on its own: where the cursor starts, the cells and
// colours it draws, carriage return, line feed, backspace, bell and tab, wrapping at the last
// column and the scroll of the whole screen at the last row. The glyphs are made up
// (fixtures/teletype_glyphs.h), each byte's different from every other's, so that a cell drawn in
// the wrong place or with the wrong glyph shows; the frames DOSBox draws are compared in
// teletype_dosbox_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/teletype_glyphs.h"
#include "platform/vga/vga.h"

namespace {

using teletype_glyphs::cell_height;
using teletype_glyphs::glyph_rows;
using teletype_glyphs::made_up_fonts;
using teletype_glyphs::pixel_value;
using teletype_glyphs::row_text;

constexpr uint8_t kPicture = 9;  // the colour the screen holds before any text

class TeletypeTest : public ::testing::TestWithParam<int16_t> {
 protected:
  void SetUp() override {
    vga_reset(vga.get());
    vga_set_mode(vga.get(), GetParam());
    vga_fill(vga.get(), kPicture);
  }
  void write(const std::string &text) {
    vga_console_write(vga.get(), fonts.get(), text.data(), static_cast<uint32_t>(text.size()));
  }
  int columns() const { return GetParam() == 19 ? 40 : 80; }
  int rows() const { return GetParam() == 19 ? 25 : 30; }
  std::string row(int r) const { return row_text(*vga, *fonts, r); }
  // The row's first count cells.
  std::string start_of_row(int r, size_t count) const { return row(r).substr(0, count); }

  std::unique_ptr<VgaState> vga{new VgaState};
  std::unique_ptr<VgaFonts> fonts = made_up_fonts();
};

TEST_P(TeletypeTest, StartsTopLeftAndDrawsWholeCellsInColour15OnValue0) {
  EXPECT_EQ(vga->cursor_column, 0);
  EXPECT_EQ(vga->cursor_row, 0);
  write("Hi");
  EXPECT_EQ(start_of_row(0, 3), "Hi~");
  EXPECT_EQ(vga->cursor_column, 2);
  EXPECT_EQ(vga->cursor_row, 0);
  // Pixel for pixel: the glyph's set bits 15, its clear bits 0, the picture everywhere else.
  const uint8_t *glyph = glyph_rows(*fonts, GetParam(), 'H');
  for (int y = 0; y < cell_height(*vga); ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t expected = (glyph[y] >> (7 - x)) & 1 ? 15 : 0;
      ASSERT_EQ(pixel_value(*vga, x, y), expected) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(pixel_value(*vga, 16, 0), kPicture);
  EXPECT_EQ(pixel_value(*vga, 0, cell_height(*vga)), kPicture);
  // A mode switch brings the cursor back.
  vga_set_mode(vga.get(), GetParam());
  EXPECT_EQ(vga->cursor_column, 0);
  EXPECT_EQ(vga->cursor_row, 0);
}

struct ControlCase {
  const char *name;
  std::string text;
  std::vector<std::string> rows;  // the starts of rows 0, 1, ...
  int column, row;                // the cursor afterwards
};

const ControlCase kControlCases[] = {
    {"BackspaceMovesBackWithoutErasing", "ab\bc", {"ac~"}, 2, 0},
    {"BackspaceStopsAtColumn0", "\b\bn", {"n~"}, 1, 0},
    {"BellDrawsAndMovesNothing", "x\ay", {"xy~"}, 2, 0},
    {"CarriageReturnGoesToColumn0", "AB\rC", {"CB~"}, 1, 0},
    {"NewLineIsCarriageReturnAndLineFeed", "AB\nC", {"AB~", "C~"}, 1, 1},
    {"TabDrawsSpacesToTheNextStop", "t\tu\tv", {"t       u       v~"}, 17, 0},
    {"TabOnAStopGoesToTheNext", "\tw", {"        w~"}, 9, 0},
    {"EscapeAndOtherControlBytesAreGlyphs",
     "\x1b[1m\x01\x0c\x1a\x7f",
     {"\x1b[1m\x01\x0c\x1a\x7f~"},
     8,
     0},
    {"BytesAbove127AreGlyphs", "\x80\xb3\xdb\xff", {"\x80\xb3\xdb\xff~"}, 4, 0},
};

TEST_P(TeletypeTest, ControlCharactersAsAPcTreatsThem) {
  for (const ControlCase &c : kControlCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    write(c.text);
    for (size_t r = 0; r < c.rows.size(); ++r)
      EXPECT_EQ(start_of_row(static_cast<int>(r), c.rows[r].size()), c.rows[r]) << "row " << r;
    EXPECT_EQ(start_of_row(static_cast<int>(c.rows.size()), 1), "~");
    EXPECT_EQ(vga->cursor_column, c.column);
    EXPECT_EQ(vga->cursor_row, c.row);
  }
}

// The teletype's own line feed keeps the column; only the console's "\n" adds the return.
TEST_P(TeletypeTest, LineFeedAloneKeepsTheColumn) {
  vga_teletype(vga.get(), fonts.get(), 'A');
  vga_teletype(vga.get(), fonts.get(), '\n');
  vga_teletype(vga.get(), fonts.get(), 'B');
  EXPECT_EQ(start_of_row(0, 2), "A~");
  EXPECT_EQ(start_of_row(1, 3), "~B~");
}

TEST_P(TeletypeTest, WrapsAtTheLastColumn) {
  std::string line;
  for (int i = 0; i < columns() + 5; ++i)
    line += static_cast<char>('A' + i % 26);
  write(line);
  EXPECT_EQ(row(0), line.substr(0, columns()));
  EXPECT_EQ(start_of_row(1, 6), line.substr(columns()) + "~");
  EXPECT_EQ(vga->cursor_column, 5);
  EXPECT_EQ(vga->cursor_row, 1);
  // A full row leaves the cursor at the start of the next, so a new line after it skips a row.
  SetUp();
  write(line.substr(0, columns()) + "\nz");
  EXPECT_EQ(start_of_row(1, 1), "~");
  EXPECT_EQ(start_of_row(2, 2), "z~");
}

TEST_P(TeletypeTest, TabAtTheEndOfARowWrapsAndStops) {
  write(std::string(columns() - 2, '.') + "\tq");
  EXPECT_EQ(row(0), std::string(columns() - 2, '.') + "  ");
  EXPECT_EQ(start_of_row(1, 2), "q~");
}

// Every pixel row of the screen gets its own values, so that a scroll by a wrong amount or in a
// wrong plane shows.
void draw_rows_pattern(VgaState *vga) {
  if (vga->mode == 19) {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x)
        vga->linear[y * 320 + x] = static_cast<uint8_t>(y + x / 8 + 16);
    }
    return;
  }
  for (int p = 0; p < 4; ++p) {
    for (int at = 0; at < 38400; ++at)
      vga->planes[p][at] = static_cast<uint8_t>(at / 80 * (p + 1) + at % 80 + p);
  }
}

TEST_P(TeletypeTest, ScrollsTheWholeScreenUpOneTextRowAtTheLastRow) {
  draw_rows_pattern(vga.get());
  auto before = std::make_unique<VgaState>(*vga);
  for (int r = 1; r < rows(); ++r)
    write("\n");
  EXPECT_EQ(vga->cursor_row, rows() - 1);
  EXPECT_EQ(memcmp(vga->planes, before->planes, sizeof vga->planes), 0) << "scrolled too soon";
  EXPECT_EQ(memcmp(vga->linear, before->linear, sizeof vga->linear), 0) << "scrolled too soon";
  write("\nS");
  EXPECT_EQ(vga->cursor_row, rows() - 1);
  EXPECT_EQ(vga->cursor_column, 1);
  const int height = cell_height(*vga);
  const int screen_height = rows() * height;
  const int width = columns() * 8;
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t expected = 0;
      if (y < screen_height - height) {
        expected = pixel_value(*before, x, y + height);
      } else if (x < 8) {
        const uint8_t *glyph = glyph_rows(*fonts, GetParam(), 'S');
        expected = (glyph[y - (screen_height - height)] >> (7 - x)) & 1 ? 15 : 0;
      }
      ASSERT_EQ(pixel_value(*vga, x, y), expected) << "(" << x << ", " << y << ")";
    }
  }
  // Display memory past the screen is not the screen's, and stays.
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(memcmp(vga->planes[p] + 38400, before->planes[p] + 38400, kVgaPlaneSize - 38400), 0);
  }
  EXPECT_EQ(memcmp(vga->linear + 64000, before->linear + 64000, kVgaPlaneSize - 64000), 0);
}

TEST_P(TeletypeTest, TheLastCellOfTheScreenScrollsAtOnce) {
  for (int r = 1; r < rows(); ++r)
    write("\n");
  write(std::string(columns(), 'e'));
  EXPECT_EQ(vga->cursor_column, 0);
  EXPECT_EQ(vga->cursor_row, rows() - 1);
  EXPECT_EQ(row(rows() - 2), std::string(columns(), 'e'));
  EXPECT_EQ(row(rows() - 1), std::string(columns(), ' '));
}

// A long run of text over many scrolls: the last rows hold the last lines, in order.
TEST_P(TeletypeTest, ManyLinesKeepTheLastOnScreen) {
  for (int i = 0; i < 100; ++i)
    write("\nL" + std::to_string(i));
  for (int r = 0; r < rows(); ++r) {
    const std::string expected = "L" + std::to_string(100 - rows() + r);
    EXPECT_EQ(start_of_row(r, expected.size() + 1), expected + " ") << "row " << r;
  }
}

TEST_P(TeletypeTest, EveryChangeIsCountedAndTheBellChangesNothing) {
  uint32_t changes = vga->changes;
  for (const char *text : {"a", "\b", "\r", "\n", "\t"}) {
    write(text);
    EXPECT_GT(vga->changes, changes) << "after " << int(text[0]);
    changes = vga->changes;
  }
  auto before = std::make_unique<VgaState>(*vga);
  write("\a");
  EXPECT_EQ(memcmp(vga.get(), before.get(), sizeof(VgaState)), 0);
}

TEST_P(TeletypeTest, WithoutGlyphsForTheModeNothingChanges) {
  auto before = std::make_unique<VgaState>(*vga);
  vga_console_write(vga.get(), nullptr, "a\tb\nc", 5);
  EXPECT_EQ(memcmp(vga.get(), before.get(), sizeof(VgaState)), 0);
  // The other size alone is no help.
  if (GetParam() == 19) {
    fonts->has_8x8 = 0;
  } else {
    fonts->has_8x16 = 0;
  }
  write("a\tb\nc");
  EXPECT_EQ(memcmp(vga.get(), before.get(), sizeof(VgaState)), 0);
}

TEST_P(TeletypeTest, ACursorOutsideTheScreenIsBroughtToItsLastCell) {
  vga->cursor_column = 250;
  vga->cursor_row = 250;
  write("x");
  EXPECT_EQ(row(rows() - 2).back(), 'x');  // drawn in the last cell, then scrolled up
  EXPECT_EQ(vga->cursor_column, 0);
  EXPECT_EQ(vga->cursor_row, rows() - 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, TeletypeTest, ::testing::Values(int16_t{18}, int16_t{19}),
                         [](const ::testing::TestParamInfo<int16_t> &mode) {
                           return "Mode" + std::to_string(mode.param);
                         });

// Mode 18 draws through every plane whatever the map mask, and leaves it at 15 as the BIOS does.
TEST(Teletype, Mode18WritesAllPlanesAndLeavesTheMapMaskAt15) {
  auto vga = std::make_unique<VgaState>();
  auto fonts = made_up_fonts();
  vga_reset(vga.get());
  vga_set_mode(vga.get(), 18);
  vga_set_map_mask(vga.get(), 2);
  vga_teletype(vga.get(), fonts.get(), 0xDB);
  EXPECT_EQ(vga->map_mask, 15);
  for (int p = 0; p < 4; ++p) {
    for (int y = 0; y < 16; ++y)
      EXPECT_EQ(vga->planes[p][y * 80], fonts->glyphs_8x16[0xDB][y]) << "plane " << p;
  }
}

TEST(Teletype, TextModeDrawsNothing) {
  auto vga = std::make_unique<VgaState>();
  auto fonts = made_up_fonts();
  vga_reset(vga.get());
  auto before = std::make_unique<VgaState>(*vga);
  vga_console_write(vga.get(), fonts.get(), "text\n", 5);
  EXPECT_EQ(memcmp(vga.get(), before.get(), sizeof(VgaState)), 0);
}

}  // namespace
