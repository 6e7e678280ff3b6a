// Pictures whose headers claim 65535 x 65535 pixels and the largest line sizes, shown by the
// built startpic in its window on an X server of the test's own: the window shows what fits of
// the screen exactly as the virtual VGA does, and a key ends the run with status 25.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "display_support.h"
#include "fixtures/pcx_writer.h"
#include "host_test_support.h"
#include "x11_session.h"

namespace {

using display_test::Child;
using display_test::Image;
using display_test::XServer;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
constexpr double kTimeLimitSeconds = 30;

TEST(LargeHeaders, AHeaderClaiming65535By65535ShowsWhatFitsAndEnds) {
  if (display_test::find_program("Xvfb").empty() || display_test::find_program("xdotool").empty()) {
    GTEST_SKIP() << "Xvfb and xdotool are needed (Debian packages xvfb, xdotool)";
  }
  struct Case {
    const char *what;
    uint8_t bits_per_pixel;
    uint8_t planes;
    uint16_t bytes_per_line;
    bool rows_drawn;  // a width of 65535 has 0 plane bytes (16-bit arithmetic): planes draw none
  } cases[] = {
      {"one plane of one bit", 1, 1, 8192, true},
      {"four planes", 1, 4, 16383, false},
      {"256 colours", 8, 1, 65535, true},
  };
  XServer server(1024, 768);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    pcx::Picture picture;
    picture.bits_per_pixel = c.bits_per_pixel;
    picture.planes = c.planes;
    picture.xmax = 65534;
    picture.ymax = 65534;
    picture.bytes_per_line = c.bytes_per_line;
    for (int i = 0; i < 48; ++i)
      picture.colormap[i] = static_cast<uint8_t>(i * 5);
    for (int i = 0; i < 768; ++i)
      picture.palette[i] = static_cast<uint8_t>(i);
    picture.palette_block = c.bits_per_pixel == 8;
    // Runs that fill each decoded line exactly, for every row that fits the screen; the line
    // size keeps its low 16 bits, as the decoder counts it.
    uint32_t line_size =
        c.bits_per_pixel == 8 ? c.bytes_per_line : (uint32_t{c.bytes_per_line} * c.planes) & 0xFFFF;
    for (int row = 0; row < 480; ++row) {
      char value = static_cast<char>(row * 7);
      for (uint32_t left = line_size; left > 0;) {
        uint32_t run = left < 63 ? left : 63;
        picture.raw_data += static_cast<char>(0xC0 | run);
        picture.raw_data += value;
        left -= run;
      }
    }
    write_file(dir / "HUGE.PCX", pcx::write(picture));
    const std::string picture_argument =
        "HUGE.PCX@0@16@2";  // row 0: the 16-bit end row does not wrap
    Image expected = display_test::reference_frame(dir.path, picture_argument);
    ASSERT_EQ(expected.width, 640);
    // The picture's rows reach the screen, or only the background is shown.
    std::set<std::vector<uint8_t>> colours;
    for (size_t at = 0; at < expected.rgb.size() && colours.size() < 3; at += 3)
      colours.insert({expected.rgb[at], expected.rgb[at + 1], expected.rgb[at + 2]});
    EXPECT_EQ(colours.size() >= 3, c.rows_drawn) << colours.size() << " colours";

    Child child;
    child.start(kStartpic, {kStartpic, picture_argument},
                {"PATH=/usr/bin:/bin", "HOME=/", "DISPLAY=" + server.display(),
                 "SDL_VIDEODRIVER=x11", "STARTPIC_WINDOW=1"},
                dir.path);
    unsigned long window = server.wait_for_window("startpic", kTimeLimitSeconds);
    ASSERT_NE(window, 0u) << "no window";
    long differing = -1;
    int x = 0, y = 0;
    double deadline = host_test::seconds_now() + kTimeLimitSeconds;
    while (differing != 0 && host_test::seconds_now() < deadline) {
      differing = display_test::differing_pixels(server.capture(window), expected, &x, &y);
      if (differing != 0) usleep(50000);
    }
    EXPECT_EQ(differing, 0) << "first difference at " << x << ", " << y;
    ASSERT_TRUE(server.type_key(window, "q"));
    int status = child.wait(kTimeLimitSeconds);
    ASSERT_NE(status, -1) << "still running";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 25);
  }
}

}  // namespace
