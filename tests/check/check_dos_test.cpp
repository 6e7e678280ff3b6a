// startpic-check in its DOS mode against the DOS program itself: the same script on the same
// drive C:, run by STARTPIC.EXE in DOSBox and told by the check with DOSBox's environment; the
// program, the command tail and the environment the check reports are what the started program
// received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check_output.h"
#include "dos/dosbox_run.h"
#include "host/host_test_support.h"

namespace {

using check_test::quoted_after;

std::string upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

TEST(CheckDosAgreesWithStartpicExe, OnTheProgramSearchTailAndEnvironment) {
  dostest::DosFolder folder;
  folder.write("BIN\\ENVDUMP.EXE", folder.read("ENVDUMP.EXE"));
  std::filesystem::remove(folder.drive() / "ENVDUMP.EXE");
  folder.write("STARTUP.INF",
               "_SAY_TEXT Loading\r\n_RUN_FILE envdump|alpha|/b||c d\r\n"
               "_CHANGE_ENV PROMPT=[x]|MENUDIR=C:\\MENU|\r\n");
  ASSERT_TRUE(folder.run({"set PATH=Z:\\;C:\\NOPE;C:\\BIN", "set PROMPT=$P$G", "C:\\BIN\\ENVDUMP",
                          "copy ENV.OUT INHERIT.OUT", "del ENV.OUT", "STARTPIC > OUT.TXT"}))
      << folder.failure();
  dostest::EnvDump inherited = dostest::read_env_dump(folder.read("INHERIT.OUT"));
  dostest::EnvDump started = dostest::read_env_dump(folder.read("ENV.OUT"));
  ASSERT_FALSE(started.program.empty()) << "ENVDUMP was not started";

  host_test::RunOptions options;
  options.program = STARTPIC_CHECK_PROGRAM;
  options.argv = {"startpic-check", "--dos", folder.drive().string()};
  for (const std::string &text : inherited.strings) {
    options.argv.push_back("--env");
    options.argv.push_back(text);
  }
  options.env = {"PATH=/usr/bin:/bin"};
  options.directory = folder.drive().string();
  host_test::RunResult check = host_test::run_program(options);
  ASSERT_EQ(check.exit_code(), 0) << check.output;

  // The program: the check names the DOS file that DOS started.
  std::string lead = "startpic starts ";
  size_t at = check.output.find(lead);
  ASSERT_NE(at, std::string::npos) << check.output;
  std::string file = check.output.substr(at + lead.size());
  file = file.substr(0, file.find(' '));
  EXPECT_EQ(upper(file), upper(started.program)) << check.output;

  // The tail: a blank, then the arguments joined by blanks.
  std::string tail;
  for (const std::string &argument : quoted_after(check.output, "  argument ")) {
    tail += " " + argument;
  }
  EXPECT_EQ(tail, started.tail);

  // The environment: the inherited strings with the replacements in place, then the additions.
  std::vector<std::string> expected = inherited.strings;
  for (std::string &text : expected) {
    std::string name = text.substr(0, text.find('='));
    for (const std::string &replaced : quoted_after(check.output, "replaced: ")) {
      if (replaced.compare(0, name.size() + 1, name + "=") == 0) text = replaced;
    }
  }
  for (const std::string &added : quoted_after(check.output, "added: "))
    expected.push_back(added);
  EXPECT_EQ(started.strings, expected) << check.output;

  // The text the check says is printed is what STARTPIC.EXE printed.
  std::string printed;
  for (const std::string &text : quoted_after(check.output, " prints "))
    printed += "\r\n" + text;
  EXPECT_EQ(folder.read("OUT.TXT"), printed);
}

}  // namespace
