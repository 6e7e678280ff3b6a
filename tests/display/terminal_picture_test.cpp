// startpic's picture in a terminal, through a pseudo-terminal of 80 x 26 cells of 10 x 20 pixels,
// as a person at a terminal meets it: with TERM naming a sixel terminal the picture comes as a
// sixel image on the alternate screen; text mode leaves that screen; the terminal's settings are
// the user's again after a key, after Ctrl+C and for a started program; text after a stay line
// is printed below the picture, and a started program finds the screen as it was left. There is
// no X server (no DISPLAY) and SDL_VIDEODRIVER=dummy, a driver that shows nothing, so the window
// presenter never counts and the terminal presenter is the one chosen. Every child has a time
// limit; the keys are written by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "display_support.h"
#include "fixtures/png_writer.h"
#include "host_test_support.h"

namespace {

using host_test::read_file;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
const std::string kRecordLaunch = RECORD_LAUNCH_PROGRAM;
constexpr double kTimeLimitSeconds = 20;

const std::string kEnterAlternate = "\x1b[?1049h";
const std::string kLeaveAlternate = "\x1b[?1049l";
const std::string kSixelStart = "\x1bP";
const std::string kStringEnd = "\x1b\\";

bool same_settings(const struct termios &a, const struct termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Where a sixel image begins in output ("ESC P", parameters, "q"), or npos.
size_t sixel_at(const std::string &output, size_t from = 0) {
  for (size_t at = output.find(kSixelStart, from); at != std::string::npos;
       at = output.find(kSixelStart, at + 1)) {
    size_t i = at + 2;
    while (i < output.size() &&
           (isdigit(static_cast<unsigned char>(output[i])) || output[i] == ';'))
      ++i;
    if (i < output.size() && output[i] == 'q') return at;
  }
  return std::string::npos;
}

// An image as the terminal would show it: w x h pixels, -1 where nothing was painted.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<int> rgb;  // 3 values a pixel
  size_t palette_entries = 0;
};

int percent_to_byte(int percent) {
  return (percent * 255 + 50) / 100;
}

// Reads numbers separated by ";" at text[*at].
std::vector<int> numbers_at(const std::string &text, size_t *at) {
  std::vector<int> values;
  int value = 0;
  bool any = false;
  while (*at < text.size()) {
    char c = text[*at];
    if (isdigit(static_cast<unsigned char>(c))) {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      values.push_back(value);
      value = 0;
      any = false;
    } else {
      break;
    }
    ++*at;
  }
  if (any) values.push_back(value);
  return values;
}

// The sixel image that starts at at: raster attributes, palette (RGB in percent), bands.
Decoded decode_sixel(const std::string &output, size_t at) {
  Decoded image;
  size_t i = output.find('q', at) + 1;
  std::vector<std::array<int, 3>> palette(256, {0, 0, 0});
  std::vector<bool> defined(256, false);
  int colour = 0, x = 0, y = 0;
  while (i < output.size()) {
    char c = output[i];
    if (c == '\x1b') break;
    if (c == '"') {
      ++i;
      std::vector<int> v = numbers_at(output, &i);
      if (v.size() == 4) {
        image.width = v[2];
        image.height = v[3];
        image.rgb.assign(static_cast<size_t>(image.width) * image.height * 3, -1);
      }
      continue;
    }
    if (c == '#') {
      ++i;
      std::vector<int> v = numbers_at(output, &i);
      if (v.empty() || v[0] > 255) return Decoded();
      colour = v[0];
      if (v.size() == 5 && v[1] == 2) {
        palette[colour] = {percent_to_byte(v[2]), percent_to_byte(v[3]), percent_to_byte(v[4])};
        if (!defined[colour]) ++image.palette_entries;
        defined[colour] = true;
      }
      continue;
    }
    int repeat = 1;
    if (c == '!') {
      ++i;
      std::vector<int> v = numbers_at(output, &i);
      repeat = v.empty() ? 1 : v[0];
      c = output[i];
    }
    ++i;
    if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      y += 6;
    } else if (c >= '?' && c <= '~') {
      int bits = c - '?';
      for (int r = 0; r < repeat; ++r, ++x) {
        for (int k = 0; k < 6; ++k) {
          if (!(bits & (1 << k)) || x >= image.width || y + k >= image.height) continue;
          size_t p = (static_cast<size_t>(y + k) * image.width + x) * 3;
          for (int n = 0; n < 3; ++n)
            image.rgb[p + n] = palette[colour][n];
        }
      }
    }
  }
  return image;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The last kitty image in output: its keys (f, s, v, o) and its chunks, decoded.
Decoded decode_kitty(const std::string &output) {
  Decoded image;
  size_t at = output.rfind("\x1b_Ga=T");
  if (at == std::string::npos) return image;
  std::vector<std::string> payload;
  int format = 0;
  bool compressed = false;
  for (bool first = true;; first = false) {
    size_t end = output.find(kStringEnd, at);
    if (end == std::string::npos) return Decoded();
    std::string chunk = output.substr(at + 3, end - at - 3);
    size_t semicolon = chunk.find(';');
    std::string keys = chunk.substr(0, semicolon);
    if (first) {
      std::stringstream items(keys);
      std::string item;
      while (std::getline(items, item, ',')) {
        if (item.rfind("f=", 0) == 0) format = std::stoi(item.substr(2));
        if (item.rfind("s=", 0) == 0) image.width = std::stoi(item.substr(2));
        if (item.rfind("v=", 0) == 0) image.height = std::stoi(item.substr(2));
        if (item == "o=z") compressed = true;
      }
    }
    if (semicolon != std::string::npos) payload.push_back(chunk.substr(semicolon + 1));
    if (keys.find("m=1") == std::string::npos) break;
    at = output.find("\x1b_G", end);
    if (at == std::string::npos) return Decoded();
  }
  std::vector<uint8_t> bytes;
  for (const std::string &chunk : payload) {  // each chunk is base64 of its own
    uint32_t bits = 0;
    int count = 0;
    for (char c : chunk) {
      int v = base64_value(c);
      if (v < 0) break;
      bits = (bits << 6) | static_cast<uint32_t>(v);
      count += 6;
      if (count >= 8) {
        count -= 8;
        bytes.push_back(static_cast<uint8_t>(bits >> count));
      }
    }
  }
  size_t pixel_size = format == 32 ? 4 : 3;
  if (compressed) {
    uLongf size = static_cast<uLongf>(image.width) * image.height * pixel_size;
    std::vector<uint8_t> pixels(size);
    if (uncompress(pixels.data(), &size, bytes.data(), bytes.size()) != Z_OK) return Decoded();
    pixels.resize(size);
    bytes = pixels;
  }
  if (bytes.size() != static_cast<size_t>(image.width) * image.height * pixel_size) {
    return Decoded();
  }
  for (size_t p = 0; p < bytes.size(); p += pixel_size) {
    for (int n = 0; n < 3; ++n)
      image.rgb.push_back(bytes[p + n]);
  }
  return image;
}

// Pixels of the decoded image that differ from the frame enlarged or reduced to its size by
// nearest neighbour by more than tolerance in a component; the first of them in first.
long differences(const Decoded &image, const display_test::Image &frame, int tolerance,
                 std::string *first) {
  long count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      size_t source = (static_cast<size_t>(y) * 480 / image.height * 640 +
                       static_cast<size_t>(x) * 640 / image.width) *
                      3;
      size_t p = (static_cast<size_t>(y) * image.width + x) * 3;
      bool same = true;
      for (int n = 0; n < 3; ++n)
        same = same && std::abs(image.rgb[p + n] - frame.rgb[source + n]) <= tolerance;
      if (same) continue;
      if (count++ == 0) {
        *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                 std::to_string(image.rgb[p]) + "," + std::to_string(image.rgb[p + 1]) + "," +
                 std::to_string(image.rgb[p + 2]);
      }
    }
  }
  return count;
}

class TerminalPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize size;
    memset(&size, 0, sizeof size);
    size.ws_col = 80;
    size.ws_row = 26;
    size.ws_xpixel = 800;
    size.ws_ypixel = 520;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave_, &user_settings_), 0);
    user_settings_.c_lflag |= ECHO | ICANON | ISIG;
    user_settings_.c_cc[VMIN] = 3;  // values no reset would give back
    user_settings_.c_cc[VTIME] = 7;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &user_settings_), 0);
    ASSERT_EQ(tcgetattr(slave_, &user_settings_), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    picture_ = display_test::sixteen_colour_picture();
    write_file(dir_ / picture_.file_name, picture_.bytes);
  }

  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  void resize(int columns, int rows, int cell_width, int cell_height) {
    struct winsize size;
    memset(&size, 0, sizeof size);
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_xpixel = static_cast<unsigned short>(columns * cell_width);
    size.ws_ypixel = static_cast<unsigned short>(rows * cell_height);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Keys typed before startpic starts: the terminal hands input to its line discipline a moment
  // after the write, so the echo is awaited to know that they wait in the input queue.
  void type_ahead(const std::string &keys) {
    type(keys);
    ASSERT_TRUE(wait_for([this, &keys] { return output_.find(keys) != std::string::npos; }));
  }

  // Writes all of bytes to the terminal's input, waiting while its queue is full.
  void feed(const std::string &bytes) {
    size_t done = 0;
    double deadline = host_test::seconds_now() + kTimeLimitSeconds;
    while (done < bytes.size() && host_test::seconds_now() < deadline) {
      ssize_t written = write(master_, bytes.data() + done, bytes.size() - done);
      if (written > 0) {
        done += static_cast<size_t>(written);
      } else {
        drain();
        usleep(1000);
      }
    }
    ASSERT_EQ(done, bytes.size());
  }

  // Bytes waiting in the terminal's input queue: what the shell reads next.
  std::string waiting_input() { return host_test::waiting_input(slave_); }

  // Waits, reading what the child writes meanwhile, so that it never blocks on a full terminal.
  void pause(int milliseconds) {
    double end = host_test::seconds_now() + milliseconds / 1000.0;
    while (host_test::seconds_now() < end) {
      drain();
      usleep(1000);
    }
  }

  bool still_running() {
    int status = 0;
    return child_ > 0 && waitpid(child_, &status, WNOHANG) == 0;
  }

  // startpic with the terminal as its controlling terminal and all three standard streams.
  void start(const std::vector<std::string> &arguments, const std::string &term,
             const std::vector<std::string> &more_env = {}) {
    std::vector<std::string> argv = {kStartpic};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    start_program(argv, term, more_env);
  }

  // A program (argv[0]) started as start starts startpic; SIGWINCH ignored when ignore_resizes_.
  void start_program(std::vector<std::string> argv, const std::string &term,
                     const std::vector<std::string> &more_env = {}) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/", "TERM=" + term,
                                    "SDL_VIDEODRIVER=dummy"};
    env.insert(env.end(), more_env.begin(), more_env.end());
    std::vector<char *> argv_pointers, env_pointers;
    for (std::string &s : argv)
      argv_pointers.push_back(&s[0]);
    argv_pointers.push_back(nullptr);
    for (std::string &s : env)
      env_pointers.push_back(&s[0]);
    env_pointers.push_back(nullptr);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      dup2(slave_, STDERR_FILENO);
      close(master_);
      close(slave_);
      if (ignore_resizes_) signal(SIGWINCH, SIG_IGN);
      if (chdir(dir_.path.c_str()) != 0) _exit(126);
      execve(argv[0].c_str(), argv_pointers.data(), env_pointers.data());
      _exit(127);
    }
  }

  void drain() {
    char buffer[65536];
    ssize_t got;
    while ((got = read(master_, buffer, sizeof buffer)) > 0)
      output_.append(buffer, static_cast<size_t>(got));
  }

  bool wait_for(const std::function<bool()> &condition) {
    double deadline = host_test::seconds_now() + kTimeLimitSeconds;
    while (host_test::seconds_now() < deadline) {
      drain();
      if (condition()) return true;
      usleep(5000);
    }
    return false;
  }

  // The picture is on the screen once a whole sixel image has been written: the first frame
  // shown is the drawn picture, never the cleared screen of the mode switch.
  bool wait_for_picture() {
    return wait_for([this] {
      size_t first = sixel_at(output_);
      return first != std::string::npos && output_.find(kStringEnd, first) != std::string::npos;
    });
  }

  int wait_for_end() {
    int status = -1;
    bool ended = wait_for([this, &status] { return waitpid(child_, &status, WNOHANG) == child_; });
    drain();
    if (!ended) return -1;
    child_ = -1;
    return status;
  }

  bool settings_are_the_users() {
    struct termios now;
    return tcgetattr(slave_, &now) == 0 && same_settings(now, user_settings_);
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  bool ignore_resizes_ = false;
  struct termios user_settings_;
  std::string output_;
  ScratchDirectory dir_;
  display_test::FixturePicture picture_;
};

TEST_F(TerminalPicture, ASixelPictureOnTheAlternateScreenUntilAKey) {
  start({picture_.picture_spec}, "mlterm");
  ASSERT_TRUE(wait_for_picture()) << "no sixel image in:\n" << output_.substr(0, 400);
  usleep(100000);
  drain();
  EXPECT_EQ(sixel_at(output_, sixel_at(output_) + 1), std::string::npos) << "one frame only";
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, WNOHANG), 0) << "the wait ended without a key";
  type("k");
  status = wait_for_end();
  ASSERT_NE(status, -1) << "still waiting";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 25);
  size_t entered = output_.find(kEnterAlternate);
  size_t image = sixel_at(output_);
  size_t left = output_.rfind(kLeaveAlternate);
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_LT(entered, image);
  EXPECT_GT(left, output_.rfind(kStringEnd));  // text mode 3 after the picture
  // 64 x 24 cells of 10 x 20 pixels: the whole 640 x 480 frame, 4:3, two rows left below it.
  EXPECT_NE(output_.find("\"1;1;640;480", image), std::string::npos);
  EXPECT_NE(output_.find("\x1b[25;1H", image), std::string::npos);
  EXPECT_TRUE(settings_are_the_users());
}

TEST_F(TerminalPicture, CtrlCLeavesTheAlternateScreenAndGivesTheSettingsBack) {
  start({picture_.picture_spec}, "mlterm");
  ASSERT_TRUE(wait_for_picture());
  type("\x03");
  int status = wait_for_end();
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  size_t left = output_.rfind(kLeaveAlternate);
  ASSERT_NE(left, std::string::npos);
  EXPECT_GT(left, output_.rfind(kSixelStart));
  EXPECT_TRUE(settings_are_the_users());
}

struct ScriptCase {
  const char *name;
  std::string after_picture;  // the script's lines after the picture line
  bool stays_on_alternate;    // no text mode 3 at all: the screen stays for a started program
  bool leaves_before_text;    // text mode 3 comes before the text, which is printed
};

// After a stay line the text is drawn into the picture, which is sent again with it, and not
// printed below it as well; without one, text mode comes first and the text is printed as text.
TEST_F(TerminalPicture, TheScreenAfterTheSectionsIsWhatTheyLeft) {
  const ScriptCase cases[] = {
      {"stay line, then a program",
       "_STAY_GRAPHIC\n_SAY_TEXT below\n_RUN_FILE " + kRecordLaunch + "|tty\n", true, false},
      {"stay line, no program", "_STAY_GRAPHIC\n_SAY_TEXT below\n", false, false},
      {"no stay line", "_SAY_TEXT below\n", false, true},
  };
  for (const ScriptCase &c : cases) {
    SCOPED_TRACE(c.name);
    output_.clear();
    unlink((dir_ / "launch-record.txt").c_str());
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &user_settings_), 0);
    write_file(dir_ / "STARTUP.INF",
               "_SHOW_FILE " + picture_.picture_spec + "\n" + c.after_picture);
    start({}, "mlterm");
    ASSERT_TRUE(wait_for_picture());
    type(" ");
    int status = wait_for_end();
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    size_t picture_end = output_.rfind(kStringEnd);
    size_t text = output_.find("below");
    size_t left = output_.find(kLeaveAlternate);
    if (c.stays_on_alternate) {
      EXPECT_EQ(text, std::string::npos) << "the text is in the picture, not below it";
      EXPECT_EQ(left, std::string::npos) << "the started program must find the picture";
      EXPECT_NE(output_.find("\x1b[25;1H", picture_end), std::string::npos)
          << "the cursor below the picture for the started program";
      std::string record = read_file(dir_ / "launch-record.txt");
      EXPECT_NE(record.find("arg tty\n"), std::string::npos);
      char settings[64];
      snprintf(settings, sizeof settings, "tty %lx %lx %lx %lx",
               static_cast<unsigned long>(user_settings_.c_iflag),
               static_cast<unsigned long>(user_settings_.c_oflag),
               static_cast<unsigned long>(user_settings_.c_cflag),
               static_cast<unsigned long>(user_settings_.c_lflag));
      EXPECT_NE(record.find(settings), std::string::npos) << record;
    } else if (c.leaves_before_text) {
      EXPECT_EQ(WEXITSTATUS(status), 25);
      ASSERT_NE(text, std::string::npos);
      EXPECT_GT(text, picture_end);
      ASSERT_NE(left, std::string::npos);
      EXPECT_LT(left, text);
      // Text mode while the terminal shows text draws nothing: no picture flashes up again.
      EXPECT_EQ(output_.find(kEnterAlternate, left), std::string::npos) << output_.substr(left);
      EXPECT_EQ(sixel_at(output_, left), std::string::npos);
    } else {
      // The run's end switches to text mode at once: the alternate screen is left, and the
      // text, drawn into a picture that no one would see, is printed nowhere.
      EXPECT_EQ(WEXITSTATUS(status), 25);
      EXPECT_EQ(text, std::string::npos);
      ASSERT_NE(left, std::string::npos);
      EXPECT_GT(left, picture_end);
    }
    EXPECT_TRUE(settings_are_the_users());
  }
}

// Without any wait the picture still reaches the terminal: before the text that follows it, and
// kept by the stay line for the started program.
TEST_F(TerminalPicture, WithoutAWaitThePictureIsDrawnForTheStartedProgram) {
  write_file(dir_ / "STARTUP.INF", "_SHOW_FILE " + picture_.picture_spec +
                                       "\n_WAIT_SECONDS -1\n_STAY_GRAPHIC\n_SAY_TEXT below\n"
                                       "_RUN_FILE " +
                                       kRecordLaunch + "|tty\n");
  start({}, "mlterm");
  int status = wait_for_end();
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  size_t image = sixel_at(output_);
  ASSERT_NE(image, std::string::npos) << "no picture in:\n" << output_.substr(0, 400);
  size_t image_end = output_.find(kStringEnd, image);
  ASSERT_NE(image_end, std::string::npos);
  EXPECT_NE(output_.find("\"1;1;640;480", image), std::string::npos);
  // The drawn picture of 15 colours, not the cleared screen (whose palette has one entry).
  std::string sixels = output_.substr(image, image_end - image);
  EXPECT_NE(sixels.find("#14;2;"), std::string::npos) << sixels.substr(0, 200);
  EXPECT_LT(image_end, output_.find("below"));
  EXPECT_EQ(output_.find(kLeaveAlternate), std::string::npos);
  EXPECT_NE(read_file(dir_ / "launch-record.txt").find("arg tty\n"), std::string::npos);
}

// The characters that output shows, escape sequences taken out (control sequences, and strings
// up to ST), as Unicode code points.
std::vector<uint32_t> shown_characters(const std::string &output) {
  std::vector<uint32_t> shown;
  for (size_t i = 0; i < output.size();) {
    unsigned char c = static_cast<unsigned char>(output[i]);
    if (c == 0x1b && i + 1 < output.size() && output[i + 1] == '[') {
      i += 2;
      while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7e))
        ++i;
      ++i;
    } else if (c == 0x1b) {
      size_t end = output.find(kStringEnd, i + 1);
      i = end == std::string::npos ? output.size() : end + 2;
    } else if (c < 0x80) {
      if (c >= 0x20) shown.push_back(c);
      ++i;
    } else {
      int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
      uint32_t value = c & (0x3f >> extra);
      for (int k = 1; k <= extra && i + k < output.size(); ++k)
        value = (value << 6) | (static_cast<unsigned char>(output[i + k]) & 0x3f);
      shown.push_back(value);
      i += 1 + extra;
    }
  }
  return shown;
}

// The text after a stay line as the terminal shows it: the last sixel image, decoded, is the
// screen that startpic-check --screen writes for the same script (the pseudo-terminal's 64 x 24
// cells of 10 x 20 pixels hold the frame at 640 x 480), within the sixel palette's steps of a
// hundredth: the text from the second row, an 80-character line filling its row, the whole
// screen scrolled at the last row. Nothing of the text is printed as text.
TEST_F(TerminalPicture, TextAfterAStayLineIsInThePictureAsTheCheckDrawsIt) {
  std::string lines = "_SAY_TEXT Hello over the picture\n_SAY_TEXT " + std::string(80, '=') + "\n";
  for (int n = 1; n <= 30; ++n)
    lines += "_SAY_TEXT line " + std::to_string(n) + "\n";
  write_file(dir_ / "STARTUP.INF", "_SHOW_FILE " + picture_.picture_spec +
                                       "\n_WAIT_SECONDS -1\n_STAY_GRAPHIC\n" + lines +
                                       "_RUN_FILE " + kRecordLaunch + "|tty\n");
  display_test::Image expected =
      display_test::checked_screen(dir_.path, "STARTUP.INF", {"PATH=/usr/bin:/bin"});
  ASSERT_EQ(expected.width, 640) << "startpic-check wrote no screen";
  start({}, "mlterm");
  int status = wait_for_end();
  ASSERT_NE(status, -1);
  size_t last = sixel_at(output_);
  ASSERT_NE(last, std::string::npos) << "no picture in:\n" << output_.substr(0, 400);
  for (size_t next = last; next != std::string::npos; next = sixel_at(output_, next + 1))
    last = next;
  Decoded image = decode_sixel(output_, last);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);
  std::string first;
  EXPECT_EQ(differences(image, expected, 2, &first), 0) << first;
  std::vector<uint32_t> shown = shown_characters(output_);
  EXPECT_EQ(std::string(shown.begin(), shown.end()).find("line"), std::string::npos);
  EXPECT_NE(read_file(dir_ / "launch-record.txt").find("arg tty\n"), std::string::npos);
}

// A PNG in a kitty terminal, which takes full colour: the last image holds the picture fitted to
// the picture's place in the terminal (64 x 24 cells of 10 x 20 pixels: 640 x 480), its alpha
// over colour 1 and the text after the stay line over it, pixel for pixel the screen that
// startpic-check --screen writes for the same script.
TEST_F(TerminalPicture, APngAndTheTextOverItAreTheCheckedScreen) {
  png::Picture logo = png::make(320, 120, 8, png::kRgba, [](uint32_t x, uint32_t y, int channel) {
    if (channel == 3) return static_cast<uint16_t>(x < 30 ? 0 : 255);
    return static_cast<uint16_t>((x * 3 + y * 5 + static_cast<uint32_t>(channel) * 70) & 255);
  });
  write_file(dir_ / "LOGO.PNG", png::write(logo));
  write_file(dir_ / "STARTUP.INF",
             "_SHOW_FILE LOGO.PNG@0@0@1\n_WAIT_SECONDS -1\n_STAY_GRAPHIC\n"
             "_SAY_TEXT Hello over the PNG\n_RUN_FILE " +
                 kRecordLaunch + "|tty\n");
  display_test::Image expected =
      display_test::checked_screen(dir_.path, "STARTUP.INF", {"PATH=/usr/bin:/bin"});
  ASSERT_EQ(expected.width, 640) << "startpic-check wrote no screen";
  start({}, "xterm-kitty");
  ASSERT_NE(wait_for_end(), -1);
  Decoded image = decode_kitty(output_);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);
  std::string first;
  EXPECT_EQ(differences(image, expected, 0, &first), 0) << first;
  // The picture itself is there: its middle row is not the frame's black.
  size_t middle = (240 * 640 + 320) * 3;
  EXPECT_NE(image.rgb[middle] + image.rgb[middle + 1] + image.rgb[middle + 2], 0);
}

// A PNG in a sixel terminal larger than the frame (96 x 40 cells of 10 x 20 pixels): the last
// sixel image is the picture composed at the terminal's own size, in a palette chosen for it.
// With at most 256 colours it is the screen that startpic-check writes for that size, within the
// palette's steps of a hundredth; with thousands it keeps at most 256 and stays close to it.
TEST_F(TerminalPicture, APngInASixelTerminalIsDrawnAtItsSizeInColoursChosenForIt) {
  struct Case {
    const char *name;
    int colour_step;  // the picture's colours change every colour_step pixels
    bool exact;
  };
  const Case cases[] = {{"200 colours", 8, true}, {"thousands of colours", 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int step = c.colour_step;
    png::Picture logo =
        png::make(320, 120, 8, png::kRgba, [step](uint32_t x, uint32_t y, int channel) {
          if (channel == 3) return static_cast<uint16_t>(x < 30 ? 0 : 255);
          uint32_t shade = step > 1 ? ((x / step) * 10 + y / step) % 200 : x * 7 + y * 13;
          return static_cast<uint16_t>((shade * static_cast<uint32_t>(channel * 2 + 3)) & 255);
        });
    write_file(dir_ / "LOGO.PNG", png::write(logo));
    write_file(dir_ / "STARTUP.INF",
               "_SHOW_FILE LOGO.PNG@0@0@1\n_WAIT_SECONDS -1\n_STAY_GRAPHIC\n"
               "_SAY_TEXT Hello over the PNG\n_RUN_FILE " +
                   kRecordLaunch + "|tty\n");
    output_.clear();
    resize(96, 40, 10, 20);
    start({}, "mlterm");
    ASSERT_NE(wait_for_end(), -1);
    size_t last = sixel_at(output_);
    ASSERT_NE(last, std::string::npos) << "no picture in:\n" << output_.substr(0, 400);
    for (size_t next = last; next != std::string::npos; next = sixel_at(output_, next + 1))
      last = next;
    Decoded image = decode_sixel(output_, last);
    ASSERT_GT(image.width, 640) << "not drawn at the terminal's size";
    EXPECT_LE(image.palette_entries, 256u);
    display_test::Image expected = display_test::checked_screen(
        dir_.path, "STARTUP.INF", {"PATH=/usr/bin:/bin"}, image.width, image.height);
    ASSERT_EQ(expected.width, image.width) << "startpic-check wrote no screen";
    ASSERT_EQ(expected.height, image.height);
    long off = 0, error = 0;
    for (size_t p = 0; p < expected.rgb.size(); ++p) {
      int difference = std::abs(image.rgb[p] - static_cast<int>(expected.rgb[p]));
      error += difference;
      if (difference > 2) ++off;
    }
    if (c.exact) {
      EXPECT_EQ(off, 0);
    } else {
      EXPECT_LT(error / static_cast<long>(expected.rgb.size()), 8) << "far from the picture";
    }
  }
}

struct PixelSize {
  int columns, rows, cell_width, cell_height;
  int width, height;  // the picture's pixels
};

// Sixel and kitty images hold the frame, pixel for pixel, at picture widths that are no multiple
// of 4 (xterm's 6 x 13 font, and others), with the pixel size that the terminal reports. The
// sixel palette has no more entries than the frame has colours.
TEST_F(TerminalPicture, ImagesShowTheFrameAtEveryWidth) {
  const PixelSize sizes[] = {
      {69, 40, 6, 13, 414, 312},
      {71, 40, 7, 14, 497, 378},
      {75, 50, 9, 18, 675, 504},
      {109, 60, 9, 18, 981, 738},
  };
  display_test::Image frame = display_test::reference_frame(dir_.path, picture_.picture_spec);
  ASSERT_EQ(frame.width, 640);
  std::vector<uint32_t> colours;
  for (size_t p = 0; p < frame.rgb.size(); p += 3) {
    uint32_t c = (frame.rgb[p] << 16) | (frame.rgb[p + 1] << 8) | frame.rgb[p + 2];
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  for (const char *term : {"mlterm", "xterm-kitty"}) {
    bool sixel = std::string(term) == "mlterm";
    for (const PixelSize &size : sizes) {
      SCOPED_TRACE(std::string(term) + " at " + std::to_string(size.width));
      output_.clear();
      resize(size.columns, size.rows, size.cell_width, size.cell_height);
      // A wait of a second: the last image before text mode is the picture.
      start({picture_.picture_spec, "1"}, term);
      ASSERT_NE(wait_for_end(), -1);
      Decoded image;
      if (sixel) {
        size_t last = sixel_at(output_);
        for (size_t next = last; next != std::string::npos; next = sixel_at(output_, next + 1))
          last = next;
        image = decode_sixel(output_, last);
        EXPECT_LE(image.palette_entries, colours.size());
      } else {
        image = decode_kitty(output_);
      }
      ASSERT_EQ(image.width, size.width);
      ASSERT_EQ(image.height, size.height);
      std::string first;
      EXPECT_EQ(differences(image, frame, sixel ? 2 : 0, &first), 0) << first;
    }
  }
}

struct Answer {
  const char *name;
  const char *term;
  std::string typed;   // typed just before the answer, or empty
  std::string answer;  // what the terminal answers, or empty for a terminal that says nothing
  const char *form;    // what the picture then comes as
  std::vector<std::string> env = {};
  bool kitty_asked = true;
};

// With TERM naming no image form, the terminal is asked: the kitty graphics query and the primary
// device attributes. Attribute 4 means sixel; a kitty answer "OK" means kitty images; no answer
// within a short moment means symbols. A key typed with the answer is a key for the wait.
TEST_F(TerminalPicture, TheTerminalIsAskedWhenTermDoesNotTell) {
  const Answer answers[] = {
      {"sixel", "xterm-256color", "", "\x1b[?62;4;22c", "\x1bP"},
      {"kitty", "xterm-256color", "", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", "\x1b_Ga=T"},
      {"neither", "xterm-256color", "", "\x1b[?62;22c", "\x1b[38;2;"},
      {"no answer", "xterm-256color", "", "", "\x1b[38;2;"},
      {"a key typed with the answer", "xterm-256color", "x", "\x1b[?62;4c", "\x1bP"},
      {"Esc typed with the answer", "xterm-256color", "\x1b", "\x1b[?62;4c", "\x1bP"},
      {"an arrow key typed with the answer", "xterm-256color", "\x1b[A", "\x1b[?62;4c", "\x1bP"},
      // Multiplexers would show the kitty query as their status line or a pane's title: only the
      // attributes are asked.
      {"screen", "screen", "", "\x1b[?62;4c", "\x1bP", {}, false},
      {"tmux", "tmux-256color", "", "\x1b[?62;4c", "\x1bP", {}, false},
      {"TMUX set",
       "xterm-256color",
       "",
       "\x1b[?62;4c",
       "\x1bP",
       {"TMUX=/tmp/tmux-0/default,4242,0"},
       false},
      {"GNU screen's STY set",
       "xterm-256color",
       "",
       "\x1b[?62;4c",
       "\x1bP",
       {"STY=4242.pts-0.host"},
       false},
  };
  for (const Answer &a : answers) {
    SCOPED_TRACE(a.name);
    output_.clear();
    start({picture_.picture_spec}, a.term, a.env);
    ASSERT_TRUE(wait_for([this] { return output_.find("\x1b[c") != std::string::npos; }));
    EXPECT_EQ(output_.find("\x1b_Gi=31,") != std::string::npos, a.kitty_asked) << "the kitty query";
    type(a.typed + a.answer);
    ASSERT_TRUE(wait_for([this, &a] {
      size_t at = output_.find(a.form, output_.find("\x1b[?1049h"));
      return at != std::string::npos && output_.find("\x1b[25;1H", at) != std::string::npos;
    })) << output_.substr(0, 300);
    if (a.typed.empty()) {
      usleep(100000);
      int status = 0;
      ASSERT_EQ(waitpid(child_, &status, WNOHANG), 0) << "the wait ended without a key";
      type("k");
    }
    int status = wait_for_end();
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 25);
    EXPECT_TRUE(settings_are_the_users());
  }
}

std::string repeated(const std::string &piece, int times) {
  std::string whole;
  for (int i = 0; i < times; ++i)
    whole += piece;
  return whole;
}

// What the terminal sends after the query: keys typed and answers, each after its delay.
struct Piece {
  int delay_milliseconds;
  std::string bytes;
};

struct AnswerShape {
  const char *name;
  std::vector<Piece> pieces;
  const char *form;  // what the picture comes as
  bool key_among;    // a key among the pieces ends the wait; else only the test's key does
  std::string left;  // what the shell then reads: the keys that the wait did not take
};

const std::string kSixelForm = "\x1bP";
const std::string kKittyForm = "\x1b_Ga=T";
const std::string kSymbolForm = "\x1b[38;2;";

std::vector<Piece> endless_answer() {
  std::vector<Piece> pieces = {{0, "\x1b[?"}};
  for (int i = 0; i < 100; ++i)
    pieces.push_back({20, "1;"});  // two seconds of an answer that does not end
  pieces.push_back({0, "4c"});
  return pieces;
}

// The answers of every shape a terminal (or a hostile one) sends, with keys typed before, among
// and after them: the answers are recognised and dropped whole however long they are, however
// their bytes are spread, in 7 or 8 bits and behind a sequence cut short; no answer byte ends
// the wait or reaches the shell; the keys typed during the query are kept in their order with
// those typed after, and nothing but them is left for the shell. The wait takes one key.
TEST_F(TerminalPicture, AnswersOfEveryShapeAreDroppedAndTypedKeysKept) {
  const std::string sixel = "\x1b[?62;4c";
  const std::string plain = "\x1b[?62c";
  const std::string kitty_error =
      "\x1b_Gi=31;ENOTSUPPORTED:" + repeated("no graphics ", 8) + "\x1b\\";
  const std::string typed_98 = repeated("abcdefg", 14);
  const AnswerShape shapes[] = {
      {"device attributes of 100 bytes",
       {{0, "ab"}, {0, "\x1b[?62;" + repeated("1;", 45) + "4c"}, {50, "cd"}},
       "\x1bP",
       true,
       "bcd"},
      {"8-bit answers", {{0, "\x9fGi=31;OK\x9c"}, {0, "\x9b?62;4c"}}, "\x1b_Ga=T", false, ""},
      {"a kitty answer of 120 bytes",
       {{0, "x"}, {0, kitty_error}, {0, "y"}, {0, plain}, {50, "z"}},
       "\x1b[38;2;",
       true,
       "yz"},
      {"behind a sequence cut short", {{0, "\x1b[1;"}, {0, sixel}}, "\x1bP", false, ""},
      {"in two pieces 50 ms apart", {{0, "\x1b[?6"}, {50, "2;4c"}}, "\x1bP", false, ""},
      {"in pieces 150 ms apart",
       {{0, "\x1b"}, {150, "[?62;"}, {150, "4c"}},
       "\x1b[38;2;",
       false,
       ""},
      {"300 ms late and 55 bytes long",
       {{300, "\x1b[?62;" + repeated("22;", 15) + "4c"}},
       "\x1b[38;2;",
       false,
       ""},
      {"late, after the wait ended", {{0, "ab"}, {400, sixel}}, "\x1b[38;2;", true, "b"},
      {"endless", endless_answer(), "\x1b[38;2;", false, ""},
      {"keys before, among and after answers",
       {{0, "Xls"}, {0, kitty_error}, {0, " -l"}, {0, plain}, {50, "\n"}},
       "\x1b[38;2;",
       true,
       "ls -l\n"},
      {"98 keys typed during the query",
       {{0, typed_98}, {0, sixel}, {50, "!"}},
       "\x1bP",
       true,
       typed_98.substr(1) + "!"},
      {"Esc before the answer", {{0, "\x1b"}, {0, sixel}, {50, "zy"}}, "\x1bP", true, "zy"},
      {"Alt+[ before the answer", {{0, "\x1b["}, {0, sixel}, {50, "zy"}}, "\x1bP", true, "zy"},
      {"Alt+_ before the answer", {{0, "\x1b_"}, {0, sixel}, {50, "zy"}}, "\x1bP", true, "zy"},
      {"an X10 mouse report in the wait", {{0, sixel}, {50, "\x1b[M !!"}}, "\x1bP", false, ""},
  };
  for (const AnswerShape &shape : shapes) {
    SCOPED_TRACE(shape.name);
    output_.clear();
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &user_settings_), 0);
    tcflush(slave_, TCIFLUSH);
    start({picture_.picture_spec}, "xterm-256color");
    ASSERT_TRUE(wait_for([this] { return output_.find("\x1b[c") != std::string::npos; }));
    for (const Piece &piece : shape.pieces) {
      pause(piece.delay_milliseconds);
      feed(piece.bytes);
    }
    ASSERT_TRUE(wait_for([this, &shape] {
      size_t at = output_.find(shape.form, output_.find("\x1b[?1049h"));
      return at != std::string::npos && output_.find("\x1b[25;1H", at) != std::string::npos;
    })) << output_.substr(0, 300);
    if (!shape.key_among) {
      pause(150);
      ASSERT_TRUE(still_running()) << "the wait ended without a key";
      type("q");
    }
    int status = wait_for_end();
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 25);
    EXPECT_TRUE(settings_are_the_users());
    EXPECT_EQ(waiting_input(), shape.left);
  }
}

// A slow link: the answer comes after the run has reached its program. The run waits for it
// before the start, so that the started program and the shell after it read nothing of it.
TEST_F(TerminalPicture, ALateAnswerNeverBecomesTheStartedProgramsInput) {
  write_file(dir_ / "STARTUP.INF", "_SHOW_FILE " + picture_.picture_spec +
                                       "\n_WAIT_SECONDS -1\n_STAY_GRAPHIC\n_RUN_FILE " +
                                       kRecordLaunch + "|tty\n");
  start({}, "xterm-256color");
  ASSERT_TRUE(wait_for([this] { return output_.find("\x1b[c") != std::string::npos; }));
  pause(400);
  feed("\x1b[?62;4c");
  int status = wait_for_end();
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string record = read_file(dir_ / "launch-record.txt");
  EXPECT_NE(record.find("input\n"), std::string::npos) << record;
  usleep(100000);
  pause(100);
  EXPECT_EQ(waiting_input(), "");
}

struct SixelLimit {
  const char *name;
  std::string attributes;  // the answer to the device attributes
  std::string answers;     // the answers to the limit's queries (and the attributes once more)
  const char *raster;      // the image's raster attributes, or null for no sixel image
};

// xterm shows no pixel of a sixel image larger than its graphics limit. A terminal that lists
// sixel is asked its colour registers and the limit (now and at most) after the device
// attributes, and the picture fits
// inside the smaller; a failure or no answer leaves the fit to the terminal, and a terminal
// without sixel is not asked. 100 x 40 cells of 11 x 22 pixels: 1100 x 836 unlimited.
TEST_F(TerminalPicture, TheSixelPictureFitsInsideTheLimitTheTerminalTells) {
  const std::string sixel = "\x1b[?62;4c";
  const SixelLimit limits[] = {
      {"xterm's default limit", sixel,
       "\x1b[?1;0;1024S\x1b[?2;0;1000;814S\x1b[?2;0;1000;1000S" + sixel, "\"1;1;990;748"},
      {"a smaller maximum", sixel, "\x1b[?2;0;1000;814S\x1b[?2;0;800;600S" + sixel,
       "\"1;1;792;594"},
      {"only the maximum told", sixel, "\x1b[?2;1;0S\x1b[?2;0;800;600S" + sixel, "\"1;1;792;594"},
      {"failures", sixel, "\x1b[?2;3;0S\x1b[?2;3;0S" + sixel, "\"1;1;1100;836"},
      {"no answer but the attributes", sixel, sixel, "\"1;1;1100;836"},
      {"no answer at all", sixel, "", "\"1;1;1100;836"},
      {"a limit beyond the terminal", sixel, "\x1b[?2;0;4096;4096S\x1b[?2;0;4096;4096S" + sixel,
       "\"1;1;1100;836"},
      {"no sixel, not asked", "\x1b[?62;22c", "", nullptr},
  };
  resize(100, 40, 11, 22);
  for (const SixelLimit &limit : limits) {
    SCOPED_TRACE(limit.name);
    output_.clear();
    start({picture_.picture_spec}, "xterm-256color");
    ASSERT_TRUE(wait_for([this] { return output_.find("\x1b[c") != std::string::npos; }));
    feed(limit.attributes);
    const std::string limit_queries = "\x1b[?1;1;0S\x1b[?2;1;0S\x1b[?2;4;0S\x1b[c";
    if (limit.raster != nullptr) {
      ASSERT_TRUE(wait_for(
          [this, &limit_queries] { return output_.find(limit_queries) != std::string::npos; }));
      feed(limit.answers);
    }
    // The picture whole: the sixel image to its end, or the symbols to the row below them.
    const char *form = limit.raster != nullptr ? limit.raster : "\x1b[38;2;";
    const char *end = limit.raster != nullptr ? "\x1b\\" : "\x1b[39;1H";
    ASSERT_TRUE(wait_for([this, form, end] {
      size_t at = output_.find(form, output_.find(kEnterAlternate));
      return at != std::string::npos && output_.find(end, at) != std::string::npos;
    })) << output_.substr(0, 300);
    type("k");
    int status = wait_for_end();
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    if (limit.raster == nullptr) {
      EXPECT_EQ(output_.find(limit_queries), std::string::npos);
      EXPECT_EQ(sixel_at(output_), std::string::npos);
    } else {
      EXPECT_EQ(sixel_at(output_, sixel_at(output_) + 1), std::string::npos) << "one image only";
    }
  }
}

struct Claim {
  const char *name;
  const char *term;
  int columns, rows, width, height;  // cells and pixels the terminal claims
  const char *bounded;               // what the picture then comes as
};

// A terminal's claims are bounded by what the 640 x 480 frame needs (one cell a frame pixel, an
// image of 4 times the frame each way): claims of thousands of cells or pixels, or a cell larger
// than an image, cost no more than that (in output and memory), and the launch after the
// picture happens.
TEST_F(TerminalPicture, ClaimedSizesAreBoundedAndTheLaunchHappens) {
  const Claim claims[] = {
      {"symbols in 16000 x 24000 cells", "xterm-256color", 16000, 24000, 0, 0, "\x1b[241;1H"},
      {"a sixel image in 65535 x 65535 cells", "mlterm", 65535, 65535, 0, 0, "\"1;1;2560;1920"},
      {"a kitty image of 16000 x 9600 pixels", "xterm-kitty", 1000, 600, 16000, 9600,
       "s=2560,v=1920,c=160,r=120,"},
      {"cells larger than any image", "mlterm", 2, 3, 60000, 60000, "\"1;1;20;20"},
  };
  write_file(dir_ / "STARTUP.INF", "_SHOW_FILE " + picture_.picture_spec +
                                       "\n_WAIT_SECONDS -1\n_STAY_GRAPHIC\n_RUN_FILE " +
                                       kRecordLaunch + "\n");
  for (const Claim &claim : claims) {
    SCOPED_TRACE(claim.name);
    output_.clear();
    unlink((dir_ / "launch-record.txt").c_str());
    struct winsize size;
    memset(&size, 0, sizeof size);
    size.ws_col = static_cast<unsigned short>(claim.columns);
    size.ws_row = static_cast<unsigned short>(claim.rows);
    size.ws_xpixel = static_cast<unsigned short>(claim.width);
    size.ws_ypixel = static_cast<unsigned short>(claim.height);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    start({}, claim.term);
    int status = -1;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    ASSERT_TRUE(wait_for(
        [this, &status, &usage] { return wait4(child_, &status, WNOHANG, &usage) == child_; }));
    child_ = -1;
    drain();
    // A picture's worth (80 MB for the largest symbols here, more under a sanitizer), where
    // unbounded claims took gigabytes.
    EXPECT_LT(usage.ru_maxrss, 512L << 10) << "kilobytes";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(output_.find(claim.bounded), std::string::npos) << output_.substr(0, 200);
    EXPECT_NE(read_file(dir_ / "launch-record.txt").find("arg " + kRecordLaunch), std::string::npos)
        << "no launch";
    EXPECT_LT(output_.size(), 20u << 20);
  }
}

// A fatal signal ends the run at once whatever the terminal does: stopped with Ctrl+S, or its
// reader reading nothing while a picture is being written. The handler's writes never block, and
// the user's settings come back.
TEST_F(TerminalPicture, AFatalSignalEndsTheRunWhenTheTerminalTakesNoOutput) {
  struct termios flow = user_settings_;
  flow.c_iflag |= IXON;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &flow), 0);
  ASSERT_EQ(tcgetattr(slave_, &user_settings_), 0);
  for (bool stopped_with_ctrl_s : {true, false}) {
    SCOPED_TRACE(stopped_with_ctrl_s ? "stopped with Ctrl+S" : "a reader that reads nothing");
    output_.clear();
    resize(80, 26, 10, 20);
    start({picture_.picture_spec}, "mlterm");
    ASSERT_TRUE(wait_for_picture());
    pause(100);
    if (stopped_with_ctrl_s) {
      type("\x13");
      usleep(100000);
    } else {
      resize(100, 40, 10, 20);  // a picture twice the size, more than the terminal holds
      usleep(300000);
    }
    ASSERT_TRUE(still_running());
    kill(child_, SIGTERM);
    int status = -1;
    double deadline = host_test::seconds_now() + 3;
    while (host_test::seconds_now() < deadline && waitpid(child_, &status, WNOHANG) == 0)
      usleep(5000);  // nothing is read meanwhile
    bool ended = WIFSIGNALED(status) || WIFEXITED(status);
    if (stopped_with_ctrl_s) type("\x11");
    ASSERT_TRUE(ended) << "still running 3 seconds after SIGTERM";
    child_ = -1;
    drain();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(settings_are_the_users());
  }
}

// SIGWINCH is caught while a terminal picture is shown; a started program finds it as the parent
// gave it, an ignored one ignored.
TEST_F(TerminalPicture, TheStartedProgramFindsSigwinchAsTheParentGaveIt) {
  write_file(dir_ / "STARTUP.INF", "_SHOW_FILE " + picture_.picture_spec +
                                       "\n_WAIT_SECONDS -1\n_STAY_GRAPHIC\n_RUN_FILE " +
                                       kRecordLaunch + "\n");
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "ignored" : "default");
    output_.clear();
    unlink((dir_ / "launch-signals.txt").c_str());
    ignore_resizes_ = ignored;
    start({}, "mlterm");
    int status = wait_for_end();
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(sixel_at(output_), std::string::npos);
    std::string signals = read_file(dir_ / "launch-signals.txt");
    EXPECT_NE(signals.find(ignored ? "sigwinch ignored\n" : "sigwinch default\n"),
              std::string::npos)
        << signals;
  }
}

// terminfo's alternate screen strings are used whole, however long, without their padding.
TEST_F(TerminalPicture, LongAlternateScreenStringsAreUsedWhole) {
  const std::string numbers = "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24m";
  write_file(dir_ / "mlterm.src",
             "mlterm|a terminal with long alternate screen strings,\n"
             "\tsmcup=\\E[?1049h\\E[22;0;0t\\E[" +
                 numbers +
                 "$<5>,\n"
                 "\trmcup=\\E[?1049l\\E[23;0;0t\\E[" +
                 numbers + ",\n");
  host_test::RunOptions tic;
  tic.program = "/usr/bin/tic";
  tic.argv = {"tic", "-o", dir_ / "terminfo", dir_ / "mlterm.src"};
  tic.env = host_test::environment_with({});
  tic.directory = dir_.path;
  ASSERT_EQ(host_test::run_program(tic).exit_code(), 0);
  const std::string enter = "\x1b[?1049h\x1b[22;0;0t\x1b[" + numbers;
  const std::string leave = "\x1b[?1049l\x1b[23;0;0t\x1b[" + numbers;
  ASSERT_GE(enter.size(), 64u);
  start({picture_.picture_spec}, "mlterm", {"TERMINFO=" + (dir_ / "terminfo")});
  ASSERT_TRUE(wait_for_picture());
  type("k");
  int status = wait_for_end();
  ASSERT_NE(status, -1);
  size_t entered = output_.find(enter);
  ASSERT_NE(entered, std::string::npos) << output_.substr(0, 200);
  EXPECT_LT(entered, sixel_at(output_));
  EXPECT_EQ(output_.find("$<"), std::string::npos);
  size_t left = output_.rfind(leave);
  ASSERT_NE(left, std::string::npos);
  EXPECT_GT(left, output_.rfind(kStringEnd));
}

// Ctrl+Z under a shell with job control: the shell gets the normal screen with the cursor shown,
// and after fg the picture is drawn again.
TEST_F(TerminalPicture, CtrlZGivesTheShellItsScreenAndFgDrawsThePictureAgain) {
  start_program({"/bin/sh", "-i"}, "mlterm", {"PS1=$ "});
  ASSERT_TRUE(wait_for([this] { return output_.find("$ ") != std::string::npos; }));
  type(kStartpic + " " + picture_.picture_spec + "\n");
  ASSERT_TRUE(wait_for_picture()) << output_.substr(0, 300);
  pause(100);
  size_t stop_mark = output_.size();
  type("\x1a");
  ASSERT_TRUE(wait_for([this, stop_mark] {
    size_t stopped = output_.find("Stopped", stop_mark);
    return stopped != std::string::npos && output_.find("$ ", stopped) != std::string::npos;
  })) << output_.substr(stop_mark);
  std::string at_stop = output_.substr(stop_mark);
  size_t left = at_stop.find(kLeaveAlternate);
  ASSERT_NE(left, std::string::npos) << at_stop;
  EXPECT_NE(at_stop.find("\x1b[?25h"), std::string::npos) << "the cursor shown";
  EXPECT_LT(left, at_stop.find("Stopped"));
  EXPECT_TRUE(settings_are_the_users());
  size_t fg_mark = output_.size();
  type("fg\n");
  ASSERT_TRUE(wait_for([this, fg_mark] {
    size_t image = sixel_at(output_, fg_mark);
    return image != std::string::npos && output_.find(kStringEnd, image) != std::string::npos;
  })) << "no picture after fg:\n"
      << output_.substr(fg_mark, 300);
  size_t entered = output_.find(kEnterAlternate, fg_mark);
  ASSERT_NE(entered, std::string::npos);
  EXPECT_LT(entered, sixel_at(output_, fg_mark));
  type("k");
  ASSERT_TRUE(wait_for([this, fg_mark] {
    size_t leaving = output_.find(kLeaveAlternate, fg_mark);
    return leaving != std::string::npos && output_.find("$ ", leaving) != std::string::npos;
  }));
  EXPECT_TRUE(settings_are_the_users());
  type("exit\n");
  int status = wait_for_end();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status));
}

// A resize of the terminal during a wait draws the picture again, fitted to the new size.
TEST_F(TerminalPicture, AResizeDrawsThePictureAgain) {
  start({picture_.picture_spec}, "mlterm");
  ASSERT_TRUE(wait_for_picture());
  output_.clear();
  resize(100, 40, 10, 20);  // 100 x 38 cells of 10 x 20: 1000 x 760 pixels at 4:3
  ASSERT_TRUE(wait_for([this] {
    size_t at = output_.find("\"1;1;1000;760");
    return at != std::string::npos && output_.find(kStringEnd, at) != std::string::npos;
  })) << output_.substr(0, 200);
  EXPECT_NE(output_.find("\x1b[39;1H"), std::string::npos) << "the cursor below the picture";
  type("k");
  int status = wait_for_end();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status));
}

struct TerminalKind {
  const char *term;
  bool sixel;
  const char *colour;  // a sequence the symbols use, or null
  bool alternate;      // terminfo (or the lack of an entry) gives an alternate screen
};

// What Chafa's terminal database says of each terminal decides the form; a terminal that cannot
// draw shows nothing, and the run goes on as on a display without the mode. The Linux console
// has no alternate screen: the picture is drawn on the screen itself, cleared at text mode.
TEST_F(TerminalPicture, TheFormFollowsTheTerminal) {
  const TerminalKind kinds[] = {
      {"mlterm", true, nullptr, true},
      {"xterm-256color", false, "\x1b[38;2;", true},
      {"linux", false, "\x1b[3", false},
      {"dumb", false, nullptr, false},
  };
  for (const TerminalKind &kind : kinds) {
    SCOPED_TRACE(kind.term);
    output_.clear();
    type_ahead("q");  // typed before the wait starts: it ends the wait at once
    start({picture_.picture_spec}, kind.term);
    int status = wait_for_end();
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 25);
    EXPECT_EQ(sixel_at(output_) != std::string::npos, kind.sixel);
    bool drawn = kind.sixel || kind.colour != nullptr;
    EXPECT_EQ(output_.find(kEnterAlternate) != std::string::npos, kind.alternate);
    EXPECT_EQ(output_.find(kLeaveAlternate) != std::string::npos, kind.alternate);
    if (kind.colour != nullptr) {
      EXPECT_NE(output_.find(kind.colour), std::string::npos);
    }
    if (std::string(kind.term) == "linux") {
      // The console's fonts: space, the full block and the four half blocks (and the echoed q).
      const std::vector<uint32_t> fonts_have = {' ', 'q', 0x2588, 0x2580, 0x2584, 0x258C, 0x2590};
      for (uint32_t c : shown_characters(output_)) {
        EXPECT_NE(std::find(fonts_have.begin(), fonts_have.end(), c), fonts_have.end()) << c;
      }
    }
    // A key typed ahead waits in the terminal's queue: the terminal is not asked anything.
    EXPECT_EQ(output_.find("\x1b[c"), std::string::npos);
    if (drawn && !kind.alternate) {
      EXPECT_NE(output_.rfind("\x1b[H\x1b[2J"), output_.find("\x1b[H\x1b[2J"))
          << "cleared before the picture and again at text mode";
    }
    if (!drawn) {
      EXPECT_EQ(output_.find('\x1b'), std::string::npos) << "nothing but the typed key's echo";
    }
    EXPECT_TRUE(settings_are_the_users());
  }
}

}  // namespace
