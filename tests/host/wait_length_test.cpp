// How long a timed wait of the built startpic lasts, measured against the whole-second changes of
// the system's clock: a wait of n seconds ends when the seconds of the time of day have changed n
// times since it began, so started at a known fraction of a second it ends just after the n-th
// change. Picture mode and a script's wait line, with no key source (stdin /dev/null) and on a
// pseudo-terminal where no key is typed or where bytes that are no keys pour in; and across
// midnight, on a clock that the shifted-clock library moves by whole seconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "wait_timing.h"

namespace {

using host_test::read_file;
using host_test::ScratchDirectory;
using host_test::write_file;
using wait_timing::ends_after_changes;
using wait_timing::realtime_now;
using wait_timing::Timing;

const std::string kStartpic = STARTPIC_PROGRAM;
const std::string kShiftedClock = SHIFTED_CLOCK_LIBRARY;
constexpr double kTimeLimit = 15;  // a run that has not ended by then is killed
constexpr long long kSecondsPerDay = 86400;

enum class Input {
  kNone,      // stdin /dev/null: no key source at all
  kTerminal,  // a pseudo-terminal on which nothing is typed
  kFlood,     // a pseudo-terminal into which the flood's bytes pour without pause
};

constexpr long long kSystemClock = -1;

// Runs startpic with arguments in directory, started at the fraction of the next second. Unless
// it is kSystemClock, second_of_day is what the program's clock says of that second: its clock is
// shifted by whole seconds.
Timing run_timed(const std::vector<std::string> &arguments, const std::string &directory,
                 Input input, double fraction, long long second_of_day = kSystemClock,
                 const std::string &flood = "") {
  std::vector<std::string> argv = {kStartpic};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv_pointers;
  for (std::string &s : argv)
    argv_pointers.push_back(&s[0]);
  argv_pointers.push_back(nullptr);

  long long second = wait_timing::next_second();
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/", "TERM=dumb", "TZ=UTC0"};
  if (second_of_day != kSystemClock) {
    long long shift = second_of_day - second % kSecondsPerDay;
    env.push_back("LD_PRELOAD=" + kShiftedClock);
    env.push_back("SHIFTED_CLOCK_SECONDS=" + std::to_string(shift));
    env.push_back("SHIFTED_CLOCK_LOG=" + directory + "/clock-readings.txt");
    // A sanitized startpic accepts a library loaded ahead of the sanitizer's.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  std::vector<char *> env_pointers;
  for (std::string &s : env)
    env_pointers.push_back(&s[0]);
  env_pointers.push_back(nullptr);

  int master = -1;
  int slave = -1;
  if (input != Input::kNone) {
    struct winsize size = {24, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return Timing();
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  std::string errors = directory + "/errors.txt";

  Timing timing;
  wait_timing::sleep_until(second, fraction);
  timing.start = realtime_now();
  pid_t child = fork();
  if (child < 0) return timing;
  if (child == 0) {
    if (input != Input::kNone) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      close(master);
      close(slave);
    } else {
      int null_device = open("/dev/null", O_RDWR);
      dup2(null_device, STDIN_FILENO);
      dup2(null_device, STDOUT_FILENO);
    }
    int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(error_file, STDERR_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execve(kStartpic.c_str(), argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
  // With a flood the test keeps the terminal's end open to see how much input is queued.
  if (slave >= 0 && flood.empty()) close(slave);
  // Whole reports only, about 512 bytes at a time, and only while the queue has room for them:
  // a write into a full queue is cut short, and a report cut in two with its rest held up for
  // more than the key decoder's moment (a loaded machine) reads as Esc and a key.
  std::string burst;
  while (!flood.empty() && burst.size() + flood.size() <= 512)
    burst += flood;
  while (realtime_now() < timing.start + kTimeLimit) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      timing.end = realtime_now();
      timing.status = status;
      break;
    }
    if (master >= 0) {
      char buffer[4096];
      while (read(master, buffer, sizeof buffer) > 0) {
      }
      // The terminal's input queue is kept at 2 KiB or more for as long as the run lasts.
      int queued = 0;
      while (!burst.empty() && ioctl(slave, FIONREAD, &queued) == 0 && queued < 2048) {
        if (write(master, burst.data(), burst.size()) != static_cast<ssize_t>(burst.size())) break;
      }
      struct pollfd request = {master, static_cast<short>(POLLIN | (flood.empty() ? 0 : POLLOUT)),
                               0};
      poll(&request, 1, 1);
    } else {
      usleep(500);
    }
  }
  if (slave >= 0 && !flood.empty()) close(slave);
  if (timing.status == -1) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    timing.end = realtime_now();
  }
  if (master >= 0) close(master);
  return timing;
}

struct WaitCase {
  const char *name;
  bool script;  // the wait line of a script; else picture mode
  Input input;
  double fraction;
  const char *flood;  // with Input::kFlood
};

std::ostream &operator<<(std::ostream &out, const WaitCase &c) {
  return out << c.name;
}

class WaitLength : public ::testing::TestWithParam<WaitCase> {};

// A picture that cannot be shown changes nothing of the wait that follows it.
TEST_P(WaitLength, EndsAtTheSecondChangeOfTheSecondsAfterTheStart) {
  const WaitCase &c = GetParam();
  ScratchDirectory dir;
  std::vector<std::string> arguments = {"none.pcx", "2"};
  if (c.script) {
    write_file(dir / "STARTUP.INF", "_SHOW_FILE none.pcx\n_WAIT_SECONDS 2\n");
    arguments.clear();
  }
  std::string flood = c.flood != nullptr ? c.flood : "";
  Timing timing = run_timed(arguments, dir.path, c.input, c.fraction, kSystemClock, flood);
  EXPECT_TRUE(ends_after_changes(timing, 2)) << read_file(dir / "errors.txt");
  EXPECT_TRUE(WIFEXITED(timing.status) && WEXITSTATUS(timing.status) == 25)
      << "wait status " << timing.status;
}

// Mouse reports in the SGR form (the other forms are decoded elsewhere), bytes that no terminal
// key sends, focus reports.
const char kMouseReports[] = "\x1b[<0;12;7M\x1b[<0;12;7m\x1b[<35;40;20M";
const char kNoKeyBytes[] = "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";
const char kFocusReports[] = "\x1b[I\x1b[O";

// clang-format off
const WaitCase kWaitCases[] = {
  {"PictureModeWithoutKeySourceAtAQuarter", false, Input::kNone, 0.25, nullptr},
  {"PictureModeWithoutKeySourceAtAHalf", false, Input::kNone, 0.5, nullptr},
  {"PictureModeWithoutKeySourceAtThreeQuarters", false, Input::kNone, 0.75, nullptr},
  {"PictureModeOnATerminalAtAQuarter", false, Input::kTerminal, 0.25, nullptr},
  {"PictureModeOnATerminalAtThreeQuarters", false, Input::kTerminal, 0.75, nullptr},
  {"ScriptWithoutKeySourceAtAQuarter", true, Input::kNone, 0.25, nullptr},
  {"ScriptWithoutKeySourceAtThreeQuarters", true, Input::kNone, 0.75, nullptr},
  {"ScriptOnATerminalAtAHalf", true, Input::kTerminal, 0.5, nullptr},
  {"PictureModeUnderAFloodOfMouseReports", false, Input::kFlood, 0.25, kMouseReports},
  {"PictureModeUnderAFloodOfBytesOfNoKey", false, Input::kFlood, 0.5, kNoKeyBytes},
  {"ScriptUnderAFloodOfFocusReports", true, Input::kFlood, 0.25, kFocusReports},
  {"ScriptUnderAFloodOfBytesOfNoKey", true, Input::kFlood, 0.75, kNoKeyBytes},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Waits, WaitLength, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

// The seconds of the day that the program read, in order.
std::vector<long long> clock_readings(const std::string &directory) {
  std::istringstream lines(read_file(directory + "/clock-readings.txt"));
  std::vector<long long> readings;
  long long reading = 0;
  while (lines >> reading)
    readings.push_back(reading);
  return readings;
}

struct MidnightCase {
  const char *name;
  bool script;
  Input input;
  int seconds;  // the wait; it begins at 23:59:58 and a fraction
};

std::ostream &operator<<(std::ostream &out, const MidnightCase &c) {
  return out << c.name;
}

class WaitAcrossMidnight : public ::testing::TestWithParam<MidnightCase> {};

// The clock reading starts again from 0 at midnight; the wait still counts its changes.
TEST_P(WaitAcrossMidnight, EndsAfterItsChangesOfTheSeconds) {
  const MidnightCase &c = GetParam();
  ScratchDirectory dir;
  std::string seconds = std::to_string(c.seconds);
  std::vector<std::string> arguments = {"none.pcx", seconds};
  if (c.script) {
    write_file(dir / "STARTUP.INF", "_SHOW_FILE none.pcx\n_WAIT_SECONDS " + seconds + "\n");
    arguments.clear();
  }
  // Started at 23:59:58.5 of the program's clock.
  Timing timing = run_timed(arguments, dir.path, c.input, 0.5, kSecondsPerDay - 2);
  EXPECT_TRUE(ends_after_changes(timing, c.seconds)) << read_file(dir / "errors.txt");
  EXPECT_TRUE(WIFEXITED(timing.status) && WEXITSTATUS(timing.status) == 25)
      << "wait status " << timing.status;

  // The program itself read the shifted clock: 23:59:58 first, the seconds after midnight last.
  std::vector<long long> readings = clock_readings(dir.path);
  ASSERT_FALSE(readings.empty()) << "the program read no shifted time of day";
  EXPECT_EQ(readings.front(), kSecondsPerDay - 2);
  EXPECT_EQ(readings.back(), c.seconds - 2);
}

// clang-format off
const MidnightCase kMidnightCases[] = {
  {"PictureModeEndingAtMidnight", false, Input::kNone, 2},
  {"PictureModeEndingAfterMidnight", false, Input::kNone, 5},
  {"ScriptOnATerminalEndingAfterMidnight", true, Input::kTerminal, 4},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Waits, WaitAcrossMidnight, ::testing::ValuesIn(kMidnightCases),
                         [](const ::testing::TestParamInfo<MidnightCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
