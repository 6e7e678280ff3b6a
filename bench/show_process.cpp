// show_process FILE: startpic's picture path in a process of its own, the counterpart of
// pcxtoppm and the other whole-process peers: the core's show_picture onto the virtual VGA
// through the host's files, with no presenter. Exit status 0 when the picture was shown.
#include "bench/bench_platform.h"
#include "picture/picture.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  show_picture(argv[1]);
  return bench_vga()->mode == 3 ? 1 : 0;
}
