// What a terminal can do, decided from what its database told and what it answered, and the fit
// of a picture into its cells within the bounds that no terminal can push; the multiplexers
// that are not asked the kitty query, and terminfo strings without their padding.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/host/terminal/abilities.h"

namespace {

// Kitty comes before iTerm2 and iTerm2 before sixel. For sixel the answer counts and not what was
// told: told 0 and answered 1 gives sixel, told 1 and answered 0 gives symbols. An image form gets
// direct colours even where the flags tell of fewer.
TEST(TerminalAbilities, ImagesFirstByFidelityElseSymbolsInTheMostColours) {
  struct Case {
    const char *what;
    TerminalTold told;
    int sixel;
    int decided;
    TerminalForm form;
    TerminalColours colours;
  } cases[] = {
      {"kitty over everything", {1, 1, 1, 0, 0, 1}, 1, 1, kFormKitty, kColoursDirect},
      {"iTerm2 over sixel", {0, 1, 1, 0, 0, 1}, 1, 1, kFormIterm2, kColoursDirect},
      {"sixel as answered", {0, 0, 0, 0, 1, 1}, 1, 1, kFormSixel, kColoursDirect},
      {"sixel told, not answered", {0, 0, 1, 0, 0, 1}, 0, 1, kFormSymbols, kColours16},
      {"true colour", {0, 0, 0, 1, 1, 1}, 0, 1, kFormSymbols, kColoursDirect},
      {"256 colours", {0, 0, 0, 0, 1, 1}, 0, 1, kFormSymbols, kColours240},
      {"16 colours", {0, 0, 0, 0, 0, 1}, 0, 1, kFormSymbols, kColours16},
      {"nothing to show with", {0, 0, 0, 0, 0, 0}, 0, 0, kFormSymbols, kColours16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TerminalAbilities abilities = {};
    ASSERT_EQ(terminal_decide(&abilities, c.told, c.sixel, nullptr), c.decided);
    // An undecided terminal has no form to compare; the form and colours in its row are only
    // fillers.
    if (!c.decided) continue;
    EXPECT_EQ(abilities.form, c.form);
    EXPECT_EQ(abilities.colours, c.colours);
    // Without graphics answers (nullptr) the limits stay 0, which terminal_fit takes as no limit.
    EXPECT_EQ(abilities.sixel_width_limit, 0);
    EXPECT_EQ(abilities.sixel_registers, 0);
  }
  TerminalAbilities abilities = {};
  TerminalGraphics asked = {1, 0, 800, 600, 16};
  ASSERT_EQ(terminal_decide(&abilities, {0, 0, 0, 0, 0, 1}, 1, &asked), 1);
  EXPECT_EQ(abilities.sixel_width_limit, 800);
  EXPECT_EQ(abilities.sixel_height_limit, 600);
  EXPECT_EQ(abilities.sixel_registers, 16);
}

struct FitCase {
  const char *what;
  TerminalForm form;
  int sixel_width, sixel_height;
  unsigned short columns, rows, width, height;  // the terminal's cells and pixels
  TerminalFit fit;
};

TEST(TerminalAbilities, TheLargestPictureOfWholeCellsWithinTheBounds) {
  const FitCase cases[] = {
      {"80 x 26 cells of 10 x 20", kFormSymbols, 0, 0, 80, 26, 800, 520, {64, 24, 10, 20}},
      {"narrow: its width decides", kFormSymbols, 0, 0, 40, 50, 400, 1000, {40, 15, 10, 20}},
      {"no pixels told: cells of 10 x 20", kFormSixel, 0, 0, 80, 26, 0, 0, {64, 24, 10, 20}},
      {"no size: 80 x 24", kFormSymbols, 0, 0, 0, 0, 0, 0, {59, 22, 10, 20}},
      {"a cell larger than any image: unknown", kFormKitty, 0, 0, 1, 26, 3000, 520, {1, 1, 10, 20}},
      {"one cell", kFormSymbols, 0, 0, 1, 1, 10, 20, {1, 1, 10, 20}},
      {"symbols: one cell a frame pixel at most",
       kFormSymbols,
       0,
       0,
       1000,
       1000,
       0,
       0,
       {640, 240, 10, 20}},
      {"images: 4 frames each way at most",
       kFormKitty,
       0,
       0,
       1000,
       1000,
       10000,
       20000,
       {256, 96, 10, 20}},
      {"within the sixel limit told", kFormSixel, 300, 200, 120, 40, 1200, 800, {27, 10, 10, 20}},
      {"the sixel limit counts for sixel alone",
       kFormKitty,
       300,
       200,
       120,
       40,
       1200,
       800,
       {101, 38, 10, 20}},
  };
  for (const FitCase &c : cases) {
    SCOPED_TRACE(c.what);
    TerminalAbilities abilities = {};
    abilities.form = c.form;
    abilities.sixel_width_limit = c.sixel_width;
    abilities.sixel_height_limit = c.sixel_height;
    // struct winsize takes its rows first, while FitCase holds the columns first; swapping them
    // would still compile.
    struct winsize size = {c.rows, c.columns, c.width, c.height};
    TerminalFit fit = terminal_fit(abilities, size);
    EXPECT_EQ(fit.columns, c.fit.columns);
    EXPECT_EQ(fit.rows, c.fit.rows);
    EXPECT_EQ(fit.cell_width, c.fit.cell_width);
    EXPECT_EQ(fit.cell_height, c.fit.cell_height);
  }
}

// terminal_under_multiplexer takes a plain function with no room for a context, so the name of the
// one variable that counts as set reaches fake_getenv through this global; nullptr means that none
// is set.
const char *variable_set = nullptr;
char *fake_getenv(const char *name) {
  // Static, because the pointer is used after the function has returned.
  static char value[] = "1";
  return variable_set != nullptr && strcmp(name, variable_set) == 0 ? value : nullptr;
}

// A name with a suffix, such as screen-256color, counts like the bare one. A variable counts
// whatever TERM says, but only one of a multiplexer: DISPLAY changes nothing.
TEST(TerminalAbilities, MultiplexersByTermOrByTheirVariable) {
  struct Case {
    const char *term;
    const char *variable;
    int under;
  } cases[] = {
      {"screen", nullptr, 1},       {"screen-256color", nullptr, 1}, {"tmux-256color", nullptr, 1},
      {"dvtm", nullptr, 1},         {"xterm-256color", "TMUX", 1},   {"xterm", "STY", 1},
      {"xterm-kitty", "ZELLIJ", 1}, {"xterm-256color", nullptr, 0},  {"xterm", "DISPLAY", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.term);
    variable_set = c.variable;
    EXPECT_EQ(terminal_under_multiplexer(c.term, fake_getenv), c.under);
  }
  // Leaves no variable set for a test that runs later in the same process.
  variable_set = nullptr;
}

TEST(TerminalAbilities, TermsThatDrawAndTheLinuxConsole) {
  EXPECT_FALSE(terminal_can_draw(""));
  EXPECT_FALSE(terminal_can_draw("dumb"));
  EXPECT_TRUE(terminal_can_draw("vt100"));
  EXPECT_TRUE(terminal_is_linux_console("linux"));
  EXPECT_FALSE(terminal_is_linux_console("linux-16color"));
}

TEST(TerminalAbilities, TerminfoStringsLoseTheirPadding) {
  // Only a complete "$<...>" goes: an opening without its end stays, and so do "$" and "<" apart
  // from each other. The literals are split after \x1b because a hex escape would take the
  // following 7 as a digit of its own.
  const std::pair<const char *, const char *> cases[] = {
      {"\x1b[?1049h", "\x1b[?1049h"},
      {"\x1b[?1049h$<5>", "\x1b[?1049h"},
      {"\x1b"
       "7$<2/>\x1b[?47h",
       "\x1b"
       "7\x1b[?47h"},
      {"cost $< 5 without end", "cost $< 5 without end"},
      {"$5 and <5>", "$5 and <5>"},
  };
  for (const auto &[text, expected] : cases) {
    // The copy belongs to the caller, who releases it with free.
    char *copy = terminfo_without_padding(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, expected);
    free(copy);
  }
}

}  // namespace
