// Finding and starting the program of the launch line: extensions, the current directory, the
// PATH directories, batch files through COMSPEC, and the command tail of at most 125 characters.
// The platform only starts a program file that the search has chosen.
#include "base/bytes.h"
#include "platform/platform.h"
#include "script/text.h"
#include "sections/sections.h"

namespace {

constexpr uint32_t kPathCandidateLimit = 260;  // directory and name together stay below this
constexpr uint32_t kCandidateSize = kPathHolderSize + 8;
constexpr uint16_t kBatchArgumentsSize = kArgSlotCount + 3;

enum Outcome : int16_t { kNotFound = 0, kFailed = 1 };

struct Launch {
  const char *const *slots;  // entry 0 the name, then arguments up to the first null
  const char *const *environment;
};

int16_t lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

int16_t same_ignoring_case(const char *a, const char *b) {
  for (; *a != '\0' || *b != '\0'; ++a, ++b) {
    if (lower_ascii(*a) != lower_ascii(*b)) return 0;
  }
  return 1;
}

const char *file_name_part(const char *name) {
  const char *part = name;
  for (const char *p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') part = p + 1;
  }
  return part;
}

const char *first_dot(const char *text) {
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p == '.') return p;
  }
  return nullptr;
}

int16_t has_directory_or_drive(const char *name) {
  for (const char *p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') return 1;
  }
  return name[0] != '\0' && name[1] == ':';
}

}  // namespace

uint32_t tail_length(const char *prefix, const char *const *slots) {
  uint32_t length = text_length_long(prefix);
  for (uint16_t i = 1; i < kArgSlotCount && slots[i] != nullptr; ++i)
    length += 1 + text_length_long(slots[i]);
  return length;
}

namespace {

// The command tail: prefix (may be empty), then a blank and each argument. 0 when it passes the
// limit; the start then fails, and the program as written is named with the tail's length.
int16_t build_tail(char *tail, const char *prefix, const char *const *slots) {
  uint32_t length = tail_length(prefix, slots);
  if (length > kTailLimit) {
    report_failure(kFailureTailTooLong, slots[0], static_cast<int32_t>(length));
    return 0;
  }
  uint32_t at = text_length_long(prefix);
  copy_bytes(tail, prefix, at);
  for (uint16_t i = 1; i < kArgSlotCount && slots[i] != nullptr; ++i) {
    uint32_t argument_length = text_length_long(slots[i]);
    tail[at++] = ' ';
    copy_bytes(tail + at, slots[i], argument_length);
    at += argument_length;
  }
  tail[at] = '\0';
  return 1;
}

int16_t file_exists(const char *name) {
  int16_t handle = file_open(name);
  if (handle < 0) return 0;
  file_close(handle);
  return 1;
}

// A batch file runs through the command interpreter with "/c", its path and the arguments.
int16_t start_batch(const char *path, const Launch *launch) {
  if (!file_exists(path)) return kNotFound;
  char *comspec = inherited_value("COMSPEC");
  if (comspec == nullptr) {
    report_failure(kFailureNoComspec, path, 0);
    return kFailed;
  }
  char tail[kTailLimit + 1];
  static char prefix[kCandidateSize + 4];
  constexpr uint16_t kPrefixLength = 3;
  static_assert(sizeof kBatchTailPrefix == kPrefixLength + 1, "the prefix before the path");
  int16_t fits = copy_text_fitting(prefix + kPrefixLength, sizeof prefix - kPrefixLength, path);
  copy_bytes(prefix, kBatchTailPrefix, kPrefixLength);
  if (!fits || !build_tail(tail, prefix, launch->slots)) {
    heap_free(comspec);
    return kFailed;
  }
  const char *arguments[kBatchArgumentsSize];
  uint16_t count = 0;
  arguments[count++] = comspec;
  arguments[count++] = "/c";
  arguments[count++] = path;
  for (uint16_t i = 1; i < kArgSlotCount && launch->slots[i] != nullptr; ++i) {
    arguments[count++] = launch->slots[i];
  }
  arguments[count] = nullptr;
  program_start(comspec, tail, arguments, launch->environment);
  report_failure(kFailureStartFailed, comspec, 0);
  heap_free(comspec);
  return kFailed;  // the batch file exists: any failure of the interpreter ends the search
}

int16_t start_file(const char *path, const Launch *launch) {
  char tail[kTailLimit + 1];
  if (!build_tail(tail, "", launch->slots)) return kFailed;
  if (program_start(path, tail, launch->slots, launch->environment) == kStartNoSuchFile) {
    return kNotFound;
  }
  report_failure(kFailureStartFailed, path, 0);
  return kFailed;
}

// 1 while the search goes again in other letter cases, which tries the same names once more.
int16_t trying_other_letter_cases = 0;

// A candidate that does not exist is named (once, as written), so that a search that finds
// nothing can tell what it tried.
int16_t start_candidate(const char *path, int16_t batch, const Launch *launch) {
  int16_t outcome = batch ? start_batch(path, launch) : start_file(path, launch);
  if (outcome == kNotFound && !trying_other_letter_cases) {
    report_failure(kFailureProgramFileMissing, path, 0);
  }
  return outcome;
}

// The name as written when its file-name part has an extension, else with .com, .exe, .bat (and
// on some platforms the bare name) appended in turn.
int16_t start_with_extensions(const char *name, const Launch *launch) {
  static char candidate[kCandidateSize];
  const char *part = file_name_part(name);
  const char *dot = first_dot(part);
  if (dot != nullptr) return start_candidate(name, same_ignoring_case(dot, ".bat"), launch);
  static const char *const kExtensions[] = {".com", ".exe", ".bat"};
  uint32_t length = text_length_long(name);
  if (length + 5 > sizeof candidate) return kNotFound;
  for (uint16_t i = 0; i < 3; ++i) {
    join_texts(candidate, name, kExtensions[i], kEndOfTexts);
    int16_t outcome = start_candidate(candidate, i == 2, launch);
    if (outcome != kNotFound) return outcome;
  }
  if (platform_rules()->bare_name_candidate) return start_candidate(name, 0, launch);
  return kNotFound;
}

int16_t starts_with_two_slashes(const char *directory) {
  return (directory[0] == '\\' || directory[0] == '/') &&
         (directory[1] == '\\' || directory[1] == '/');
}

// kFailed when a start failed on the way, else kNotFound.
int16_t search_path(const char *name, const Launch *launch) {
  char *path_list = inherited_value("PATH");
  if (path_list == nullptr) return kNotFound;
  int16_t outcome = kNotFound;
  static char candidate[kCandidateSize];
  const PlatformRules *rules = platform_rules();
  uint32_t name_length = text_length_long(name);
  const char *entry = path_list;
  for (;;) {
    const char *entry_end = entry;
    while (*entry_end != '\0' && *entry_end != rules->path_list_separator)
      ++entry_end;
    uint32_t entry_length = static_cast<uint32_t>(entry_end - entry);
    // An empty entry names no directory and is passed over.
    if (entry_length > 0) {
      char last = entry[entry_length - 1];
      uint32_t separator = (last == '\\' || last == '/') ? 0 : 1;
      if (entry_length + separator + name_length >= kPathCandidateLimit) break;
      copy_bytes(candidate, entry, entry_length);
      if (separator) candidate[entry_length] = rules->directory_separator;
      copy_bytes(candidate + entry_length + separator, name, name_length + 1);
      // A failure ends the search, except on a "//" path, after which it goes on; either way
      // the search counts as failed, not as finding nothing.
      if (start_with_extensions(candidate, launch) == kFailed) {
        outcome = kFailed;
        if (!starts_with_two_slashes(candidate)) break;
      }
    }
    if (*entry_end == '\0') break;
    entry = entry_end + 1;
  }
  heap_free(path_list);
  return outcome;
}

// Every candidate of the name: as written where it has a directory (or the platform tries plain
// names in the current directory), then along PATH.
int16_t search(const char *name, const Launch *launch) {
  int16_t plain = !has_directory_or_drive(name);
  int16_t outcome = kNotFound;
  if (!plain || platform_rules()->plain_name_in_current_directory) {
    outcome = start_with_extensions(name, launch);
  }
  if (outcome == kNotFound && plain) outcome = search_path(name, launch);
  return outcome;
}

}  // namespace

char *inherited_value(const char *name) {
  uint32_t name_length = text_length_long(name);
  char prefix[64];
  if (name_length + 2 > sizeof prefix) return nullptr;
  int32_t count = env_count();
  for (int32_t k = 1; k <= count; ++k) {
    uint32_t length = env_string(k, prefix, name_length + 2);
    if (length <= name_length || !same_bytes(prefix, name, name_length) ||
        prefix[name_length] != '=') {
      continue;
    }
    char *value = static_cast<char *>(heap_alloc(length + 1));
    if (value == nullptr) return nullptr;
    env_string(k, value, length + 1);
    copy_bytes(value, value + name_length + 1, length - name_length);  // moves forward: safe
    return value;
  }
  return nullptr;
}

void start_program(const char *name, const ArgSlots slots, const char *const *environment) {
  // Without a name there is nothing to start.
  if (name == nullptr || name[0] == '\0') {
    report_failure(kFailureProgramNotFound, "", 0);
    return;
  }
  Launch launch = {slots, environment};
  if (!platform_rules()->letter_case_ways) {
    if (search(name, &launch) == kNotFound) report_failure(kFailureProgramNotFound, name, 0);
    return;
  }
  // Where names have a letter case, the whole search runs as written first, so that a program
  // file written exactly anywhere along it comes before one in another letter case.
  static const int16_t kWays[] = {kNamesAsWritten, kNamesInCommonSpellings, kNamesInAnyLetterCase};
  int16_t outcome = kNotFound;
  for (int16_t way : kWays) {
    set_name_matching(way);
    trying_other_letter_cases = way != kNamesAsWritten;
    outcome = search(name, &launch);
    if (outcome != kNotFound) break;
  }
  trying_other_letter_cases = 0;
  set_name_matching(kNamesEveryWay);
  // A failed start has been named where it failed; a search that found nothing is named here.
  if (outcome == kNotFound) report_failure(kFailureProgramNotFound, name, 0);
}
