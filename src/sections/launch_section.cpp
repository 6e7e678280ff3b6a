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
static_assert(kKeywords[kRunFileKeyword].match == kSearchedInAnyCase &&
                  kKeywords[kChangeEnvKeyword].match == kSearchedInAnyCase,
              "the launch and change lines are searched for");

// The argument buffers live for the whole run. They are carved from one store as long as the
// line, so a field of any length that the line holds is held whole.
char argument_store[kLineHolderSize + kLaunchFieldCount];

}  // namespace

int16_t read_launch_line(const ScriptFile *script, LaunchPlan *plan) {
  int16_t handle = script->handle;
  plan->change_at = -1;
  plan->environment = nullptr;
  file_seek(handle, script->script_start, kSeekStart);
  plan->keyword_at = find_text(handle, kLaunch.text, 1);
  if (plan->keyword_at < 0) return 0;
  file_seek(handle, kLaunch.value_offset, kSeekCurrent);
  read_line(handle, plan->line);

  uint16_t used = 0;
  for (uint16_t i = 0; i < kLaunchFieldCount; ++i) {
    char *field = argument_store + used;
    token_at(plan->line, kLaunchFieldSeparators, static_cast<int16_t>(i + 1), field);
    used = static_cast<uint16_t>(used + text_length(field) + 1);
    plan->slots[i] = is_blank(field) ? nullptr : field;
  }
  plan->slots[kLaunchFieldCount] = nullptr;
  return 1;
}

void read_change_list(const ScriptFile *script, LaunchPlan *plan) {
  int16_t handle = script->handle;
  plan->change_at = find_text(handle, kChange.text, 1);
  if (plan->change_at >= 0) {
    file_seek(handle, kChange.value_offset, kSeekCurrent);
    read_line(handle, plan->line);
  }
  file_close(handle);
}

int16_t build_planned_environment(LaunchPlan *plan) {
  plan->environment = nullptr;
  if (plan->change_at < 0) return 1;
  plan->environment = build_env_table(plan->line);
  if (plan->environment != nullptr) return 1;
  report_failure(kFailureEnvironmentNoRoom, plan->slots[0] != nullptr ? plan->slots[0] : "", 0);
  return 0;
}

void start_planned_program(const LaunchPlan *plan) {
  start_program(plan->slots[0], plan->slots, plan->environment);
}

void run_launch_section(ScriptFile *script) {
  LaunchPlan plan;
  if (!read_launch_line(script, &plan)) return;
  read_change_list(script, &plan);
  // Without room for the changed environment the start is not made at all.
  if (!build_planned_environment(&plan)) return;
  start_planned_program(&plan);
}
