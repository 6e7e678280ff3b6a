// The environment of the started program: the inherited strings in their order, each one whose
// name occurs in the change list replaced by name=value, then the list's other assignments.
// The copies go to the started program and are never given back.
#include "platform/platform.h"
#include "script/reader.h"
#include "script/text.h"
#include "sections/sections.h"

namespace {

constexpr int32_t kChangeSkip = 12;  // "_CHANGE_ENV" and one separator
constexpr uint16_t kStringSize = 258;
constexpr int16_t kValueLimit = 256;
constexpr int16_t kTableLimit = kEnvTableEntries - 1;

EnvTable env_table;

// Inherited string k whole, as a heap copy; longer strings than the work buffer are read again
// straight into a block of their own length.
char *copy_inherited(int16_t k, const char *first_part, uint32_t length) {
  if (length < kStringSize) return dup_text(first_part);
  char *copy = static_cast<char *>(heap_alloc(length + 1));
  if (copy != nullptr) env_string(k, copy, length + 1);
  return copy;
}

// name=value for a name found at position in the list; the value is the list text from the
// character after the one that follows the name, cut at its first "|" and after 256 characters.
void join_assignment(char *list, const char *name, int16_t position, char *joined) {
  char value[kStringSize];
  int32_t from = static_cast<int32_t>(position) + text_length(name) + 1;
  sub_text(list, wrap16(from > 32767 ? 32767 : from), kValueLimit, value);
  int16_t bar = find_folded("|", value);
  if (bar >= 0) cut_at(value, bar, nullptr);
  join_texts(joined, name, "=", value, kEndOfTexts);
}

// Cuts the span at start (and one "|" or "=" behind it) out of the list.
void cut_span(char *list, uint16_t start, uint16_t length) {
  uint16_t end = static_cast<uint16_t>(start + length);
  if (list[end] != '\0') ++end;
  uint16_t i = start;
  while (list[end] != '\0')
    list[i++] = list[end++];
  list[i] = '\0';
}

}  // namespace

const char *const *build_env_table(int16_t handle, char *line) {
  static char string[kStringSize];
  static char name[kLineHolderSize];
  static char joined[kLineHolderSize + kStringSize];
  file_seek(handle, kChangeSkip, kSeekCurrent);
  read_line(handle, line);
  file_close(handle);

  // The table holds at most 1023 strings; inherited strings past that are not handed on.
  int16_t count = env_count();
  if (count > kTableLimit) count = kTableLimit;
  if (count < 0) count = 0;

  for (int16_t k = 1; k <= count; ++k) {
    uint32_t length = env_string(k, string, sizeof string);
    token_at(string, "=", 1, name);
    int16_t position = find_folded(name, line);
    char *entry = nullptr;
    if (position < 0) {
      entry = copy_inherited(k, string, length);
    } else {
      join_assignment(line, name, position, joined);
      entry = dup_text(joined);
      remove_all(line, joined);
    }
    if (entry == nullptr) return nullptr;
    env_table[k - 1] = entry;
  }

  int16_t n = count;
  while (n < kTableLimit) {
    uint16_t start = 0;
    uint16_t length = 0;
    if (!token_span(line, "=|", 1, &start, &length)) break;
    token_at(line, "=|", 1, name);
    if (is_blank(name)) break;
    // A name without "=" behind it assigns nothing; it is dropped so that the pass moves on.
    if (line[start + length] != '=') {
      cut_span(line, start, length);
      continue;
    }
    int16_t position = find_folded(name, line);
    join_assignment(line, name, position, joined);
    char *entry = dup_text(joined);
    if (entry == nullptr) return nullptr;
    env_table[n++] = entry;
    uint16_t before = text_length(line);
    remove_all(line, joined);
    if (text_length(line) == before) cut_span(line, start, length);
  }
  env_table[n] = nullptr;
  return env_table;
}
