// startpic-bind: makes a program that carries its own script. OUTPUT becomes PROGRAM's bytes, then
// SCRIPT's bytes, then the 17-byte trailer "ZAKCOMPINF:" and the script's start offset as six
// decimal digits, which is the first place the program looks for its script. A PROGRAM that
// already carries a script is cut back to where that script starts, so that binding again
// replaces the script. OUTPUT keeps PROGRAM's permission bits and is replaced by one rename, so
// that a refusal or a failure leaves it as it was.
//
// Whether PROGRAM carries a trailer is decided by the core's own trailer reader, through the host
// platform's files, exactly as the running program decides it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "script/reader.h"
#include "startup/startup.h"

#ifndef STARTPIC_VERSION
#error "the build defines STARTPIC_VERSION"
#endif

namespace {

// Every refusal ends with status 1, a wrong command line too: scripts calling the tool need to
// tell only success from failure, and the message on stderr says what went wrong.
constexpr int kRefused = 1;
constexpr size_t kLargestOffset = 999999;  // what the trailer's six digits can hold
constexpr mode_t kPermissionBits = 0777;   // set-id and sticky bits are not carried to a copy

const char kUsage[] =
    "usage: startpic-bind [--] PROGRAM SCRIPT OUTPUT\n"
    "       startpic-bind --help | --version\n";

const char kHelp[] =
    "\n"
    "Writes OUTPUT: the program file PROGRAM, then the script file SCRIPT, then the 17-byte\n"
    "trailer \"ZAKCOMPINF:\" and the script's start offset as six digits. The program then runs\n"
    "the script it carries, whatever script files lie beside it or in the current directory.\n"
    "\n"
    "A line feed is added after a script whose last line has none, so that the trailer never\n"
    "joins that line. A PROGRAM that already carries a script is first cut back to where that\n"
    "script starts, so binding again replaces the script. OUTPUT gets PROGRAM's permissions.\n"
    "Works alike for the POSIX program and for the DOS program STARTPIC.EXE.\n"
    "\n"
    "Refused, leaving OUTPUT as it was: a program part of 1,000,000 bytes or more (six digits\n"
    "cannot say its length) or of none, an input that cannot be read, an OUTPUT that is one of\n"
    "the inputs, and a directory where OUTPUT cannot be written.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "  --          end of options; the names that follow are file names\n";

// A whole input file and what fstat said of it.
struct InputFile {
  std::string bytes;
  struct stat status;
};

int refuse(const std::string &message) {
  fprintf(stderr, "startpic-bind: %s\n", message.c_str());
  return kRefused;
}

int usage_error(const std::string &message) {
  fprintf(stderr, "startpic-bind: %s\n%sTry 'startpic-bind --help' for more.\n", message.c_str(),
          kUsage);
  return kRefused;
}

// Reads the regular file at path whole. "" on success, else why it could not be read.
std::string read_input(const std::string &path, InputFile *file) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return strerror(errno);
  std::string why;
  if (fstat(fd, &file->status) != 0) {
    why = strerror(errno);
  } else if (!S_ISREG(file->status.st_mode)) {
    why = "not a regular file";  // a directory, a device or a pipe has no length to bind
  } else {
    char buffer[64 * 1024];
    for (;;) {
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) why = strerror(errno);
      if (got <= 0) break;
      file->bytes.append(buffer, static_cast<size_t>(got));
    }
  }
  close(fd);
  return why;
}

// The length of PROGRAM's own part: where the script it carries starts when its trailer gives a
// start before the marker, the marker's offset when the start lies at or past it (only the
// trailer is dropped), the whole file when it carries no usable trailer. -1 when the core cannot
// open the file.
long long program_part_length(const std::string &path, size_t file_size) {
  int16_t handle = file_open(path.c_str());
  if (handle < 0) return -1;
  int32_t marker_offset = -1;
  int32_t script_start = read_trailer(handle, &marker_offset);
  file_close(handle);
  if (script_start <= 0) return static_cast<long long>(file_size);
  return script_start < marker_offset ? script_start : marker_offset;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory that holds path ("." for a plain name).
std::string directory_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_all(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == 0) errno = EIO;  // no progress and no reason given: say it as an I/O error
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Writes contents to a new file in output's directory and renames it over output, so that output
// is either the old file or the whole new one, never a part. "" on success, else the reason; the
// new file is removed on any failure. An OUTPUT that is a symbolic link is replaced itself; the
// file it pointed to stays as it was.
std::string replace_output(const std::string &output, const std::string &contents, mode_t mode) {
  std::string directory = directory_of(output);
  std::string pattern = directory + "/.startpic-bind-XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  int fd = mkstemp(temporary.data());
  if (fd < 0) return "cannot create a file in " + directory + ": " + strerror(errno);

  std::string why;
  if (!write_all(fd, contents)) {
    why = "cannot write " + output + ": " + strerror(errno);
  } else if (fchmod(fd, mode) != 0) {
    why = "cannot set the permissions of " + output + ": " + strerror(errno);
  } else if (fsync(fd) != 0) {
    why = "cannot write " + output + ": " + strerror(errno);
  }
  if (close(fd) != 0 && why.empty()) why = "cannot write " + output + ": " + strerror(errno);
  if (why.empty() && rename(temporary.data(), output.c_str()) != 0) {
    why = "cannot replace " + output + ": " + strerror(errno);
  }
  if (!why.empty()) {
    unlink(temporary.data());
    return why;
  }
  // The rename itself on disk as well; a directory that cannot be synced changes nothing said.
  int directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd >= 0) {
    fsync(directory_fd);
    close(directory_fd);
  }
  return "";
}

int bind(const std::string &program_path, const std::string &script_path,
         const std::string &output_path) {
  InputFile program;
  std::string why = read_input(program_path, &program);
  if (!why.empty()) return refuse("cannot read " + program_path + ": " + why);
  InputFile script;
  why = read_input(script_path, &script);
  if (!why.empty()) return refuse("cannot read " + script_path + ": " + why);

  struct stat output_status;
  if (stat(output_path.c_str(), &output_status) == 0) {
    if (same_file(output_status, program.status)) {
      return refuse("OUTPUT " + output_path + " is the same file as PROGRAM " + program_path);
    }
    if (same_file(output_status, script.status)) {
      return refuse("OUTPUT " + output_path + " is the same file as SCRIPT " + script_path);
    }
  }

  long long length = program_part_length(program_path, program.bytes.size());
  if (length < 0) return refuse("cannot read the trailer of " + program_path);
  if (length == 0) {
    return refuse(program_path + " has no program bytes; a script start of 0 would mean no script");
  }
  if (static_cast<unsigned long long>(length) > kLargestOffset) {
    return refuse(program_path + " has " + std::to_string(length) +
                  " program bytes; the trailer's six digits reach only 999999");
  }

  std::string contents = program.bytes.substr(0, static_cast<size_t>(length));
  contents += script.bytes;
  if (!script.bytes.empty() && script.bytes.back() != '\n') contents += '\n';
  char trailer[kTrailerSize + 1];
  snprintf(trailer, sizeof trailer, "%s%06lld", kTrailerMarker, length);
  contents += trailer;

  why = replace_output(output_path, contents, program.status.st_mode & kPermissionBits);
  if (!why.empty()) return refuse(why);
  return 0;
}

}  // namespace

// The tool tells what fails in its own words; the core's failures are not said again.
void report_failure(int16_t kind, const char *thing, int32_t detail) {
  (void)kind;
  (void)thing;
  (void)detail;
}

// Options may stand anywhere before "--"; --help and --version answer at once, an unknown option
// is a usage error.
int main(int argc, char **argv) {
  std::vector<std::string> operands;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      printf("%s%s", kUsage, kHelp);
      return fflush(stdout) == 0 ? 0 : kRefused;
    } else if (argument == "--version") {
      printf("startpic-bind (startpic) %s\n", STARTPIC_VERSION);
      printf("Binds a script into a startpic program.\n");
      return fflush(stdout) == 0 ? 0 : kRefused;
    } else {
      return usage_error("unknown option " + argument);
    }
  }
  if (operands.size() != 3) {
    return usage_error("expected 3 names (PROGRAM, SCRIPT, OUTPUT), got " +
                       std::to_string(operands.size()));
  }
  return bind(operands[0], operands[1], operands[2]);
}
