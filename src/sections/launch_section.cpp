// The launch section: the first "_RUN_FILE" line from the start of the script names a program and
// up to nine arguments separated by "|"; a "_CHANGE_ENV" line below it changes the environment
// the program receives. The script handle is closed just before the start.
#include "base/bytes.h"
#include "base/fields.h"
#include "platform/platform.h"
#include "script/keywords.h"
#include "script/reader.h"
#include "sections/sections.h"

namespace {

const Keyword &kLaunch = kKeywords[kRunFileKeyword];
const Keyword &kChange = kKeywords[kChangeEnvKeyword];
constexpr uint16_t kFieldCount = kLaunchFieldCount;

// The argument buffers live for the whole run. They are carved from one store as long as the
// line, so a field of any length that the line holds is held whole.
char argument_store[kLineHolderSize + kFieldCount];

}  // namespace

void run_launch_section(ScriptFile *script) {
  char line[kLineHolderSize];
  ArgSlots slots;
  int16_t handle = script->handle;

  file_seek(handle, script->script_start, kSeekStart);
  if (find_text(handle, kLaunch.text, 1) < 0) return;
  file_seek(handle, kLaunch.value_offset, kSeekCurrent);
  read_line(handle, line);

  uint16_t used = 0;
  for (uint16_t i = 0; i < kFieldCount; ++i) {
    char *field = argument_store + used;
    token_at(line, kLaunchFieldSeparators, static_cast<int16_t>(i + 1), field);
    used = static_cast<uint16_t>(used + text_length(field) + 1);
    slots[i] = is_blank(field) ? nullptr : field;
  }
  slots[kFieldCount] = nullptr;

  if (find_text(handle, kChange.text, 1) < 0) {
    file_close(handle);
    start_program(slots[0], slots, nullptr);
    return;
  }
  const char *const *environment = build_env_table(handle, line);
  // Without room for the changed environment the start is not made at all.
  if (environment == nullptr) {
    report_failure(kFailureEnvironmentNoRoom, slots[0] != nullptr ? slots[0] : "", 0);
    return;
  }
  start_program(slots[0], slots, environment);
}
