// startpic started with standard descriptors closed (startpic <&- >&- 2>&-, as a daemon or an
// autostart entry detaches a program): while it runs, each closed one is held on /dev/null, so
// that no file of the run (the script, the picture, a display device) takes its number and
// receives text or failure lines; the program it starts finds them closed, as they were given,
// and no descriptor of the run's own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using host_test::read_file;
using host_test::RunOptions;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
const std::string kRecordLaunch = RECORD_LAUNCH_PROGRAM;

struct ClosedCase {
  const char *name;
  std::vector<int> closed;
};

std::ostream &operator<<(std::ostream &out, const ClosedCase &c) {
  return out << c.name;
}

bool is_closed(const ClosedCase &c, int fd) {
  for (int closed : c.closed) {
    if (closed == fd) return true;
  }
  return false;
}

class ClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, AreHeldOnDevNullAndHandedOnClosed) {
  const ClosedCase &c = GetParam();
  ScratchDirectory dir;
  // A failure line (no picture), a wait during which the test looks, text, a launch.
  write_file(
      dir / "STARTUP.INF",
      "_SHOW_FILE none.pcx\n_WAIT_SECONDS 2\n_SAY_TEXT hello\n_RUN_FILE " + kRecordLaunch + "\n");
  RunOptions options;
  options.program = kStartpic;
  options.argv = {kStartpic};
  options.env = {"PATH=/usr/bin:/bin", "HOME=/"};
  options.directory = dir.path;
  pid_t child = host_test::start_with_closed_descriptors(options, c.closed);

  // During the wait (it lasts at least a second), the closed ones lead to /dev/null.
  usleep(300000);
  const std::string given[] = {"/dev/null", dir / "stdout.txt", dir / "stderr.txt"};
  for (int fd = 0; fd <= 2; ++fd) {
    EXPECT_EQ(host_test::descriptor_target(child, fd), is_closed(c, fd) ? "/dev/null" : given[fd])
        << "descriptor " << fd;
  }
  int status = host_test::wait_for_child(child, 20);
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir / "stderr.txt");

  std::string expected;
  for (int fd = 0; fd <= 2; ++fd)
    expected += is_closed(c, fd) ? "closed\n" : "open\n";
  EXPECT_EQ(read_file(dir / "launch-descriptors.txt"), expected + "others\n");
  // What went to an open descriptor arrived whole, and only there.
  EXPECT_EQ(read_file(dir / "stdout.txt"), is_closed(c, 1) ? "" : "\nhellorecord-launch ran\n");
  EXPECT_EQ(
      read_file(dir / "stderr.txt"),
      is_closed(c, 2) ? "" : "startpic: cannot open picture none.pcx: No such file or directory\n");
}

// clang-format off
const ClosedCase kClosedCases[] = {
  {"NoneClosed", {}},
  {"StandardInputClosed", {0}},
  {"StandardOutputClosed", {1}},
  {"StandardErrorClosed", {2}},
  {"OutputAndErrorClosed", {1, 2}},
  {"AllThreeClosed", {0, 1, 2}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(StandardDescriptors, ClosedDescriptors, ::testing::ValuesIn(kClosedCases),
                         [](const ::testing::TestParamInfo<ClosedCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
