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
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display_support.h"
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

  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // startpic with the terminal as its controlling terminal and all three standard streams.
  void start(const std::vector<std::string> &arguments, const std::string &term) {
    std::vector<std::string> argv = {kStartpic};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/", "TERM=" + term,
                                    "SDL_VIDEODRIVER=dummy"};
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
      if (chdir(dir_.path.c_str()) != 0) _exit(126);
      execve(kStartpic.c_str(), argv_pointers.data(), env_pointers.data());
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
  bool leaves_before_text;    // text mode 3 comes before the text
};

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
    size_t below = output_.find("\x1b[25;1H", picture_end);
    size_t text = output_.find("below");
    size_t left = output_.find(kLeaveAlternate);
    ASSERT_NE(text, std::string::npos) << output_.substr(picture_end);
    EXPECT_GT(text, picture_end);
    if (c.stays_on_alternate) {
      EXPECT_EQ(left, std::string::npos) << "the started program must find the picture";
      EXPECT_LT(below, text) << "the text goes below the picture";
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
      ASSERT_NE(left, std::string::npos);
      EXPECT_LT(left, text);
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 25);
      EXPECT_LT(below, text);
      ASSERT_NE(left, std::string::npos);
      EXPECT_GT(left, text) << "the exit's text mode leaves the screen after the text";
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
  // The drawn picture of 16 colours, not the cleared screen (which defines a few registers).
  std::string sixels = output_.substr(image, image_end - image);
  EXPECT_NE(sixels.find("#15;2;"), std::string::npos) << sixels.substr(0, 200);
  EXPECT_LT(image_end, output_.find("below"));
  EXPECT_EQ(output_.find(kLeaveAlternate), std::string::npos);
  EXPECT_NE(read_file(dir_ / "launch-record.txt").find("arg tty\n"), std::string::npos);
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
    type("q");  // typed before the wait starts: it ends the wait at once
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
