// Finding the program file: extensions, the current directory, PATH (with both naming rules),
// batch files through COMSPEC, and the 125-character command tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "sections/sections.h"

namespace {

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  // Starts name with the given arguments; returns the paths tried, in order.
  std::vector<std::string> start(const char *name, std::vector<const char *> arguments = {}) {
    ArgSlots slots = {};
    slots[0] = name;
    for (size_t i = 0; i < arguments.size(); ++i)
      slots[i + 1] = arguments[i];
    fake::run([&] {
      start_program(name, slots, nullptr);
      return 0;
    });
    std::vector<std::string> tried;
    for (const fake::StartRecord &r : fake::start_attempts())
      tried.push_back(r.path);
    return tried;
  }
  using Paths = std::vector<std::string>;
};

TEST_F(ProgramStart, ANameWithAnExtensionIsTakenAsWritten) {
  fake::add_program("MENU.EXE");
  EXPECT_EQ(start("MENU.EXE"), Paths{"MENU.EXE"});
  ASSERT_NE(fake::started(), nullptr);
  EXPECT_EQ(fake::started()->arguments, std::vector<std::string>{"MENU.EXE"});
}

TEST_F(ProgramStart, ANameWithoutExtensionTriesComExeBatThenPath) {
  fake::set_environment({"COMSPEC=Z:\\COMMAND.COM", "PATH=C:\\DOS;D:\\BIN\\"});
  fake::add_program("D:\\BIN\\MENU.exe");
  // .bat candidates are looked for as files; programs are tried by starting them.
  EXPECT_EQ(start("MENU"), (Paths{"MENU.com", "MENU.exe", "C:\\DOS\\MENU.com", "C:\\DOS\\MENU.exe",
                                  "D:\\BIN\\MENU.com", "D:\\BIN\\MENU.exe"}));
  EXPECT_NE(fake::started(), nullptr);
}

TEST_F(ProgramStart, ANameWithADirectoryOrDriveIsNotSearchedAlongPath) {
  fake::set_environment({"PATH=C:\\DOS"});
  fake::add_program("C:\\DOS\\TOOLS\\MENU.EXE");
  EXPECT_EQ(start("TOOLS\\MENU.EXE"), Paths{"TOOLS\\MENU.EXE"});
  SetUp();
  fake::set_environment({"PATH=C:\\DOS"});
  EXPECT_EQ(start("A:MENU.EXE"), Paths{"A:MENU.EXE"});
}

TEST_F(ProgramStart, AFailureOtherThanNoSuchFileEndsTheSearch) {
  fake::set_environment({"PATH=C:\\ONE;\\\\SERVER\\TWO;C:\\THREE;C:\\FOUR"});
  fake::add_failing_program("C:\\ONE\\MENU.EXE");
  EXPECT_EQ(start("MENU.EXE"), (Paths{"MENU.EXE", "C:\\ONE\\MENU.EXE"}));
  // A directory beginning with two slashes lets the search go on after any failure.
  SetUp();
  fake::set_environment({"PATH=C:\\ONE;\\\\SERVER\\TWO;C:\\THREE;C:\\FOUR"});
  fake::add_failing_program("\\\\SERVER\\TWO\\MENU.EXE");
  fake::add_failing_program("C:\\THREE\\MENU.EXE");
  EXPECT_EQ(start("MENU.EXE"), (Paths{"MENU.EXE", "C:\\ONE\\MENU.EXE", "\\\\SERVER\\TWO\\MENU.EXE",
                                      "C:\\THREE\\MENU.EXE"}));
  EXPECT_EQ(fake::started(), nullptr);
}

TEST_F(ProgramStart, PathCandidatesStayBelow260Characters) {
  std::string long_dir = "C:\\" + std::string(250, 'L');
  fake::set_environment({"PATH=C:\\A;" + long_dir + ";C:\\B"});
  fake::add_program("C:\\B\\MENU.EXE");
  EXPECT_EQ(start("MENU.EXE"), (Paths{"MENU.EXE", "C:\\A\\MENU.EXE"}));  // the search ends
  SetUp();
  fake::set_environment({"PATH=C:\\A;;C:\\B"});  // an empty entry is passed over
  fake::add_program("C:\\B\\MENU.EXE");
  EXPECT_EQ(start("MENU.EXE"), (Paths{"MENU.EXE", "C:\\A\\MENU.EXE", "C:\\B\\MENU.EXE"}));
}

TEST_F(ProgramStart, PathAndComspecComeFromTheInheritedEnvironmentExactly) {
  fake::set_environment({"MYPATH=C:\\NO", "path=C:\\NO", "PATH=C:\\YES"});
  EXPECT_EQ(start("MENU.EXE"), (Paths{"MENU.EXE", "C:\\YES\\MENU.EXE"}));
}

TEST_F(ProgramStart, BatchFilesRunThroughComspec) {
  fake::set_environment({"COMSPEC=Z:\\COMMAND.COM", "PATH=C:\\BAT"});
  fake::add_file("C:\\BAT\\GO.bat", "@echo off\r\n");
  fake::add_program("Z:\\COMMAND.COM");
  EXPECT_EQ(start("GO", {"A", "B"}).back(), "Z:\\COMMAND.COM");
  ASSERT_NE(fake::started(), nullptr);
  EXPECT_EQ(fake::started()->tail, "/c C:\\BAT\\GO.bat A B");
  EXPECT_EQ(fake::started()->arguments,
            (std::vector<std::string>{"Z:\\COMMAND.COM", "/c", "C:\\BAT\\GO.bat", "A", "B"}));
}

TEST_F(ProgramStart, BatchExtensionIsRecognisedInAnyCaseAndNeedsComspec) {
  fake::add_file("RUN.Bat", "x");
  fake::add_program("Z:\\COMMAND.COM");
  EXPECT_TRUE(start("RUN.Bat").empty());  // no COMSPEC: the start fails
  SetUp();
  fake::set_environment({"COMSPEC=Z:\\COMMAND.COM"});
  fake::add_file("RUN.Bat", "x");
  fake::add_program("Z:\\COMMAND.COM");
  EXPECT_EQ(start("RUN.Bat"), Paths{"Z:\\COMMAND.COM"});
  EXPECT_EQ(fake::started()->tail, "/c RUN.Bat");
  // ".BAT" must be the whole extension from the first dot.
  SetUp();
  fake::set_environment({"COMSPEC=Z:\\COMMAND.COM"});
  fake::add_file("A.B.BAT", "x");
  EXPECT_EQ(start("A.B.BAT"), Paths{"A.B.BAT"});
}

TEST_F(ProgramStart, TheTailHoldsAt125Characters) {
  fake::add_program("MENU.EXE");
  std::string fits(124, 'a');  // a blank and 124 characters
  start("MENU.EXE", {fits.c_str()});
  ASSERT_NE(fake::started(), nullptr);
  EXPECT_EQ(fake::started()->tail.size(), 125u);
  SetUp();
  fake::add_program("MENU.EXE");
  std::string too_long(125, 'a');
  EXPECT_TRUE(start("MENU.EXE", {too_long.c_str()}).empty());
  // A batch file's tail counts "/c " and its path too.
  SetUp();
  fake::set_environment({"COMSPEC=Z:\\COMMAND.COM"});
  fake::add_file("GO.BAT", "x");
  fake::add_program("Z:\\COMMAND.COM");
  std::string batch_fits(125 - 9 - 1, 'b');  // "/c GO.BAT" and a blank
  start("GO.BAT", {batch_fits.c_str()});
  EXPECT_NE(fake::started(), nullptr);
  SetUp();
  fake::set_environment({"COMSPEC=Z:\\COMMAND.COM"});
  fake::add_file("GO.BAT", "x");
  fake::add_program("Z:\\COMMAND.COM");
  std::string batch_long(125 - 9, 'b');
  EXPECT_TRUE(start("GO.BAT", {batch_long.c_str()}).empty());
}

TEST_F(ProgramStart, PosixRulesSearchPathOnlyAndTryTheBareName) {
  fake::use_posix_rules();
  fake::set_environment({"PATH=/usr/local/bin:/usr/bin/"});
  fake::add_program("/usr/bin/tool");
  EXPECT_EQ(start("tool", {"-x"}),
            (Paths{"/usr/local/bin/tool.com", "/usr/local/bin/tool.exe", "/usr/local/bin/tool",
                   "/usr/bin/tool.com", "/usr/bin/tool.exe", "/usr/bin/tool"}));
  ASSERT_NE(fake::started(), nullptr);
  EXPECT_EQ(fake::started()->arguments, (std::vector<std::string>{"tool", "-x"}));
  EXPECT_EQ(fake::started()->tail, " -x");
  // A name with a directory is tried where it stands, never along PATH.
  SetUp();
  fake::use_posix_rules();
  fake::set_environment({"PATH=/usr/bin"});
  EXPECT_EQ(start("./tool"), (Paths{"./tool.com", "./tool.exe", "./tool"}));
}

// Where names have a letter case, the whole search goes one way at a time: every candidate as
// written, then every one in the common spellings, then in any letter case, so that a program
// written exactly anywhere along PATH comes first.
TEST_F(ProgramStart, WhereNamesHaveALetterCaseTheWholeSearchGoesOneWayAtATime) {
  const Paths kOnePass = {"/a/tool.com", "/a/tool.exe", "/a/tool",
                          "/b/tool.com", "/b/tool.exe", "/b/tool"};
  fake::use_posix_rules();
  fake::rules().letter_case_ways = 1;
  fake::set_environment({"PATH=/a:/b"});
  Paths three_passes;
  for (int pass = 0; pass < 3; ++pass)
    three_passes.insert(three_passes.end(), kOnePass.begin(), kOnePass.end());
  EXPECT_EQ(start("tool"), three_passes);
  EXPECT_EQ(fake::name_matchings(), (std::vector<int16_t>{kNamesAsWritten, kNamesInCommonSpellings,
                                                          kNamesInAnyLetterCase, kNamesEveryWay}));
  SetUp();
  fake::use_posix_rules();
  fake::rules().letter_case_ways = 1;
  fake::set_environment({"PATH=/a:/b"});
  fake::add_program("/b/tool");
  EXPECT_EQ(start("tool"), kOnePass);  // found as written: no other way is tried
  EXPECT_EQ(fake::name_matchings(), std::vector<int16_t>{kNamesAsWritten});
}

TEST_F(ProgramStart, NoNameStartsNothing) {
  fake::add_program("");
  fake::run([] {
    ArgSlots slots = {};
    start_program(nullptr, slots, nullptr);
    return 0;
  });
  EXPECT_TRUE(fake::start_attempts().empty());
}

}  // namespace
