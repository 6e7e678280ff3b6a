// The test's own X server and what the window tests do on it; see x11_session.h.
#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "host_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace display_test {
namespace {

using host_test::seconds_now;

Display *as_display(void *connection) {
  return static_cast<Display *>(connection);
}

// Runs argv with DISPLAY set, stdin and stdout on /dev/null; its exit code, or -1 when it did not
// end within seconds (then killed).
int run_tool(const std::vector<std::string> &arguments, const std::string &display,
             double seconds) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    // Both descriptors must be replaced before the exec, since the tool inherits them; stderr is
    // left alone, so its error messages still reach the test's output.
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
      argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when the exec fails. _exit skips the exit handlers and the stdio buffers copied
    // from the parent, which exit would run and flush a second time.
    _exit(127);
  }
  double deadline = seconds_now() + seconds;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs, so the loop can check the deadline
  // every 5 ms instead of blocking.
  while (waitpid(child, &status, WNOHANG) != child) {
    if (seconds_now() > deadline) {
      kill(child, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon; it reaps the child, which would
      // otherwise stay a zombie.
      waitpid(child, &status, 0);
      return -1;
    }
    usleep(5000);
  }
  // A tool ended by a signal has no exit code and gives -1 too, the same as a timeout.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts the zero bits below a colour mask's lowest set bit: 0xFF00 gives 8. A zero mask gives 0,
// as the loop's first test would otherwise never end.
int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Copies a window's or pixmap's pixels into tightly packed RGB bytes. XGetImage fails for a window
// that isn't viewable or an area that reaches off the screen, and the result is then a default
// Image.
Image read_image(Display *display, Drawable window, int width, int height) {
  Image image;
  XImage *pixels = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (pixels == nullptr) return image;
  if (pixels->red_mask == 0) {  // a pixmap's image has no visual: the screen's own
    Visual *visual = DefaultVisual(display, DefaultScreen(display));
    pixels->red_mask = visual->red_mask;
    pixels->green_mask = visual->green_mask;
    pixels->blue_mask = visual->blue_mask;
  }
  int red_shift = shift_of(pixels->red_mask);
  int green_shift = shift_of(pixels->green_mask);
  int blue_shift = shift_of(pixels->blue_mask);
  // The largest value the channel can hold, used to stretch it to 0..255. An 8-bit mask gives 255
  // and leaves values as they are; a 5-bit one gives 31, so 31 becomes 255 and 16 becomes 16 * 255
  // / 31 = 131.
  unsigned long red_max = pixels->red_mask >> red_shift;
  unsigned long green_max = pixels->green_mask >> green_shift;
  unsigned long blue_max = pixels->blue_mask >> blue_shift;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned long pixel = XGetPixel(pixels, x, y);
      // Rows follow each other without padding: in an image 10 wide, pixel (2, 1) starts at byte
      // (10 + 2) * 3 = 36.
      uint8_t *out = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
      out[0] = static_cast<uint8_t>(((pixel & pixels->red_mask) >> red_shift) * 255 / red_max);
      out[1] =
          static_cast<uint8_t>(((pixel & pixels->green_mask) >> green_shift) * 255 / green_max);
      out[2] = static_cast<uint8_t>(((pixel & pixels->blue_mask) >> blue_shift) * 255 / blue_max);
    }
  }
  XDestroyImage(pixels);
  return image;
}

// The client's own errors (a window that went away while asked about) are not fatal.
int ignore_errors(Display *, XErrorEvent *) {
  // Xlib's default handler ends the process. With this one, a failed request shows only in the
  // zero or null result of calls that wait for a reply, so callers must check those.
  return 0;
}

// Appends the value with its highest byte first, the order PNG uses: 13 becomes 00 00 00 0D.
void put32(std::string &out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers type and data. The type must have
// four characters, since exactly four are read from it.
void put_chunk(std::string &out, const char *type, const std::string &data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                                         static_cast<uInt>(body.size()))));
}

}  // namespace

// Tries the PATH directories in order and gives the first match, or an empty string. Empty entries
// are skipped. With "/usr/bin:/bin" the pieces end at 8 and 13; start then becomes 14, past the
// size of 13, and the loop stops.
std::string find_program(const std::string &name) {
  const char *path = getenv("PATH");
  std::string search = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string candidate = search.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Starts the server as a child process, waits for it to report its display number, then connects.
// A failure ends construction early without an exception; methods that use connection_ test it for
// null first.
XServer::XServer(int width, int height, const std::vector<std::string> &extra_arguments) {
  std::string xvfb = find_program("Xvfb");
  if (xvfb.empty()) return;
  int report[2];
  if (pipe(report) != 0) return;
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The server gets the pipe's write end by number; a descriptor from pipe() stays open across
  // exec under the same number.
  std::string report_fd = std::to_string(report[1]);
  server_ = fork();
  if (server_ < 0) return;
  if (server_ == 0) {
    close(report[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // A process group of its own keeps the server out of signals sent to the test's group, such as
    // Ctrl+C in a terminal; the destructor ends it.
    setpgid(0, 0);
    // -displayfd: the server takes a free display number itself and writes it to the pipe.
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", report_fd, "-screen", "0",
                                          screen, "-nolisten",  "tcp",     "-noreset"};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    std::vector<char *> argv;
    for (std::string &argument : arguments)
      argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    execv(xvfb.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop its own copy of the write end. Otherwise a server that dies early would
  // give no end of file here, and the loop below would run its full 20 seconds.
  close(report[1]);
  std::string number;
  double deadline = seconds_now() + 20;
  // The number counts as complete only with its newline, as a read may deliver just part of it.
  // The 100 ms poll lets the deadline be checked while nothing arrives.
  while (seconds_now() < deadline && number.find('\n') == std::string::npos) {
    struct pollfd request = {report[0], POLLIN, 0};
    if (poll(&request, 1, 100) <= 0) continue;
    char buffer[32];
    ssize_t got = read(report[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  close(report[0]);
  if (number.find('\n') == std::string::npos) return;
  // "99\n" becomes ":99".
  display_ = ":" + number.substr(0, number.find('\n'));
  // The handler applies to the whole process, so it covers every Xlib connection the test opens,
  // not just this one.
  XSetErrorHandler(ignore_errors);
  connection_ = XOpenDisplay(display_.c_str());
  if (connection_ == nullptr) display_.clear();
}

// The connection is closed while the server still runs, because Xlib ends the process when it
// finds its connection broken. The check on server_ matters as well: kill with 0 or -1 would
// signal a whole group or more.
XServer::~XServer() {
  if (connection_ != nullptr) XCloseDisplay(as_display(connection_));
  if (server_ > 0) {
    kill(server_, SIGTERM);
    double deadline = seconds_now() + 5;
    int status = 0;
    while (waitpid(server_, &status, WNOHANG) != server_) {
      // A server that has not ended 5 seconds after SIGTERM is killed, then reaped with a blocking
      // wait.
      if (seconds_now() > deadline) {
        kill(server_, SIGKILL);
        waitpid(server_, &status, 0);
        break;
      }
      usleep(5000);
    }
  }
}

namespace {

// The window named name among window's children, and their children (a window manager's frames
// hold the windows it manages); 0 when none is shown.
Window named_child(Display *display, Window window, const std::string &name, int depth) {
  Window root_return, parent;
  Window *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char *title = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &title) && title != nullptr) {
      // IsViewable asks that the window and all its ancestors are mapped, so a window inside a
      // hidden frame doesn't match.
      if (name == title && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(title);
    }
  }
  // Goes deeper only after all children at this level failed to match, so a direct child wins over
  // a nested one. Each level uses up one of depth; at 0 the search stops.
  for (unsigned i = 0; i < count && found == 0 && depth > 0; ++i)
    found = named_child(display, children[i], name, depth - 1);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

// Depth 1 from the root reaches its children and their children, enough for a window inside a
// window manager's frame.
unsigned long XServer::shown_window(const std::string &name) {
  if (connection_ == nullptr) return 0;
  Display *display = as_display(connection_);
  return named_child(display, DefaultRootWindow(display), name, 1);
}

// Looks again every 20 ms. A result of 0 means the time ran out or there is no connection.
unsigned long XServer::wait_for_window(const std::string &name, double seconds) {
  double deadline = seconds_now() + seconds;
  while (seconds_now() < deadline) {
    unsigned long found = shown_window(name);
    if (found != 0) return found;
    usleep(20000);
  }
  return 0;
}

// True for an unmapped window too; shown_window is the one that asks for visibility.
bool XServer::window_exists(unsigned long window) {
  if (connection_ == nullptr) return false;
  XWindowAttributes attributes;
  return XGetWindowAttributes(as_display(connection_), window, &attributes) != 0;
}

bool XServer::geometry(unsigned long window, int *x, int *y, int *width, int *height) {
  if (connection_ == nullptr) return false;
  Display *display = as_display(connection_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  Window child;
  // The attributes give a position relative to the parent, which may be a frame, so the window's
  // own origin is translated to root coordinates instead. The outputs stay untouched when the
  // function returns false.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, x, y, &child);
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

Image XServer::capture(unsigned long window) {
  int x, y, width, height;
  if (!geometry(window, &x, &y, &width, &height)) return Image();
  return read_image(as_display(connection_), window, width, height);
}

// The root window's image includes the windows shown on top of it.
Image XServer::capture_screen() {
  if (connection_ == nullptr) return Image();
  Display *display = as_display(connection_);
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, root, &attributes)) return Image();
  return read_image(display, root, attributes.width, attributes.height);
}

// Asks the window's client to close it, as a window manager's close button does. The client
// decides what happens, so the window may still exist on return.
bool XServer::request_close(unsigned long window) {
  if (connection_ == nullptr) return false;
  Display *display = as_display(connection_);
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window. The result says
  // only that the event could be encoded, not that it was received.
  Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  return sent != 0;
}

bool XServer::type_key(unsigned long window, const std::string &key) {
  std::string xdotool = find_program("xdotool");
  if (xdotool.empty()) return false;
  // No window manager: the test gives the focus itself before the key is typed.
  std::string id = std::to_string(window);
  // The key goes to whichever window has the focus, so it is not typed when the focus step fails
  // or times out.
  return run_tool({xdotool, "windowfocus", "--sync", id}, display_, 10) == 0 &&
         run_tool({xdotool, "key", key}, display_, 10) == 0;
}

// Must come before the windows to be counted are mapped. The XSync makes sure the server has taken
// the selection before this returns.
void XServer::count_shown_windows() {
  if (connection_ == nullptr) return;
  Display *display = as_display(connection_);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  shown_ = 0;
}

int XServer::shown_windows() {
  if (connection_ == nullptr) return -1;
  Display *display = as_display(connection_);
  // Brings in the events the server has already sent, so the loop can empty the queue without
  // XNextEvent blocking. The count grows over calls, and a window mapped twice counts twice.
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display)) ++shown_;
  }
  return shown_;
}

bool XServer::cursor_hidden_at(int x, int y) {
  if (connection_ == nullptr) return false;
  Display *display = as_display(connection_);
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) return false;
  // With no source window the move is unconditional, and x and y are root coordinates. The pointer
  // stays there afterwards.
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
  XFixesCursorImage *cursor = XFixesGetCursorImage(display);
  if (cursor == nullptr) return false;
  bool hidden = true;
  for (int i = 0; i < cursor->width * cursor->height; ++i) {
    // One pixel that isn't fully transparent makes the cursor visible: 0xFF000000 >> 24 is 255,
    // while a blank cursor gives 0 throughout.
    if ((cursor->pixels[i] >> 24) != 0) hidden = false;  // alpha of an ARGB pixel
  }
  XFree(cursor);
  return hidden;
}

// Has the server keep each top-level window's contents in off-screen storage while still drawing
// them to the screen itself. window_pixmap needs this first, since only a redirected window has a
// pixmap to name.
bool XServer::keep_window_contents() {
  if (connection_ == nullptr) return false;
  Display *display = as_display(connection_);
  int event_base = 0, error_base = 0;
  if (!XCompositeQueryExtension(display, &event_base, &error_base)) return false;
  XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);
  XSync(display, False);
  return true;
}

unsigned long XServer::window_pixmap(unsigned long window) {
  if (connection_ == nullptr) return 0;
  Display *display = as_display(connection_);
  Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
  XSync(display, False);
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  // The pixmap's id is chosen on the client side and comes back even when the server refuses the
  // request, so asking for its geometry is what shows whether it exists.
  if (!XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth)) return 0;
  return pixmap;
}

Image XServer::capture_pixmap(unsigned long pixmap) {
  if (connection_ == nullptr || pixmap == 0) return Image();
  Display *display = as_display(connection_);
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  Image image;
  if (XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth)) {
    image = read_image(display, pixmap, static_cast<int>(width), static_cast<int>(height));
  }
  // Freed even when reading failed, so an id can be captured only once and must not be used by the
  // caller afterwards.
  XFreePixmap(display, pixmap);
  XSync(display, False);
  return image;
}

unsigned long XServer::root_pixmap(const std::string &property) {
  if (connection_ == nullptr) return 0;
  Display *display = as_display(connection_);
  // True means the atom is looked up but not created; None then says that the property's name is
  // unknown to the server, so no window can have it.
  Atom atom = XInternAtom(display, property.c_str(), True);
  if (atom == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *value = nullptr;
  unsigned long pixmap = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1, False, XA_PIXMAP, &type,
                         &format, &count, &after, &value) == Success &&
      type == XA_PIXMAP && format == 32 && count == 1) {
    // Xlib hands out 32-bit property items as an array of long, even where long has 64 bits, so
    // the value is read as unsigned long.
    pixmap = *reinterpret_cast<unsigned long *>(value);
  }
  if (value != nullptr) XFree(value);
  return pixmap;
}

bool XServer::pixmap_exists(unsigned long pixmap) {
  if (connection_ == nullptr || pixmap == 0) return false;
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  return XGetGeometry(as_display(connection_), pixmap, &root, &x, &y, &width, &height, &border,
                      &depth) != 0;
}

bool XServer::window_manager_running() {
  if (connection_ == nullptr) return false;
  Display *display = as_display(connection_);
  XWindowAttributes attributes;
  // Only one client at a time may select SubstructureRedirect on the root, and window managers do
  // so to control other windows. all_event_masks joins the selections of all clients, not just
  // this one's.
  return XGetWindowAttributes(display, DefaultRootWindow(display), &attributes) &&
         (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

// Builds the whole file in memory before opening it, so an empty image or failed compression
// leaves no file behind.
bool write_png(const std::string &path, const Image &image) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::string raw;
  size_t row_bytes = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    // Each row starts with its own filter byte, so a 2 by 2 image gives 2 * (1 + 6) = 14 bytes
    // before compression.
    raw.push_back('\0');  // filter type None
    raw.append(reinterpret_cast<const char *>(&image.rgb[y * row_bytes]), row_bytes);
  }
  // The worst-case size goes in as the buffer's capacity; compress2 replaces it with the size
  // actually used, to which the string is then cut.
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(&packed[0]), &packed_size,
                reinterpret_cast<const Bytef *>(raw.data()), raw.size(), 9) != Z_OK) {
    return false;
  }
  packed.resize(packed_size);
  std::string header;
  put32(header, static_cast<uint32_t>(image.width));
  put32(header, static_cast<uint32_t>(image.height));
  // The explicit length is needed because the bytes contain zeros, at the first of which a plain C
  // string would end.
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(out.data(), 1, out.size(), file) == out.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports errors that appear only when buffered data is flushed.
  return fclose(file) == 0 && written;
}

}  // namespace display_test
