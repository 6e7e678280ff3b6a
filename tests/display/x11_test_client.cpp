// X clients that the hand-over tests start, on the display that DISPLAY names:
//   x11-test-client late-window DELAY SHOWN NAME
//       writes "started" to stdout, waits DELAY seconds, then shows a window named NAME of the
//       screen's size at its top-left corner, all red (the server paints its background), for
//       SHOWN seconds, and ends.
//   x11-test-client wm-check
//       names itself a window manager as the desktop conventions have one do
//       (_NET_SUPPORTING_WM_CHECK on the root and on a window of its own), without managing
//       anything, writes "ready" to stdout and stays until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void pause_seconds(double seconds) {
  struct timespec pause = {static_cast<time_t>(seconds),
                           static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

int late_window(double delay, double shown, const char *name) {
  std::printf("started\n");
  std::fflush(stdout);
  pause_seconds(delay);
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  int screen = DefaultScreen(display);
  XSetWindowAttributes attributes;
  attributes.background_pixel = 0xFF0000;  // red in a 24-bit true-colour visual
  attributes.override_redirect = False;
  Window window =
      XCreateWindow(display, RootWindow(display, screen), 0, 0,
                    static_cast<unsigned>(DisplayWidth(display, screen)),
                    static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel, &attributes);
  XStoreName(display, window, name);
  XSizeHints hints;
  std::memset(&hints, 0, sizeof hints);
  hints.flags = USPosition | USSize;
  hints.width = DisplayWidth(display, screen);
  hints.height = DisplayHeight(display, screen);
  XSetWMNormalHints(display, window, &hints);
  XMapWindow(display, window);
  XSync(display, False);
  pause_seconds(shown);
  XCloseDisplay(display);
  return 0;
}

int window_manager_check(void) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  Window root = DefaultRootWindow(display);
  Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
  Atom property = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(display, check, property, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&check), 1);
  XChangeProperty(display, root, property, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&check), 1);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;)
    pause();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "late-window") == 0) {
    return late_window(std::atof(argv[2]), std::atof(argv[3]), argv[4]);
  }
  if (argc == 2 && std::strcmp(argv[1], "wm-check") == 0) return window_manager_check();
  std::fprintf(stderr, "usage: x11-test-client late-window DELAY SHOWN NAME | wm-check\n");
  return 2;
}
