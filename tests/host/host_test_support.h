// Small helpers of the host tests: a scratch directory that removes itself, writing and reading
// whole files, and running a program with a time limit (a child that hangs is killed, so no test
// ever waits for a person).
#ifndef STARTPIC_TESTS_HOST_HOST_TEST_SUPPORT_H
#define STARTPIC_TESTS_HOST_HOST_TEST_SUPPORT_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace host_test {

// Seconds on the monotonic clock, for the time limits of the tests.
double seconds_now();

// A fresh directory under the system's temporary directory, removed with everything in it.
struct ScratchDirectory {
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;
  // The path of name inside the directory.
  std::string operator/(const std::string &name) const { return path + "/" + name; }
  std::string path;
};

void write_file(const std::string &path, const std::string &contents, int mode = 0644);
std::string read_file(const std::string &path);
void make_symlink(const std::string &target, const std::string &link);

// How a child's stdout is caught; kClosedPipe is a pipe whose reading end is already closed (as
// in "startpic | true" once true has ended), so nothing is caught.
enum class Output { kPipe, kFile, kClosedPipe };

struct RunResult {
  int wait_status = 0;  // as waitpid gives it
  bool timed_out = false;
  std::string output;     // everything written to stdout (also by programs it started)
  std::string errors;     // everything written to stderr, when RunOptions::catch_stderr
  int exit_code() const;  // -1 unless it exited normally
};

struct RunOptions {
  std::string program;            // the file to execute
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // the whole environment of the child
  std::string directory;          // its current directory
  Output output = Output::kPipe;
  bool merge_stderr = false;    // stderr into the output as well
  bool catch_stderr = false;    // stderr into RunResult::errors (else inherited)
  bool ignore_sigpipe = false;  // the child starts with SIGPIPE ignored, as some parents do
  int timeout_seconds = 20;
};

// Runs the program with stdin on /dev/null and stderr inherited unless caught.
RunResult run_program(const RunOptions &options);

// Runs the program as run_program does, but on a pseudo-terminal of 80 x 24 cells (640 x 384
// pixels) that is its stdin, stdout and controlling terminal; what it writes there is read and
// dropped (RunResult::output stays empty). Only catch_stderr and the time limit of the options
// count beside the program, its arguments, environment and directory.
RunResult run_on_terminal(const RunOptions &options);

// Starts options.program as run_program would (stdin /dev/null; stdout and stderr into the files
// "stdout.txt" and "stderr.txt" of options.directory), then with the standard descriptors named
// in closed (of 0, 1, 2) closed, as a daemon or an autostart entry starts a program, and no
// descriptor above 2. The child's process id, in a process group of its own.
pid_t start_with_closed_descriptors(const RunOptions &options, const std::vector<int> &closed);
// The wait status of child, or -1 when it has not ended within seconds (then its group is killed).
int wait_for_child(pid_t child, double seconds);
// Where descriptor fd of process pid leads ("" when it is closed).
std::string descriptor_target(pid_t pid, int fd);

// The bytes waiting in a terminal's input queue (what its shell would read next), taken without
// waiting through terminal_fd; the terminal's settings are put back after.
std::string waiting_input(int terminal_fd);

// The environment of this process, with name=value set (replacing an entry of that name).
std::vector<std::string> environment_with(const std::vector<std::string> &assignments);

}  // namespace host_test

#endif
