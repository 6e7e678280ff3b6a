// Script mode: finds the script (appended to the executable behind a trailer, beside it as a
// ".inf" file, or "STARTUP.INF" in the current directory), opens it once and runs the picture,
// text and launch sections on that one handle.
#include "base/bytes.h"
#include "platform/platform.h"
#include "script/reader.h"
#include "script/text.h"
#include "sections/sections.h"
#include "startup/startup.h"

namespace {

constexpr uint16_t kNameLimit = 8;

int16_t is_blank_byte(char c) {
  return c == ' ' || c == '\t';
}

// Copies at most count bytes of source into dest of size bytes, always terminated.
void copy_span(char *dest, uint16_t size, const char *source, uint32_t count) {
  if (count >= size) count = size - 1u;
  copy_bytes(dest, source, count);
  dest[count] = '\0';
}

void split_drive(const char *path, char *drive) {
  uint32_t at = 0;
  while (path[at] == ' ')
    ++at;
  if (path[at] != '\0' && path[at + 1] == ':') {
    copy_span(drive, kPathHolderSize, path + at, 2);
    return;
  }
  for (uint32_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == ':') {
      copy_span(drive, kPathHolderSize, path, i + 1);
      return;
    }
  }
  drive[0] = '\0';
}

void split_directory(const char *path, char *directory) {
  const char *rest = path;
  while (is_blank_byte(*rest))
    ++rest;
  for (const char *p = rest; *p != '\0'; ++p) {
    if (*p == ':') {
      rest = p + 1;
      while (*rest == ':' || *rest == ' ')
        ++rest;
      break;
    }
  }
  int32_t last_backslash = -1;
  for (int32_t i = 1; rest[i - 1] != '\0' && rest[i] != '\0'; ++i) {
    if (rest[i] == '\\') last_backslash = i;
  }
  if (last_backslash > 0) {
    copy_span(directory, kPathHolderSize, rest, static_cast<uint32_t>(last_backslash));
  } else if (rest[0] == '\\') {
    copy_span(directory, kPathHolderSize, "\\", 1);
  } else {
    directory[0] = '\0';
  }
  uint32_t length = text_length_long(directory);
  while (length > 1 && (directory[length - 1] == ' ' || directory[length - 1] == '\\')) {
    directory[--length] = '\0';
  }
}

void split_name(const char *path, char *name) {
  const char *rest = path;
  while (is_blank_byte(*rest))
    ++rest;
  const char *begin = rest;
  const char *last_backslash = nullptr;
  const char *last_colon = nullptr;
  for (const char *p = rest; *p != '\0'; ++p) {
    if (*p == '\\') last_backslash = p;
    if (*p == ':') last_colon = p;
  }
  if (last_backslash != nullptr) {
    begin = last_backslash + 1;
  } else if (last_colon != nullptr) {
    begin = last_colon + 1;
  }
  uint32_t length = 0;
  while (length < kNameLimit && begin[length] != '\0' && begin[length] != '.' &&
         begin[length] != ' ') {
    ++length;
  }
  copy_span(name, kNameHolderSize, begin, length);
}

// Drive, directory, "\", the 8-character name and ".inf".
void beside_name_by_drive(const char *program, char *dest, uint16_t size) {
  static PathPieces pieces;
  split_path(program, &pieces);
  uint32_t needed = text_length_long(pieces.drive) + text_length_long(pieces.directory) + 1 +
                    text_length_long(pieces.name) + 4;
  if (needed >= size) {
    dest[0] = '\0';
    return;
  }
  join_texts(dest, pieces.drive, pieces.directory, "\\", pieces.name, ".inf", kEndOfTexts);
}

// The directory, "/", the name up to its first "." and ".inf".
void beside_name_by_directory(const char *program, char *dest, uint16_t size) {
  uint32_t length = text_length_long(program);
  uint32_t name_start = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (program[i] == '/') name_start = i + 1;
  }
  uint32_t name_end = name_start;
  while (name_end < length && program[name_end] != '.')
    ++name_end;
  if (name_end + 4 >= size) {
    dest[0] = '\0';
    return;
  }
  copy_bytes(dest, program, name_end);
  copy_bytes(dest + name_end, ".inf", 5);
}

// The script beside the program (beside may be empty), else STARTUP.INF in the current
// directory. Where names have a letter case, both places are tried as written before either is
// tried in another letter case, so a script written exactly comes first.
int16_t open_separate_script(const char *beside) {
  static const int16_t kEveryWay[] = {kNamesEveryWay};
  static const int16_t kWayByWay[] = {kNamesAsWritten, kNamesInCommonSpellings,
                                      kNamesInAnyLetterCase};
  int16_t by_way = platform_rules()->letter_case_ways;
  const int16_t *ways = by_way ? kWayByWay : kEveryWay;
  uint16_t way_count = by_way ? 3 : 1;
  int16_t handle = -1;
  for (uint16_t i = 0; i < way_count && handle < 0; ++i) {
    if (by_way) set_name_matching(ways[i]);
    if (beside[0] != '\0') handle = file_open(beside);
    if (handle < 0) handle = file_open(kCurrentDirectoryScript);
  }
  if (by_way) set_name_matching(kNamesEveryWay);
  return handle;
}

}  // namespace

void split_path(const char *path, PathPieces *pieces) {
  split_drive(path, pieces->drive);
  split_directory(path, pieces->directory);
  split_name(path, pieces->name);
}

void beside_script_name(const char *program, char *dest, uint16_t size) {
  if (size == 0) return;
  if (platform_rules()->beside_name_by_drive) {
    beside_name_by_drive(program, dest, size);
  } else {
    beside_name_by_directory(program, dest, size);
  }
}

ScriptFile open_script(int32_t *trailer_marker) {
  char path[kPathHolderSize];
  char line[kLineHolderSize];
  ScriptFile script = {-1, 0};
  *trailer_marker = -1;
  program_path(path, sizeof path);
  int16_t handle = file_open(path);
  if (handle < 0) {
    report_failure(kFailureProgramUnreadable, path, 0);
    process_exit(1);
  }
  script.script_start = read_trailer(handle, trailer_marker);
  if (script.script_start > 0) {
    file_seek(handle, script.script_start, kSeekStart);
    script.handle = handle;
    return script;
  }
  file_close(handle);
  script.script_start = 0;
  beside_script_name(path, line, sizeof line);
  handle = open_separate_script(line);
  if (handle < 0) {
    report_failure(kFailureNoScript, line, 0);
    process_exit(1);
  }
  script.handle = handle;
  return script;
}

void run_script_mode(void) {
  int32_t trailer_marker = -1;
  ScriptFile script = open_script(&trailer_marker);
  run_picture_section(&script);
  run_text_section(&script);
  run_launch_section(&script);
}
