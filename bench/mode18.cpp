// MODE18.EXE: the peer of STARTPIC.EXE in the DOS benchmark. It switches to mode 18 and back to
// text mode 3 through the same platform calls a picture run makes, and draws nothing, so that
// the difference of the two runs is what showing the picture costs.
#include "platform/dos/dos.h"
#include "platform/platform.h"

extern "C" void dos_start(void) {
  set_video_mode(kModePlanar640);
  process_exit(set_video_mode(kModeText));
}
