// PLANES.EXE FILE: the peer of STARTPIC.EXE in the DOS benchmark, the least a program must do to
// put a 640 x 480 16-colour picture on the screen: it switches to mode 18, reads the four decoded
// planes from FILE (38,400 bytes each, plane 0 first, as bench/show_process writes them) and
// copies each into display memory with one rep movsd under its map mask, then switches back to
// text mode 3 as a picture run does. Exit status 0 when all four planes were read.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kPlaneBytes = 640 / 8 * 480;

}  // namespace

extern "C" void dos_start(void) {
  int16_t count = 0;
  const char *const *arguments = dos_arguments(&count);
  if (count < 2) process_exit(2);
  int16_t handle = file_open(arguments[1]);
  // From the heap, which the start-up code leaves as it finds it (it clears .bss).
  uint8_t *plane = static_cast<uint8_t *>(heap_alloc(kPlaneBytes));
  if (handle < 0 || plane == nullptr) process_exit(1);
  set_video_mode(kModePlanar640);
  int16_t status = 0;
  for (uint8_t p = 0; p < 4; ++p) {
    if (file_read(handle, plane, kPlaneBytes) != kPlaneBytes) status = 1;
    set_map_mask(static_cast<uint8_t>(1u << p));
    display_write(0, plane, kPlaneBytes);  // kPlaneBytes / 4 double words: one rep movsd
  }
  set_map_mask(15);
  file_close(handle);
  set_video_mode(kModeText);
  process_exit(status);
}
