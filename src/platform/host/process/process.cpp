// The process on the host: the program's own path (as the shell found it, symlinks kept),
// buffered standard output, the start of another program by execve and the end of the run.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/display/presenter.h"
#include "platform/host/host.h"
#include "platform/platform.h"

extern char **environ;  // handed on when the script changes nothing

namespace {

const char *recorded_argv0 = nullptr;

// --- program path ----------------------------------------------------------------------------

int same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr size_t kPathSize = 4096;

// Joins up to three pieces into dest (kPathSize bytes); 0 when they do not fit.
int join_path(char *dest, const char *a, size_t a_length, const char *b, const char *c) {
  size_t b_length = strlen(b);
  size_t c_length = strlen(c);
  if (a_length + b_length + c_length + 1 > kPathSize) return 0;
  memcpy(dest, a, a_length);
  memcpy(dest + a_length, b, b_length);
  memcpy(dest + a_length + b_length, c, c_length + 1);
  return 1;
}

// argv[0] as the shell found it, into dest: as written when it holds a "/", else the first
// executable of that name along PATH (an empty entry is the current directory). 0 when none.
int path_from_argv0(const char *argv0, char *dest) {
  if (argv0 == nullptr || argv0[0] == '\0') return 0;
  if (strchr(argv0, '/') != nullptr) return join_path(dest, argv0, strlen(argv0), "", "");
  const char *search = getenv("PATH");
  if (search == nullptr) search = "/usr/local/bin:/usr/bin:/bin";
  for (const char *entry = search;;) {
    const char *end = strchr(entry, ':');
    size_t length = end != nullptr ? static_cast<size_t>(end - entry) : strlen(entry);
    int fits = length == 0 ? join_path(dest, ".", 1, "/", argv0)
                           : join_path(dest, entry, length, "/", argv0);
    if (fits && is_executable_file(dest)) return 1;
    if (end == nullptr) break;
    entry = end + 1;
  }
  return 0;
}

// Makes path (kPathSize bytes) absolute against the current directory, leading "./" dropped;
// ".." and symlinks kept as written, so that a link's own name (and directory) is what the
// beside script is named after. 0 when that cannot be done.
int make_absolute(char *path) {
  if (path[0] == '/') return 1;
  char cwd[kPathSize];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 0;
  const char *rest = path;
  while (rest[0] == '.' && rest[1] == '/') {
    rest += 2;
    while (*rest == '/')
      ++rest;
  }
  size_t cwd_length = strlen(cwd);
  const char *separator = (cwd_length > 0 && cwd[cwd_length - 1] == '/') ? "" : "/";
  char relative[kPathSize];
  memcpy(relative, rest, strlen(rest) + 1);
  return join_path(path, cwd, cwd_length, separator, relative);
}

// The running executable as the kernel names it (symlinks resolved). 0 when unknown.
int running_executable(char *dest) {
  ssize_t length = readlink("/proc/self/exe", dest, kPathSize - 1);
  if (length <= 0) return 0;
  dest[length] = '\0';
  return 1;
}

// --- standard output ---------------------------------------------------------------------------

constexpr size_t kStdoutBufferSize = 8192;
char stdout_buffer[kStdoutBufferSize];
size_t stdout_used = 0;
int stdout_kind = -1;  // -1 not yet known, 1 a terminal, 0 anything else

int stdout_is_terminal(void) {
  if (stdout_kind < 0) stdout_kind = isatty(STDOUT_FILENO) ? 1 : 0;
  return stdout_kind;
}

}  // namespace

void stdout_write_fully(const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {  // a non-blocking stdout: wait until it takes more
      struct pollfd request = {STDOUT_FILENO, POLLOUT, 0};
      poll(&request, 1, -1);
      continue;
    }
    return;  // closed or failing: the rest is dropped
  }
}

// --- start-up and leaving ----------------------------------------------------------------------

namespace {

// While this program runs, a write to a closed pipe fails with EPIPE and its text is dropped
// (the run and the launch go on); the started program gets the default again, whatever the
// disposition was, so that "startpic | head" behaves like the program alone.
void set_broken_pipe_disposition(void (*disposition)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = disposition;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

void host_record_arguments(int argc, const char *const *argv) {
  recorded_argv0 = (argc > 0 && argv != nullptr) ? argv[0] : nullptr;
}

void host_start(void) {
  install_signal_handlers();
  set_broken_pipe_disposition(SIG_IGN);
  terminal_setup();
}

void host_leave(void) {
  stdout_flush();
  display_close();
  keyboard_give_back();
  terminal_restore();
}

void host_come_back(void) {
  set_broken_pipe_disposition(SIG_IGN);
  terminal_reapply();
}

// --- process operations of the platform --------------------------------------------------------

uint16_t program_path(char *dest, uint16_t size) {
  if (size == 0) return 0;
  dest[0] = '\0';
  char path[kPathSize];
  int found = path_from_argv0(recorded_argv0, path) && make_absolute(path);
  // argv[0] counts only when it names this very program (a caller may pass any argv[0]).
  struct stat named;
  struct stat running;
  int have_running = stat("/proc/self/exe", &running) == 0;
  if (!found || stat(path, &named) != 0 || !S_ISREG(named.st_mode) ||
      (have_running && !same_file(named, running))) {
    if (!running_executable(path)) return 0;
  }
  size_t length = strlen(path);
  if (length + 1 > size) return 0;
  memcpy(dest, path, length + 1);
  return static_cast<uint16_t>(length);
}

int16_t program_start(const char *path, const char *tail, const char *const *arguments,
                      const char *const *environment) {
  (void)tail;  // the argument vector carries the same arguments, each as its own string
  char resolved[4096];
  if (path == nullptr || !find_program_file(path, resolved, sizeof resolved)) {
    host_note_start_error(ENOENT);
    return kStartNoSuchFile;
  }
  const char *only_name[] = {path, nullptr};
  const char *const *argv =
      (arguments != nullptr && arguments[0] != nullptr) ? arguments : only_name;
  char *const *envp = environment != nullptr ? const_cast<char *const *>(environment) : environ;

  host_leave();
  set_broken_pipe_disposition(SIG_DFL);
  execve(resolved, const_cast<char *const *>(argv), envp);
  int error = errno;
  if (errno == ENOEXEC) {
    // No known executable format: a shell script without "#!", run by the shell as execvp does.
    size_t count = 0;
    while (argv[count] != nullptr)
      ++count;
    const char **shell_argv = static_cast<const char **>(malloc((count + 2) * sizeof(char *)));
    if (shell_argv != nullptr) {
      shell_argv[0] = "/bin/sh";
      shell_argv[1] = resolved;
      for (size_t i = 1; i <= count; ++i)
        shell_argv[i + 1] = argv[i];
      execve("/bin/sh", const_cast<char *const *>(shell_argv), envp);
      error = errno;
      free(shell_argv);
    }
  }
  host_note_start_error(error);
  host_come_back();
  return kStartFailed;
}

void process_exit(int16_t status) {
  host_leave();
  _exit(static_cast<uint8_t>(status));
}

void stdout_write(const char *bytes, uint16_t count) {
  if (count == 0) return;
  display_moment(kMomentText);  // the picture is on screen before the text that follows it
  if (count >= kStdoutBufferSize - stdout_used) {
    stdout_flush();
    if (count >= kStdoutBufferSize) {
      stdout_write_fully(bytes, count);
      return;
    }
  }
  memcpy(stdout_buffer + stdout_used, bytes, count);
  stdout_used += count;
  if (stdout_is_terminal()) stdout_flush();
}

void stdout_flush(void) {
  if (stdout_used == 0) return;
  stdout_write_fully(stdout_buffer, stdout_used);
  stdout_used = 0;
}
