// The run that startpic-check watches: script mode as startpic runs it, step by step. The script
// is located by the core; each section is read into the core's plan and performed from it, in
// the order of the core's run_*_section, and what each read found and each perform was given is
// recorded between the steps. Everything else (the opens, the display, the starts) the quiet
// platform sees at the platform boundary.
//
// A start or an exit ends the run by a jump back to check_main: no object with a destructor is
// alive in these frames when the core is called.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sections/sections.h"
#include "startup/startup.h"
#include "tools/check/record.h"

namespace {

// Plans of one run; static, for their line buffers.
PicturePlan picture_plan;
TextLine text_line;
LaunchPlan launch_plan;

void note_read(std::vector<LineRead> *reads, int32_t position, const char *text,
               bool stepped_back) {
  reads->push_back({position, text, stepped_back});
}

void check_picture_section(const ScriptFile *script, Record *record) {
  PicturePlan *plan = &picture_plan;
  record->phase = Phase::picture;
  int16_t found = read_picture_line(script, plan);
  record->picture_keyword = plan->keyword_at;
  if (found) {
    note_read(&record->picture_reads, plan->line_at, plan->line, false);
    record->shown = true;
    record->picture_spec = plan->line;
    record->phase = Phase::showing;
    show_planned_picture(plan);
    record->phase = Phase::picture;

    read_wait_line(script, plan);
    note_read(&record->picture_reads, plan->line_at, plan->line, !plan->has_wait_line);
    record->waited = true;
    record->wait_seconds = plan->seconds;
    record->reads_before_wait = record->picture_reads.size();
    capture_screen(&record->screen_rgb);
    wait_planned_seconds(plan);

    read_stay_line(script, plan);
    note_read(&record->picture_reads, plan->line_at, plan->line, !plan->has_stay_line);
    leave_planned_graphics(plan);
  }
  record->mode_after_picture = current_video_mode();
}

void check_text_section(const ScriptFile *script, Record *record) {
  record->phase = Phase::text;
  for (;;) {
    int16_t is_text_line = read_text_line(script, &text_line);
    note_read(&record->text_reads, text_line.line_at, text_line.line, !is_text_line);
    if (!is_text_line) break;
    print_text_line(&text_line);
  }
}

void check_launch_section(const ScriptFile *script, Record *record) {
  LaunchPlan *plan = &launch_plan;
  record->phase = Phase::launch;
  int16_t found = read_launch_line(script, plan);
  record->launch_keyword = plan->keyword_at;
  if (!found) return;
  record->launch_line = plan->line;
  read_change_list(script, plan);
  record->change_keyword = plan->change_at;
  if (plan->change_at >= 0) record->change_list = plan->line;

  int16_t ready = build_planned_environment(plan);
  if (plan->change_at >= 0) {
    record->environment_built = true;
    record->environment_missing = !ready;
    for (uint32_t k = 0; plan->environment != nullptr && plan->environment[k] != nullptr; ++k) {
      record->environment.push_back(plan->environment[k]);
    }
  }
  if (!ready) return;

  const char *name = plan->slots[0];
  record->start_called = true;
  record->name_missing = name == nullptr;
  if (name != nullptr) record->program_name = name;
  for (uint16_t i = 1; i < kArgSlotCount && plan->slots[i] != nullptr; ++i) {
    record->arguments.push_back(plan->slots[i]);
  }
  record->phase = Phase::starting;
  start_planned_program(plan);
  record->phase = Phase::launch;
}

}  // namespace

int16_t run_checked_script(void) {
  Record &record = check_record();
  set_line_buffer_size(kRunLineBufferSize);
  record.phase = Phase::locating;
  ScriptFile script = open_script(&record.trailer_marker);
  record.script_found = true;
  record.script = script;
  check_picture_section(&script, &record);
  check_text_section(&script, &record);
  check_launch_section(&script, &record);
  record.phase = Phase::finished;
  return set_video_mode(kModeText);
}
