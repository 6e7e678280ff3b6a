// Times a picture viewer from its start to the moment the X screen first shows the picture:
// starts the command, waits for damage to the root window (so that it loads the server no more
// than the viewer does), and compares the screen area with the expected image after each damage.
// The area is read through MIT-SHM where the server has it, so that a whole screen is read in
// about a millisecond and the watcher is ready for the next damage.
//   picture_watch capture OUT.ppm X Y WIDTH HEIGHT -- COMMAND...
//       runs COMMAND, waits until the area has changed and then stays the same for 300 ms, and
//       writes the area as a PPM file: the picture that COMMAND shows, for the other viewers.
//   picture_watch time IMAGE.ppm X Y -- COMMAND...
//       prints the milliseconds from the start of COMMAND until the area at X, Y shows IMAGE;
//       exits 1 when it does not within 10 s.
// COMMAND runs with its standard streams on /dev/null and is ended with SIGTERM once seen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Area {
  int x, y, width, height;
  std::vector<uint8_t> rgb;  // width x height triples
};

double now_milliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The image that XShmGetImage fills, made at the first read of an area (null: the server has
// no MIT-SHM, or it failed; then each read is an XGetImage through the connection).
XImage *shared_image = nullptr;
XShmSegmentInfo shared_segment;
bool shared_tried = false;

void make_shared_image(Display *display, int width, int height) {
  shared_tried = true;
  if (!XShmQueryExtension(display)) return;
  int screen = DefaultScreen(display);
  XImage *image = XShmCreateImage(display, DefaultVisual(display, screen),
                                  DefaultDepth(display, screen), ZPixmap, nullptr, &shared_segment,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr) return;
  shared_segment.shmid =
      shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (shared_segment.shmid < 0) {
    XDestroyImage(image);
    return;
  }
  shared_segment.shmaddr = image->data =
      static_cast<char *>(shmat(shared_segment.shmid, nullptr, 0));
  shared_segment.readOnly = False;
  bool attached =
      image->data != reinterpret_cast<char *>(-1) && XShmAttach(display, &shared_segment);
  XSync(display, False);
  shmctl(shared_segment.shmid, IPC_RMID, nullptr);  // goes with the last process attached
  if (!attached) {
    image->data = nullptr;
    XDestroyImage(image);
    return;
  }
  shared_image = image;
}

bool read_area(Display *display, Area *area) {
  if (!shared_tried) make_shared_image(display, area->width, area->height);
  XImage *image = shared_image;
  if (image != nullptr) {
    if (!XShmGetImage(display, DefaultRootWindow(display), image, area->x, area->y, AllPlanes)) {
      return false;
    }
  } else {
    image = XGetImage(display, DefaultRootWindow(display), area->x, area->y,
                      static_cast<unsigned>(area->width), static_cast<unsigned>(area->height),
                      AllPlanes, ZPixmap);
  }
  if (image == nullptr) return false;
  int red = shift_of(image->red_mask), green = shift_of(image->green_mask),
      blue = shift_of(image->blue_mask);
  area->rgb.resize(static_cast<size_t>(area->width) * area->height * 3);
  uint8_t *out = area->rgb.data();
  for (int row = 0; row < area->height; ++row) {
    const uint32_t *line =
        reinterpret_cast<const uint32_t *>(image->data + row * image->bytes_per_line);
    for (int column = 0; column < area->width; ++column) {
      unsigned long pixel =
          image->bits_per_pixel == 32 ? line[column] : XGetPixel(image, column, row);
      *out++ = static_cast<uint8_t>((pixel & image->red_mask) >> red);
      *out++ = static_cast<uint8_t>((pixel & image->green_mask) >> green);
      *out++ = static_cast<uint8_t>((pixel & image->blue_mask) >> blue);
    }
  }
  if (image != shared_image) XDestroyImage(image);
  return true;
}

bool read_ppm(const char *path, Area *area) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return false;
  int maximum = 0;
  bool ok = fscanf(file, "P6 %d %d %d", &area->width, &area->height, &maximum) == 3 &&
            maximum == 255 && fgetc(file) != EOF;
  if (ok) {
    area->rgb.resize(static_cast<size_t>(area->width) * area->height * 3);
    ok = fread(area->rgb.data(), 1, area->rgb.size(), file) == area->rgb.size();
  }
  fclose(file);
  return ok;
}

bool write_ppm(const char *path, const Area &area) {
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return false;
  fprintf(file, "P6\n%d %d\n255\n", area.width, area.height);
  bool ok = fwrite(area.rgb.data(), 1, area.rgb.size(), file) == area.rgb.size();
  return fclose(file) == 0 && ok;
}

pid_t start(char **command) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(command[0], command);
    _exit(127);
  }
  return child;
}

void stop(pid_t child) {
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
}

// Waits up to milliseconds for the next damage to the screen and notes when it came; false when
// none came.
bool wait_for_damage(Display *display, int damage_event, Damage damage, double milliseconds,
                     double *damaged_at) {
  double deadline = now_milliseconds() + milliseconds;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == damage_event + XDamageNotify) {
        *damaged_at = now_milliseconds();
        XDamageSubtract(display, damage, None, None);
        return true;
      }
    }
    double left = deadline - now_milliseconds();
    if (left <= 0) return false;
    pollfd request = {ConnectionNumber(display), POLLIN, 0};
    poll(&request, 1, static_cast<int>(left) + 1);
  }
}

int usage() {
  fprintf(stderr,
          "usage: picture_watch capture OUT.ppm X Y WIDTH HEIGHT -- COMMAND...\n"
          "       picture_watch time IMAGE.ppm X Y -- COMMAND...\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  bool capture = strcmp(argv[1], "capture") == 0;
  int fixed = capture ? 7 : 5;  // arguments before "--"
  if (argc < fixed + 2 || strcmp(argv[fixed], "--") != 0) return usage();
  char **command = argv + fixed + 1;
  Area expected;
  expected.x = atoi(argv[3]);
  expected.y = atoi(argv[4]);
  if (capture) {
    expected.width = atoi(argv[5]);
    expected.height = atoi(argv[6]);
  } else if (!read_ppm(argv[2], &expected)) {
    fprintf(stderr, "picture_watch: cannot read %s\n", argv[2]);
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  int damage_event = 0, damage_error = 0;
  if (display == nullptr || !XDamageQueryExtension(display, &damage_event, &damage_error)) {
    fprintf(stderr, "picture_watch: no X display with the DAMAGE extension\n");
    return 2;
  }
  Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
  Area shown = expected;
  read_area(display, &shown);
  XSync(display, False);
  if (!capture && shown.rgb == expected.rgb) {
    fprintf(stderr, "picture_watch: the screen shows the picture before the start\n");
    return 2;
  }
  std::vector<uint8_t> before = shown.rgb;

  double started = now_milliseconds();
  pid_t child = start(command);
  double deadline = started + 10000;
  bool seen = false;
  double seen_at = 0;  // the damage after which the area first showed it
  while (!seen && now_milliseconds() < deadline) {
    if (!wait_for_damage(display, damage_event, damage, deadline - now_milliseconds(), &seen_at)) {
      break;
    }
    if (!read_area(display, &shown)) break;
    seen = capture ? shown.rgb != before : shown.rgb == expected.rgb;
  }
  if (seen && capture) {
    // Settled: no change for 300 ms.
    std::vector<uint8_t> last;
    do {
      last = shown.rgb;
      usleep(300000);
      read_area(display, &shown);
    } while (shown.rgb != last && now_milliseconds() < deadline);
    seen = write_ppm(argv[2], shown);
  }
  stop(child);
  if (!seen) {
    fprintf(stderr, "picture_watch: %s did not show the picture\n", command[0]);
    return 1;
  }
  if (!capture) printf("%.3f\n", seen_at - started);
  return 0;
}
