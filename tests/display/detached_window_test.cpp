// startpic's window on an X server of the test's own (Xvfb), as an autostart entry or a daemon
// starts it: with its standard descriptors closed, the X connection takes none of their numbers
// (a failure line written into it would be X protocol and the run would wait for the server for
// ever), and the started program finds them closed. And a timed wait in a window ends at its
// change of the whole seconds, as everywhere else.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "display_support.h"
#include "host_test_support.h"
#include "wait_timing.h"
#include "x11_session.h"

namespace {

using display_test::XServer;
using host_test::read_file;
using host_test::RunOptions;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
const std::string kRecordLaunch = RECORD_LAUNCH_PROGRAM;
constexpr double kTimeLimitSeconds = 20;

class DetachedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display_test::find_program("Xvfb").empty()) {
      GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    server_ = std::make_unique<XServer>(1024, 768);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    picture_ = display_test::sixteen_colour_picture();
    write_file(dir_ / picture_.file_name, picture_.bytes);
  }

  RunOptions options(const std::vector<std::string> &arguments) const {
    RunOptions run;
    run.program = kStartpic;
    run.argv = {kStartpic};
    run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
    // SDL finds the X server by DISPLAY alone, as on a desktop.
    run.env = {"PATH=/usr/bin:/bin", "HOME=/", "DISPLAY=" + server_->display(),
               "STARTPIC_WINDOW=1"};
    run.directory = dir_.path;
    return run;
  }

  ScratchDirectory dir_;
  std::unique_ptr<XServer> server_;
  display_test::FixturePicture picture_;
};

TEST_F(DetachedWindow, TheWindowTakesNoStandardNumberAndTheStartedProgramFindsThemClosed) {
  write_file(dir_ / "STARTUP.INF", "_SHOW_FILE " + picture_.picture_spec +
                                       "\n_WAIT_SECONDS 2\n_SAY_TEXT over\n_RUN_FILE " +
                                       kRecordLaunch + "\n");
  pid_t child = host_test::start_with_closed_descriptors(options({}), {0, 1, 2});
  unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
  ASSERT_NE(window, 0u) << "no window";
  for (int fd = 0; fd <= 2; ++fd) {
    EXPECT_EQ(host_test::descriptor_target(child, fd), "/dev/null") << "descriptor " << fd;
  }
  int status = host_test::wait_for_child(child, kTimeLimitSeconds);
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(dir_ / "launch-descriptors.txt"), "closed\nclosed\nclosed\nothers\n");
}

// The line saying that the program is not found is written while the window is still open.
TEST_F(DetachedWindow, AFailureLineWhileTheWindowIsOpenEndsTheRunOnTime) {
  write_file(dir_ / "STARTUP.INF",
             "_SHOW_FILE " + picture_.picture_spec + "\n_WAIT_SECONDS 1\n_RUN_FILE nosuch\n");
  for (const std::vector<int> &closed : {std::vector<int>{0, 1, 2}, {2}}) {
    pid_t child = host_test::start_with_closed_descriptors(options({}), closed);
    ASSERT_NE(server_->wait_for_window("startpic", kTimeLimitSeconds), 0u) << "no window";
    int status = host_test::wait_for_child(child, 10);
    ASSERT_NE(status, -1) << "still running with descriptor 2 closed";
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 25);
  }
}

// Started at a quarter and at three quarters of a second, a wait of 2 seconds in a window ends
// just after the second change of the seconds.
TEST_F(DetachedWindow, ATimedWaitInTheWindowEndsAtItsChangeOfTheSeconds) {
  for (double fraction : {0.25, 0.75}) {
    SCOPED_TRACE(fraction);
    wait_timing::Timing timing;
    wait_timing::sleep_until(wait_timing::next_second(), fraction);
    timing.start = wait_timing::realtime_now();
    pid_t child =
        host_test::start_with_closed_descriptors(options({picture_.picture_spec, "2"}), {});
    // The wait is one of a window, which is a key source of its own.
    EXPECT_NE(server_->wait_for_window("startpic", kTimeLimitSeconds), 0u) << "no window";
    timing.status = host_test::wait_for_child(child, kTimeLimitSeconds);
    timing.end = wait_timing::realtime_now();
    EXPECT_TRUE(wait_timing::ends_after_changes(timing, 2)) << read_file(dir_ / "stderr.txt");
    EXPECT_TRUE(WIFEXITED(timing.status) && WEXITSTATUS(timing.status) == 25);
  }
}

}  // namespace
