// The program's own path on the host: argv[0] as the shell found it, symlinks kept, so that a
// link's own name (and directory) is what the beside script is named after; else the running
// executable as the kernel names it.
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/files/files.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

const char *recorded_argv0 = nullptr;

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
// beside script is named after. 0 when that cannot be done. Its two buffers are no part of
// program_path's frame when the path is absolute already.
__attribute__((noinline)) int make_absolute_from_cwd(char *path) {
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

int make_absolute(char *path) {
  return path[0] == '/' || make_absolute_from_cwd(path);
}

// The running executable as the kernel names it (symlinks resolved). 0 when unknown.
int running_executable(char *dest) {
  ssize_t length = readlink("/proc/self/exe", dest, kPathSize - 1);
  if (length <= 0) return 0;
  dest[length] = '\0';
  return 1;
}

}  // namespace

void host_record_arguments(int argc, const char *const *argv) {
  recorded_argv0 = (argc > 0 && argv != nullptr) ? argv[0] : nullptr;
}

uint16_t program_path(char *dest, uint16_t size) {
  if (size == 0) return 0;
  dest[0] = '\0';
  char path[kPathSize];
  int found = path_from_argv0(recorded_argv0, path) && make_absolute(path);
  // argv[0] counts only when it names this very program (a caller may pass any argv[0]). An
  // absolute argv[0] that is the very path the kernel was given to start this program (as a
  // shell or a service manager starts it) names it without a look.
  const char *executed = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
  int is_executed = found && recorded_argv0[0] == '/' && executed != nullptr &&
                    strcmp(recorded_argv0, executed) == 0;
  struct stat named;
  struct stat running;
  if (!is_executed) {
    int have_running = stat("/proc/self/exe", &running) == 0;
    if (!found || stat(path, &named) != 0 || !S_ISREG(named.st_mode) ||
        (have_running && !same_file(named, running))) {
      if (!running_executable(path)) return 0;
    }
  }
  size_t length = strlen(path);
  if (length + 1 > size) return 0;
  memcpy(dest, path, length + 1);
  return static_cast<uint16_t>(length);
}
