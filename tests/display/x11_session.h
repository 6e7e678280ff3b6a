// An X server of the test's own (Xvfb on a free display number, ended with the test) and what the
// window tests do on it as a person would: find startpic's window, read its pixels, give it the
// focus and a key (xdotool), or ask it to close as a window manager does (WM_DELETE_WINDOW).
#ifndef STARTPIC_TESTS_DISPLAY_X11_SESSION_H
#define STARTPIC_TESTS_DISPLAY_X11_SESSION_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace display_test {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height triples, rows top to bottom
};

// The full path of a program found along PATH, or "" when it is not installed.
std::string find_program(const std::string &name);

class XServer {
 public:
  // Starts Xvfb with one screen of width x height at 24 bits and the server's extra arguments
  // (say, "-extension MIT-SHM"); display() is "" when it failed.
  XServer(int width, int height, const std::vector<std::string> &extra_arguments = {});
  ~XServer();
  XServer(const XServer &) = delete;
  XServer &operator=(const XServer &) = delete;

  const std::string &display() const { return display_; }
  // The top-level window named name, waiting up to seconds for it to be shown; 0 when none. A
  // window manager's frame is looked into for it.
  unsigned long wait_for_window(const std::string &name, double seconds);
  // The window named name shown now (as wait_for_window finds it); 0 when none.
  unsigned long shown_window(const std::string &name);
  // 1 while the window exists.
  bool window_exists(unsigned long window);
  // The window's pixels as they are on the screen now; an empty image when it cannot be read.
  Image capture(unsigned long window);
  // Image of the whole screen.
  Image capture_screen();
  // The window's size and place on the screen.
  bool geometry(unsigned long window, int *x, int *y, int *width, int *height);
  // What a window manager sends when the user closes the window.
  bool request_close(unsigned long window);
  // Focus to the window, then the key (an xdotool key name) typed on the keyboard.
  bool type_key(unsigned long window, const std::string &key);
  // From now on, counts the top-level windows that are shown (mapped) on the screen.
  void count_shown_windows();
  // How many have been shown since count_shown_windows.
  int shown_windows();
  // The mouse pointer moved to x, y on the screen: true when the cursor shown there has no
  // visible pixel.
  bool cursor_hidden_at(int x, int y);
  // From now on every top-level window is drawn into a pixmap of its own, which the server shows
  // on the screen as before (Composite's automatic redirection): what lets a test keep a
  // window's last contents past the window. false without the Composite extension.
  bool keep_window_contents();
  // The pixmap of a shown window's contents (keep_window_contents), which stays after the window
  // is closed and holds what it showed last; 0 when there is none.
  unsigned long window_pixmap(unsigned long window);
  // Image of such a pixmap, freed with it.
  Image capture_pixmap(unsigned long pixmap);
  // The pixmap that the root window's property (_XROOTPMAP_ID, ESETROOT_PMAP_ID) names; 0 when
  // it is not set.
  unsigned long root_pixmap(const std::string &property);
  bool pixmap_exists(unsigned long pixmap);
  // True when a client holds the root's SubstructureRedirect, as a window manager does.
  bool window_manager_running();

 private:
  pid_t server_ = -1;
  std::string display_;
  void *connection_ = nullptr;
  int shown_ = 0;
};

// Writes the image as a PNG file (for screenshots and failing tests). false when it cannot.
bool write_png(const std::string &path, const Image &image);

}  // namespace display_test

#endif
