// Failures said on the host: the core names each failure that its own rules pass over in silence
// (report_failure), and this file writes one line about it on standard error, "startpic: ",
// the thing and the reason. Standard output and the exit status stay as the core makes them.
// The names that a program search tried in vain are kept until the search ends, so that its
// one line can list them.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/platform.h"
#include "startup/startup.h"

namespace {

// Turns a failure's kind, thing and number into a line on standard error. report_failure makes the
// thing printable, then handles the kind itself or hands it to say_picture or say_start; the
// wording goes through say, which builds the whole line before writing it. Some state lasts
// between calls: the names a search tried, gathered one by one and listed when the program is not
// found, and the error number from host_note_start_error, which must be noted before the failed
// start is reported.
constexpr size_t kLineSize = 4096;
constexpr size_t kHostPathSize = 4096;
constexpr size_t kTriedSize = 2048;

char tried_names[kTriedSize];
size_t tried_length = 0;
int tried_cut = 0;  // some names did not fit
int start_error = 0;

// Goes on after a partial write or a signal; on any other failure the rest is dropped, as there is
// nowhere left to report it.
void write_fully(int descriptor, const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

// A text of the script as it may stand in one line: control characters as \xNN.
const char *printable(const char *text, char *dest, size_t size) {
  // An escape takes four characters and a terminator, hence the five bytes kept free: a newline
  // becomes \x0A. Text that does not fit is cut off without a mark.
  size_t at = 0;
  for (const unsigned char *p =
           reinterpret_cast<const unsigned char *>(text != nullptr ? text : "");
       *p != '\0' && at + 5 < size; ++p) {
    if (*p < 0x20 || *p == 0x7F) {
      at += static_cast<size_t>(snprintf(dest + at, size - at, "\\x%02X", *p));
    } else {
      dest[at++] = static_cast<char>(*p);
    }
  }
  dest[at] = '\0';
  return dest;
}

void remember_tried(const char *name) {
  size_t length = strlen(name);
  size_t separator = tried_length > 0 ? 2 : 0;
  // The sum includes the terminator: after "A.COM", "A.EXE" needs 5 + 2 + 5 + 1 = 13 bytes and
  // leaves tried_length at 12. A name that does not fit is left out whole.
  if (tried_length + separator + length + 1 > kTriedSize) {
    tried_cut = 1;
    return;
  }
  if (separator) memcpy(tried_names + tried_length, ", ", 2);
  memcpy(tried_names + tried_length + separator, name, length + 1);
  tried_length += separator + length;
}

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
  char line[kLineSize];
  memcpy(line, "startpic: ", 10);
  va_list arguments;
  va_start(arguments, format);
  // Eleven bytes are kept back: ten for the prefix, one for the newline. A text of 20 characters
  // puts the newline at 30, over the terminator; a longer one is cut to the 4084 characters that
  // vsnprintf can store.
  int length = vsnprintf(line + 10, sizeof line - 11, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  size_t end = 10 + (static_cast<size_t>(length) < sizeof line - 11 ? static_cast<size_t>(length)
                                                                    : sizeof line - 12);
  line[end] = '\n';
  write_fully(STDERR_FILENO, line, end + 1);
}

void say_no_script(const char *beside) {
  char program[kHostPathSize];
  char current[kHostPathSize];
  if (program_path(program, sizeof program) == 0) snprintf(program, sizeof program, "?");
  if (getcwd(current, sizeof current) == nullptr) snprintf(current, sizeof current, ".");
  say("no script found: none appended to %s, no %s, no STARTUP.INF in %s", program,
      beside[0] != '\0' ? beside : "script beside it (its name is too long)", current);
}

// For a file name that the core could not take (detail -1), file is the whole picture text.
void say_picture(int16_t kind, const char *file, const char *shown, int32_t detail) {
  switch (kind) {
    case kFailurePictureNotOpened:
      if (detail >= 0) {
        // The reason is asked for with the name as given, since shown may be escaped or cut.
        say("cannot open picture %s: %s", shown, open_reason(file));
      } else if (strspn(file, "@") == strlen(file)) {
        // The text is empty or nothing but @ signs: for "@@" both lengths are 2.
        say("no picture file named in \"%s\"", shown);
      } else {
        say("cannot open picture %s: %s", shown, strerror(ENAMETOOLONG));
      }
      break;
    case kFailurePictureNotPcx:
      say("%s is no PCX file", shown);
      break;
    case kFailurePictureNoPalette:
      // Here detail is the number of bits of a pixel; at 8 or fewer the palette is what is
      // missing.
      if (detail > 8) {
        say("%s cannot be shown: %d-bit colour (pictures of 2, 16 or 256 colours are shown)", shown,
            static_cast<int>(detail));
      } else {
        say("%s cannot be shown: no 256-colour palette at its end", shown);
      }
      break;
    case kFailurePictureNoMemory:
      say("%s cannot be shown: no memory for a scan line of %d bytes", shown,
          static_cast<int>(detail));
      break;
    case kFailurePictureScanLine:
      say("%s cannot be shown: scan line %d is damaged or cut short", shown,
          static_cast<int>(detail));
      break;
    case kFailurePicturePackedPixels:
      say("%s cannot be shown: packed pixels (several bits of a pixel in one plane); scan line %d "
          "does not decode",
          shown, static_cast<int>(detail));
      break;
    default:
      break;
  }
}

void say_start(int16_t kind, const char *thing, int32_t detail) {
  switch (kind) {
    case kFailureProgramNotFound:
      if (thing[0] == '\0') {
        say("the launch line names no program");
      } else if (tried_length == 0) {
        say("program %s not found: no file to try", thing);
      } else {
        say("program %s not found (tried %s%s)", thing, tried_names, tried_cut ? ", ..." : "");
      }
      // Emptied once listed, so that these names do not turn up again in a later search's line.
      tried_length = 0;
      tried_cut = 0;
      tried_names[0] = '\0';
      break;
    case kFailureTailTooLong:
      say("cannot start %s: its arguments take %d characters, more than 125", thing,
          static_cast<int>(detail));
      break;
    case kFailureNoComspec:
      say("cannot start batch file %s: COMSPEC is not set", thing);
      break;
    case kFailureStartFailed:
      // Without a noted error the reason given is ENOEXEC, as strerror(0) would speak of success.
      say("cannot start %s: %s", thing, strerror(start_error != 0 ? start_error : ENOEXEC));
      break;
    case kFailureEnvironmentNoRoom:
      say("cannot start %s: no memory for its changed environment", thing);
      break;
    default:
      break;
  }
}

}  // namespace

void host_note_start_error(int error) {
  start_error = error;
}

void report_failure(int16_t kind, const char *thing, int32_t detail) {
  // The calls below may change errno; the caller gets it back as it was.
  int saved_errno = errno;
  if (thing == nullptr) thing = "";
  // Half a line, which leaves room for the words around the thing.
  char text[kLineSize / 2];
  const char *shown = printable(thing, text, sizeof text);
  switch (kind) {
    case kFailureProgramUnreadable:
      if (shown[0] == '\0') {
        say("no script found: the program's own path is unknown");
      } else {
        say("no script found: cannot open the program %s: %s", shown, open_reason(thing));
      }
      break;
    case kFailureNoScript:
      say_no_script(shown);
      break;
    case kFailureNoDisplay:
      say("no display can show the picture (mode %d): tried %s", static_cast<int>(detail), shown);
      break;
    case kFailureProgramFileMissing:
      // Nothing is written yet: the name waits for kFailureProgramNotFound.
      remember_tried(shown);
      break;
    case kFailurePictureNotOpened:
    case kFailurePictureNotPcx:
    case kFailurePictureNoPalette:
    case kFailurePictureNoMemory:
    case kFailurePictureScanLine:
    case kFailurePicturePackedPixels:
      say_picture(kind, thing, shown, detail);
      break;
    default:
      // Kinds that say_start does not know either pass without a line.
      say_start(kind, shown, detail);
      break;
  }
  errno = saved_errno;
}
