// The picture that a stay line keeps for the started program on an X display of the test's own
// (Xvfb, 1024 x 768), seen as a person would see the screen: the started program (a test client)
// shows a window of the screen's size, all red, only some time after the exec; the screenshots
// between the exec and that window show the picture, pixel for pixel the screen that startpic-check
// --screen --size writes for the same script and environment (the whole screen as the window
// showed it, so that the hand-over has no jump), and after it the program's window. Without a
// window manager the picture is the root window's background from then on, and a second run frees
// the first's; with one (twm, or a client that only names itself one) the user's background is
// never changed and the picture's window stays only until the program's window is mapped, the
// program ends, or 5 seconds pass. The frame is drawn by the X11 presenter, also without MIT-SHM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "display_support.h"
#include "fixtures/png_writer.h"
#include "host_test_support.h"
#include "x11_session.h"

namespace {

using display_test::Child;
using display_test::Image;
using display_test::XServer;
using host_test::ScratchDirectory;
using host_test::seconds_now;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
const std::string kClient = X11_TEST_CLIENT;
constexpr double kTimeLimitSeconds = 20;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

Image solid_screen(uint8_t red, uint8_t green, uint8_t blue) {
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.rgb.resize(static_cast<size_t>(kWidth) * kHeight * 3);
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = red;
    image.rgb[i + 1] = green;
    image.rgb[i + 2] = blue;
  }
  return image;
}

// A program of the test's own running on the server (a window manager), ended with the test.
class Helper {
 public:
  Helper(const std::vector<std::string> &argv, const std::string &display) {
    int output[2];
    if (pipe(output) != 0) return;
    pid_ = fork();
    if (pid_ != 0) {
      close(output[1]);
      output_ = output[0];
      return;
    }
    close(output[0]);
    dup2(output[1], STDOUT_FILENO);
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char *> pointers;
    std::vector<std::string> arguments = argv;
    for (std::string &argument : arguments)
      pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  ~Helper() {
    if (output_ >= 0) close(output_);
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Waits up to seconds for the program to write line: true when it did.
  bool wait_for_line(const std::string &line, double seconds) {
    std::string text;
    double deadline = seconds_now() + seconds;
    while (text.find(line + "\n") == std::string::npos && seconds_now() < deadline) {
      struct pollfd request = {output_, POLLIN, 0};
      if (poll(&request, 1, 50) <= 0) continue;
      char buffer[256];
      ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) return false;
      text.append(buffer, static_cast<size_t>(got));
    }
    return text.find(line + "\n") != std::string::npos;
  }
  Helper(const Helper &) = delete;
  Helper &operator=(const Helper &) = delete;

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

class HandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display_test::find_program("Xvfb").empty()) {
      GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    if (display_test::find_program("xdotool").empty()) {
      GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    }
    picture_ = display_test::sixteen_colour_picture();
    write_file(dir_ / picture_.file_name, picture_.bytes);
  }

  void start_server(const std::vector<std::string> &extra_arguments = {}) {
    server_ = std::make_unique<XServer>(kWidth, kHeight, extra_arguments);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }

  // startpic with a stay line, then the program of the launch line; picture_screen_ is the
  // screen that the check writes for them.
  void start(const std::string &launch) {
    write_file(dir_ / "STARTUP.INF", "_SHOW_FILE " + picture_.picture_spec +
                                         "\n_STAY_GRAPHIC\n_RUN_FILE " + launch + "\n");
    // The whole screen as the scaler places the frame, which the picture kept must show.
    picture_screen_ = display_test::checked_screen(dir_.path, "STARTUP.INF", {"PATH=/usr/bin:/bin"},
                                                   kWidth, kHeight);
    ASSERT_EQ(picture_screen_.width, kWidth) << "startpic-check wrote no screen";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/",
                                    "DISPLAY=" + server_->display()};
    picture_screen_ = display_test::checked_screen(dir_.path, "STARTUP.INF", env, kWidth, kHeight);
    ASSERT_EQ(picture_screen_.width, kWidth) << "startpic-check wrote no screen";
    child_.start(kStartpic, {kStartpic}, env, dir_.path);
  }

  // Waits for the screen to be exactly expected; on a mismatch the last screenshot is left as a
  // PNG file beside the test.
  ::testing::AssertionResult screen_becomes(const Image &expected, const std::string &name) {
    Image shown;
    long differing = -1;
    int x = 0, y = 0;
    double deadline = seconds_now() + kTimeLimitSeconds;
    while (seconds_now() < deadline) {
      shown = server_->capture_screen();
      differing = display_test::differing_pixels(shown, expected, &x, &y);
      if (differing == 0) return ::testing::AssertionSuccess();
      usleep(50000);
    }
    display_test::write_png(name + "-shown.png", shown);
    return ::testing::AssertionFailure()
           << name << ": " << differing << " pixels of the screen differ; the first at (" << x
           << ", " << y << ")";
  }

  // The picture shown, then a key typed to it: the started program runs in startpic's place.
  void show_and_go_on() {
    unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_TRUE(server_->type_key(window, "space"));
    double deadline = seconds_now() + kTimeLimitSeconds;
    while (child_.output().find("started") == std::string::npos && seconds_now() < deadline)
      usleep(10000);
    ASSERT_NE(child_.output().find("started"), std::string::npos) << "the program did not start";
  }

  // Screenshots from now until the window named "late" is shown: each one taken while it was not
  // shown, before and after, must show exactly the picture. Gives how many there were.
  int screenshots_until_the_late_window(const std::string &name) {
    int taken = 0;
    double deadline = seconds_now() + kTimeLimitSeconds;
    while (seconds_now() < deadline) {
      if (server_->shown_window("late") != 0) return taken;
      Image shown = server_->capture_screen();
      if (server_->shown_window("late") != 0) return taken;  // it came while the shot was taken
      int x = 0, y = 0;
      long differing = display_test::differing_pixels(shown, picture_screen_, &x, &y);
      if (differing != 0) {
        display_test::write_png(name + "-between.png", shown);
        ADD_FAILURE() << "screenshot " << taken << " before the program's window: " << differing
                      << " pixels differ; the first at (" << x << ", " << y << ")";
        return taken;
      }
      ++taken;
      usleep(100000);
    }
    ADD_FAILURE() << "the program's window never came";
    return taken;
  }

  ScratchDirectory dir_;
  display_test::FixturePicture picture_;
  Image picture_screen_;
  std::unique_ptr<XServer> server_;
  Child child_;
};

// No window manager: the root window takes the picture at the exec, the started program's window
// maps over it, and the picture is there again once that window is gone. The root's background
// stays the picture, named as desktops read it; a second run frees the first run's pixmap. With
// and without MIT-SHM.
TEST_F(HandOver, WithoutAWindowManagerTheRootKeepsThePicture) {
  const std::vector<std::string> servers[] = {{}, {"-extension", "MIT-SHM"}};
  for (const std::vector<std::string> &extra : servers) {
    SCOPED_TRACE(extra.empty() ? "MIT-SHM" : "without MIT-SHM");
    start_server(extra);
    unsigned long first_pixmap = 0;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      ASSERT_NO_FATAL_FAILURE(start(kClient + "|late-window|1.5|1|late"));
      show_and_go_on();
      EXPECT_GE(screenshots_until_the_late_window("bare"), 3);
      EXPECT_TRUE(screen_becomes(solid_screen(255, 0, 0), "bare-late"));
      ASSERT_NE(child_.wait(kTimeLimitSeconds), -1) << "the started program still runs";
      EXPECT_TRUE(screen_becomes(picture_screen_, "bare-after"));
      unsigned long pixmap = server_->root_pixmap("_XROOTPMAP_ID");
      EXPECT_NE(pixmap, 0u);
      EXPECT_EQ(server_->root_pixmap("ESETROOT_PMAP_ID"), pixmap);
      EXPECT_TRUE(server_->pixmap_exists(pixmap)) << "kept after its connection closed";
      if (run == 0) {
        first_pixmap = pixmap;
      } else {
        EXPECT_NE(pixmap, first_pixmap);
        EXPECT_FALSE(server_->pixmap_exists(first_pixmap)) << "the first run's pixmap was kept";
      }
    }
  }
}

struct WindowManagerCase {
  const char *name;
  std::vector<std::string> argv;  // the window manager's, with the program found along PATH
  // It only names itself (and says "ready" then): it leaves the window as it is, no frame and no
  // decorations. Otherwise it manages windows (and is ready once it holds the redirect).
  bool screen_is_the_window;
};

// A window manager runs: the user's background is left alone, and the picture's window stays up
// until the started program's window is mapped, then goes.
// A PNG, shown at the screen's own resolution, is kept the same way: the root's background is
// the screen that the check writes for it, until the program's window and after it.
TEST_F(HandOver, WithoutAWindowManagerTheRootKeepsAPng) {
  png::Picture logo = png::make(300, 200, 8, png::kRgba, [](uint32_t x, uint32_t y, int channel) {
    if (channel == 3) return static_cast<uint16_t>(y < 20 ? 0 : 255);
    return static_cast<uint16_t>((x * 5 + y * 7 + static_cast<uint32_t>(channel) * 90) & 255);
  });
  picture_ = {"LOGO.PNG", png::write(logo), "LOGO.PNG@0@0@1"};
  write_file(dir_ / picture_.file_name, picture_.bytes);
  start_server();
  ASSERT_NO_FATAL_FAILURE(start(kClient + "|late-window|1.5|1|late"));
  show_and_go_on();
  EXPECT_GE(screenshots_until_the_late_window("png"), 3);
  EXPECT_TRUE(screen_becomes(solid_screen(255, 0, 0), "png-late"));
  ASSERT_NE(child_.wait(kTimeLimitSeconds), -1) << "the started program still runs";
  EXPECT_TRUE(screen_becomes(picture_screen_, "png-after"));
  // The picture itself, not the frame's black: the middle of the screen is lit.
  size_t middle = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 3;
  EXPECT_NE(picture_screen_.rgb[middle] + picture_screen_.rgb[middle + 1] +
                picture_screen_.rgb[middle + 2],
            0);
}

TEST_F(HandOver, WithAWindowManagerTheBackgroundStaysTheUsers) {
  std::vector<WindowManagerCase> cases = {
      {"a client that names itself a window manager", {kClient, "wm-check"}, true}};
  std::string twm = display_test::find_program("twm");
  if (!twm.empty()) {
    cases.push_back({"twm", {twm}, false});
  } else {
    ADD_FAILURE() << "twm is not installed (Debian package twm)";
  }
  for (const WindowManagerCase &c : cases) {
    SCOPED_TRACE(c.name);
    start_server();
    Image background = server_->capture_screen();
    Helper manager(c.argv, server_->display());
    double deadline = seconds_now() + kTimeLimitSeconds;
    if (c.screen_is_the_window) {
      ASSERT_TRUE(manager.wait_for_line("ready", kTimeLimitSeconds));
    } else {
      while (!server_->window_manager_running() && seconds_now() < deadline)
        usleep(20000);
      usleep(300000);  // whatever it draws at its start
      background = server_->capture_screen();
    }
    ASSERT_NE(c.screen_is_the_window, server_->window_manager_running());

    ASSERT_NO_FATAL_FAILURE(start(kClient + "|late-window|1.5|1|late"));
    show_and_go_on();
    unsigned long kept = server_->shown_window("startpic");
    EXPECT_NE(kept, 0u) << "the picture's window is gone at the exec";
    if (c.screen_is_the_window) {
      EXPECT_GE(screenshots_until_the_late_window("manager"), 3);
    } else {
      ASSERT_NE(server_->wait_for_window("late", kTimeLimitSeconds), 0u);
    }
    deadline = seconds_now() + kTimeLimitSeconds;
    while (server_->window_exists(kept) && seconds_now() < deadline)
      usleep(20000);
    EXPECT_FALSE(server_->window_exists(kept)) << "the picture's window stays";
    ASSERT_NE(child_.wait(kTimeLimitSeconds), -1) << "the started program still runs";
    EXPECT_TRUE(screen_becomes(background, "manager-after"));
    EXPECT_EQ(server_->root_pixmap("_XROOTPMAP_ID"), 0u);
    EXPECT_EQ(server_->root_pixmap("ESETROOT_PMAP_ID"), 0u);
  }
}

struct KeptCase {
  const char *launch;
  double still_there_at;  // seconds after the exec
  double gone_by;
};

// A started program that shows no window: the picture's window goes when the program ends, or
// after 5 seconds while it runs on.
TEST_F(HandOver, WithAWindowManagerThePictureGoesWithoutAWindowToWaitFor) {
  const KeptCase cases[] = {
      {"/bin/sleep|2", 1, 3.8},
      {"/bin/sleep|30", 3.5, 7.5},
  };
  start_server();
  Helper manager({kClient, "wm-check"}, server_->display());
  ASSERT_TRUE(manager.wait_for_line("ready", kTimeLimitSeconds));
  for (const KeptCase &c : cases) {
    SCOPED_TRACE(c.launch);
    ASSERT_NO_FATAL_FAILURE(start(c.launch));
    unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(server_->type_key(window, "space"));
    // The exec: startpic's own process runs sleep (its command line says so).
    double deadline = seconds_now() + kTimeLimitSeconds;
    double exec_at = 0;
    while (seconds_now() < deadline) {
      std::string command;
      FILE *file = fopen(("/proc/" + std::to_string(child_.pid()) + "/comm").c_str(), "r");
      if (file != nullptr) {
        char name[64] = {};
        if (fgets(name, sizeof name, file) != nullptr) command = name;
        fclose(file);
      }
      if (command.rfind("sleep", 0) == 0) {
        exec_at = seconds_now();
        break;
      }
      usleep(5000);
    }
    ASSERT_NE(exec_at, 0) << "no exec";
    while (seconds_now() < exec_at + c.still_there_at)
      usleep(20000);
    EXPECT_TRUE(server_->window_exists(window)) << "gone before " << c.still_there_at << " s";
    while (server_->window_exists(window) && seconds_now() < exec_at + c.gone_by)
      usleep(20000);
    EXPECT_FALSE(server_->window_exists(window)) << "still there after " << c.gone_by << " s";
    child_.send_signal(SIGKILL);
    child_.wait(kTimeLimitSeconds);
  }
}

}  // namespace
