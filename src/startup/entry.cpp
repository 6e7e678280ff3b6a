// The entry: picture mode with arguments, script mode without, then the final switch to text mode,
// whose result is the exit status.
#include "base/fields.h"
#include "keyboard/keyboard.h"
#include "picture/picture.h"
#include "platform/platform.h"
#include "script/reader.h"
#include "startup/startup.h"

int16_t startpic_main(int16_t argument_count, const char *const *arguments) {
  set_line_buffer_size(kRunLineBufferSize);
  if (argument_count >= 2) {
    show_picture(arguments[1]);
    int16_t seconds = argument_count >= 3 ? parse_int(arguments[2]) : 0;
    wait_seconds(seconds);
  } else {
    run_script_mode();
  }
  return set_video_mode(kModeText);
}
