// startpic's window as a person meets it, on an X server of the test's own (Xvfb, 1024 x 768, no
// window manager): the whole screen, every pixel of it, at the sizes screens have (the frame
// fitted as startpic-check writes it there); with STARTPIC_WINDOW=1 a 640 x 480 window with the
// picture pixel for pixel as the virtual VGA shows it, in mode 18 and in mode 19 at 4:3; the text
// after a stay line drawn over the picture as the check draws it; the mouse cursor hidden; the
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

#include <algorithm>
#include <fstream>
#include <memory>
#include <ostream>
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

  void start_server(int width, int height, const std::vector<std::string> &extra_arguments = {}) {
    server_.reset();
    server_ = std::make_unique<XServer>(width, height, extra_arguments);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }

  std::vector<std::string> environment(bool in_a_window,
                                       const std::vector<std::string> &extra = {}) const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/", "DISPLAY=" + server_->display(),
                                    std::string("SDL_VIDEODRIVER=") + GetParam().driver,
                                    "XDG_RUNTIME_DIR=" + dir_.path};
    if (in_a_window) env.push_back("STARTPIC_WINDOW=1");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  void start(const std::vector<std::string> &arguments, bool in_a_window = true,
             const std::vector<std::string> &extra = {}) {
    std::vector<std::string> argv = {kStartpic};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    child_.start(kStartpic, argv, environment(in_a_window, extra), dir_.path);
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

  // Starts startpic without arguments, keeps its window's contents past the window
  // (keep_window_contents), types a key and waits for the window to close at the exec: shown
  // gets what the window showed last.
  void contents_at_exec(bool in_a_window, Image *shown) {
    start({}, in_a_window);
    unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
    ASSERT_NE(window, 0u) << "no window";
    unsigned long contents = server_->window_pixmap(window);
    ASSERT_NE(contents, 0u);
    ASSERT_TRUE(server_->type_key(window, "space"));
    double deadline = host_test::seconds_now() + kTimeLimitSeconds;
    while (server_->window_exists(window) && host_test::seconds_now() < deadline)
      usleep(20000);
    ASSERT_FALSE(server_->window_exists(window)) << "the window did not close at the exec";
    *shown = server_->capture_pixmap(contents);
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

// The 4:3 frame's size on a screen of width x height, as the scaler places it (its own tests hold
// it to its definition; this is the placement told independently): sharp, the screen's width or
// height filled and the other side at 4:3, rounded; whole, the largest whole multiple that fits.
void fitted(int width, int height, bool whole, int *fitted_width, int *fitted_height) {
  if (whole) {
    int scale = std::max(1, std::min(width / 640, height / 480));
    *fitted_width = 640 * scale;
    *fitted_height = 480 * scale;
  } else if (width * 3 <= height * 4) {
    *fitted_width = width;
    *fitted_height = (width * 3 * 2 + 4) / 8;
  } else {
    *fitted_height = height;
    *fitted_width = (height * 4 * 2 + 3) / 6;
  }
}

// The first column and row of image that are not black, scanning its middle row and column.
void first_lit(const Image &image, int *column, int *row) {
  auto lit = [&image](int x, int y) {
    const uint8_t *p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    return p[0] != 0 || p[1] != 0 || p[2] != 0;
  };
  *column = 0;
  while (*column < image.width && !lit(*column, image.height / 2))
    ++*column;
  *row = 0;
  while (*row < image.height && !lit(image.width / 2, *row))
    ++*row;
}

struct ScreenCase {
  int width;
  int height;
  const char *scale;  // STARTPIC_SCALE, or null for the default (sharp)
};

// Without STARTPIC_WINDOW the picture owns the whole screen, as on a VGA monitor: the 4:3 frame at
// the largest size that fits, centred on black, pixel for pixel the screen that startpic-check
// --screen --size writes for the same script and environment; with STARTPIC_SCALE=whole grown by
// whole multiples only. The frame is lit everywhere (the picture's background colour 3 is not
// black), so its black border tells where it stands. No mouse cursor on it.
TEST_P(Window, TheWholeScreenShowsTheFrameFittedAsTheCheckWritesIt) {
  const ScreenCase cases[] = {
      {1280, 800, nullptr}, {1920, 1080, nullptr}, {1366, 768, nullptr},
      {1024, 768, nullptr}, {1920, 1080, "whole"}, {1366, 768, "whole"},
  };
  display_test::FixturePicture picture = display_test::sixteen_colour_picture();
  write_file(dir_ / picture.file_name, picture.bytes);
  write_file(dir_ / "STARTUP.INF", "_SHOW_FILE " + picture.picture_spec + "\n_WAIT_SECONDS 0\n");
  for (const ScreenCase &screen : cases) {
    std::string name = std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                       (screen.scale != nullptr ? std::string("-") + screen.scale : "");
    SCOPED_TRACE(name);
    start_server(screen.width, screen.height);
    std::vector<std::string> extra;
    if (screen.scale != nullptr) extra.push_back(std::string("STARTPIC_SCALE=") + screen.scale);
    Image expected = display_test::checked_screen(
        dir_.path, "STARTUP.INF", environment(false, extra), screen.width, screen.height);
    ASSERT_EQ(expected.width, screen.width) << "startpic-check wrote no screen";
    int width = 0, height = 0, left = 0, top = 0;
    fitted(screen.width, screen.height, screen.scale != nullptr, &width, &height);
    first_lit(expected, &left, &top);
    EXPECT_EQ(left, (screen.width - width) / 2);
    EXPECT_EQ(top, (screen.height - height) / 2);

    start({}, false, extra);
    unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
    ASSERT_NE(window, 0u) << "no window";
    EXPECT_TRUE(screen_shows(expected, name));
    EXPECT_TRUE(server_->cursor_hidden_at(screen.width / 2, screen.height / 2));
    EXPECT_TRUE(server_->cursor_hidden_at(2, 2)) << "on the black border too";
    ASSERT_TRUE(server_->type_key(window, "Return"));
    expect_exit_status(25);
  }
}

std::string text_lines(const std::vector<std::string> &texts) {
  std::string lines;
  for (const std::string &text : texts)
    lines += "_SAY_TEXT " + text + "\n";
  return lines;
}

// A text line of length characters, none alike in a row.
std::string long_text(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i)
    text += static_cast<char>('!' + i % 90);
  return text;
}

// Lines "line 1" ... "line count".
std::vector<std::string> numbered(int count) {
  std::vector<std::string> texts;
  for (int n = 1; n <= count; ++n)
    texts.push_back("line " + std::to_string(n) + " of the text over the picture");
  return texts;
}

struct TextCase {
  const char *name;
  display_test::FixturePicture (*picture)();
  std::vector<std::string> texts;
  int width, height;           // the screen's, for the whole screen; 0: a 640 x 480 window
  bool without_shared_memory;  // the server without MIT-SHM: every part through the connection
};

// Text after a stay line is drawn into the frame as the BIOS draws it over the picture, and the
// window shows it until it closes at the exec: its last contents (kept past the window by the
// server's Composite redirection) are, pixel for pixel, the screen that startpic-check --screen
// writes for the same script, with the same console fonts: the text from the second row in the
// teletype's colour 15 on cleared cells, an 80-character line filling mode 18's row (the next
// line a row lower) and wrapping at mode 19's 40 columns, and the whole screen scrolled up by a
// text row from the last row on; also where the server has no MIT-SHM and the screen's parts
// narrower than its rows go through the connection. Standard output, a file here, gets the text
// as well.
TEST_P(Window, TextAfterAStayLineIsDrawnOverThePictureAsTheCheckDrawsIt) {
  std::vector<std::string> placed = {"Hello over the picture", long_text(80), "after the wrap"};
  std::vector<std::string> scrolled = numbered(33);
  std::vector<std::string> wrapped_and_scrolled = numbered(27);
  wrapped_and_scrolled.insert(wrapped_and_scrolled.begin() + 3, long_text(57));
  const TextCase cases[] = {
      {"mode18-placed", display_test::sixteen_colour_picture, placed, 0, 0, false},
      {"mode18-scrolled", display_test::sixteen_colour_picture, scrolled, 0, 0, false},
      {"mode19-wrapped-and-scrolled", display_test::two_fifty_six_colour_picture,
       wrapped_and_scrolled, 0, 0, false},
      {"mode18-whole-screen", display_test::sixteen_colour_picture, placed, 1366, 768, false},
      {"mode19-whole-screen", display_test::two_fifty_six_colour_picture, scrolled, 1280, 800,
       false},
      {"mode18-whole-screen-without-MIT-SHM", display_test::sixteen_colour_picture, scrolled, 1366,
       768, true},
  };
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.name);
    bool in_a_window = c.width == 0;
    if (c.without_shared_memory) {
      start_server(in_a_window ? 1024 : c.width, in_a_window ? 768 : c.height,
                   {"-extension", "MIT-SHM"});
    } else if (!in_a_window) {
      start_server(c.width, c.height);
    }
    if (!server_->keep_window_contents()) GTEST_SKIP() << "the X server has no Composite";
    display_test::FixturePicture picture = c.picture();
    write_file(dir_ / picture.file_name, picture.bytes);
    std::string picture_lines = "_SHOW_FILE " + picture.picture_spec + "\n_WAIT_SECONDS 0\n";
    write_file(dir_ / "PICTURE.INF", picture_lines);
    write_file(dir_ / "STARTUP.INF", picture_lines + "_STAY_GRAPHIC\n" + text_lines(c.texts) +
                                         "_RUN_FILE /bin/sleep|5\n");
    std::vector<std::string> env = environment(in_a_window);
    Image expected = display_test::checked_screen(dir_.path, "STARTUP.INF", env, c.width, c.height);
    Image without_text =
        display_test::checked_screen(dir_.path, "PICTURE.INF", env, c.width, c.height);
    ASSERT_GT(expected.width, 0) << "startpic-check wrote no screen";
    int x = 0, y = 0;
    ASSERT_GT(display_test::differing_pixels(expected, without_text, &x, &y), 0)
        << "the check drew no text: are the console fonts installed?";

    Image shown;
    ASSERT_NO_FATAL_FAILURE(contents_at_exec(in_a_window, &shown));
    long differing = display_test::differing_pixels(shown, expected, &x, &y);
    if (differing != 0) {
      display_test::write_png(std::string(c.name) + "-shown.png", shown);
      display_test::write_png(std::string(c.name) + "-expected.png", expected);
    }
    EXPECT_EQ(differing, 0) << "the first at (" << x << ", " << y << ")";
    std::string printed;
    for (const std::string &text : c.texts)
      printed += "\n" + text;
    EXPECT_EQ(child_.output(), printed);
    EXPECT_TRUE(child_.running()) << "sleep should run in startpic's place";
  }
}

// The PNG pictures of the window's tests, made here: every pixel unlike its neighbours, so that
// a pixel placed or scaled wrong shows. A wide one with alpha (transparent at the left, half
// transparent in a band, composed over the colour field's palette colour), a tall one (fitted by
// its height) and one larger than every screen (shrunk, never cut).
struct PngCase {
  const char *name;
  uint32_t width, height;
  uint8_t colour_type;
};

const PngCase kPngCases[] = {
    {"wide-alpha", 800, 450, png::kRgba},
    {"tall", 300, 500, png::kRgb},
    {"larger-than-the-screen", 2500, 1200, png::kRgb},
};

std::string png_file(const PngCase &c) {
  png::Picture p;
  p.width = c.width;
  p.height = c.height;
  p.colour_type = c.colour_type;
  p.level = 1;
  int channels = png::channels(c.colour_type);
  p.samples.resize(size_t{c.width} * c.height * static_cast<size_t>(channels));
  size_t at = 0;
  for (uint32_t y = 0; y < c.height; ++y) {
    for (uint32_t x = 0; x < c.width; ++x) {
      p.samples[at++] = static_cast<uint16_t>((x * 7 + y * 3) & 255);
      p.samples[at++] = static_cast<uint16_t>((x ^ y) & 255);
      p.samples[at++] = static_cast<uint16_t>((x * y / 5) & 255);
      if (channels == 4) p.samples[at++] = static_cast<uint16_t>(x < 40 ? 0 : x < 120 ? 128 : 255);
    }
  }
  return png::write(p);
}

// A PNG is shown at the screen's own resolution: fitted to the whole screen keeping its aspect,
// centred on black, its alpha over the colour field's palette colour (colour 1: dark blue), pixel
// for pixel the screen that startpic-check --screen --size writes for it; with STARTPIC_SCALE=whole
// a picture that fits grows by whole multiples and a larger one is still fitted. libpng is loaded
// for it, and for a PCX picture it is not.
TEST_P(Window, APngIsShownAtTheScreensOwnResolutionAsTheCheckWritesIt) {
  // Where each of kPngCases begins on the screen (its first column and row), as the fitting
  // rules give it: the larger picture is fitted by the sharp scale also when whole is asked for.
  struct Screen {
    int width, height;
    const char *scale;
    int left[3], top[3];
  } screens[] = {
      {1920, 1080, nullptr, {0, 636, 0}, {0, 0, 79}},
      {1366, 768, nullptr, {0, 452, 0}, {0, 0, 56}},
      {1366, 768, "whole", {283, 533, 0}, {159, 134, 56}},
  };
  for (const Screen &screen : screens) {
    start_server(screen.width, screen.height);
    for (size_t n = 0; n < std::size(kPngCases); ++n) {
      const PngCase &c = kPngCases[n];
      std::string name = std::string(c.name) + "-" + std::to_string(screen.width) + "x" +
                         std::to_string(screen.height) +
                         (screen.scale != nullptr ? std::string("-") + screen.scale : "");
      SCOPED_TRACE(name);
      write_file(dir_ / "LOGO.PNG", png_file(c));
      write_file(dir_ / "STARTUP.INF", "_SHOW_FILE LOGO.PNG@0@0@1\n_WAIT_SECONDS 0\n");
      std::vector<std::string> extra;
      if (screen.scale != nullptr) extra.push_back(std::string("STARTPIC_SCALE=") + screen.scale);
      Image expected = display_test::checked_screen(
          dir_.path, "STARTUP.INF", environment(false, extra), screen.width, screen.height);
      ASSERT_EQ(expected.width, screen.width) << "startpic-check wrote no screen";
      int left = 0, top = 0;
      first_lit(expected, &left, &top);
      EXPECT_EQ(left, screen.left[n]);
      EXPECT_EQ(top, screen.top[n]);
      start({}, false, extra);
      unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
      ASSERT_NE(window, 0u) << "no window";
      EXPECT_TRUE(screen_shows(expected, name));
      EXPECT_TRUE(maps_library(child_.pid(), "libpng16"));
      ASSERT_TRUE(server_->type_key(window, "Return"));
      expect_exit_status(25);
    }
  }
  display_test::FixturePicture picture = display_test::sixteen_colour_picture();
  write_file(dir_ / picture.file_name, picture.bytes);
  start({picture.picture_spec}, false);
  unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
  ASSERT_NE(window, 0u) << "no window";
  EXPECT_FALSE(maps_library(child_.pid(), "libpng16")) << "a PCX picture loads no libpng";
  ASSERT_TRUE(server_->type_key(window, "Return"));
  expect_exit_status(25);
}

// Text after a stay line is drawn over a PNG in mode 18's grid, placed as the 640 x 480 frame
// would be on that screen, each glyph outlined in black: the window's last contents before the
// exec are, pixel for pixel, the screen that startpic-check --screen --size writes, which differs
// from the picture alone.
TEST_P(Window, TextAfterAStayLineIsDrawnOverAPngAsTheCheckDrawsIt) {
  start_server(1366, 768);
  if (!server_->keep_window_contents()) GTEST_SKIP() << "the X server has no Composite";
  write_file(dir_ / "LOGO.PNG", png_file(kPngCases[0]));
  std::string picture_lines = "_SHOW_FILE LOGO.PNG@0@0@1\n_WAIT_SECONDS 0\n";
  write_file(dir_ / "PICTURE.INF", picture_lines);
  write_file(dir_ / "STARTUP.INF", picture_lines + "_STAY_GRAPHIC\n" +
                                       text_lines({"Hello over the PNG", long_text(80)}) +
                                       "_RUN_FILE /bin/sleep|5\n");
  std::vector<std::string> env = environment(false);
  Image expected = display_test::checked_screen(dir_.path, "STARTUP.INF", env, 1366, 768);
  Image without_text = display_test::checked_screen(dir_.path, "PICTURE.INF", env, 1366, 768);
  ASSERT_EQ(expected.width, 1366) << "startpic-check wrote no screen";
  int x = 0, y = 0;
  ASSERT_GT(display_test::differing_pixels(expected, without_text, &x, &y), 0)
      << "the check drew no text: are the console fonts installed?";

  Image shown;
  ASSERT_NO_FATAL_FAILURE(contents_at_exec(false, &shown));
  long differing = display_test::differing_pixels(shown, expected, &x, &y);
  if (differing != 0) {
    display_test::write_png("png-text-shown.png", shown);
    display_test::write_png("png-text-expected.png", expected);
  }
  EXPECT_EQ(differing, 0) << "the first at (" << x << ", " << y << ")";
  EXPECT_EQ(child_.output(), "\nHello over the PNG\n" + long_text(80));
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
