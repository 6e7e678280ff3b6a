// startpic's window as a person meets it, on an X server of the test's own (Xvfb, 1024 x 768, no
// window manager): the whole screen, every pixel of it, at 1024 x 768 and 1920 x 1080 (the frame
// grown twice); with STARTPIC_WINDOW=1 a 640 x 480 window with the picture pixel for pixel as the
// virtual VGA shows it, in mode 18 and in mode 19 at 4:3; the mouse cursor hidden in both; the
// wait goes on while the window is open and ends at a key typed to the window or when the window
// is closed; a started program finds the window gone; text mode shows no window. The presenter
// is chosen by the environment: DISPLAY of our server, stdout a file, and SDL_VIDEODRIVER=x11 for
// the X11 presenter (libxcb) or wayland,x11 for the SDL2 window (the X11 presenter steps aside for
// a driver named before x11, and SDL's Wayland driver finds no compositor): every case runs with
// both.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <ostream>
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

// The window's presenter, and the SDL_VIDEODRIVER that chooses it.
struct WindowPresenter {
  const char *name;
  const char *driver;
  bool through_sdl;
};

void PrintTo(const WindowPresenter &presenter, std::ostream *out) {
  *out << presenter.name;
}

const WindowPresenter kWindowPresenters[] = {
    {"x11", "x11", false},
    {"sdl", "wayland,x11", true},
};

// True when the process has a shared library whose name holds name mapped.
bool maps_library(pid_t pid, const std::string &name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

class Window : public ::testing::TestWithParam<WindowPresenter> {
 protected:
  void SetUp() override {
    if (display_test::find_program("Xvfb").empty()) {
      GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    if (display_test::find_program("xdotool").empty()) {
      GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    }
    start_server(1024, 768);
  }

  void start_server(int width, int height) {
    server_.reset();
    server_ = std::make_unique<XServer>(width, height);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }

  std::vector<std::string> environment(bool in_a_window) const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/", "DISPLAY=" + server_->display(),
                                    std::string("SDL_VIDEODRIVER=") + GetParam().driver,
                                    "XDG_RUNTIME_DIR=" + dir_.path};
    if (in_a_window) env.push_back("STARTPIC_WINDOW=1");
    return env;
  }

  void start(const std::vector<std::string> &arguments, bool in_a_window = true) {
    std::vector<std::string> argv = {kStartpic};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    child_.start(kStartpic, argv, environment(in_a_window), dir_.path);
  }

  // Waits for the whole screen to show exactly the expected image (as shows() below does for a
  // window).
  ::testing::AssertionResult screen_shows(const Image &expected, const std::string &name) {
    Image shown;
    long differing = -1;
    int x = 0, y = 0;
    double deadline = host_test::seconds_now() + kTimeLimitSeconds;
    while (host_test::seconds_now() < deadline) {
      shown = server_->capture_screen();
      differing = display_test::differing_pixels(shown, expected, &x, &y);
      if (differing == 0) return ::testing::AssertionSuccess();
      usleep(50000);
    }
    display_test::write_png(name + "-shown.png", shown);
    display_test::write_png(name + "-expected.png", expected);
    return ::testing::AssertionFailure()
           << differing << " pixels of the screen differ; the first at (" << x << ", " << y << ")";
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

TEST_P(Window, ShowsThePicturePixelForPixelAsTheVirtualVga) {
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
    EXPECT_EQ(maps_library(child_.pid(), "libSDL2"), GetParam().through_sdl);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(server_->geometry(window, &x, &y, &width, &height));
    // The cursor is hidden right after the first frame, by requests that follow the picture's.
    bool hidden = false;
    for (int tries = 0; tries < 40 && !hidden; ++tries) {
      hidden = server_->cursor_hidden_at(x + width / 2, y + height / 2);
      if (!hidden) usleep(50000);
    }
    EXPECT_TRUE(hidden);
    // Stdin is no terminal, but the open window is a key source: the wait goes on.
    EXPECT_TRUE(child_.running());
    ASSERT_TRUE(server_->type_key(window, "q"));
    expect_exit_status(25);
    EXPECT_FALSE(server_->window_exists(window));
  }
}

TEST_P(Window, AKeyTypedToTheWindowEndsTheWait) {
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

TEST_P(Window, ClosingTheWindowEndsTheWait) {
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

// A fatal signal during a wait ends startpic by that same signal, and its window goes with it
// (the X server closes a dead client's windows; nothing of the window may keep the process).
TEST_P(Window, AFatalSignalDuringTheWaitEndsTheRunAndItsWindow) {
  display_test::FixturePicture picture = display_test::sixteen_colour_picture();
  write_file(dir_ / picture.file_name, picture.bytes);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    start({picture.picture_spec});
    unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(child_.send_signal(signal_number)) << "the wait ended without the signal";
    int status = child_.wait(kTimeLimitSeconds);
    ASSERT_NE(status, -1) << "still running after the signal";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    double deadline = host_test::seconds_now() + kTimeLimitSeconds;
    while (server_->window_exists(window) && host_test::seconds_now() < deadline)
      usleep(20000);
    EXPECT_FALSE(server_->window_exists(window));
  }
}

// After a stay line the picture stays until the exec; the started program finds the window
// closed, since a window cannot outlive the process that showed it.
TEST_P(Window, AStartedProgramFindsTheWindowClosed) {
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

struct ScreenCase {
  int width;
  int height;
  int scale;  // the largest whole multiple of 640 x 480 that fits
  int left;
  int top;
};

// Without STARTPIC_WINDOW the picture owns the whole screen, as on a VGA monitor: the 4:3 frame
// grown by the largest whole multiple that fits, centred on black, and no mouse cursor on it.
TEST_P(Window, TheWholeScreenShowsTheFrameGrownAndCentredOnBlack) {
  const ScreenCase cases[] = {
      {1024, 768, 1, 192, 144},
      {1920, 1080, 2, 320, 60},
  };
  display_test::FixturePicture picture = display_test::sixteen_colour_picture();
  write_file(dir_ / picture.file_name, picture.bytes);
  Image frame = display_test::reference_frame(dir_.path, picture.picture_spec);
  ASSERT_EQ(frame.width, 640);
  for (const ScreenCase &screen : cases) {
    std::string name = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    SCOPED_TRACE(name);
    start_server(screen.width, screen.height);
    start({picture.picture_spec}, false);
    unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
    ASSERT_NE(window, 0u) << "no window";
    Image expected = display_test::frame_on_screen(frame, screen.width, screen.height, screen.scale,
                                                   screen.left, screen.top);
    EXPECT_TRUE(screen_shows(expected, name));
    EXPECT_TRUE(server_->cursor_hidden_at(screen.width / 2, screen.height / 2));
    EXPECT_TRUE(server_->cursor_hidden_at(5, 5)) << "on the black border too";
    ASSERT_TRUE(server_->type_key(window, "Return"));
    expect_exit_status(25);
  }
}

struct TextModeCase {
  const char *name;
  std::vector<std::string> arguments;
  std::string script;  // STARTUP.INF, when not empty
  int windows_shown;
  int exit_status;
};

// Text mode shows no window, whatever polls the keys afterwards: a picture whose scan line cannot
// be decoded ends in text mode before any frame is shown, and after a picture section without a
// stay line the launch keyword search must not bring a window back.
TEST_P(Window, TextModeShowsNoWindow) {
  display_test::FixturePicture picture = display_test::sixteen_colour_picture();
  write_file(dir_ / picture.file_name, picture.bytes);
  write_file(dir_ / "CUT.PCX", picture.bytes.substr(0, picture.bytes.size() / 2));
  std::string filler;
  for (int line = 0; line < 2000; ++line)
    filler += "; nothing but words for the keyword search to go through\n";
  const TextModeCase cases[] = {
      {"damaged scan line, then a timed wait", {"CUT.PCX", "1"}, "", 0, 25},
      {"launch search after the picture",
       {},
       "_SHOW_FILE " + picture.picture_spec + "\n_WAIT_SECONDS 1\n_SAY_TEXT words\n" + filler +
           "_RUN_FILE /bin/true\n",
       1,
       0},
  };
  for (const TextModeCase &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.script.empty()) write_file(dir_ / "STARTUP.INF", c.script);
    server_->count_shown_windows();
    start(c.arguments, false);
    expect_exit_status(c.exit_status);
    EXPECT_EQ(server_->shown_windows(), c.windows_shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Presenters, Window, ::testing::ValuesIn(kWindowPresenters),
                         [](const ::testing::TestParamInfo<WindowPresenter> &presenter) {
                           return std::string(presenter.param.name);
                         });

}  // namespace
