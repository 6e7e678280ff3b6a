// startpic-bind: makes a program that carries its own script. OUTPUT becomes PROGRAM's bytes, then
// SCRIPT's bytes, then the 17-byte trailer "ZAKCOMPINF:" and the script's start offset as six
// decimal digits, which is the first place the program looks for its script. A PROGRAM that
// already carries a script is cut back to where that script starts, so that binding again
// replaces the script. OUTPUT keeps PROGRAM's permission bits and is replaced by one rename, so
// that a refusal or a failure leaves it as it was.
//
// Whether PROGRAM carries a trailer is decided by the core's own trailer reader, through the host
// platform's files, exactly as the running program decides it. The result must be a program
// that finds its script: PROGRAM must be an executable (ELF or DOS MZ) that holds the trailer
// reader, SCRIPT must not be an executable, and the result must stay below 2 GiB, the most that
// the program's 32-bit file positions reach. The script is copied through a small buffer, so that
// no script is too big for the tool's memory.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/process/stdout.h"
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
constexpr size_t kLargestOffset = 999999;         // what the trailer's six digits can hold
constexpr long long kLargestResult = 0x7FFFFFFF;  // the program reads files of up to 2 GiB - 1
constexpr mode_t kPermissionBits = 0777;  // set-id and sticky bits are not carried to a copy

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
    "cannot say its length) or of none, a PROGRAM that is no startpic program (an ELF or DOS\n"
    "executable that looks for a bound script), a SCRIPT that is an executable (the names in\n"
    "the wrong order), an OUTPUT of 2 GiB or more (the program reads no script there), an\n"
    "input that cannot be read, an OUTPUT that is one of the inputs, and a directory where\n"
    "OUTPUT cannot be written.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "  --          end of options; the names that follow are file names\n";

// An input file, open, and what fstat said of it.
struct InputFile {
  int fd = -1;
  struct stat status;
  ~InputFile() {
    if (fd >= 0) close(fd);
  }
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

// Opens the regular file at path for reading. "" on success, else why it cannot be read.
std::string open_input(const std::string &path, InputFile *file) {
  file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) return strerror(errno);
  if (fstat(file->fd, &file->status) != 0) return strerror(errno);
  // A directory, a device or a pipe has no length to bind.
  if (!S_ISREG(file->status.st_mode)) return "not a regular file";
  return "";
}

// Reads up to count bytes from offset: the bytes read, or -1 (errno says why).
ssize_t read_at(int fd, char *dest, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, dest + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// An ELF executable, or a DOS one: "MZ" and a header whose fields hold together (a text that
// starts with "MZ" has letters where the byte count of the last page, below 512, would stand).
bool is_executable_image(const std::string &head) {
  if (head.compare(0, 4,
                   "\x7f"
                   "ELF") == 0)
    return true;
  if (head.size() < 28 || (head.compare(0, 2, "MZ") != 0 && head.compare(0, 2, "ZM") != 0)) {
    return false;
  }
  auto word = [&head](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(head[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(head[at + 1])) << 8;
  };
  unsigned last_page_bytes = word(2);
  unsigned pages = word(4);
  unsigned header_paragraphs = word(8);
  return last_page_bytes < 512 && pages >= 1 && header_paragraphs >= 2 &&
         header_paragraphs * 16u <= pages * 512u;
}

// The first bytes of a file, for telling an executable from a script.
std::string head_of(const InputFile &file) {
  char head[64];
  ssize_t got = read_at(file.fd, head, sizeof head, 0);
  return got > 0 ? std::string(head, static_cast<size_t>(got)) : std::string();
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

// What goes into OUTPUT: the program part, the script copied as it is read, a line feed after a
// script whose last line has none, the trailer. "" when all of it was written, else the reason.
struct Contents {
  const InputFile *program;
  size_t program_length;
  const InputFile *script;
  long long largest_script;  // a script grown past this while it is read makes the result too large
};

std::string write_contents(int fd, const std::string &output, const Contents &contents) {
  std::vector<char> buffer(64 * 1024);
  auto copy = [&](const InputFile &from, long long count, char *last) -> std::string {
    long long done = 0;
    for (;;) {
      size_t want = buffer.size();
      if (count >= 0 && static_cast<long long>(want) > count - done) {
        want = static_cast<size_t>(count - done);
      }
      if (want == 0) return "";
      ssize_t got = read_at(from.fd, buffer.data(), want, static_cast<off_t>(done));
      if (got < 0) return std::string("cannot read an input: ") + strerror(errno);
      if (got == 0) return "";
      done += got;
      if (count < 0 && done > contents.largest_script) {
        return "the script grew while it was read: the result would reach 2 GiB";
      }
      if (!write_all(fd, buffer.data(), static_cast<size_t>(got))) {
        return "cannot write " + output + ": " + strerror(errno);
      }
      *last = buffer[static_cast<size_t>(got) - 1];
    }
  };
  char last = '\n';
  std::string why = copy(*contents.program, static_cast<long long>(contents.program_length), &last);
  if (!why.empty()) return why;
  last = '\n';  // an empty script stays empty
  why = copy(*contents.script, -1, &last);
  if (!why.empty()) return why;
  char trailer[kTrailerSize + 2];
  int length = snprintf(trailer, sizeof trailer, "%s%s%06zu", last != '\n' ? "\n" : "",
                        kTrailerMarker, contents.program_length);
  if (!write_all(fd, trailer, static_cast<size_t>(length))) {
    return "cannot write " + output + ": " + strerror(errno);
  }
  return "";
}

// Writes the contents to a new file in output's directory and renames it over output, so that
// output is either the old file or the whole new one, never a part. "" on success, else the
// reason; the new file is removed on any failure. An OUTPUT that is a symbolic link is replaced
// itself; the file it pointed to stays as it was.
std::string replace_output(const std::string &output, const Contents &contents, mode_t mode) {
  std::string directory = directory_of(output);
  std::string pattern = directory + "/.startpic-bind-XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  int fd = mkstemp(temporary.data());
  if (fd < 0) return "cannot create a file in " + directory + ": " + strerror(errno);

  std::string why = write_contents(fd, output, contents);
  if (why.empty() && fchmod(fd, mode) != 0) {
    why = "cannot set the permissions of " + output + ": " + strerror(errno);
  }
  if (why.empty() && fsync(fd) != 0) why = "cannot write " + output + ": " + strerror(errno);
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
  std::string why = open_input(program_path, &program);
  if (!why.empty()) return refuse("cannot read " + program_path + ": " + why);
  InputFile script;
  why = open_input(script_path, &script);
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

  long long length = program_part_length(program_path, static_cast<size_t>(program.status.st_size));
  if (length < 0) return refuse("cannot read the trailer of " + program_path);
  if (length == 0) {
    return refuse(program_path + " has no program bytes; a script start of 0 would mean no script");
  }
  if (static_cast<unsigned long long>(length) > kLargestOffset) {
    return refuse(program_path + " has " + std::to_string(length) +
                  " program bytes; the trailer's six digits reach only 999999");
  }
  std::string part(static_cast<size_t>(length), '\0');
  ssize_t got = read_at(program.fd, &part[0], part.size(), 0);
  if (got < 0) return refuse("cannot read " + program_path + ": " + strerror(errno));
  if (got != static_cast<ssize_t>(part.size())) {
    return refuse("cannot read " + program_path + ": it changed while it was read");
  }
  const char *order = " (the order is PROGRAM SCRIPT OUTPUT)";
  if (!is_executable_image(part)) {
    return refuse("PROGRAM " + program_path + " is no executable program" + order);
  }
  if (part.find(kTrailerMarker) == std::string::npos) {
    return refuse("PROGRAM " + program_path +
                  " is no startpic program: it never looks for a script bound into it");
  }
  if (is_executable_image(head_of(script))) {
    return refuse("SCRIPT " + script_path + " is an executable program, not a script" + order);
  }
  long long script_size = script.status.st_size;
  char last = '\n';
  if (script_size > 0 && read_at(script.fd, &last, 1, script.status.st_size - 1) != 1) {
    return refuse("cannot read " + script_path + ": " + strerror(errno));
  }
  long long largest_script = kLargestResult - length - kTrailerSize - (last != '\n' ? 1 : 0);
  if (script_size > largest_script) {
    return refuse("OUTPUT would be " +
                  std::to_string(kLargestResult + script_size - largest_script) +
                  " bytes: the bound program finds no script in a file of 2 GiB or more");
  }

  Contents contents = {&program, static_cast<size_t>(length), &script, largest_script};
  why = replace_output(output_path, contents, program.status.st_mode & kPermissionBits);
  if (!why.empty()) return refuse(why);
  return 0;
}

// Options may stand anywhere before "--"; --help and --version answer at once, an unknown option
// is a usage error.
int run(int argc, char **argv) {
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

}  // namespace

// The tool tells what fails in its own words; the core's failures are not said again.
void report_failure(int16_t kind, const char *thing, int32_t detail) {
  (void)kind;
  (void)thing;
  (void)detail;
}

int main(int argc, char **argv) {
  keep_standard_descriptors();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    return refuse("out of memory");
  }
}
