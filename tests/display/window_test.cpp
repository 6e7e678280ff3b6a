// startpic's window as a person meets it, on an X server of the test's own (Xvfb, 1024 x 768, so
// the window stays 640 x 480): the picture pixel for pixel as the virtual VGA shows it, in mode 18
// and in mode 19 at 4:3; the wait goes on while the window is open and ends at a key typed to the
// window or when the window is closed; a started program finds the window gone. The presenter is
// chosen by the environment: DISPLAY of our server, SDL_VIDEODRIVER=x11, stdout a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "display_support.h"
#include "host_test_support.h"
#include "x11_session.h"

namespace {

using display_test::Child;
using display_test::Image;
using display_test::XServer;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
constexpr double kTimeLimitSeconds = 20;

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display_test::find_program("Xvfb").empty()) {
      GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    if (display_test::find_program("xdotool").empty()) {
      GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    }
    server_ = std::make_unique<XServer>(1024, 768);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }

  std::vector<std::string> environment() const {
    return {"PATH=/usr/bin:/bin", "HOME=/", "DISPLAY=" + server_->display(), "SDL_VIDEODRIVER=x11"};
  }

  void start(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {kStartpic};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    child_.start(kStartpic, argv, environment(), dir_.path);
  }

  // Waits for the window to show exactly the expected frame; on a mismatch the last screenshot
  // and the expected frame are left as PNG files beside the test.
  ::testing::AssertionResult shows(unsigned long window, const Image &expected,
                                   const std::string &name) {
    Image shown;
    long differing = -1;
    int x = 0, y = 0;
    double deadline = host_test::seconds_now() + kTimeLimitSeconds;
    while (host_test::seconds_now() < deadline) {
      shown = server_->capture(window);
      differing = display_test::differing_pixels(shown, expected, &x, &y);
      if (differing == 0) return ::testing::AssertionSuccess();
      usleep(50000);
    }
    display_test::write_png(name + "-shown.png", shown);
    display_test::write_png(name + "-expected.png", expected);
    if (differing < 0) {
      return ::testing::AssertionFailure()
             << "the window is " << shown.width << " x " << shown.height << ", not 640 x 480";
    }
    size_t at = (static_cast<size_t>(y) * 640 + x) * 3;
    return ::testing::AssertionFailure()
           << differing << " pixels differ; the first at (" << x << ", " << y << ") shows "
           << int(shown.rgb[at]) << "," << int(shown.rgb[at + 1]) << "," << int(shown.rgb[at + 2])
           << " instead of " << int(expected.rgb[at]) << "," << int(expected.rgb[at + 1]) << ","
           << int(expected.rgb[at + 2]);
  }

  void expect_exit_status(int expected) {
    int status = child_.wait(kTimeLimitSeconds);
    ASSERT_NE(status, -1) << "still waiting";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), expected);
  }

  ScratchDirectory dir_;
  std::unique_ptr<XServer> server_;
  Child child_;
};

struct PictureCase {
  const char *name;
  display_test::FixturePicture (*picture)();
};

TEST_F(Window, ShowsThePicturePixelForPixelAsTheVirtualVga) {
  const PictureCase cases[] = {
      {"mode18", display_test::sixteen_colour_picture},
      {"mode19", display_test::two_fifty_six_colour_picture},
  };
  for (const PictureCase &picture_case : cases) {
    SCOPED_TRACE(picture_case.name);
    display_test::FixturePicture picture = picture_case.picture();
    write_file(dir_ / picture.file_name, picture.bytes);
    Image expected = display_test::reference_frame(dir_.path, picture.picture_spec);
    ASSERT_EQ(expected.width, 640);

    start({picture.picture_spec});
    unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
    ASSERT_NE(window, 0u) << "no window";
    EXPECT_TRUE(shows(window, expected, picture_case.name));
    // Stdin is no terminal, but the open window is a key source: the wait goes on.
    EXPECT_TRUE(child_.running());
    ASSERT_TRUE(server_->type_key(window, "q"));
    expect_exit_status(25);
    EXPECT_FALSE(server_->window_exists(window));
  }
}

TEST_F(Window, AKeyTypedToTheWindowEndsTheWait) {
  display_test::FixturePicture picture = display_test::sixteen_colour_picture();
  write_file(dir_ / picture.file_name, picture.bytes);
  // A character, a grey key and a function key with Ctrl: every key ends the wait.
  for (const char *key : {"Return", "Up", "ctrl+F5"}) {
    SCOPED_TRACE(key);
    start({picture.picture_spec});
    unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
    ASSERT_NE(window, 0u);
    usleep(200000);
    ASSERT_TRUE(child_.running()) << "the wait ended without a key";
    ASSERT_TRUE(server_->type_key(window, key));
    expect_exit_status(25);
  }
}

TEST_F(Window, ClosingTheWindowEndsTheWait) {
  display_test::FixturePicture picture = display_test::two_fifty_six_colour_picture();
  write_file(dir_ / picture.file_name, picture.bytes);
  start({picture.picture_spec});
  unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
  ASSERT_NE(window, 0u);
  usleep(200000);
  ASSERT_TRUE(child_.running()) << "the wait ended by itself";
  ASSERT_TRUE(server_->request_close(window));
  expect_exit_status(25);
}

// After a stay line the picture stays until the exec; the started program finds the window
// closed, since a window cannot outlive the process that showed it.
TEST_F(Window, AStartedProgramFindsTheWindowClosed) {
  display_test::FixturePicture picture = display_test::sixteen_colour_picture();
  write_file(dir_ / picture.file_name, picture.bytes);
  write_file(dir_ / "STARTUP.INF", "_SHOW_FILE " + picture.picture_spec +
                                       "\n_STAY_GRAPHIC\n_SAY_TEXT started\n"
                                       "_RUN_FILE /bin/sleep|5\n");
  start({});
  unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(server_->type_key(window, "space"));
  double deadline = host_test::seconds_now() + kTimeLimitSeconds;
  while (server_->window_exists(window) && host_test::seconds_now() < deadline)
    usleep(20000);
  EXPECT_FALSE(server_->window_exists(window));
  EXPECT_TRUE(child_.running()) << "sleep should still run in startpic's place";
  EXPECT_EQ(child_.output(), "\nstarted");
}

}  // namespace
