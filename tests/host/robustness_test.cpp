// The built startpic against bad surroundings, as the faults table of docs/robustness.md lists
// them: standard output that takes no text (a full device, closed), a script that changes while
// the program waits, files an unprivileged user may not read, starts that fail for want of an
// interpreter, 100,000 inherited strings, and a script of more than 2 GiB. Each case runs the real
// program with a time limit; standard input is /dev/null (no key source) and standard error is
// dropped.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using host_test::make_symlink;
using host_test::read_file;
using host_test::ScratchDirectory;
using host_test::seconds_now;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
const std::string kRecordLaunch = RECORD_LAUNCH_PROGRAM;
constexpr double kTimeLimitSeconds = 20;
constexpr uid_t kNobody = 65534;

enum class Stdout { kPipe, kDevFull, kClosed };

struct RunSetup {
  std::vector<std::string> argv;  // argv[0] included; the program is argv[0] unless set
  std::string program;
  std::string directory;
  Stdout output = Stdout::kPipe;
  std::vector<std::string> env;         // the whole environment; empty: PATH and HOME only
  bool unprivileged = false;            // as user nobody when the tests run as root
  std::function<void()> while_running;  // called once the child runs
};

struct Outcome {
  int status = -1;  // the exit status; -1 when it did not exit by itself in time
  std::string output;
};

Outcome run(const RunSetup &how) {
  std::vector<std::string> argv = how.argv;
  std::vector<char *> arguments;
  for (std::string &a : argv)
    arguments.push_back(&a[0]);
  arguments.push_back(nullptr);
  std::vector<std::string> env = how.env;
  if (env.empty()) env = {"PATH=/usr/bin:/bin", "HOME=/"};
  std::vector<char *> environment;
  for (std::string &e : env)
    environment.push_back(&e[0]);
  environment.push_back(nullptr);
  std::string program = how.program.empty() ? argv[0] : how.program;

  int out[2] = {-1, -1};
  if (how.output == Stdout::kPipe && pipe(out) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    if (how.output == Stdout::kPipe) dup2(out[1], STDOUT_FILENO);
    if (how.output == Stdout::kDevFull) dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
    if (how.output == Stdout::kClosed) close(STDOUT_FILENO);
    if (how.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    if (chdir(how.directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), arguments.data(), environment.data());
    _exit(127);
  }
  if (out[1] >= 0) close(out[1]);
  if (how.while_running) how.while_running();

  Outcome outcome;
  double deadline = seconds_now() + kTimeLimitSeconds;
  int wait_status = 0;
  bool ended = false;
  while (seconds_now() < deadline) {
    if (out[0] >= 0) {
      struct pollfd ready = {out[0], POLLIN, 0};
      if (poll(&ready, 1, 10) > 0) {
        char buffer[4096];
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0) outcome.output.append(buffer, static_cast<size_t>(got));
        if (got == 0) {
          close(out[0]);
          out[0] = -1;
        }
        continue;
      }
    } else {
      usleep(10000);
    }
    if (waitpid(child, &wait_status, WNOHANG) == child) {
      ended = true;
      if (out[0] < 0) break;
    }
    if (ended && out[0] >= 0) {
      // Whatever the child left in the pipe is read on the next rounds.
      continue;
    }
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (out[0] >= 0) close(out[0]);
  if (ended && WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  return outcome;
}

RunSetup script_run(const std::string &directory) {
  RunSetup how;
  how.argv = {kStartpic};
  how.directory = directory;
  return how;
}

// Blocks until a process has closed file after reading it (or the time limit has passed).
void wait_for_close(int watch) {
  struct pollfd ready = {watch, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(kTimeLimitSeconds * 1000)) > 0) {
    char events[4096];
    ssize_t got = read(watch, events, sizeof events);
    (void)got;
  }
}

TEST(Robustness, TextThatStdoutCannotTakeIsDroppedAndTheRunGoesOn) {
  struct Case {
    const char *what;
    Stdout output;
  } cases[] = {{"stdout on /dev/full", Stdout::kDevFull}, {"stdout closed", Stdout::kClosed}};
  for (const Case &c : cases) {
    ScratchDirectory dir;
    write_file(dir / "STARTUP.INF", "_SAY_TEXT " + std::string(5000, 't') +
                                        "\n_SAY_TEXT two\n_RUN_FILE " + kRecordLaunch + "|given\n");
    RunSetup how = script_run(dir.path);
    how.output = c.output;
    EXPECT_EQ(run(how).status, 0) << c.what;  // record-launch's own status
    EXPECT_NE(read_file(dir / "launch-record.txt").find("arg given"), std::string::npos) << c.what;

    write_file(dir / "STARTUP.INF", "_SAY_TEXT only text\n");
    EXPECT_EQ(run(how).status, 25) << c.what;
  }
}

// The sections read on from where they stand once the wait is over: lines appended during the
// wait are read, a script cut short during the wait gives no more lines.
TEST(Robustness, AScriptChangedDuringTheWaitIsReadAsItIsAfterIt) {
  struct Case {
    const char *what;
    const char *change;  // what the script becomes while the program waits
    bool append;
    const char *expected_output;
    int expected_status;
    bool launched;
  } cases[] = {
      {"appended", "_SAY_TEXT two\n_RUN_FILE RECORD|appended\n", true,
       "\none\ntworecord-launch ran\n", 0, true},
      {"cut to nothing", "", false, "", 25, false},
      {"cut in the wait line", "_SHOW_FILE picture.pcx\n_WAIT_SEC", false, "", 25, false},
  };
  for (const Case &c : cases) {
    ScratchDirectory dir;
    write_file(dir / "picture.pcx", "not a picture");
    std::string script = "_SHOW_FILE picture.pcx\n_WAIT_SECONDS 2\n_SAY_TEXT one\n";
    write_file(dir / "STARTUP.INF", script);
    std::string change = c.change;
    size_t record = change.find("RECORD");
    if (record != std::string::npos) change.replace(record, 6, kRecordLaunch);

    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (dir / "picture.pcx").c_str(), IN_CLOSE_NOWRITE), 0);
    RunSetup how = script_run(dir.path);
    how.while_running = [&] {
      wait_for_close(watch);  // the picture was looked at: the wait follows
      write_file(dir / "STARTUP.INF", c.append ? script + change : change);
    };
    Outcome outcome = run(how);
    close(watch);
    EXPECT_EQ(outcome.status, c.expected_status) << c.what;
    EXPECT_EQ(outcome.output, c.expected_output) << c.what;
    EXPECT_EQ(!read_file(dir / "launch-record.txt").empty(), c.launched) << c.what;
  }
}

// As an unprivileged user (the tests run as root in CI), a file that may not be read counts as
// one that is not there.
TEST(Robustness, FilesTheUserMayNotReadCountAsMissing) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
    std::vector<std::string> unreadable;
    std::string started_as;  // the name startpic is started by, in the directory
    bool execute_only_copy;  // started_as is a copy of startpic that may be run but not read
    const char *expected_output;
    int expected_status;
  } cases[] = {
      {"the only script",
       {{"STARTUP.INF", "_SAY_TEXT hidden\n"}},
       {"STARTUP.INF"},
       "",
       false,
       "",
       1},
      {"the script beside the program; STARTUP.INF is read instead",
       {{"show.inf", "_SAY_TEXT beside\n"}, {"STARTUP.INF", "_SAY_TEXT current\n"}},
       {"show.inf"},
       "show",
       false,
       "\ncurrent",
       25},
      {"the picture",
       {{"STARTUP.INF", "_SHOW_FILE p.pcx\n_SAY_TEXT after\n"}, {"p.pcx", ""}},
       {"p.pcx"},
       "",
       false,
       "\nafter",
       25},
      {"the program to start",
       {{"STARTUP.INF", "_SAY_TEXT trying\n_RUN_FILE ./tool|x\n"},
        {"tool", "#!/bin/sh\necho ran\n"}},
       {"tool"},
       "",
       false,
       "\ntrying",
       25},
      // The program's own file is where an appended script would be: when it cannot be read the
      // run ends at once, as when it cannot be found.
      {"the program itself", {{"STARTUP.INF", "_SAY_TEXT current\n"}}, {}, "show", true, "", 1},
  };
  // The user runs a copy of startpic in a folder it may enter: the build's own folder may lie
  // where only root can reach it.
  ScratchDirectory programs;
  chmod(programs.path.c_str(), 0755);
  const std::string startpic = programs / "startpic";
  write_file(startpic, read_file(kStartpic), 0755);
  chmod(startpic.c_str(), 0755);
  for (const Case &c : cases) {
    ScratchDirectory dir;
    chmod(dir.path.c_str(), 0755);
    for (const auto &[name, contents] : c.files)
      write_file(dir / name, contents, 0755);
    // Write permission only: neither its owner nor anyone else but root may read or run it.
    for (const std::string &name : c.unreadable)
      chmod((dir / name).c_str(), 0200);
    RunSetup how = script_run(dir.path);
    how.unprivileged = true;
    how.argv = {startpic};
    if (c.execute_only_copy) {
      write_file(dir / c.started_as, read_file(kStartpic), 0111);
      chmod((dir / c.started_as).c_str(), 0111);
      how.argv = {dir / c.started_as};
    } else if (!c.started_as.empty()) {
      make_symlink(startpic, dir / c.started_as);
      how.argv = {dir / c.started_as};
    }
    Outcome outcome = run(how);
    EXPECT_EQ(outcome.status, c.expected_status) << c.what;
    EXPECT_EQ(outcome.output, c.expected_output) << c.what;
  }
}

// A program whose "#!" line names no interpreter that can run is not started; one whose
// interpreter is no program at all counts as a program without "#!" line (the kernel refuses its
// format) and runs through the shell, which reads the first line as a comment.
TEST(Robustness, AProgramWhoseInterpreterCannotRunIsNotStarted) {
  struct Case {
    const char *what;
    const char *first_line;
    const char *expected_output;
    int expected_status;
  } cases[] = {
      {"missing interpreter", "#!/no/such/interpreter", "\ntrying", 25},
      {"interpreter is a directory", "#!/", "\ntrying", 25},
      {"interpreter is no program", "#!/etc/hostname", "\ntryingran x\n", 0},
  };
  for (const Case &c : cases) {
    ScratchDirectory dir;
    write_file(dir / "tool", std::string(c.first_line) + "\necho ran $1\n", 0755);
    write_file(dir / "STARTUP.INF", "_SAY_TEXT trying\n_RUN_FILE ./tool|x\n");
    Outcome outcome = run(script_run(dir.path));
    EXPECT_EQ(outcome.status, c.expected_status) << c.what;
    EXPECT_EQ(outcome.output, c.expected_output) << c.what;
  }
}

// Every inherited string reaches the started program, in its order, with a change line (which
// replaces one and adds one) and without.
TEST(Robustness, AHundredThousandInheritedStringsAllReachTheProgram) {
  std::vector<std::string> inherited = {"PATH=/usr/bin:/bin", "HOME=/"};
  for (int i = 2; i < 100004; ++i)
    inherited.push_back("V" + std::to_string(i) + "=x");
  for (bool change_line : {false, true}) {
    ScratchDirectory dir;
    write_file(dir / "STARTUP.INF", "_RUN_FILE " + kRecordLaunch + "\n" +
                                        (change_line ? "_CHANGE_ENV V7=changed|ADDED=1|\n" : ""));
    RunSetup how = script_run(dir.path);
    how.env = inherited;
    EXPECT_EQ(run(how).status, 0) << change_line;
    std::vector<std::string> expected = inherited;
    if (change_line) {
      expected[7] = "V7=changed";
      expected.push_back("ADDED=1");
    }
    std::vector<std::string> received;
    std::string record = read_file(dir / "launch-record.txt");
    for (size_t at = 0; at < record.size();) {
      size_t end = record.find('\n', at);
      if (end == std::string::npos) end = record.size();
      if (record.compare(at, 4, "env ") == 0)
        received.push_back(record.substr(at + 4, end - at - 4));
      at = end + 1;
    }
    EXPECT_EQ(received.size(), expected.size()) << change_line;
    EXPECT_TRUE(received == expected) << change_line;
  }
}

// Positions are 32-bit: in a script of more than 2 GiB the size cannot be told, so no keyword
// is found (no picture, no launch); lines are read from the start as in any script.
TEST(Robustness, AScriptOfMoreThanTwoGibibytesIsReadButNotSearched) {
  for (off_t size : {off_t{2147483648}, off_t{4294967296} + 100}) {
    ScratchDirectory dir;
    std::string start = "_SAY_TEXT first\n_RUN_FILE " + kRecordLaunch + "\n";
    write_file(dir / "STARTUP.INF", start);
    ASSERT_EQ(truncate((dir / "STARTUP.INF").c_str(), size), 0);
    Outcome outcome = run(script_run(dir.path));
    EXPECT_EQ(outcome.status, 25) << size;
    EXPECT_EQ(outcome.output.substr(0, 6), "\nfirst") << size;
    EXPECT_TRUE(read_file(dir / "launch-record.txt").empty()) << size;
  }
}

}  // namespace
