// The picture, text and launch sections on small fixture scripts: what each takes from which
// line, the waits they make, and where each leaves the shared position for the next.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake/fake_platform.h"
#include "fixtures/pcx_writer.h"
#include "fixtures/teletype_glyphs.h"
#include "script/reader.h"
#include "sections/sections.h"

namespace {

// A 16 x 2 picture of one plane, enough to switch to mode 18.
std::string tiny_picture() {
  return pcx::write(pcx::make(1, 1, 16, 2, 2, [](int, size_t) { return uint8_t{0xF0}; }));
}

struct SectionRun {
  int32_t waited = 0;  // hundredths the fake clock moved
  int key_polls = 0;
  int16_t mode = 0;      // display mode afterwards
  int32_t position = 0;  // where the section left the handle
  std::string printed;
};

class Sections : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    set_line_buffer_size(1024);
    fake::add_file("LOGO.PCX", tiny_picture());
    // No key source: a wait without limit ends at once, a timed wait runs its time.
    fake::set_keyboard_attached(false);
  }
  ScriptFile open(const std::string &script) {
    fake::add_file("S.INF", script);
    return {file_open("S.INF"), 0};
  }
  SectionRun picture(const std::string &script) {
    ScriptFile s = open(script);
    int32_t before = fake::time_hundredths();
    run_picture_section(&s);
    SectionRun r;
    r.waited = fake::time_hundredths() - before;
    r.key_polls = fake::key_polls();
    r.mode = fake::vga().mode;
    r.position = file_tell(s.handle);
    return r;
  }
  // Picture then text section, as script mode runs them.
  std::string printed_after_picture(const std::string &script) {
    ScriptFile s = open(script);
    run_picture_section(&s);
    run_text_section(&s);
    return fake::stdout_text();
  }
};

TEST_F(Sections, PictureWaitAndStayLines) {
  SectionRun r = picture("_SHOW_FILE LOGO.PCX\r\n_WAIT_SECONDS 5\r\n_STAY_GRAPHIC\r\nNEXT\r\n");
  EXPECT_EQ(r.waited, 500);
  EXPECT_EQ(r.mode, 18);      // the stay line keeps the picture on screen
  EXPECT_EQ(r.position, 53);  // the line after the stay line
}

TEST_F(Sections, WithoutAStayLineTheLineAfterIsReadAgainAndTextModeFollows) {
  SectionRun r = picture("_SHOW_FILE LOGO.PCX\r\n_WAIT_SECONDS 2\r\nNEXT\r\n");
  EXPECT_EQ(r.waited, 200);
  EXPECT_EQ(r.mode, 3);
  EXPECT_EQ(r.position, 38);  // start of NEXT
}

TEST_F(Sections, WaitValuesAreThreeCharactersAtOffsetFourteen) {
  struct Case {
    const char *wait_line;
    int32_t waited;
    // Polls besides the one of the keyword search: a negative wait polls once, a wait without
    // limit none here (there is no key source); -1 is not checked.
    int key_polls;
  } cases[] = {
      {"_WAIT_SECONDS 1234", 12300, -1},  // only three characters are read
      {"_WAIT_SECONDS 7s", 700, -1},
      {"_WAIT_SECONDS  3", 300, -1},  // a blank before the digits is skipped
      {"_WAIT_SECONDS 0", 0, 0},
      {"_WAIT_SECONDS -5", 0, 1},
      {"  _WAIT_SECONDS 5", 0, 0},       // indented: offsets 14 to 16 hold "S 5"
      {"_wait_seconds 5", 0, 0},         // not a wait line: key wait without limit
      {"_WAIT_SECONDS 600", 60000, -1},  // more than 327 seconds keeps its length
      {"NOTHING", 0, 0},
  };
  for (const auto &c : cases) {
    SetUp();
    SectionRun r = picture(std::string("_SHOW_FILE LOGO.PCX\n") + c.wait_line + "\n");
    EXPECT_EQ(r.waited, c.waited) << c.wait_line;
    if (c.key_polls >= 0) {
      EXPECT_EQ(r.key_polls - 1, c.key_polls) << c.wait_line;
    }
  }
}

TEST_F(Sections, PictureKeywordIsFoundInAnyCaseAndInsideOtherLines) {
  fake::add_file("EARLY.PCX", tiny_picture());
  SectionRun r = picture("REM see _show_file EARLY.PCX\n_STAY_GRAPHIC\n");
  EXPECT_EQ(r.mode, 18);
  EXPECT_EQ(fake::display_log().front(), "mode 18");
}

TEST_F(Sections, NoPictureLineLeavesDisplayAndPositionAlone) {
  SectionRun r = picture("_SAY_TEXT hello\n");
  EXPECT_EQ(r.position, 0);
  EXPECT_TRUE(fake::display_log().empty());
  EXPECT_EQ(printed_after_picture("_SAY_TEXT hello\n"), "\nhello");
}

TEST_F(Sections, AnEscWaitingSkipsThePictureSection) {
  fake::push_character(27, 1);
  SectionRun r = picture("_SHOW_FILE LOGO.PCX\n_WAIT_SECONDS 5\n");
  EXPECT_TRUE(fake::display_log().empty());
  EXPECT_EQ(r.waited, 0);
  EXPECT_EQ(r.position, 0);
}

TEST_F(Sections, AStayLineBeforeTheWaitLine) {
  SectionRun r = picture("_SHOW_FILE LOGO.PCX\n_STAY_GRAPHIC\n_WAIT_SECONDS 5\n_SAY_TEXT x\n");
  EXPECT_EQ(r.mode, 18);
  EXPECT_EQ(r.waited, 0);     // no wait line: a key wait without limit
  EXPECT_EQ(r.position, 34);  // the wait line is the first line the text section reads
}

TEST_F(Sections, APictureLineAtTheEndOfTheScript) {
  SectionRun r = picture("_SHOW_FILE LOGO.PCX");
  EXPECT_EQ(r.waited, 0);
  EXPECT_EQ(r.mode, 3);
}

TEST_F(Sections, AnEmptyLineBeforeTheStayLineDependsOnTheLineEnds) {
  EXPECT_EQ(picture("_SHOW_FILE LOGO.PCX\r\n\r\n_STAY_GRAPHIC\r\n").mode, 3);
  SetUp();
  EXPECT_EQ(picture("_SHOW_FILE LOGO.PCX\n\n_STAY_GRAPHIC\n").mode, 18);
}

TEST_F(Sections, APictureThatCannotBeShownStillWaits) {
  SectionRun r = picture("_SHOW_FILE MISSING.PCX\n_WAIT_SECONDS 3\n_STAY_GRAPHIC\n");
  EXPECT_EQ(r.waited, 300);
  EXPECT_TRUE(fake::display_log().empty());
}

TEST_F(Sections, TextLinesFollowThePictureLines) {
  EXPECT_EQ(printed_after_picture("_SAY_TEXT above\n_SHOW_FILE LOGO.PCX\n_WAIT_SECONDS 1\n"
                                  "_SAY_TEXT Loading the menu,\n_SAY_TEXT please wait ...\n"
                                  "REM\n_SAY_TEXT not this\n"),
            "\nLoading the menu,\nplease wait ...");
}

TEST_F(Sections, TextLineRules) {
  struct Case {
    const char *script, *printed;
  } cases[] = {
      {"_SAY_TEXT\n", "\n"},
      {"_SAY_TEXT 100% %s %d %%\n", "\n100% %s %d %%"},
      {"abcd_SAY_TEXT middle\n", "\nEXT middle"},
      {"_say_text lower\n_SAY_TEXT after\n", ""},
      {"_SAY_TEXT one\r\n_SAY_TEXT two", "\none\ntwo"},
  };
  for (const auto &c : cases) {
    SetUp();
    EXPECT_EQ(printed_after_picture(c.script), c.printed) << c.script;
  }
  SetUp();
  std::string long_text(100, 'L');
  EXPECT_EQ(printed_after_picture("_SAY_TEXT " + long_text + "\n"), "\n" + long_text.substr(0, 80));
}

TEST_F(Sections, TextAfterAStayLineIsWrittenInGraphicsMode) {
  EXPECT_EQ(printed_after_picture("_SHOW_FILE LOGO.PCX\n_STAY_GRAPHIC\n_SAY_TEXT over\n"),
            "\nover");
  EXPECT_EQ(fake::vga().mode, 18);
}

// Text after a stay line is drawn over the picture as the host's teletype draws it (the fake
// draws as the host does, with made-up glyphs): from the second text row, since the picture
// leaves the cursor in the top left cell and each text line begins with a line break; a line
// longer than the row wraps; a line break in the last row scrolls the whole screen, picture
// included, and the freed row is cleared to pixel value 0. The screen is cleared to colour 4
// first, which no glyph pixel takes: its cells read '~'.
class TextOverThePicture : public Sections, public ::testing::WithParamInterface<int16_t> {
 protected:
  void SetUp() override {
    Sections::SetUp();
    fake::add_file("LOGO256.PCX", picture_256());
    fake::set_teletype_fonts(fonts.get());
  }
  static std::string picture_256() {
    pcx::Picture p = pcx::make(8, 1, 16, 2, 16, [](int, size_t i) { return uint8_t(i); });
    p.palette_block = true;
    return pcx::write(p);
  }
  int columns() const { return GetParam() == 19 ? 40 : 80; }
  int rows() const { return GetParam() == 19 ? 25 : 30; }
  // Runs the picture and text sections of the picture line and the lines after it.
  void run(const std::string &lines_after) {
    std::string picture = GetParam() == 19 ? "LOGO256.PCX" : "LOGO.PCX";
    printed =
        printed_after_picture("_SHOW_FILE " + picture + "@0@0@4\n_STAY_GRAPHIC\n" + lines_after);
    ASSERT_EQ(fake::vga().mode, GetParam());
  }
  std::string row(int r) const { return teletype_glyphs::row_text(fake::vga(), *fonts, r); }
  std::string untouched() const { return std::string(static_cast<size_t>(columns()), '~'); }
  std::unique_ptr<VgaFonts> fonts = teletype_glyphs::made_up_fonts();
  std::string printed;
};

TEST_P(TextOverThePicture, StartsInTheSecondRowAndLeavesTheRestOfThePicture) {
  run("_SAY_TEXT over\n_SAY_TEXT the picture\n");
  EXPECT_EQ(printed, "\nover\nthe picture");           // standard output gets it as well
  EXPECT_EQ(row(0).substr(2), untouched().substr(2));  // the picture's 16 pixels, then colour 4
  EXPECT_EQ(row(1), "over" + untouched().substr(4));
  EXPECT_EQ(row(2), "the picture" + untouched().substr(11));
  EXPECT_EQ(row(3), untouched());
  EXPECT_EQ(fake::vga().cursor_column, 11);
  EXPECT_EQ(fake::vga().cursor_row, 2);
}

TEST_P(TextOverThePicture, ALongLineWrapsAtTheLastColumn) {
  std::string text;
  for (int i = 0; i < 80; ++i)
    text += static_cast<char>('A' + i % 26);
  run("_SAY_TEXT " + text + "\n");
  size_t width = static_cast<size_t>(columns());
  EXPECT_EQ(row(1), text.substr(0, width));
  // 80 characters fill mode 18's row; mode 19's 40 columns take them in two rows.
  EXPECT_EQ(row(2), width == 40 ? text.substr(40) : untouched());
  EXPECT_EQ(fake::vga().cursor_column, 0);
  EXPECT_EQ(fake::vga().cursor_row, width == 40 ? 3 : 2);
}

TEST_P(TextOverThePicture, TheLastRowScrollsTheWholeScreen) {
  std::string lines;
  for (int n = 1; n <= rows(); ++n)
    lines += "_SAY_TEXT line " + std::to_string(n) + "\n";
  run(lines);
  // Line n was drawn in row n; the last one's line break scrolled everything up by a row.
  const std::string rest = untouched();
  for (int r = 0; r + 1 < rows(); ++r) {
    std::string text = "line " + std::to_string(r + 1);
    EXPECT_EQ(row(r), text + rest.substr(text.size())) << "row " << r;
  }
  std::string last = "line " + std::to_string(rows());
  EXPECT_EQ(row(rows() - 1), last + std::string(static_cast<size_t>(columns()) - last.size(), ' '))
      << "the freed row holds value 0, drawn over by the last line alone";
  EXPECT_EQ(fake::vga().cursor_row, rows() - 1);
}

TEST_P(TextOverThePicture, NothingIsDrawnWithoutAStayLineOrWithoutGlyphs) {
  std::string picture = GetParam() == 19 ? "LOGO256.PCX" : "LOGO.PCX";
  printed_after_picture("_SHOW_FILE " + picture + "@0@0@4\n_WAIT_SECONDS 1\n_SAY_TEXT gone\n");
  EXPECT_EQ(fake::vga().mode, 3);  // text mode: the terminal shows the text
  fake::reset();
  SetUp();
  fake::set_teletype_fonts(nullptr);
  run("_SAY_TEXT not drawn\n");
  EXPECT_EQ(printed, "\nnot drawn");
  EXPECT_EQ(row(1), untouched());
}

INSTANTIATE_TEST_SUITE_P(Modes, TextOverThePicture, ::testing::Values(int16_t{18}, int16_t{19}));

// --- launch section ---------------------------------------------------------------------------

class Launch : public Sections {
 protected:
  // Runs the launch section on the script; the recorded start, if any, is fake::started().
  fake::RunResult launch(const std::string &script) {
    ScriptFile s = open(script);
    handle = s.handle;
    return fake::run([&] {
      run_launch_section(&s);
      return 0;
    });
  }
  std::vector<std::string> started_arguments() {
    return fake::started() ? fake::started()->arguments : std::vector<std::string>{"<none>"};
  }
  int16_t handle = -1;
};

TEST_F(Launch, FieldsBecomeTheNameAndArguments) {
  fake::add_program("MENU.EXE");
  struct Case {
    const char *line;
    std::vector<std::string> arguments;
    std::string tail;
  } cases[] = {
      {"_RUN_FILE MENU.EXE|/Q|/MONO", {"MENU.EXE", "/Q", "/MONO"}, " /Q /MONO"},
      {"_RUN_FILE MENU.EXE||/Q||/MONO|", {"MENU.EXE", "/Q", "/MONO"}, " /Q /MONO"},
      {"_RUN_FILE MENU.EXE|/Q|  |/MONO", {"MENU.EXE", "/Q"}, " /Q"},
      {"_RUN_FILE MENU.EXE| a b |c", {"MENU.EXE", " a b ", "c"}, "  a b  c"},
      {"_RUN_FILE MENU.EXE|1|2|3|4|5|6|7|8|9|10|11",
       {"MENU.EXE", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
       " 1 2 3 4 5 6 7 8 9"},
      {"_RUN_FILE MENU.EXE", {"MENU.EXE"}, ""},
  };
  for (const auto &c : cases) {
    SetUp();
    fake::add_program("MENU.EXE");
    EXPECT_EQ(launch(std::string(c.line) + "\r\n").ending, fake::Ending::kStarted) << c.line;
    EXPECT_EQ(started_arguments(), c.arguments) << c.line;
    EXPECT_EQ(fake::started()->tail, c.tail) << c.line;
    EXPECT_TRUE(fake::started()->inherited_environment);
    EXPECT_EQ(fake::open_handles(), 0);  // the script is closed before the start
  }
}

TEST_F(Launch, ABlankBeforeTheFirstBarEndsUpInTheName) {
  fake::add_program("MENU.EXE");
  EXPECT_EQ(launch("_RUN_FILE MENU.EXE |/Q\n").ending, fake::Ending::kReturned);
  ASSERT_FALSE(fake::start_attempts().empty());
  EXPECT_EQ(fake::start_attempts().front().path, "MENU.EXE ");
}

TEST_F(Launch, TheFirstLaunchKeywordAnywhereWins) {
  fake::add_program("EARLY.EXE");
  fake::add_program("MENU.EXE");
  launch("_SAY_TEXT use _run_file EARLY.EXE|x\n_RUN_FILE MENU.EXE\n");
  EXPECT_EQ(started_arguments(), (std::vector<std::string>{"EARLY.EXE", "x"}));
}

TEST_F(Launch, TheLaunchSearchStartsAtTheScriptStart) {
  fake::add_program("MENU.EXE");
  std::string exe = "MZ_RUN_FILE NOT.EXE\n";
  fake::add_file("S.INF", exe + "_RUN_FILE MENU.EXE\n");
  ScriptFile s = {file_open("S.INF"), static_cast<int32_t>(exe.size())};
  file_seek(s.handle, 0, kSeekEnd);  // wherever the earlier sections left it
  fake::run([&] {
    run_launch_section(&s);
    return 0;
  });
  EXPECT_EQ(started_arguments(), std::vector<std::string>{"MENU.EXE"});
}

TEST_F(Launch, NoLaunchLineKeepsTheScriptOpen) {
  EXPECT_EQ(launch("_SAY_TEXT nothing to start\n").ending, fake::Ending::kReturned);
  EXPECT_TRUE(fake::start_attempts().empty());
  EXPECT_EQ(fake::open_handles(), 1);
}

TEST_F(Launch, AMissingNameStartsNothingAndClosesTheScript) {
  EXPECT_EQ(launch("_RUN_FILE   |ARG\n").ending, fake::Ending::kReturned);
  EXPECT_TRUE(fake::start_attempts().empty());
  EXPECT_EQ(fake::open_handles(), 0);
}

TEST_F(Launch, AChangeLineAboveTheLaunchLineIsNotSeen) {
  fake::add_program("MENU.EXE");
  fake::set_environment({"PROMPT=$N$G"});
  launch("_CHANGE_ENV PROMPT=$P$G|\n_RUN_FILE MENU.EXE\n");
  ASSERT_NE(fake::started(), nullptr);
  EXPECT_TRUE(fake::started()->inherited_environment);
}

TEST_F(Launch, LongFieldsAreHeldWhole) {
  std::string name = "C:\\" + std::string(200, 'D') + "\\MENU.EXE";
  fake::add_program(name);
  launch("_RUN_FILE " + name + "|" + std::string(60, 'a') + "\n");
  EXPECT_EQ(started_arguments(), (std::vector<std::string>{name, std::string(60, 'a')}));
  // A launch line of 1024 characters, one more than a buffer of 1024 holds with its terminator.
  SetUp();
  std::string long_name = "C:\\" + std::string(1024 - 9, 'E') + "\\X.EXE";
  ASSERT_EQ(long_name.size(), 1024u);
  fake::add_program(long_name);
  launch("_RUN_FILE " + long_name + "\n");
  EXPECT_EQ(started_arguments(), std::vector<std::string>{long_name});
}

TEST_F(Launch, AStartThatFailsReturnsToTheEntry) {
  fake::add_file("STARTUP.INF", "_RUN_FILE MENU.EXE|" + std::string(130, 'x') + "\n");
  fake::add_program("MENU.EXE");
  fake::add_file("C:\\TOOLS\\STARTPIC.EXE", "MZ");
  fake::RunResult result = fake::run_main({"C:\\TOOLS\\STARTPIC.EXE"});
  EXPECT_EQ(result.ending, fake::Ending::kReturned);
  EXPECT_EQ(result.status, 25);
  EXPECT_EQ(fake::display_log().back(), "mode 3");
  EXPECT_TRUE(fake::start_attempts().empty());  // a tail of more than 125 characters
}

}  // namespace
