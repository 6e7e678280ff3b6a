// The failures the core names through report_failure: one table of runs, each with the calls it
// must make (kind, thing, number) and the ending that stays as it always was.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "fixtures/pcx_writer.h"

namespace fake {

// Runs the whole program once for each table row on the fake platform and compares the failures it
// reported, in order, with the expected list. A row's setup lays down the files, environment and
// faults after the fake is reset, so no row sees what an earlier one left. The ending and status
// are then checked against the row as well. PrintTo gives googletest a readable form of a failure
// when the lists differ, and has to stay in the namespace of its type, where argument-dependent
// lookup finds it.
void PrintTo(const Failure &failure, std::ostream *out);
void PrintTo(const Failure &failure, std::ostream *out) {
  *out << "{" << failure.kind << ", \"" << failure.thing << "\", " << failure.detail << "}";
}

}  // namespace fake

namespace {

// Serves as both argv[0] and the fake's program path. The script name expected in the first row is
// this path with its extension replaced.
const char kExe[] = "C:\\TOOLS\\SHOW.EXE";

using Failures = std::vector<fake::Failure>;

// Gives the script that a run without arguments reads; where it is absent, the run ends with
// kFailureNoScript.
void script(const std::string &text) {
  fake::add_file("STARTUP.INF", text);
}

struct Case {
  // Not only a label: the loop compares this text to find the one row that must lack the program
  // file, so rewording that row means changing the comparison too.
  const char *what;
  std::function<void()> setup;
  std::vector<std::string> arguments;  // after argv[0]
  Failures expected;
  int status;  // -1: a program was started
};

TEST(Failures, EachSilentFailureIsNamedOnceAndTheRunGoesOnAsBefore) {
  // One setup captures this by reference, so it has to live as long as the loop that calls the
  // setups.
  const std::string long_field(40, 'a');
  const Case cases[] = {
      {"no script in any place",
       [] { fake::add_file(kExe, "MZ"); },
       {},
       {{kFailureNoScript, "C:\\TOOLS\\SHOW.inf", 0}},
       1},
      {"the program itself cannot be opened", [] {}, {}, {{kFailureProgramUnreadable, kExe, 0}}, 1},
      {"a picture that cannot be opened",
       [] {},
       {"NONE.PCX@10", "-1"},
       {{kFailurePictureNotOpened, "NONE.PCX", 0}},
       25},
      {"a picture text without a file",
       [] {},
       {"@@", "-1"},
       {{kFailurePictureNotOpened, "@@", -1}},
       25},
      {"a file that is no PCX file",
       [] { fake::add_file("BAD.PCX", "hello"); },
       {"BAD.PCX", "-1"},
       {{kFailurePictureNotPcx, "BAD.PCX", 0}},
       25},
      {"a 24-bit picture",
       [] { fake::add_file("RGB.PCX", pcx::rgb_picture()); },
       {"RGB.PCX", "-1"},
       {{kFailurePictureNoPalette, "RGB.PCX", 24}},
       25},
      {"a damaged third scan line",
       [] { fake::add_file("CUT.PCX", pcx::two_colour_picture("\x01\x02\x03\x04\xC5\x00")); },
       {"CUT.PCX", "-1"},
       {{kFailurePictureScanLine, "CUT.PCX", 3}},
       25},
      {"packed pixels: two bits a pixel in one plane",
       [] { fake::add_file("PACKED.PCX", pcx::two_colour_picture("\x01\x02\x03\x04\xC9\x00", 2)); },
       {"PACKED.PCX", "-1"},
       {{kFailurePicturePackedPixels, "PACKED.PCX", 2}},
       25},
      {"no room for a scan line",
       [] {
         fake::add_file("OK.PCX", pcx::two_colour_picture("\x01\x02\x03\x04\x05\x06\x07\x08"));
         // With 0 the first allocation already fails. The file is still opened and its header
         // accepted, so the failure named is the missing memory.
         fake::faults().heap_fails_after = 0;
       },
       {"OK.PCX", "-1"},
       {{kFailurePictureNoMemory, "OK.PCX", 2}},
       25},
      {"a picture that is shown names nothing",
       [] {
         fake::add_file("OK.PCX", pcx::two_colour_picture("\x01\x02\x03\x04\x05\x06\x07\x08"));
       },
       {"OK.PCX", "-1"},
       {},
       25},
      {"a program found nowhere: every name tried, then the name",
       [] {
         // One PATH directory gives two rounds, the bare name and then the name behind C:\BIN\,
         // each with three extensions: six misses and the closing not-found make seven reports.
         fake::set_environment({"PATH=C:\\BIN"});
         script("_RUN_FILE MENU|/Q\n");
       },
       {},
       {{kFailureProgramFileMissing, "MENU.com", 0},
        {kFailureProgramFileMissing, "MENU.exe", 0},
        {kFailureProgramFileMissing, "MENU.bat", 0},
        {kFailureProgramFileMissing, "C:\\BIN\\MENU.com", 0},
        {kFailureProgramFileMissing, "C:\\BIN\\MENU.exe", 0},
        {kFailureProgramFileMissing, "C:\\BIN\\MENU.bat", 0},
        {kFailureProgramNotFound, "MENU", 0}},
       25},
      {"a launch line without a program",
       [] { script("_RUN_FILE   |/Q\n"); },
       {},
       {{kFailureProgramNotFound, "", 0}},
       25},
      {"arguments over 125 characters",
       [&] {
         fake::add_program("MENU.EXE");
         // Three fields of 40 and one of 2 are 122 characters; one more for each of the four
         // fields gives 126, the first length over the limit.
         script("_RUN_FILE MENU.EXE|" + long_field + "|" + long_field + "|" + long_field + "|dd\n");
       },
       {},
       {{kFailureTailTooLong, "MENU.EXE", 126}},
       25},
      {"a start that fails",
       [] {
         // The file is found, so no missing name is reported before the failed start.
         fake::add_failing_program("MENU.EXE");
         script("_RUN_FILE MENU.EXE\n");
       },
       {},
       {{kFailureStartFailed, "MENU.EXE", 0}},
       25},
      {"a batch file without COMSPEC",
       [] {
         fake::add_file("RUN.BAT", "@echo off\r\n");
         script("_RUN_FILE RUN.BAT\n");
       },
       {},
       {{kFailureNoComspec, "RUN.BAT", 0}},
       25},
      {"no room for the changed environment",
       [] {
         fake::add_program("MENU.EXE");
         fake::set_environment({"A=1"});
         fake::faults().heap_fails_after = 0;
         // The change line is what makes this launch need the heap. Without room for the new
         // strings the program is not started, although it was found.
         script("_RUN_FILE MENU.EXE\n_CHANGE_ENV B=2\n");
       },
       {},
       {{kFailureEnvironmentNoRoom, "MENU.EXE", 0}},
       25},
      {"a launch that works names nothing",
       [] {
         fake::add_program("MENU.EXE");
         script("_RUN_FILE MENU.EXE|/Q\n");
       },
       {},
       {},
       -1},
  };
  for (const Case &c : cases) {
    fake::reset();
    fake::set_program_path(kExe);
    // A run without arguments opens the program's own file, so it is supplied here; picture runs
    // do without it.
    if (c.arguments.empty() && std::string(c.what) != "the program itself cannot be opened") {
      fake::add_file(kExe, "MZ");
    }
    c.setup();
    std::vector<std::string> arguments = {kExe};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    fake::RunResult result = fake::run_main(arguments);
    // Whole lists are compared, so an extra, repeated or reordered report fails the row just as a
    // missing one does.
    EXPECT_EQ(fake::failures(), c.expected) << c.what;
    if (c.status < 0) {
      EXPECT_EQ(result.ending, fake::Ending::kStarted) << c.what;
    } else {
      // Status 1 goes with a run that exits early, any other with a return from main.
      EXPECT_EQ(result.ending, c.status == 1 ? fake::Ending::kExited : fake::Ending::kReturned)
          << c.what;
      EXPECT_EQ(result.status, c.status) << c.what;
    }
  }
}

}  // namespace
