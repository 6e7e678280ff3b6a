// startpic on a pseudo-terminal, as a person at a terminal meets it: the terminal's settings are
// the user's again after a wait ended by a key, by Ctrl+C or another fatal signal, and for a
// program it starts; a key typed before the wait ends it; a key's whole escape sequence is used
// up. Every child runs with a time limit; the keys are written by the test.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using host_test::read_file;
using host_test::ScratchDirectory;
using host_test::seconds_now;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
const std::string kRecordLaunch = RECORD_LAUNCH_PROGRAM;
constexpr double kTimeLimitSeconds = 15;

bool same_settings(const struct termios &a, const struct termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string describe(const struct termios &t) {
  std::ostringstream out;
  out << std::hex << "iflag " << t.c_iflag << " oflag " << t.c_oflag << " cflag " << t.c_cflag
      << " lflag " << t.c_lflag << " cc";
  for (size_t i = 0; i < NCCS; ++i)
    out << " " << static_cast<int>(t.c_cc[i]);
  return out.str();
}

// The child on the slave side as its controlling terminal; the test keeps both ends open, so the
// terminal's settings can be read after the child has ended.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // The user's settings: canonical with echo, and VMIN/VTIME values no reset would restore.
    ASSERT_EQ(tcgetattr(slave_, &user_settings_), 0);
    user_settings_.c_lflag |= ECHO | ICANON | ISIG;
    user_settings_.c_cc[VMIN] = 3;
    user_settings_.c_cc[VTIME] = 7;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &user_settings_), 0);
    ASSERT_EQ(tcgetattr(slave_, &user_settings_), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // controlling: the terminal becomes the child's controlling terminal (as in a shell);
  // otherwise it is only its standard streams.
  void start(const std::vector<std::string> &arguments, const std::string &directory,
             bool controlling = true) {
    std::vector<std::string> argv = {kStartpic};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers;
    for (std::string &s : argv)
      pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    std::string term = "TERM=dumb";  // no display library may pick this terminal
    char *env[] = {&path[0], &term[0], nullptr};
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setsid();
      if (controlling) ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      dup2(slave_, STDERR_FILENO);
      close(master_);
      close(slave_);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execve(kStartpic.c_str(), pointers.data(), env);
      _exit(127);
    }
  }

  // Reads what the child wrote, so that it never blocks on a full terminal.
  void drain() {
    if (master_ < 0) return;
    char buffer[4096];
    while (read(master_, buffer, sizeof buffer) > 0) {
    }
  }

  bool wait_for(const std::function<bool()> &condition) {
    double deadline = seconds_now() + kTimeLimitSeconds;
    while (seconds_now() < deadline) {
      drain();
      if (condition()) return true;
      usleep(5000);
    }
    return false;
  }

  // The run's settings are in place: the terminal no longer echoes.
  bool wait_until_set_up() {
    return wait_for([this] {
      struct termios now;
      return tcgetattr(slave_, &now) == 0 && (now.c_lflag & ECHO) == 0;
    });
  }

  // The child's wait status, or -1 when it did not end within the time limit (then killed).
  int wait_for_end() {
    int status = -1;
    bool ended = wait_for([this, &status] { return waitpid(child_, &status, WNOHANG) == child_; });
    if (!ended) return -1;
    child_ = -1;
    return status;
  }

  struct termios settings_now() {
    struct termios now;
    memset(&now, 0, sizeof now);
    tcgetattr(slave_, &now);
    return now;
  }

  // Bytes still waiting to be read on the terminal, taken without waiting.
  std::string waiting_input() { return host_test::waiting_input(slave_); }

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  struct termios user_settings_;
};

struct Ending {
  const char *name;
  std::string keys;   // typed, or empty
  int signal_number;  // sent, or 0
  int exit_code;      // expected exit code, or -1
  int killed_by;      // expected signal, or 0
};

TEST_F(PseudoTerminal, TheUsersSettingsComeBackHoweverTheWaitEnds) {
  const Ending endings[] = {
      {"a letter", "k", 0, 25, 0},
      {"Esc alone", "\x1b", 0, 25, 0},
      {"an arrow key", "\x1b[A", 0, 25, 0},
      {"F5 with Ctrl", "\x1b[15;5~", 0, 25, 0},
      {"Ctrl+C", "\x03", 0, -1, SIGINT},
      {"SIGTERM", "", SIGTERM, -1, SIGTERM},
      {"SIGHUP", "", SIGHUP, -1, SIGHUP},
      {"keypad 5 (xterm)", "\x1b[E", 0, 25, 0},
      {"keypad 5 (Linux console)", "\x1b[G", 0, 25, 0},
  };
  ScratchDirectory dir;
  for (const Ending &ending : endings) {
    SCOPED_TRACE(ending.name);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &user_settings_), 0);
    // Picture mode with no time limit: only a key or a signal ends the wait.
    start({"missing.pcx"}, dir.path);
    ASSERT_TRUE(wait_until_set_up());
    if (!ending.keys.empty()) type(ending.keys);
    if (ending.signal_number != 0) kill(child_, ending.signal_number);
    int status = wait_for_end();
    ASSERT_NE(status, -1) << "still waiting";
    if (ending.exit_code >= 0) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), ending.exit_code);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), ending.killed_by);
    }
    struct termios after = settings_now();
    EXPECT_TRUE(same_settings(after, user_settings_)) << describe(after) << "\n"
                                                      << describe(user_settings_);
    EXPECT_EQ(waiting_input(), "");  // the whole sequence was used up, nothing stray
  }
}

// Ctrl+Z gives the user's settings back while stopped and the run's settings again when it goes
// on. (The test's child is in an orphaned process group, where the system does not stop it; the
// handler still has to leave the run's settings in place afterwards.)
TEST_F(PseudoTerminal, AfterCtrlZTheWaitGoesOnWithItsSettings) {
  ScratchDirectory dir;
  start({"missing.pcx"}, dir.path);
  ASSERT_TRUE(wait_until_set_up());
  kill(child_, SIGTSTP);
  kill(child_, SIGCONT);
  usleep(50000);
  ASSERT_TRUE(wait_until_set_up());
  int status = 0;
  EXPECT_EQ(waitpid(child_, &status, WNOHANG), 0) << "the wait ended without a key";
  type("q");
  status = wait_for_end();
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 25);
  EXPECT_TRUE(same_settings(settings_now(), user_settings_));
}

// A terminal that hangs up is no key source any more: a wait without limit ends instead of
// waiting for ever. (Not the controlling terminal, so the hang-up sends no SIGHUP.)
TEST_F(PseudoTerminal, AHungUpTerminalEndsAWaitWithoutLimit) {
  ScratchDirectory dir;
  start({"missing.pcx"}, dir.path, false);
  ASSERT_TRUE(wait_until_set_up());
  int status = 0;
  EXPECT_EQ(waitpid(child_, &status, WNOHANG), 0) << "the wait ended by itself";
  close(master_);
  master_ = -1;
  status = wait_for_end();
  ASSERT_NE(status, -1) << "still waiting after the hang-up";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 25);
}

TEST_F(PseudoTerminal, AKeyTypedBeforeTheWaitEndsIt) {
  ScratchDirectory dir;
  type("\x1b[B");  // typed while the program is still starting
  start({"missing.pcx"}, dir.path);
  int status = wait_for_end();
  ASSERT_NE(status, -1) << "the typed key did not end the wait";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 25);
  EXPECT_TRUE(same_settings(settings_now(), user_settings_));
  EXPECT_EQ(waiting_input(), "");
}

struct TypedAhead {
  const char *name;
  std::string script;  // empty: picture mode, a missing picture and a 5-second wait
  std::string keys;    // typed before the run starts
  std::string left;    // what the started program (or, in picture mode, the terminal) still has
};

// Each poll takes one key and reads no further: the keys that no poll took are still in the
// terminal's queue for the program started after (or the shell after the exit). A script run
// with a picture section and a program polls four times: the trailer search, the picture line's
// search, the wait and the program line's search; a change-list search is a fifth.
TEST_F(PseudoTerminal, KeysNoPollTookStayInTheTerminal) {
  const std::string picture_section = "_SHOW_FILE missing.pcx\n_WAIT_SECONDS 5\n";
  const std::string launch = "_RUN_FILE " + kRecordLaunch + "\n";
  const TypedAhead cases[] = {
      {"four polls", picture_section + launch, "abcdz", "z"},
      {"five polls", picture_section + launch + "_CHANGE_ENV A=1|\n", "abcdefz", "fz"},
      {"sequences are keys", picture_section + launch, "\x1b[A\x1b[E\x1bOP\x1b[15;5~z\x1b[B",
       "z\x1b[B"},
      {"utf-8 characters are keys", picture_section + launch,
       "\xc3\xa9\xe2\x96\x91\xc3\xbc!\xc3\xa9", "\xc3\xa9"},
      {"picture mode", "", "\x1b[Bxy", "xy"},
      // The second Esc was read to tell the first from a sequence: it is given back at the exit.
      {"Esc twice", "", "\x1b\x1b", "\x1b"},
  };
  // Giving back needs TIOCSTI, which a system may refuse (then that case cannot be seen here).
  char probe = 'p';
  bool can_give_back = ioctl(slave_, TIOCSTI, &probe) == 0;
  if (can_give_back) {
    ASSERT_EQ(waiting_input(), "p");
  }
  for (const TypedAhead &c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "Esc twice" && !can_give_back) continue;
    ScratchDirectory dir;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &user_settings_), 0);
    // No echo, so that the test's keys wait in the queue as a person's typed ahead would.
    struct termios quiet = user_settings_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &quiet), 0);
    type(c.keys);
    if (c.script.empty()) {
      start({"missing.pcx", "5"}, dir.path);
    } else {
      write_file(dir / "STARTUP.INF", c.script);
      start({}, dir.path);
    }
    int status = wait_for_end();
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    if (c.script.empty()) {
      EXPECT_EQ(waiting_input(), c.left);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string expected = "input";
    for (unsigned char byte : c.left) {
      char hex[4];
      snprintf(hex, sizeof hex, " %02x", byte);
      expected += hex;
    }
    std::string record = read_file(dir / "launch-record.txt");
    EXPECT_NE(record.find(expected + "\n"), std::string::npos) << record;
  }
}

TEST_F(PseudoTerminal, AStartedProgramFindsTheUsersSettings) {
  ScratchDirectory dir;
  write_file(dir / "STARTUP.INF", "_SAY_TEXT starting\n_RUN_FILE " + kRecordLaunch + "|tty\n");
  start({}, dir.path);
  int status = wait_for_end();
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The helper's own line of settings, written as it found them.
  std::string record = read_file(dir / "launch-record.txt");
  std::string expected;
  {
    char line[512];
    int used = snprintf(line, sizeof line, "tty %lx %lx %lx %lx",
                        static_cast<unsigned long>(user_settings_.c_iflag),
                        static_cast<unsigned long>(user_settings_.c_oflag),
                        static_cast<unsigned long>(user_settings_.c_cflag),
                        static_cast<unsigned long>(user_settings_.c_lflag));
    for (size_t i = 0; i < NCCS; ++i) {
      used += snprintf(line + used, sizeof line - used, " %02x", user_settings_.c_cc[i]);
    }
    expected = line;
  }
  EXPECT_NE(record.find(expected + "\n"), std::string::npos) << record;
  EXPECT_NE(record.find("arg tty\n"), std::string::npos);
  EXPECT_TRUE(same_settings(settings_now(), user_settings_));
}

}  // namespace
