// startpic-bind with the DOS program: STARTPIC.EXE bound twice on the host, then run in DOSBox,
// where it must run the script it carries last, with other script files beside it and in the
// current directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dos/dosbox_run.h"
#include "host/host_test_support.h"

namespace {

using host_test::read_file;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kBind = STARTPIC_BIND_PROGRAM;

// Runs the tool in `directory`, so relative names in `arguments` resolve there. Its stderr is
// merged into the output, which must be empty: a message fails the test even when the exit status
// returned to the caller is 0.
int bind(const std::vector<std::string> &arguments, const std::string &directory) {
  host_test::RunOptions options;
  options.program = kBind;
  options.argv = {kBind};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = {"PATH=/usr/bin:/bin"};
  options.directory = directory;
  options.merge_stderr = true;
  host_test::RunResult result = host_test::run_program(options);
  EXPECT_EQ(result.output, "");
  return result.exit_code();
}

TEST(StartpicBindDos, TheBoundDosProgramRunsTheScriptItCarries) {
  ScratchDirectory host;
  write_file(host / "first.inf", "_SAY_TEXT first\r\n");
  write_file(host / "second.inf", "_SAY_TEXT second\r\n_SAY_TEXT last");
  ASSERT_EQ(bind({STARTPIC_DOS_EXE, "first.inf", "SHOW1.EXE"}, host.path), 0);
  // The input here is already bound, so its first script has to be dropped; otherwise the offset
  // and bytes expected below would not match.
  ASSERT_EQ(bind({"SHOW1.EXE", "second.inf", "SHOW.EXE"}, host.path), 0);
  std::string program = read_file(STARTPIC_DOS_EXE);
  char trailer[32];
  // The offset is the unbound program's size, zero-padded to six digits: 81234 bytes would give
  // ZAKCOMPINF:081234.
  std::snprintf(trailer, sizeof trailer, "ZAKCOMPINF:%06zu", program.size());
  std::string bound = read_file(host / "SHOW.EXE");
  EXPECT_EQ(bound, program + "_SAY_TEXT second\r\n_SAY_TEXT last\n" + trailer);

  dostest::DosFolder folder;
  folder.write("TOOLS\\SHOW.EXE", bound);
  // Each competing script says a different word, so the output shows which one ran.
  folder.write("TOOLS\\SHOW.INF", "_SAY_TEXT beside\r\n");
  folder.write("STARTUP.INF", "_SAY_TEXT current\r\n");
  ASSERT_TRUE(folder.run({"TOOLS\\SHOW > OUT.TXT", dostest::record_status("RC.TXT")}))
      << folder.failure();
  // The line break comes before each text, so none follows the last.
  EXPECT_EQ(folder.read("OUT.TXT"), "\r\nsecond\r\nlast");
  EXPECT_EQ(dostest::recorded_status(folder, "RC.TXT"), 25);
}

}  // namespace
