// What startpic's failure lines quote, as it stands in one line of a terminal: a line feed in a
// folder's name, escape sequences in a file or program name, C1 controls (as a byte and as
// UTF-8) and bytes that are no UTF-8 all come out as \xNN, while UTF-8 letters stay; every
// failure stays one line on stderr.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/pcx_writer.h"
#include "host_test_support.h"

namespace {

using host_test::make_symlink;
using host_test::RunOptions;
using host_test::RunResult;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;

std::string real_path(const std::string &path) {
  char *resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved != nullptr ? resolved : path;
  free(resolved);
  return result;
}

RunResult run_in(const std::string &program, const std::vector<std::string> &arguments,
                 const std::string &directory, const std::string &path_variable) {
  RunOptions options;
  options.program = program;
  options.argv = {program};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = {"PATH=" + path_variable, "HOME=/"};
  options.directory = directory;
  options.catch_stderr = true;
  return host_test::run_program(options);
}

TEST(FailureLines, QuoteNamesAsOneLineWithoutControls) {
  ScratchDirectory dir;
  // A folder whose name holds a line feed and a sequence that clears the screen, and a program
  // folder whose name sets the terminal's title.
  const std::string work = dir / "we\nird\x1b[2J";
  const std::string bin = dir / "bin\x1b]0;owned\x07";
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  make_symlink(kStartpic, bin + "/show");
  const std::string shown_work = real_path(dir.path) + "/we\\x0Aird\\x1B[2J";
  const std::string shown_bin = dir.path + "/bin\\x1B]0;owned\\x07";

  RunResult no_script = run_in(bin + "/show", {}, work, "/usr/bin:/bin");
  EXPECT_EQ(no_script.exit_code(), 1);
  EXPECT_EQ(no_script.errors, "startpic: no script found: none appended to " + shown_bin +
                                  "/show, no " + shown_bin + "/show.inf, no STARTUP.INF in " +
                                  shown_work + "\n");

  // An escape sequence, a C1 control as UTF-8 and as a lone byte, then a UTF-8 letter.
  RunResult picture = run_in(kStartpic, {"p\x1b[31m\xc2\x9b\x9b\xc3\xa9.pcx", "-1"}, work, "/bin");
  EXPECT_EQ(picture.exit_code(), 25);
  EXPECT_EQ(picture.errors,
            "startpic: cannot open picture p\\x1B[31m\\xC2\\x9B\\x9B\xc3\xa9.pcx: No such file or "
            "directory\n");

  // A launch line's program name; four names tried are all named.
  write_file(work + "/STARTUP.INF", "_RUN_FILE x\x1b[2J\x7fy|a\n");
  RunResult launch = run_in(kStartpic, {}, work, "/nonexistent");
  EXPECT_EQ(launch.exit_code(), 25);
  const std::string name = "x\\x1B[2J\\x7Fy";
  EXPECT_EQ(launch.errors, "startpic: program " + name + " not found (tried /nonexistent/" + name +
                               ".com, /nonexistent/" + name + ".exe, /nonexistent/" + name +
                               ".bat, /nonexistent/" + name + ")\n");
}

// With a desktop named that cannot be reached, SDL is asked for that desktop alone: nothing of
// SDL's or its libraries' own reaches stderr, and the line says why SDL did not open. Where
// DISPLAY names the X server, the X11 presenter is tried first and says in a line of its own why
// it cannot show the picture, quoted as safely.
TEST(FailureLines, SayWhySdlShowsNothing) {
  ScratchDirectory dir;
  write_file(dir / "good.pcx", pcx::two_colour_picture(std::string(8, '\x01')));
  const std::string x11_lead = "startpic: display x11 not used: ";
  const std::string no_server =
      "no X server of DISPLAY=:9873 lets this user in (is it running? XAUTHORITY names the file "
      "with its key)\n";
  struct Case {
    std::vector<std::string> env;
    std::string x11_reason;         // the X11 presenter's line after x11_lead ("": none)
    std::vector<std::string> said;  // each a piece of the last line, after its lead
  } cases[] = {
      {{"DISPLAY=:9873"}, no_server, {"x11 not available at DISPLAY=:9873)"}},
      {{"WAYLAND_DISPLAY=wayland-9873"},
       "",
       {"wayland: no XDG_RUNTIME_DIR for WAYLAND_DISPLAY=wayland-9873)"}},
      {{"DISPLAY=:9873", "WAYLAND_DISPLAY=wayland-9873", "XDG_RUNTIME_DIR=" + dir.path},
       no_server,
       {"x11 not available at DISPLAY=:9873; wayland", "at WAYLAND_DISPLAY=wayland-9873)"}},
      {{"DISPLAY=:9873", "SDL_VIDEODRIVER=wayland"}, "", {"wayland: no XDG_RUNTIME_DIR"}},
      {{"DISPLAY=:9873\x1b]0;owned\x07"},
       "DISPLAY=:9873\\x1B]0;owned\\x07 names no X display\n",
       {"at DISPLAY=:9873\\x1B]0;owned\\x07)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.env[0]);
    RunOptions options;
    options.program = kStartpic;
    options.argv = {kStartpic, "good.pcx", "-1"};
    options.env = {"PATH=/usr/bin:/bin", "HOME=/"};
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    options.directory = dir.path;
    options.catch_stderr = true;
    RunResult result = host_test::run_program(options);
    EXPECT_EQ(result.exit_code(), 25);
    std::string last = result.errors;
    if (!c.x11_reason.empty()) {
      ASSERT_EQ(result.errors.rfind(x11_lead + c.x11_reason, 0), 0u) << result.errors;
      last = result.errors.substr(x11_lead.size() + c.x11_reason.size());
    }
    const std::string lead = std::string("startpic: no display can show the picture (mode 18): ") +
                             (c.x11_reason.empty() ? "tried sdl (" : "tried x11, sdl (");
    ASSERT_EQ(last.rfind(lead, 0), 0u) << result.errors;
    EXPECT_EQ(last.find('\n'), last.size() - 1) << "one line: " << result.errors;
    for (const std::string &piece : c.said)
      EXPECT_NE(last.find(piece, lead.size()), std::string::npos) << result.errors;
  }
}

}  // namespace
