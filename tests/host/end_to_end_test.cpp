// The built startpic as a user runs it: exit statuses, the three places of the script, text on
// stdout (a pipe or a file, nothing lost when another program takes over), and the launch of a
// program with its arguments and a changed environment, checked by the record-launch helper.
// Standard input is /dev/null, as in CI: there is no key source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/pcx_writer.h"
#include "host_test_support.h"

namespace {

using host_test::make_symlink;
using host_test::Output;
using host_test::read_file;
using host_test::RunOptions;
using host_test::RunResult;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
const std::string kBind = STARTPIC_BIND_PROGRAM;
const std::string kRecordLaunch = RECORD_LAUNCH_PROGRAM;

// A small, fixed environment, so that the loose name match of the environment changes meets no
// name by chance.
std::vector<std::string> plain_environment() {
  return {"PATH=/usr/bin:/bin", "HOME=/"};
}

RunOptions options_for(const std::string &program, const std::vector<std::string> &arguments,
                       const std::string &directory, Output output = Output::kPipe,
                       std::vector<std::string> env = plain_environment(), std::string argv0 = "") {
  RunOptions options;
  options.program = program;
  options.argv.push_back(argv0.empty() ? program : argv0);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = std::move(env);
  options.directory = directory;
  options.output = output;
  return options;
}

RunResult run(const std::string &program, const std::vector<std::string> &arguments,
              const std::string &directory, Output output = Output::kPipe,
              std::vector<std::string> env = plain_environment(), std::string argv0 = "") {
  return host_test::run_program(
      options_for(program, arguments, directory, output, std::move(env), std::move(argv0)));
}

struct Record {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string sigpipe;  // the disposition the started program found
  bool present = false;
};

Record read_record(const std::string &directory) {
  Record record;
  std::string text = read_file(directory + "/launch-record.txt");
  record.present = !text.empty();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("arg ", 0) == 0) record.args.push_back(line.substr(4));
    if (line.rfind("env ", 0) == 0) record.env.push_back(line.substr(4));
  }
  std::string signals = read_file(directory + "/launch-signals.txt");
  if (signals.rfind("sigpipe ", 0) == 0) record.sigpipe = signals.substr(8, signals.find('\n') - 8);
  return record;
}

std::string make_directory(const ScratchDirectory &dir, const std::string &name) {
  std::string path = dir / name;
  mkdir(path.c_str(), 0755);
  return path;
}

const Output kOutputs[] = {Output::kPipe, Output::kFile};

const char *output_name(Output output) {
  return output == Output::kPipe ? "pipe" : "file";
}

TEST(EndToEnd, WithoutAScriptTheStatusIsOne) {
  ScratchDirectory dir;
  std::string bin = make_directory(dir, "bin");
  std::string work = make_directory(dir, "work");
  make_symlink(kStartpic, bin + "/show");
  RunResult result = run(bin + "/show", {}, work);
  EXPECT_EQ(result.exit_code(), 1);
  EXPECT_EQ(result.output, "");
}

TEST(EndToEnd, PictureModeEndsWithTextModeRows) {
  ScratchDirectory dir;
  // No key source, so a wait without limit ends at once; a negative wait polls once. The
  // picture cannot be shown (missing, and no display) and the run goes on.
  const std::vector<std::vector<std::string>> command_lines = {
      {"missing.pcx"}, {"missing.pcx", "-3"}, {"missing.pcx", "0", "ignored"}};
  for (const auto &arguments : command_lines) {
    RunResult result = run(kStartpic, arguments, dir.path);
    EXPECT_EQ(result.exit_code(), 25) << arguments[0] << " " << arguments.size();
    EXPECT_EQ(result.output, "");
  }
}

// --help and --version answer on stdout and end with 0 at once, also in a terminal, where a
// picture without seconds would wait for a key; a file of that name is still a picture.
TEST(EndToEnd, HelpAndVersionAnswerUnlessAFileHasTheName) {
  ScratchDirectory dir;
  RunResult help = run(kStartpic, {"--help"}, dir.path);
  EXPECT_EQ(help.exit_code(), 0);
  EXPECT_EQ(help.output.rfind("usage: startpic PICTURE", 0), 0u) << help.output;
  // The status that surprises shell scripts is said where a user reads first.
  EXPECT_NE(help.output.find("ends with status 25, never 0"), std::string::npos) << help.output;
  RunResult version = run(kStartpic, {"--version", "5"}, dir.path);
  EXPECT_EQ(version.exit_code(), 0);
  EXPECT_EQ(version.output, "startpic " STARTPIC_VERSION "\n");
  RunResult other = run(kStartpic, {"--Help"}, dir.path);  // no option: a missing picture
  EXPECT_EQ(other.exit_code(), 25);
  EXPECT_EQ(other.output, "");

  // In a pseudo-terminal: the answer comes and the run ends without a key.
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    execl(kStartpic.c_str(), kStartpic.c_str(), "--help", static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string seen;
  int status = 0;
  bool ended = false;
  for (double deadline = host_test::seconds_now() + 10; host_test::seconds_now() < deadline;) {
    struct pollfd request = {terminal, POLLIN, 0};
    if (poll(&request, 1, 20) > 0) {
      char buffer[4096];
      ssize_t got = read(terminal, buffer, sizeof buffer);
      if (got > 0) seen.append(buffer, static_cast<size_t>(got));
    }
    if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
    if (ended && seen.find("startpic(1)") != std::string::npos) break;
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(terminal);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(seen.find("usage: startpic"), std::string::npos);

  // A file named --help (found as a picture is found, ignoring letter case) is shown as one.
  write_file(dir / "--HELP", "not a picture");
  write_file(dir / "--version", "not a picture");
  for (const char *name : {"--help", "--version"}) {
    RunResult picture = run(kStartpic, {name}, dir.path);
    EXPECT_EQ(picture.exit_code(), 25) << name;
    EXPECT_EQ(picture.output, "") << name;
  }
}

TEST(EndToEnd, TextLinesReachAPipeAndAFile) {
  ScratchDirectory dir;
  write_file(dir / "STARTUP.INF",
             "_SAY_TEXT Hello\r\n_SAY_TEXT 100% done %s %d\n_SAY_TEXT\nnot a text line\n"
             "_SAY_TEXT not printed\n");
  for (Output output : kOutputs) {
    RunResult result = run(kStartpic, {}, dir.path, output);
    EXPECT_EQ(result.exit_code(), 25) << output_name(output);
    EXPECT_EQ(result.output, "\nHello\n100% done %s %d\n") << output_name(output);
  }
}

// The program to bind a script to: startpic as built, or, when its debugging information takes
// it past the 999,999 bytes a bound script's offset can reach (a package's build, whose tools
// strip that information only later, into a debug package), a copy without it, as the package
// installs it.
std::string bindable_startpic(const ScratchDirectory &dir) {
  struct stat st;
  if (stat(kStartpic.c_str(), &st) == 0 && st.st_size <= 999999) return kStartpic;
  std::string stripped = dir / "startpic-stripped";
  RunResult strip = run("/usr/bin/objcopy", {"--strip-debug", kStartpic, stripped}, dir.path);
  return strip.exit_code() == 0 ? stripped : kStartpic;
}

TEST(EndToEnd, AnAppendedScriptComesBeforeTheOtherPlaces) {
  ScratchDirectory dir;
  std::string bin = make_directory(dir, "bin");
  write_file(dir / "appended.txt", "_SAY_TEXT appended");
  std::string startpic = bindable_startpic(dir);
  RunResult bind = run(kBind, {startpic, dir / "appended.txt", bin + "/show"}, dir.path);
  ASSERT_EQ(bind.exit_code(), 0);
  write_file(bin + "/show.inf", "_SAY_TEXT beside\n");
  write_file(bin + "/STARTUP.INF", "_SAY_TEXT current\n");
  RunResult result = run(bin + "/show", {}, bin);
  EXPECT_EQ(result.exit_code(), 25);
  EXPECT_EQ(result.output, "\nappended");

  // The trailer is the last 17 bytes, behind the script that begins at the program's old size.
  std::string bound = read_file(bin + "/show");
  struct stat original;
  ASSERT_EQ(stat(startpic.c_str(), &original), 0);
  char digits[16];
  snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(original.st_size));
  ASSERT_GE(bound.size(), 17u);
  EXPECT_EQ(bound.substr(bound.size() - 17), std::string("ZAKCOMPINF:") + digits);
  EXPECT_EQ(bound.substr(original.st_size, 19), "_SAY_TEXT appended\n");
}

TEST(EndToEnd, TheBesideScriptIsNamedAfterTheNameStartedBy) {
  ScratchDirectory dir;
  std::string bin = make_directory(dir, "bin");
  std::string work = make_directory(dir, "work");
  make_symlink(kStartpic, bin + "/kiosk");
  make_symlink(kStartpic, bin + "/menu.v2");
  make_symlink(kStartpic, bin + "/Show");
  write_file(bin + "/kiosk.inf", "_SAY_TEXT kiosk\n");
  write_file(bin + "/menu.inf", "_SAY_TEXT menu\n");
  write_file(bin + "/SHOW.INF", "_SAY_TEXT show\n");
  write_file(work + "/STARTUP.INF", "_SAY_TEXT current\n");

  EXPECT_EQ(run(bin + "/kiosk", {}, work).output, "\nkiosk");
  EXPECT_EQ(run(bin + "/menu.v2", {}, work).output, "\nmenu");  // the name up to its first "."
  // Show.inf is found as SHOW.INF where no script is written exactly; an exact STARTUP.INF
  // comes before a beside script in another letter case.
  EXPECT_EQ(run(bin + "/Show", {}, dir.path).output, "\nshow");
  EXPECT_EQ(run(bin + "/Show", {}, work).output, "\ncurrent");
  // Started by its bare name, as a shell finds it along PATH.
  std::vector<std::string> env = {"PATH=" + dir.path + "/none:" + bin, "HOME=/"};
  RunResult by_name = run(bin + "/kiosk", {}, work, Output::kPipe, env, "kiosk");
  EXPECT_EQ(by_name.exit_code(), 25);
  EXPECT_EQ(by_name.output, "\nkiosk");
}

TEST(EndToEnd, StartupInfIsLookedForInTheCurrentDirectoryOnly) {
  ScratchDirectory dir;
  std::string bin = make_directory(dir, "bin");
  std::string with_script = make_directory(dir, "with");
  std::string lower_case = make_directory(dir, "lower");
  std::string empty = make_directory(dir, "empty");
  make_symlink(kStartpic, bin + "/show");
  write_file(bin + "/STARTUP.INF", "_SAY_TEXT beside the program\n");
  write_file(with_script + "/STARTUP.INF", "_SAY_TEXT current\n");
  write_file(lower_case + "/startup.inf", "_SAY_TEXT lower case\n");

  EXPECT_EQ(run(bin + "/show", {}, with_script).output, "\ncurrent");
  EXPECT_EQ(run(bin + "/show", {}, lower_case).output, "\nlower case");
  RunResult none = run(bin + "/show", {}, empty);
  EXPECT_EQ(none.exit_code(), 1);
  EXPECT_EQ(none.output, "");
}

// A script or a picture must be a regular file: a FIFO whose writer never writes counts as a
// file that cannot be opened, so the run goes on at once instead of waiting in a read for ever.
TEST(EndToEnd, AFifoAsScriptOrPictureCountsAsAFileThatCannotBeOpened) {
  ScratchDirectory dir;
  std::string bin = make_directory(dir, "bin");
  std::string work = make_directory(dir, "work");
  std::string only_fifo = make_directory(dir, "only-fifo");
  make_symlink(kStartpic, bin + "/show");
  std::vector<int> writers;
  for (const std::string &fifo :
       {bin + "/show.inf", only_fifo + "/STARTUP.INF", work + "/picture.pcx"}) {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << fifo;
    int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // holds the FIFO open, never writes
    ASSERT_GE(writer, 0) << fifo;
    writers.push_back(writer);
  }
  write_file(work + "/STARTUP.INF", "_SAY_TEXT the next place\n");

  RunResult beside = run(bin + "/show", {}, work);  // the FIFO beside is passed over
  EXPECT_FALSE(beside.timed_out);
  EXPECT_EQ(beside.output, "\nthe next place");
  RunResult none = run(bin + "/show", {}, only_fifo);  // no script at all
  EXPECT_FALSE(none.timed_out);
  EXPECT_EQ(none.exit_code(), 1);
  RunResult picture = run(kStartpic, {"picture.pcx", "-1"}, work);  // the picture is skipped
  EXPECT_FALSE(picture.timed_out);
  EXPECT_EQ(picture.exit_code(), 25);
  for (int writer : writers)
    close(writer);
}

TEST(EndToEnd, ALaunchHandsOnArgumentsAndTheChangedEnvironment) {
  const std::string long_value(1500, 'v');
  const std::vector<std::string> inherited = {"PATH=/usr/bin:/bin", "GREETING=old",
                                              "LS_COLORS=" + long_value, "HOME=/"};
  for (Output output : kOutputs) {
    ScratchDirectory dir;
    write_file(dir / "STARTUP.INF", "_SAY_TEXT before the launch\n_RUN_FILE " + kRecordLaunch +
                                        "|first argument|-x||last\n"
                                        "_CHANGE_ENV GREETING=changed|ADDED=a=b|\n");
    RunResult result = run(kStartpic, {}, dir.path, output, inherited);
    EXPECT_EQ(result.exit_code(), 0) << output_name(output);
    // The text comes first and whole, although the process was replaced right after it.
    EXPECT_EQ(result.output, "\nbefore the launchrecord-launch ran\n") << output_name(output);
    Record record = read_record(dir.path);
    ASSERT_TRUE(record.present);
    EXPECT_EQ(record.args,
              (std::vector<std::string>{kRecordLaunch, "first argument", "-x", "last"}));
    EXPECT_EQ(record.env,
              (std::vector<std::string>{"PATH=/usr/bin:/bin", "GREETING=changed",
                                        "LS_COLORS=" + long_value, "HOME=/", "ADDED=a=b"}));
  }
}

// As "(sleep 1; startpic) | true": the reader is gone before the text lines come. The text is
// dropped, the launch goes on, and the started program finds SIGPIPE's default disposition,
// also when startpic itself was started with SIGPIPE ignored.
TEST(EndToEnd, AClosedStdoutPipeCostsNeitherTheRunNorTheLaunch) {
  for (bool parent_ignores : {false, true}) {
    ScratchDirectory dir;
    std::string text;
    for (int i = 0; i < 200; ++i)
      text += "_SAY_TEXT a line of text that nobody reads " + std::to_string(i) + "\n";
    write_file(dir / "STARTUP.INF", text + "_RUN_FILE " + kRecordLaunch + "|after\n");
    RunOptions options = options_for(kStartpic, {}, dir.path, Output::kClosedPipe);
    options.ignore_sigpipe = parent_ignores;
    RunResult launched = host_test::run_program(options);
    Record record = read_record(dir.path);
    ASSERT_TRUE(record.present) << parent_ignores;
    EXPECT_EQ(record.args, (std::vector<std::string>{kRecordLaunch, "after"}));
    EXPECT_EQ(record.sigpipe, "default") << parent_ignores;
    // record-launch's own line to the closed pipe then ends it by that default.
    EXPECT_TRUE(WIFSIGNALED(launched.wait_status) && WTERMSIG(launched.wait_status) == SIGPIPE)
        << launched.wait_status;

    // Without a launch the run ends as usual.
    write_file(dir / "STARTUP.INF", text);
    RunResult ended = host_test::run_program(options);
    EXPECT_EQ(ended.exit_code(), 25) << parent_ignores;
  }
}

// With a change line, every inherited string is handed on and every addition made, however
// many there are (once cut to 1,023 strings, so that exactly 1,023 inherited lost the additions).
TEST(EndToEnd, AChangedEnvironmentKeepsEveryInheritedString) {
  for (int inherited_count : {1023, 40000}) {
    ScratchDirectory dir;
    std::vector<std::string> inherited = plain_environment();
    for (int i = static_cast<int>(inherited.size()); i < inherited_count; ++i)
      inherited.push_back("V" + std::to_string(i) + "=x");
    write_file(dir / "STARTUP.INF",
               "_RUN_FILE " + kRecordLaunch + "\n_CHANGE_ENV V7=changed|ADDED=1|\n");
    RunResult result = run(kStartpic, {}, dir.path, Output::kPipe, inherited);
    EXPECT_EQ(result.exit_code(), 0) << inherited_count;
    std::vector<std::string> expected = inherited;
    expected[7] = "V7=changed";
    expected.push_back("ADDED=1");
    Record record = read_record(dir.path);
    EXPECT_EQ(record.env.size(), expected.size()) << inherited_count;
    EXPECT_TRUE(record.env == expected) << inherited_count;
  }
}

TEST(EndToEnd, WithoutAChangeLineTheEnvironmentIsInheritedWhole) {
  ScratchDirectory dir;
  const std::vector<std::string> inherited = {"PATH=/usr/bin:/bin",
                                              "LONG_ONE=" + std::string(1500, 'a'),
                                              "LONG_TWO=" + std::string(3000, 'b'), "EMPTY="};
  write_file(dir / "STARTUP.INF", "_RUN_FILE " + kRecordLaunch + "\n");
  RunResult result = run(kStartpic, {}, dir.path, Output::kPipe, inherited);
  EXPECT_EQ(result.exit_code(), 0);
  Record record = read_record(dir.path);
  EXPECT_EQ(record.args, std::vector<std::string>{kRecordLaunch});
  EXPECT_EQ(record.env, inherited);
}

TEST(EndToEnd, ABareProgramNameIsFoundAlongPathAsAnExecutableFile) {
  ScratchDirectory dir;
  std::string first = make_directory(dir, "first");
  std::string second = make_directory(dir, "second");
  // Same name, earlier along PATH, but no program: passed over as no such file.
  write_file(first + "/record-launch", "not a program", 0644);
  make_directory(dir, "first/record-launch.com");  // a directory is no program either
  make_symlink(kRecordLaunch, second + "/record-launch");
  std::string work = make_directory(dir, "work");
  write_file(work + "/STARTUP.INF", "_RUN_FILE record-launch|x\n");
  std::vector<std::string> env = {"PATH=" + first + ":" + second, "HOME=/"};
  RunResult result = run(kStartpic, {}, work, Output::kPipe, env);
  EXPECT_EQ(result.exit_code(), 0);
  EXPECT_EQ(result.output, "record-launch ran\n");
  EXPECT_EQ(read_record(work).args, (std::vector<std::string>{"record-launch", "x"}));
}

// Names have a letter case on the host: the whole program search goes as written first, so a
// program written exactly later along PATH comes before one that differs only in letter case;
// only when none is written exactly is the one in another letter case started.
TEST(EndToEnd, AProgramWrittenExactlyAnywhereAlongPathComesFirst) {
  ScratchDirectory dir;
  std::string first = make_directory(dir, "first");
  std::string second = make_directory(dir, "second");
  write_file(first + "/RECORD-LAUNCH", "#!/bin/sh\necho another letter case ran\n", 0755);
  make_symlink(kRecordLaunch, second + "/record-launch");
  std::string work = make_directory(dir, "work");
  write_file(work + "/STARTUP.INF", "_RUN_FILE record-launch\n");
  RunResult exact =
      run(kStartpic, {}, work, Output::kPipe, {"PATH=" + first + ":" + second, "HOME=/"});
  EXPECT_EQ(exact.output, "record-launch ran\n");
  RunResult other_case = run(kStartpic, {}, work, Output::kPipe, {"PATH=" + first, "HOME=/"});
  EXPECT_EQ(other_case.output, "another letter case ran\n");
}

TEST(EndToEnd, AScriptWithoutInterpreterLineRunsThroughTheShell) {
  ScratchDirectory dir;
  write_file(dir / "tool.sh", "echo \"shell ran $1\"\n", 0755);
  write_file(dir / "STARTUP.INF", "_RUN_FILE ./tool.sh|with argument\n");
  RunResult result = run(kStartpic, {}, dir.path);
  EXPECT_EQ(result.exit_code(), 0);
  EXPECT_EQ(result.output, "shell ran with argument\n");
}

TEST(EndToEnd, AFailedLaunchEndsWithTextModeRows) {
  ScratchDirectory dir;
  write_file(dir / "data", "not a program", 0644);
  const std::vector<std::string> launch_lines = {
      "_RUN_FILE no-such-program|x", "_RUN_FILE ./data", "_RUN_FILE " + dir.path,
      "_RUN_FILE " + kRecordLaunch + "|" + std::string(40, 'a') + "|" + std::string(40, 'b') + "|" +
          std::string(40, 'c') + "|dd",  // a tail of 126 characters
  };
  for (const std::string &line : launch_lines) {
    write_file(dir / "STARTUP.INF", "_SAY_TEXT trying\n" + line + "\n");
    RunResult result = run(kStartpic, {}, dir.path);
    EXPECT_EQ(result.exit_code(), 25) << line;
    EXPECT_EQ(result.output, "\ntrying") << line;
    EXPECT_FALSE(read_record(dir.path).present) << line;
  }
}

std::string real_path(const std::string &path) {
  char real[4096];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

// The lines of stderr that startpic itself wrote (display libraries may add their own).
std::vector<std::string> startpic_lines(const std::string &errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("startpic: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Each failure that the run passes over in silence gets one line on stderr naming the thing and
// the reason; stdout and the exit status stay what they were without it.
TEST(EndToEnd, FailuresAreSaidInOneLineOnStderr) {
  ScratchDirectory dir;
  std::string bin = make_directory(dir, "bin");
  std::string work = make_directory(dir, "work");
  std::string none = make_directory(dir, "none");
  std::string empty_directory = make_directory(dir, "empty");
  make_symlink(kStartpic, bin + "/show");
  write_file(work + "/junk.pcx", "hello");
  write_file(work + "/rgb.pcx", pcx::rgb_picture());
  write_file(work + "/good.pcx", pcx::two_colour_picture(std::string(8, '\x01')));
  write_file(work + "/run.bat", "echo batch\n", 0755);
  write_file(work + "/broken", "#!" + none + "/interpreter\n", 0755);
  const std::string field(40, 'a');
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::string script;  // STARTUP.INF in the work directory; none when empty
    std::string line;    // the one line; one ending in "..." is its beginning
    std::string output;
    int status;
  } cases[] = {
      {"no script",
       {},
       "",
       "startpic: no script found: none appended to " + bin + "/show, no " + bin +
           "/show.inf, no STARTUP.INF in " + real_path(work),
       "",
       1},
      {"a missing picture",
       {"missing.pcx@10", "-1"},
       "",
       "startpic: cannot open picture missing.pcx: No such file or directory",
       "",
       25},
      {"a directory as picture",
       {"../empty", "-1"},
       "",
       "startpic: cannot open picture ../empty: Is a directory",
       "",
       25},
      {"no file named", {"@@", "-1"}, "", "startpic: no picture file named in \"@@\"", "", 25},
      {"no PCX file", {"junk.pcx", "-1"}, "", "startpic: junk.pcx is no PCX file", "", 25},
      {"24 bits",
       {"rgb.pcx", "-1"},
       "",
       "startpic: rgb.pcx cannot be shown: 24-bit colour (pictures of 2, 16 or 256 colours "
       "are shown)",
       "",
       25},
      {"no display",
       {"good.pcx", "-1"},
       "",
       "startpic: no display can show the picture (mode 18): tried ...",
       "",
       25},
      {"a program found nowhere",
       {},
       "_SAY_TEXT trying\n_RUN_FILE nosuch|x\n",
       "startpic: program nosuch not found: 8 names tried (" + none + "/nosuch.com, " + none +
           "/nosuch.exe, " + none + "/nosuch.bat, ...); startpic-check lists them all",
       "\ntrying",
       25},
      {"no program named",
       {},
       "_SAY_TEXT trying\n_RUN_FILE  |x\n",
       "startpic: the launch line names no program",
       "\ntrying",
       25},
      {"arguments over 125 characters",
       {},
       "_SAY_TEXT trying\n_RUN_FILE " + kRecordLaunch + "|" + field + "|" + field + "|" + field +
           "|dd\n",
       "startpic: cannot start " + kRecordLaunch +
           ": its arguments take 126 characters, more than 125",
       "\ntrying",
       25},
      {"a start that fails",
       {},
       "_SAY_TEXT trying\n_RUN_FILE ./broken\n",
       "startpic: cannot start ./broken: No such file or directory",
       "\ntrying",
       25},
      {"a batch file without COMSPEC",
       {},
       "_SAY_TEXT trying\n_RUN_FILE ./run.bat\n",
       "startpic: cannot start batch file ./run.bat: COMSPEC is not set",
       "\ntrying",
       25},
  };
  std::vector<std::string> env = {"PATH=" + none + ":" + bin, "HOME=/"};
  for (const Case &c : cases) {
    unlink((work + "/STARTUP.INF").c_str());
    if (!c.script.empty()) write_file(work + "/STARTUP.INF", c.script);
    RunOptions options = options_for(c.arguments.empty() ? bin + "/show" : kStartpic, c.arguments,
                                     work, Output::kPipe, env);
    options.catch_stderr = true;
    RunResult result = host_test::run_program(options);
    EXPECT_EQ(result.exit_code(), c.status) << c.what;
    EXPECT_EQ(result.output, c.output) << c.what;
    std::vector<std::string> lines = startpic_lines(result.errors);
    ASSERT_EQ(lines.size(), 1u) << c.what << ": " << result.errors;
    if (c.line.size() > 3 && c.line.compare(c.line.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(lines[0].substr(0, c.line.size() - 3), c.line.substr(0, c.line.size() - 3))
          << c.what;
    } else {
      EXPECT_EQ(lines[0], c.line) << c.what;
    }
  }

  // A run that fails nowhere says nothing.
  write_file(work + "/STARTUP.INF", "_SAY_TEXT fine\n_RUN_FILE " + kRecordLaunch + "\n");
  RunOptions options = options_for(kStartpic, {}, work, Output::kPipe, env);
  options.catch_stderr = true;
  RunResult fine = host_test::run_program(options);
  EXPECT_EQ(fine.exit_code(), 0);
  EXPECT_EQ(fine.errors, "");
}

// A display library that loads but lacks a function the presenter calls (a version too old) is
// named with the function in a line, and the presenters after it are tried.
TEST(EndToEnd, ADisplayLibraryWithoutAFunctionIsSaidAndPassedOver) {
  ScratchDirectory dir;
  write_file(dir / "good.pcx", pcx::two_colour_picture(std::string(8, '\x01')));
  std::vector<std::string> env = plain_environment();
  env.push_back(std::string("LD_LIBRARY_PATH=") + OLD_SDL2_DIRECTORY);
  env.push_back("DISPLAY=:startpic-test");  // a desktop by its variable: the window is tried
  RunOptions options = options_for(kStartpic, {"good.pcx", "-1"}, dir.path, Output::kPipe, env);
  options.catch_stderr = true;
  RunResult result = host_test::run_program(options);
  EXPECT_EQ(result.exit_code(), 25);
  std::vector<std::string> lines = startpic_lines(result.errors);
  ASSERT_EQ(lines.size(), 3u) << result.errors;
  EXPECT_EQ(lines[0], "startpic: display x11 not used: DISPLAY=:startpic-test names no X display");
  EXPECT_EQ(lines[1], "startpic: display sdl not used: libSDL2-2.0.so.0 has no SDL_Quit");
  // Off the console, the console's presenters are not tried at all, so not named.
  EXPECT_EQ(lines[2], "startpic: no display can show the picture (mode 18): tried x11, sdl, chafa");
}

// A DISPLAY that reaches no X server is said once, with what to look at, and the run goes on
// to the next display (here none: the line that names them all follows, with SDL's own reason).
TEST(EndToEnd, ADisplayWithNoServerIsSaidOnceWithItsReason) {
  ScratchDirectory dir;
  write_file(dir / "good.pcx", pcx::two_colour_picture(std::string(8, '\x01')));
  const std::pair<std::string, std::string> cases[] = {
      {":startpic-test", "DISPLAY=:startpic-test names no X display"},
      // No server listens at this number's socket (nor could one: X numbers stay far below).
      {":4000000",
       "no X server of DISPLAY=:4000000 lets this user in (is it running? "
       "XAUTHORITY names the file with its key)"},
  };
  for (const auto &[display, reason] : cases) {
    SCOPED_TRACE(display);
    std::vector<std::string> env = plain_environment();
    env.push_back("DISPLAY=" + display);
    RunOptions options = options_for(kStartpic, {"good.pcx", "-1"}, dir.path, Output::kPipe, env);
    options.catch_stderr = true;
    RunResult result = host_test::run_program(options);
    EXPECT_EQ(result.exit_code(), 25);
    std::vector<std::string> lines = startpic_lines(result.errors);
    ASSERT_FALSE(lines.empty()) << result.errors;
    EXPECT_EQ(lines[0], "startpic: display x11 not used: " + reason);
    int saying_it = 0;
    for (const std::string &line : lines) {
      if (line.find(reason) != std::string::npos) ++saying_it;
    }
    EXPECT_EQ(saying_it, 1) << result.errors;
    EXPECT_EQ(
        lines.back().rfind("startpic: no display can show the picture (mode 18): tried x11, ", 0),
        0u)
        << result.errors;
  }
}

struct DriverCase {
  const char *driver;  // SDL_VIDEODRIVER
  const char *tried;   // the displays that the last line names, without their reasons
};

// The names in a line's list of displays tried, each one's " (reason)" left out.
std::string without_reasons(const std::string &list) {
  std::string names;
  int depth = 0;
  for (char c : list) {
    if (c == '(') {
      if (depth == 0 && !names.empty() && names.back() == ' ') names.pop_back();
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      names += c;
    }
  }
  return names;
}

// SDL_VIDEODRIVER stays SDL's choice: naming another of its drivers first, it passes the X11
// presenter over (not even tried), naming x11 first it does not.
TEST(EndToEnd, SdlVideoDriverNamingAnotherDriverLeavesTheDisplayToSdl) {
  ScratchDirectory dir;
  write_file(dir / "good.pcx", pcx::two_colour_picture(std::string(8, '\x01')));
  const DriverCase cases[] = {
      {"wayland", "sdl, chafa"},          {"dummy", "sdl, chafa"},    {"x11", "x11, sdl, chafa"},
      {"X11,wayland", "x11, sdl, chafa"}, {"x11extra", "sdl, chafa"},
  };
  for (const DriverCase &c : cases) {
    SCOPED_TRACE(c.driver);
    std::vector<std::string> env = plain_environment();
    env.push_back("DISPLAY=:startpic-test");
    env.push_back(std::string("SDL_VIDEODRIVER=") + c.driver);
    RunOptions options = options_for(kStartpic, {"good.pcx", "-1"}, dir.path, Output::kPipe, env);
    options.catch_stderr = true;
    RunResult result = host_test::run_program(options);
    EXPECT_EQ(result.exit_code(), 25);
    std::vector<std::string> lines = startpic_lines(result.errors);
    ASSERT_FALSE(lines.empty()) << result.errors;
    const std::string start = "startpic: no display can show the picture (mode 18): tried ";
    ASSERT_EQ(lines.back().rfind(start, 0), 0u) << result.errors;
    EXPECT_EQ(without_reasons(lines.back().substr(start.size())), c.tried) << lines.back();
  }
}

// Scan lines are decoded only where a display shows the picture: here the terminal, a
// pseudo-terminal, with stderr caught in a file.
TEST(EndToEnd, AScanLineThatDoesNotDecodeIsSaidWithItsNumber) {
  ScratchDirectory dir;
  write_file(dir / "cut.pcx", pcx::two_colour_picture("\x01\x02\x03\x04\xC5\x00"));
  write_file(dir / "packed.pcx", pcx::two_colour_picture("\x01\x02\x03\x04\xC9\x00", 2));
  const std::pair<std::string, std::string> cases[] = {
      {"cut.pcx", "startpic: cut.pcx cannot be shown: scan line 3 is damaged or cut short"},
      {"packed.pcx",
       "startpic: packed.pcx cannot be shown: packed pixels (several bits of a "
       "pixel in one plane); scan line 2 does not decode"},
  };
  for (const auto &[picture, line] : cases) {
    RunOptions options = options_for(kStartpic, {picture, "-1"}, dir.path, Output::kPipe,
                                     {"PATH=/usr/bin:/bin", "HOME=/", "TERM=xterm-256color"});
    options.catch_stderr = true;
    RunResult result = host_test::run_on_terminal(options);
    EXPECT_EQ(result.exit_code(), 25) << picture;
    std::vector<std::string> lines = startpic_lines(result.errors);
    EXPECT_EQ(lines, std::vector<std::string>{line}) << picture << ": " << result.errors;
  }
}

}  // namespace
