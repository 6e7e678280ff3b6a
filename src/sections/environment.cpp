// The environment of the started program: the inherited strings in their order, each one whose
// name occurs in the change list replaced by name=value, then the list's other assignments.
// The copies go to the started program and are never given back.
#include "base/bytes.h"
#include "base/fields.h"
#include "base/search.h"
#include "platform/platform.h"
#include "script/reader.h"
#include "script/text.h"
#include "sections/sections.h"

namespace {

constexpr uint16_t kStringSize = 258;
constexpr int16_t kValueLimit = 256;
// Entries of a table: far below what 32-bit sizes can count in bytes.
constexpr uint32_t kLargestTable = 0x0FFFFFFFu;

EnvTable env_table;

// Room for strings entries and the closing null: the fixed table when they fit, else a heap
// table (only where the platform allows more than the fixed table holds). Null when the heap has
// no room.
const char **table_for(uint32_t strings) {
  if (strings < kEnvTableEntries) return env_table;
  return static_cast<const char **>(heap_alloc((strings + 1) * sizeof(const char *)));
}

// Inherited string k whole, as a heap copy; longer strings than the work buffer are read again
// straight into a block of their own length.
char *copy_inherited(int32_t k, const char *first_part, uint32_t length) {
  if (length < kStringSize) return dup_text(first_part);
  char *copy = static_cast<char *>(heap_alloc(length + 1));
  if (copy != nullptr) env_string(k, copy, length + 1);
  return copy;
}

// 1 when the string buffer holds the inherited string's whole name: the string fitted, or an "="
// ends the name inside the buffer.
int16_t holds_whole_name(const char *string, uint32_t length) {
  if (length < kStringSize) return 1;
  uint16_t start = 0;
  uint16_t name_length = 0;
  if (!token_span(string, "=", 1, &start, &name_length)) return 1;
  return string[start + name_length] == '=';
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

const char *const *build_env_table(char *change_list) {
  static char string[kStringSize];
  static char name[kLineHolderSize];
  static char joined[kLineHolderSize + kStringSize];

  // Each addition takes at least a name character and its "=" out of the list, so the list's
  // length bounds the additions. The platform's limit bounds the whole table: on DOS, 1023
  // strings, so inherited strings past the 1023rd are not handed on and additions that find the
  // table full are dropped (the environment block of at most 32 KB that DOS hands on, and the
  // program's 64 KB, rarely hold that many anyway); on the host every string fits.
  int32_t inherited = env_count();
  uint32_t count = inherited > 0 ? static_cast<uint32_t>(inherited) : 0;
  uint32_t limit = env_table_limit();
  if (limit > kLargestTable) limit = kLargestTable;
  if (count > limit) count = limit;
  uint32_t additions = text_length(change_list) / 2u;
  uint32_t room = limit - count < additions ? limit : count + additions;
  const char **table = table_for(room);
  if (table == nullptr) return nullptr;

  for (uint32_t k = 1; k <= count; ++k) {
    int32_t index = static_cast<int32_t>(k);
    uint32_t length = env_string(index, string, sizeof string);
    token_at(string, "=", 1, name);
    // A name cut by the buffer would be replaced under another, shorter name: such a variable is
    // handed on whole.
    int16_t position = holds_whole_name(string, length) ? find_folded(name, change_list) : -1;
    char *entry = nullptr;
    if (position < 0) {
      entry = copy_inherited(index, string, length);
    } else {
      join_assignment(change_list, name, position, joined);
      entry = dup_text(joined);
      remove_all(change_list, joined);
    }
    if (entry == nullptr) return nullptr;
    table[k - 1] = entry;
  }

  uint32_t n = count;
  while (n < room) {
    uint16_t start = 0;
    uint16_t length = 0;
    if (!token_span(change_list, "=|", 1, &start, &length)) break;
    token_at(change_list, "=|", 1, name);
    if (is_blank(name)) break;
    // A name without "=" behind it assigns nothing; it is dropped so that the pass moves on.
    if (change_list[start + length] != '=') {
      cut_span(change_list, start, length);
      continue;
    }
    int16_t position = find_folded(name, change_list);
    join_assignment(change_list, name, position, joined);
    char *entry = dup_text(joined);
    if (entry == nullptr) return nullptr;
    table[n++] = entry;
    uint16_t before = text_length(change_list);
    remove_all(change_list, joined);
    if (text_length(change_list) == before) cut_span(change_list, start, length);
  }
  table[n] = nullptr;
  return table;
}
