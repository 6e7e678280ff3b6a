// show_process FILE [PLANES]: startpic's picture path in a process of its own, the counterpart of
// pcxtoppm and the other whole-process peers: the core's show_picture onto the virtual VGA
// through the host's files, with no presenter. Exit status 0 when the picture was shown. With
// PLANES, the four planes of a mode 18 screen (38,400 bytes each, plane 0 first) are written
// there, what the DOS benchmark's peer copies into display memory.
#include <stdio.h>

#include "bench/bench_platform.h"
#include "picture/picture.h"

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) return 2;
  show_picture(argv[1]);
  VgaState *vga = bench_vga();
  if (vga->mode == 3) return 1;
  if (argc == 3) {
    FILE *out = fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    for (const uint8_t *plane : vga->planes)
      fwrite(plane, 1, 640 / 8 * 480, out);
    if (fclose(out) != 0) return 1;
  }
  return 0;
}
