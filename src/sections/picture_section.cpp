// The picture section: the first "_SHOW_FILE" line names the picture; an optional wait line and
// stay line follow it directly. Where this section leaves the handle's position is where the text
// section starts reading.
#include "picture/picture.h"
#include "platform/platform.h"
#include "script/reader.h"
#include "script/text.h"
#include "sections/sections.h"

namespace {

constexpr const char *kPictureKeyword = "_SHOW_FILE";
constexpr int32_t kPictureSkip = 11;  // the keyword and one separator
constexpr const char *kWaitKeyword = "_WAIT_SECONDS";
constexpr int16_t kWaitValueOffset = 14;
constexpr int16_t kWaitValueLength = 3;
constexpr const char *kStayKeyword = "_STAY_GRAPHIC";

}  // namespace

void run_picture_section(ScriptFile *script) {
  // Lines are held whole (up to what read_line delivers), so long picture paths work.
  char line[kLineHolderSize];
  int16_t handle = script->handle;
  int16_t seconds = 0;
  if (find_text(handle, kPictureKeyword, 1) < 0) return;
  file_seek(handle, kPictureSkip, kSeekCurrent);
  read_line(handle, line);
  show_picture(line);

  read_line(handle, line);
  if (find_exact(kWaitKeyword, line) >= 0) {
    char value[kWaitValueLength + 1];
    sub_text(line, kWaitValueOffset, kWaitValueLength, value);
    seconds = parse_int(value);
  } else {
    back_line(handle);
  }
  wait_seconds(seconds);

  read_line(handle, line);
  if (find_exact(kStayKeyword, line) >= 0) return;
  back_line(handle);
  set_video_mode(kModeText);
}
