// Finding the script: the trailer of an appended script in its accepted and refused forms, the
// beside-script name (split_path and the POSIX form), "STARTUP.INF", and the exit status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/fields.h"
#include "fake/fake_platform.h"
#include "startup/startup.h"

namespace {

const char kExe[] = "C:\\TOOLS\\SHOW.EXE";
const std::string kProgramBytes = "MZ" + std::string(300, '\x90');

class ScriptLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::set_program_path(kExe);
  }
  // Script mode with no arguments; stdout tells which script ran.
  fake::RunResult run() { return fake::run_main({kExe}); }
};

std::string say(const std::string &who) {
  return "_SAY_TEXT " + who + "\r\n";
}

std::string six_digits(size_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06zu", value);
  return digits;
}

TEST_F(ScriptLocation, AppendedScriptWinsOverTheBesideFile) {
  std::string exe = kProgramBytes + say("appended");
  exe += "ZAKCOMPINF:" + six_digits(kProgramBytes.size());
  fake::add_file(kExe, exe);
  fake::add_file("C:\\TOOLS\\SHOW.inf", say("beside"));
  fake::RunResult result = run();
  EXPECT_EQ(result.ending, fake::Ending::kReturned);
  EXPECT_EQ(result.status, 25);
  EXPECT_EQ(fake::stdout_text(), "\nappended");
}

TEST_F(ScriptLocation, TrailerFormsThatAreFound) {
  const size_t start = kProgramBytes.size();
  const std::string forms[] = {
      "ZAKCOMPINF:" + six_digits(start),
      "ZAKCOMPINF:" + std::to_string(start),    // fewer digits at the very end
      "ZAKCOMPINF:  " + std::to_string(start),  // blanks before the digits
      "zakcompinf:" + six_digits(start),        // any letter case
      "ZAKCOMPINF:0" + std::to_string(start) + "\r\n",
      "ZAKCOMPINF:\t+" + std::to_string(start),
  };
  for (const std::string &form : forms) {
    SetUp();
    fake::add_file(kExe, kProgramBytes + say("appended") + form);
    fake::add_file("C:\\TOOLS\\SHOW.inf", say("beside"));
    run();
    EXPECT_EQ(fake::stdout_text(), "\nappended") << form;
  }
}

TEST_F(ScriptLocation, TrailerFormsThatAreNotFoundFallBackToTheBesideFile) {
  const size_t start = kProgramBytes.size();
  const std::string forms[] = {
      "ZAKCOMPINF:" + six_digits(start) + "\r\n",  // marker begins 19 bytes before the end
      "ZAKCOMPINF:00" + std::to_string(start) + "\r\n",
      "ZAKCOMPINF:0" + six_digits(start),  // seven digits
      "ZAKCOMPINF:000000",                 // 0
      "ZAKCOMPINF:-00" + std::to_string(start),
      "ZAKCOMPINF:abcdef",
      "ZAKCOMPIN:" + six_digits(start) + "x",
  };
  for (const std::string &form : forms) {
    SetUp();
    fake::add_file(kExe, kProgramBytes + say("appended") + form);
    fake::add_file("C:\\TOOLS\\SHOW.inf", say("beside"));
    run();
    EXPECT_EQ(fake::stdout_text(), "\nbeside") << form;
  }
}

TEST_F(ScriptLocation, TrailerNumberIsThirtyTwoBits) {
  EXPECT_EQ(parse_long("999999"), 999999);
  EXPECT_EQ(parse_long("  040000\r"), 40000);
  EXPECT_EQ(parse_long("-12"), -12);
  EXPECT_EQ(parse_long("x1"), 0);
  // An executable of more than 32 KiB carries its script.
  std::string big = "MZ" + std::string(40000, 'z');
  fake::add_file(kExe, big + say("far") + "ZAKCOMPINF:" + six_digits(big.size()));
  run();
  EXPECT_EQ(fake::stdout_text(), "\nfar");
}

TEST_F(ScriptLocation, AnEscWaitingAtTheTrailerSearchSkipsTheAppendedScript) {
  fake::add_file(
      kExe, kProgramBytes + say("appended") + "ZAKCOMPINF:" + six_digits(kProgramBytes.size()));
  fake::add_file("C:\\TOOLS\\SHOW.inf", say("beside"));
  fake::push_character(27, 1);
  run();
  EXPECT_EQ(fake::stdout_text(), "\nbeside");
}

TEST_F(ScriptLocation, ScriptStartBeyondTheEndRunsNoSection) {
  fake::add_file(kExe, kProgramBytes + "ZAKCOMPINF:900000");
  fake::add_file("C:\\TOOLS\\SHOW.inf", say("beside"));
  fake::RunResult result = run();
  EXPECT_EQ(result.status, 25);
  EXPECT_EQ(fake::stdout_text(), "");
}

TEST_F(ScriptLocation, StartupInfIsLookedForInTheCurrentDirectoryOnly) {
  fake::add_file(kExe, kProgramBytes);
  fake::add_file("STARTUP.INF", say("current"));
  run();
  EXPECT_EQ(fake::stdout_text(), "\ncurrent");

  SetUp();
  fake::add_file(kExe, kProgramBytes);
  fake::add_file("C:\\TOOLS\\STARTUP.INF", say("beside"));
  fake::RunResult result = run();
  EXPECT_EQ(result.ending, fake::Ending::kExited);
  EXPECT_EQ(result.status, 1);
}

// Where names have a letter case, both places are tried as written, then both in the common
// spellings, then both in any letter case; a script found ends the look-up at its way, and the
// opens after the look-up go every way again. Where names match whatever their case (DOS), the
// look-up sets nothing.
TEST_F(ScriptLocation, BothPlacesAreTriedOneWayAtATime) {
  using Ways = std::vector<int16_t>;
  struct Case {
    const char *what;
    bool beside;
    bool current;
    uint8_t letter_case_ways;
    Ways set;
  } cases[] = {
      {"beside", true, true, 1, Ways{kNamesAsWritten, kNamesEveryWay}},
      {"current only", false, true, 1, Ways{kNamesAsWritten, kNamesEveryWay}},
      {"none", false, false, 1,
       Ways{kNamesAsWritten, kNamesInCommonSpellings, kNamesInAnyLetterCase, kNamesEveryWay}},
      {"none, DOS", false, false, 0, Ways{}},
  };
  for (const Case &c : cases) {
    SetUp();
    fake::rules().letter_case_ways = c.letter_case_ways;
    fake::add_file(kExe, kProgramBytes);
    if (c.beside) fake::add_file("C:\\TOOLS\\SHOW.inf", say("beside"));
    if (c.current) fake::add_file("STARTUP.INF", say("current"));
    run();
    EXPECT_EQ(fake::name_matchings(), c.set) << c.what;
    EXPECT_EQ(fake::stdout_text(), c.beside ? "\nbeside" : c.current ? "\ncurrent" : "") << c.what;
  }
}

TEST_F(ScriptLocation, NoScriptOrNoExecutableEndsWithStatusOne) {
  fake::add_file("STARTUP.INF", say("current"));
  fake::RunResult result = run();  // the executable itself cannot be opened
  EXPECT_EQ(result.ending, fake::Ending::kExited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(fake::stdout_text(), "");
  EXPECT_TRUE(fake::display_log().empty());

  fake::set_program_path("");
  EXPECT_EQ(run().status, 1);
}

TEST_F(ScriptLocation, AnEightCharacterNameKeepsItsDrive) {
  fake::set_program_path("C:\\TOOLS\\STARTPIC.EXE");
  fake::add_file("C:\\TOOLS\\STARTPIC.EXE", kProgramBytes);
  fake::add_file("C:\\TOOLS\\STARTPIC.inf", say("eight"));
  run();
  EXPECT_EQ(fake::stdout_text(), "\neight");
}

TEST(SplitPath, PiecesAndBesideNames) {
  fake::reset();
  struct Case {
    const char *path, *drive, *directory, *name, *beside;
  } cases[] = {
      {"C:\\TOOLS\\SHOW.EXE", "C:", "\\TOOLS", "SHOW", "C:\\TOOLS\\SHOW.inf"},
      {"C:\\TOOLS\\STARTPIC.EXE", "C:", "\\TOOLS", "STARTPIC", "C:\\TOOLS\\STARTPIC.inf"},
      {"C:\\SHOW.EXE", "C:", "\\", "SHOW", "C:\\\\SHOW.inf"},
      {"C:SHOW.EXE", "C:", "", "SHOW", "C:\\SHOW.inf"},
      {"\\TOOLS\\SHOW.EXE", "", "\\TOOLS", "SHOW", "\\TOOLS\\SHOW.inf"},
      {"  D:\\A\\B\\LONGERNAME.EXE", "D:", "\\A\\B", "LONGERNA", "D:\\A\\B\\LONGERNA.inf"},
      {"C:\\DIR \\X.EXE", "C:", "\\DIR", "X", "C:\\DIR\\X.inf"},
      {"C::  \\T\\X Y.EXE", "C:", "\\T", "X", "C:\\T\\X.inf"},
      {"", "", "", "", "\\.inf"},
  };
  for (const Case &c : cases) {
    PathPieces pieces;
    split_path(c.path, &pieces);
    EXPECT_STREQ(pieces.drive, c.drive) << c.path;
    EXPECT_STREQ(pieces.directory, c.directory) << c.path;
    EXPECT_STREQ(pieces.name, c.name) << c.path;
    char beside[kPathHolderSize];
    beside_script_name(c.path, beside, sizeof beside);
    EXPECT_STREQ(beside, c.beside) << c.path;
  }
}

TEST(SplitPath, PosixBesideNamesKeepTheDirectoryAndCutAtTheFirstDot) {
  fake::reset();
  fake::use_posix_rules();
  struct Case {
    const char *path, *beside;
  } cases[] = {
      {"/usr/local/bin/startpic", "/usr/local/bin/startpic.inf"},
      {"/opt/kiosk/kiosk.v2.bin", "/opt/kiosk/kiosk.inf"},
      {"/home/me/a.b/Kiosk", "/home/me/a.b/Kiosk.inf"},
      {"/startpic", "/startpic.inf"},
  };
  for (const Case &c : cases) {
    char beside[kPathHolderSize];
    beside_script_name(c.path, beside, sizeof beside);
    EXPECT_STREQ(beside, c.beside);
  }
  char small[8];
  beside_script_name("/a/bcdef", small, sizeof small);
  EXPECT_STREQ(small, "");  // refused rather than cut to another name
}

}  // namespace
