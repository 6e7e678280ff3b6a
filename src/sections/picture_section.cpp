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

}  // namespace

void run_picture_section(ScriptFile *script) {
  // Lines are held whole (up to what read_line delivers), so long picture paths work.
  char line[kLineHolderSize];
  int16_t handle = script->handle;
  int16_t seconds = 0;
  if (find_text(handle, kPicture.text, 1) < 0) return;
  file_seek(handle, kPicture.value_offset, kSeekCurrent);
  read_line(handle, line);
  show_picture(line);

  read_line(handle, line);
  if (find_exact(kWait.text, line) >= 0) {
    char value[kWaitValueLength + 1];
    sub_text(line, kWait.value_offset, kWaitValueLength, value);
    seconds = parse_int(value);
  } else {
    back_line(handle);
  }
  wait_seconds(seconds);

  read_line(handle, line);
  if (find_exact(kStay.text, line) >= 0) return;
  back_line(handle);
  set_video_mode(kModeText);
}
