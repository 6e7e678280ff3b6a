// startpic-check and the built startpic side by side on what startpic refuses: for every picture
// that it does not show, the check gives the very words of startpic's failure line; for a
// program found nowhere, startpic's line names a few of the names it tried, their count and the
// check, which lists them all. startpic runs on a pseudo-terminal (its terminal presenter shows
// the picture, so that scan lines are decoded), with stderr caught in a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/pcx_writer.h"
#include "host/host_test_support.h"

namespace {

using host_test::read_file;
using host_test::RunOptions;
using host_test::RunResult;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;

RunResult run_check(const std::string &directory, const std::vector<std::string> &arguments,
                    const std::vector<std::string> &env) {
  RunOptions options;
  options.program = STARTPIC_CHECK_PROGRAM;
  options.argv = {"startpic-check"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = env;
  options.directory = directory;
  return host_test::run_program(options);
}

// The lines of startpic's own on stderr.
std::vector<std::string> startpic_lines(const std::string &errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("startpic: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// startpic's failure lines of a run on a pseudo-terminal in directory.
std::vector<std::string> startpic_failures(const std::string &directory) {
  RunOptions options;
  options.program = kStartpic;
  options.argv = {kStartpic};
  options.env = {"PATH=/usr/bin:/bin", "HOME=/", "TERM=xterm-256color"};
  options.directory = directory;
  options.catch_stderr = true;
  RunResult run = host_test::run_on_terminal(options);
  if (run.timed_out) return {"startpic did not end"};
  return startpic_lines(run.errors);
}

std::string deep_picture(uint8_t bits_per_pixel, uint8_t planes) {
  pcx::Picture picture;
  picture.bits_per_pixel = bits_per_pixel;
  picture.planes = planes;
  picture.xmax = 3;
  picture.bytes_per_line = 4;
  picture.lines = {std::vector<uint8_t>(4u * planes, 1)};
  return pcx::write(picture);
}

TEST(CheckAgreesWithStartpic, OnEveryPictureItRefuses) {
  ScratchDirectory dir;
  write_file(dir / "junk.pcx", std::string(200, 'x'));
  write_file(dir / "short.pcx", "\x0a\x05");
  write_file(dir / "rgb.pcx", pcx::rgb_picture());
  write_file(dir / "deep.pcx", deep_picture(8, 1));      // 256 colours without the palette block
  write_file(dir / "sixteen.pcx", deep_picture(16, 1));  // 16 bits a pixel
  write_file(dir / "cut.pcx", pcx::two_colour_picture("\x01\x02\x03\x04\xC5\x00"));
  write_file(dir / "packed.pcx", pcx::two_colour_picture("\x01\x02\x03\x04\xC9\x00", 2));
  mkdir((dir / "folder.pcx").c_str(), 0755);
  host_test::make_symlink("loop.pcx", dir / "loop.pcx");
  host_test::make_symlink("gone.pcx", dir / "dangling.pcx");
  struct Case {
    std::string picture;  // the picture text
    std::string reason;   // a piece of startpic's line
  } cases[] = {
      {"missing.pcx", "No such file or directory"},
      {"folder.pcx", "Is a directory"},
      {"loop.pcx", "Too many levels of symbolic links"},
      {"dangling.pcx", "No such file or directory"},
      {"@@", "no picture file named"},
      {"junk.pcx", "is no PCX file"},
      {"short.pcx", "is no PCX file"},
      {"rgb.pcx", "24-bit colour"},
      {"deep.pcx", "no 256-colour palette"},
      {"sixteen.pcx", "16-bit colour"},
      {"cut.pcx", "scan line 3 is damaged"},
      {"packed.pcx", "packed pixels"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.picture.substr(0, 40));
    // The same script for both, so that both read the same picture text.
    write_file(dir / "STARTUP.INF", "_SHOW_FILE " + c.picture + "\n_WAIT_SECONDS -1\n");
    std::vector<std::string> lines = startpic_failures(dir.path);
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    RunResult check = run_check(dir.path, {"STARTUP.INF"}, {"PATH=/usr/bin:/bin", "HOME=/"});
    EXPECT_NE(check.output.find("\n  startpic says: " + lines[0].substr(10) + "\n"),
              std::string::npos)
        << lines[0] << "\n"
        << check.output;
  }
}

// Twelve folders along PATH, one of them twice: 52 names tried.
TEST(CheckAgreesWithStartpic, OnAProgramFoundNowhere) {
  ScratchDirectory dir;
  std::string path_variable;
  std::vector<std::string> folders;
  for (int i = 1; i <= 12; ++i) {
    folders.push_back(dir / ("folder" + std::to_string(i)));
    mkdir(folders.back().c_str(), 0755);
    path_variable += (i > 1 ? ":" : "") + folders.back();
  }
  path_variable += ":" + folders[0];
  write_file(dir / "STARTUP.INF", "_RUN_FILE nosuch|x\n");
  std::vector<std::string> env = {"PATH=" + path_variable, "HOME=/"};

  RunOptions options;
  options.program = kStartpic;
  options.argv = {kStartpic};
  options.env = env;
  options.directory = dir.path;
  options.catch_stderr = true;
  RunResult run = host_test::run_program(options);
  EXPECT_EQ(run.exit_code(), 25);
  const std::string first = folders[0] + "/nosuch";
  EXPECT_EQ(run.errors, "startpic: program nosuch not found: 52 names tried (" + first + ".com, " +
                            first + ".exe, " + first +
                            ".bat, ...); startpic-check lists them all\n");

  RunResult check = run_check(dir.path, {}, env);
  size_t looked = check.output.find("looked for \"nosuch.com\", \"nosuch.exe\"");
  ASSERT_NE(looked, std::string::npos) << check.output;
  std::string line = check.output.substr(looked, check.output.find('\n', looked) - looked);
  for (const std::string &folder : folders)
    EXPECT_NE(line.find(" " + folder + "/"), std::string::npos) << folder << "\n" << line;
}

}  // namespace
