// Failures said on the host: the core names each failure that its own rules pass over in silence
// (report_failure), and this file writes one line about it on standard error, "startpic: ",
// the thing and the reason. Standard output and the exit status stay as the core makes them.
// The names that a program search tried in vain are kept until the search ends, so that its
// one line can list them.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/process/failure_words.h"
#include "platform/host/process/failures.h"
#include "platform/host/process/say.h"
#include "platform/platform.h"
#include "startup/startup.h"

namespace {

constexpr size_t kLineSize = 4096;
constexpr size_t kHostPathSize = 4096;
// A search along a long PATH tries dozens of names; the line names the first few and their count,
// and startpic-check lists them all.
constexpr int kNamesShown = 3;
constexpr size_t kTriedSize = 1024;

// The names that the program search in progress tried, and why the last start failed.
struct Failures {
  char tried_names[kTriedSize];  // the first names tried, ", " between them
  size_t tried_length;
  size_t kept_ends[kNamesShown + 1];  // where each kept name ends in tried_names
  int kept_count;
  int tried_count;
  int start_error;
};

Failures failures;

void remember_tried(const char *name) {
  ++failures.tried_count;
  // One more than shown is kept: four names are said as they are, more as three and a count.
  size_t length = strlen(name);
  size_t separator = failures.tried_length > 0 ? 2 : 0;
  if (failures.kept_count > kNamesShown ||
      failures.tried_length + separator + length + 1 > kTriedSize)
    return;
  if (separator) memcpy(failures.tried_names + failures.tried_length, ", ", 2);
  memcpy(failures.tried_names + failures.tried_length + separator, name, length + 1);
  failures.tried_length += separator + length;
  failures.kept_ends[failures.kept_count++] = failures.tried_length;
}

// The first kNamesShown names kept.
const char *first_names_tried(void) {
  if (failures.kept_count > kNamesShown)
    failures.tried_names[failures.kept_ends[kNamesShown - 1]] = '\0';
  return failures.tried_names;
}

// The sayers with buffers of their own are kept out of report_failure, so that its frame stays
// small for the program search, which reports every name it tries in vain.
__attribute__((noinline)) void say_no_script(const char *beside) {
  char program[kHostPathSize];
  char current[kHostPathSize];
  if (program_path(program, sizeof program) == 0) snprintf(program, sizeof program, "?");
  if (getcwd(current, sizeof current) == nullptr) snprintf(current, sizeof current, ".");
  char shown_program[kLineSize / 4];
  char shown_current[kLineSize / 4];
  host_say("no script found: none appended to %s, no %s, no %s in %s",
           printable_text(program, shown_program, sizeof shown_program),
           beside[0] != '\0' ? beside : "script beside it (its name is too long)",
           kCurrentDirectoryScript, printable_text(current, shown_current, sizeof shown_current));
}

__attribute__((noinline)) void say_picture(int16_t kind, const char *file, const char *shown,
                                           int32_t detail) {
  char words[kLineSize];
  picture_failure_words(kind, file, shown, detail, words, sizeof words);
  host_say("%s", words);
}

__attribute__((noinline)) void say_start(int16_t kind, const char *thing, int32_t detail) {
  switch (kind) {
    case kFailureProgramNotFound:
      if (thing[0] == '\0') {
        host_say("the launch line names no program");
      } else if (failures.tried_count == 0) {
        host_say("program %s not found: no file to try", thing);
      } else if (failures.kept_count == failures.tried_count) {
        host_say("program %s not found (tried %s)", thing, failures.tried_names);
      } else {
        host_say("program %s not found: %d names tried (%s, ...); startpic-check lists them all",
                 thing, failures.tried_count, first_names_tried());
      }
      failures.tried_length = 0;
      failures.kept_count = 0;
      failures.tried_count = 0;
      failures.tried_names[0] = '\0';
      break;
    case kFailureTailTooLong:
      host_say("cannot start %s: its arguments take %d characters, more than %d", thing,
               static_cast<int>(detail), static_cast<int>(kTailLimit));
      break;
    case kFailureNoComspec:
      host_say("cannot start batch file %s: COMSPEC is not set", thing);
      break;
    case kFailureStartFailed:
      host_say("cannot start %s: %s", thing,
               strerror(failures.start_error != 0 ? failures.start_error : ENOEXEC));
      break;
    case kFailureEnvironmentNoRoom:
      host_say("cannot start %s: no memory for its changed environment", thing);
      break;
    default:
      break;
  }
}

}  // namespace

void host_note_start_error(int error) {
  failures.start_error = error;
}

void report_failure(int16_t kind, const char *thing, int32_t detail) {
  int saved_errno = errno;
  if (thing == nullptr) thing = "";
  char text[kLineSize / 2];
  const char *shown = printable_text(thing, text, sizeof text);
  switch (kind) {
    case kFailureProgramUnreadable:
      if (shown[0] == '\0') {
        host_say("no script found: the program's own path is unknown");
      } else {
        host_say("no script found: cannot open the program %s: %s", shown,
                 open_failure_reason(thing));
      }
      break;
    case kFailureNoScript:
      say_no_script(shown);
      break;
    case kFailureNoDisplay:
      host_say("no display can show the picture (mode %d): tried %s", static_cast<int>(detail),
               shown);
      break;
    case kFailureProgramFileMissing:
      remember_tried(shown);
      break;
    case kFailurePictureNotOpened:
    case kFailurePictureNotPcx:
    case kFailurePictureNoPalette:
    case kFailurePictureNoMemory:
    case kFailurePictureScanLine:
    case kFailurePicturePackedPixels:
    case kFailurePictureDamaged:
    case kFailurePictureTooLarge:
    case kFailurePictureNoDecoder:
      say_picture(kind, thing, shown, detail);
      break;
    default:
      say_start(kind, shown, detail);
      break;
  }
  errno = saved_errno;
}
