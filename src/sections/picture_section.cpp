// The picture section: the first "_SHOW_FILE" line names the picture; an optional wait line and
// stay line follow it directly. Where this section leaves the handle's position is where the text
// section starts reading.
#include "base/fields.h"
#include "base/search.h"
#include "keyboard/keyboard.h"
#include "picture/picture.h"
#include "platform/platform.h"
#include "script/keywords.h"
#include "script/reader.h"
#include "script/text.h"
#include "sections/sections.h"

namespace {

const Keyword &kPicture = kKeywords[kShowFileKeyword];
const Keyword &kWait = kKeywords[kWaitSecondsKeyword];
const Keyword &kStay = kKeywords[kStayGraphicKeyword];
static_assert(kKeywords[kShowFileKeyword].match == kSearchedInAnyCase &&
                  kKeywords[kWaitSecondsKeyword].match == kTestedInCapitals &&
                  kKeywords[kStayGraphicKeyword].match == kTestedInCapitals,
              "the picture line is searched for, the wait and stay lines are tested");

// Reads the next line into the plan: 1 when it holds keyword, else 0 after stepping back over it.
int16_t read_line_holding(int16_t handle, const Keyword &keyword, PicturePlan *plan) {
  plan->line_at = file_tell(handle);
  read_line(handle, plan->line);
  if (find_exact(keyword.text, plan->line) >= 0) return 1;
  back_line(handle);
  return 0;
}

}  // namespace

int16_t read_picture_line(const ScriptFile *script, PicturePlan *plan) {
  int16_t handle = script->handle;
  plan->has_wait_line = 0;
  plan->seconds = 0;
  plan->has_stay_line = 0;
  plan->keyword_at = find_text(handle, kPicture.text, 1);
  if (plan->keyword_at < 0) return 0;
  plan->line_at = file_seek(handle, kPicture.value_offset, kSeekCurrent);
  // Lines are held whole (up to what read_line delivers), so long picture paths work.
  read_line(handle, plan->line);
  return 1;
}

void read_wait_line(const ScriptFile *script, PicturePlan *plan) {
  plan->has_wait_line = read_line_holding(script->handle, kWait, plan);
  if (!plan->has_wait_line) return;
  char value[kWaitValueLength + 1];
  sub_text(plan->line, static_cast<int16_t>(kWait.value_offset), kWaitValueLength, value);
  plan->seconds = parse_int(value);
}

void read_stay_line(const ScriptFile *script, PicturePlan *plan) {
  plan->has_stay_line = read_line_holding(script->handle, kStay, plan);
}

void show_planned_picture(const PicturePlan *plan) {
  show_picture(plan->line);
}

void wait_planned_seconds(const PicturePlan *plan) {
  wait_seconds(plan->seconds);
}

void leave_planned_graphics(const PicturePlan *plan) {
  if (!plan->has_stay_line) set_video_mode(kModeText);
}

void run_picture_section(ScriptFile *script) {
  PicturePlan plan;
  if (!read_picture_line(script, &plan)) return;
  show_planned_picture(&plan);
  read_wait_line(script, &plan);
  wait_planned_seconds(&plan);
  read_stay_line(script, &plan);
  leave_planned_graphics(&plan);
}
