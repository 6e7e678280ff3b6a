// Helpers of the host tests: scratch directories, files, and children run with a time limit.
#include "host_test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Launches programs as child processes and collects how they ended and what they wrote.
// run_program and run_on_terminal go from fork to reaping in one call, while
// start_with_closed_descriptors returns a running child that wait_for_child reaps later. Each
// launcher copies the arguments and environment and builds pointer arrays and capture paths before
// it forks, leaving the child little but system calls before execve. A failed fork throws in the
// parent; a failed chdir or execve shows as exit code 126 or 127. Time limits are measured with
// seconds_now.
extern char **environ;

namespace host_test {

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "startpic-host-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable copy with its own terminating
  // null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = name.data();
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string &path, const std::string &contents, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  // Set on the path after the block has closed the stream, so the mode is exact whatever the umask
  // or an existing file's mode was.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void make_symlink(const std::string &target, const std::string &link) {
  if (symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink " + link);
}

int RunResult::exit_code() const {
  // timed_out is tested first because a child can exit with 0 while a program it started holds the
  // pipe open past the deadline.
  if (timed_out || !WIFEXITED(wait_status)) return -1;
  return WEXITSTATUS(wait_status);
}

double seconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

namespace {

// The pointers lead into strings, which must outlive them and stay unchanged until execve. The
// closing null ends the array as execve requires; an empty string still yields a valid empty
// argument.
std::vector<char *> pointers_of(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (std::string &s : strings)
    pointers.push_back(&s[0]);
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

RunResult run_program(const RunOptions &options) {
  RunResult result;
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = options.env;
  std::vector<char *> argv_pointers = pointers_of(argv);
  std::vector<char *> env_pointers = pointers_of(env);
  std::string output_file = options.directory + "/.stdout-capture";
  std::string errors_file = options.directory + "/.stderr-capture";

  int pipe_ends[2] = {-1, -1};
  if (options.output != Output::kFile && pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
  // Closed before the fork, so neither process holds a reading end and the child's writes to the
  // pipe fail. The -1 keeps later code from closing it again.
  if (options.output == Output::kClosedPipe) {
    close(pipe_ends[0]);
    pipe_ends[0] = -1;
  }
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    if (options.output != Output::kFile) {
      dup2(pipe_ends[1], STDOUT_FILENO);
      if (pipe_ends[0] >= 0) close(pipe_ends[0]);
      close(pipe_ends[1]);
    } else {
      int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
    }
    // Must follow the redirection of stdout, whose target it copies. With catch_stderr set too,
    // the file opened next wins.
    if (options.merge_stderr) dup2(STDOUT_FILENO, STDERR_FILENO);
    if (options.catch_stderr) {
      int errors = open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(errors, STDERR_FILENO);
    }
    // An ignored signal stays ignored across execve, so the default is set explicitly rather than
    // left to what the test process had.
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (chdir(options.directory.c_str()) != 0) _exit(126);
    setpgid(0, 0);  // its own group, so that a timeout kills whatever it started as well
    execve(options.program.c_str(), argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
  // While the parent kept this writing end, read would never report the end of the output and the
  // loop would run to its deadline.
  if (options.output != Output::kFile) close(pipe_ends[1]);

  double deadline = seconds_now() + options.timeout_seconds;
  bool exited = false;
  bool pipe_open = options.output == Output::kPipe;
  // Both conditions matter: output may remain after the child exits, and programs it started may
  // still be writing. With a file or a closed pipe, the exit alone ends the loop.
  while (!exited || pipe_open) {
    if (seconds_now() > deadline) {
      result.timed_out = true;
      kill(-child, SIGKILL);
      // Reaches the child even if it has not yet made its own group.
      kill(child, SIGKILL);
      if (!exited) waitpid(child, &result.wait_status, 0);
      break;
    }
    if (pipe_open) {
      struct pollfd request = {pipe_ends[0], POLLIN, 0};
      // The 20 ms limit brings a silent child back to the deadline and exit checks.
      if (poll(&request, 1, 20) > 0) {
        char buffer[4096];
        ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got > 0) {
          result.output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          pipe_open = false;
        }
      }
    } else {
      usleep(10000);
    }
    // WNOHANG gives 0 while the child runs. Once it is reaped, exited prevents a second wait.
    if (!exited && waitpid(child, &result.wait_status, WNOHANG) == child) exited = true;
  }
  if (pipe_ends[0] >= 0) close(pipe_ends[0]);
  if (options.output == Output::kFile) {
    result.output = read_file(output_file);
    unlink(output_file.c_str());
  }
  if (options.catch_stderr) {
    result.errors = read_file(errors_file);
    unlink(errors_file.c_str());
  }
  return result;
}

// forkpty puts the child in a new session on the terminal, so no setpgid is needed. The parent
// keeps draining the terminal, since a full buffer would block the child.
RunResult run_on_terminal(const RunOptions &options) {
  RunResult result;
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = options.env;
  std::vector<char *> argv_pointers = pointers_of(argv);
  std::vector<char *> env_pointers = pointers_of(env);
  std::string errors_file = options.directory + "/.stderr-capture";
  int terminal = -1;
  // Rows, columns, then pixel width and height: 640 / 80 by 384 / 24 makes cells of 8 x 16.
  struct winsize size = {24, 80, 640, 384};
  pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty");
  if (child == 0) {
    if (options.catch_stderr) {
      int errors = open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(errors, STDERR_FILENO);
    }
    if (chdir(options.directory.c_str()) != 0) _exit(126);
    execve(options.program.c_str(), argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
  bool exited = false;
  for (double deadline = seconds_now() + options.timeout_seconds; seconds_now() < deadline;) {
    struct pollfd request = {terminal, POLLIN, 0};
    if (poll(&request, 1, 20) > 0) {
      char buffer[4096];
      // A failed read ends the loop only after the child is reaped; before that, waitpid still has
      // to collect its status.
      if (read(terminal, buffer, sizeof buffer) <= 0 && exited) break;
    }
    if (!exited && waitpid(child, &result.wait_status, WNOHANG) == child) exited = true;
    if (exited && poll(&request, 1, 0) <= 0) break;
  }
  // Decided by the exit alone: unlike in run_program, a terminal still held open by others does
  // not count as a timeout.
  if (!exited) {
    result.timed_out = true;
    kill(child, SIGKILL);
    waitpid(child, &result.wait_status, 0);
  }
  close(terminal);
  if (options.catch_stderr) {
    result.errors = read_file(errors_file);
    unlink(errors_file.c_str());
  }
  return result;
}

pid_t start_with_closed_descriptors(const RunOptions &options, const std::vector<int> &closed) {
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = options.env;
  std::vector<char *> argv_pointers = pointers_of(argv);
  std::vector<char *> env_pointers = pointers_of(env);
  std::string output_file = options.directory + "/stdout.txt";
  std::string errors_file = options.directory + "/stderr.txt";
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    int output = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || errors < 0) _exit(125);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    // Closes everything above stderr: the three originals just duplicated and whatever was
    // inherited from the test process.
    close_range(3, ~0u, 0);
    // Done after the opens, because open takes the lowest free number and would fill the gaps
    // again.
    for (int fd : closed)
      close(fd);
    if (chdir(options.directory.c_str()) != 0) _exit(126);
    setpgid(0, 0);
    execve(options.program.c_str(), argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
  return child;
}

// Returns the raw status, so an exit code of 3 arrives as 768. The child is reaped either way, so
// wait once per child. With seconds at 0 it is killed without a check.
int wait_for_child(pid_t child, double seconds) {
  double deadline = seconds_now() + seconds;
  int status = 0;
  while (seconds_now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(2000);
  }
  kill(-child, SIGKILL);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

std::string descriptor_target(pid_t pid, int fd) {
  std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char target[4096];
  // readlink adds no terminating null, so the string is built from the length; longer targets are
  // cut at 4095 bytes.
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

std::string waiting_input(int terminal_fd) {
  struct termios now;
  if (tcgetattr(terminal_fd, &now) != 0) return "";
  struct termios raw = now;
  // In canonical mode read would hand over only finished lines. VMIN and VTIME of 0 make it return
  // at once, with 0 when the queue is empty, which ends the loop below.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW leaves unread input in place, where TCSAFLUSH would discard it.
  tcsetattr(terminal_fd, TCSANOW, &raw);
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = read(terminal_fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  tcsetattr(terminal_fd, TCSANOW, &now);
  return bytes;
}

std::vector<std::string> environment_with(const std::vector<std::string> &assignments) {
  std::vector<std::string> env;
  for (char **p = environ; *p != nullptr; ++p) {
    std::string entry = *p;
    bool replaced = false;
    for (const std::string &assignment : assignments) {
      // The '=' is kept in the prefix, so "PATH=/x" replaces "PATH=/bin" but not "PATHS=1". Each
      // assignment must therefore contain one.
      std::string name = assignment.substr(0, assignment.find('=') + 1);
      if (entry.compare(0, name.size(), name) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const std::string &assignment : assignments)
    env.push_back(assignment);
  return env;
}

}  // namespace host_test
