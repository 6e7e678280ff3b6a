// The picture left on an X display for the program that a stay line starts, until that program
// shows a window of its own. A window cannot outlive the connection that made it, and the
// connection cannot outlive the exec, so what stays is decided by the desktop:
//
// - No window manager (a kiosk's bare X session, started by xinit or a display manager): the
//   screen as the window showed it (the frame through the same scale, fitted to the root window)
//   becomes the root window's background, as xsetroot and feh --bg-* set one: a pixmap kept
//   after the connection closes (close-down mode RetainPermanent), named by _XROOTPMAP_ID and
//   ESETROOT_PMAP_ID, the pixmap that those named before freed (KillClient of its owner, which
//   such tools kept alive for it alone). When the window closes at the exec the root shows the
//   picture, and the started program's window maps over it. The background stays after the run,
//   as on a PC the picture stays until something draws over it.
// - A window manager runs (it holds SubstructureRedirect on the root, or names itself by
//   _NET_SUPPORTING_WM_CHECK): the user's background is never changed. A process of its own
//   (forked twice, so that the started program has no unknown child) keeps the connection and the
//   window up, redrawing it when exposed, until a new top-level window is mapped, the started
//   program ends, or 5 seconds pass; then it ends and the window goes with its connection.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/display/presenter_x11.h"
#include "platform/host/process/signals.h"

namespace {

constexpr int kKeepMilliseconds = 5000;  // the longest a window manager's desktop waits
constexpr int kWatchedWindows = 64;      // new top-level windows told from those before

// 1 while the window check names a live window that names itself (a window manager that ended
// leaves the root's property behind, naming a window that is gone).
int names_a_running_window_manager(X11State *x, xcb_get_property_cookie_t root_check) {
  xcb_connection_t *c = x->connection;
  xcb_get_property_reply_t *reply = x->xcb.xcb_get_property_reply(c, root_check, nullptr);
  xcb_window_t named = 0;
  if (reply != nullptr && reply->format == 32 && x->xcb.xcb_get_property_value_length(reply) == 4) {
    named = *static_cast<const xcb_window_t *>(x->xcb.xcb_get_property_value(reply));
  }
  free(reply);
  if (named == 0) return 0;
  xcb_get_property_cookie_t own_check = x->xcb.xcb_get_property(
      c, 0, named, x->atoms[kAtomNetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
  reply = x->xcb.xcb_get_property_reply(c, own_check, nullptr);
  int names_itself =
      reply != nullptr && reply->format == 32 && x->xcb.xcb_get_property_value_length(reply) == 4 &&
      *static_cast<const xcb_window_t *>(x->xcb.xcb_get_property_value(reply)) == named;
  free(reply);
  return names_itself;
}

int window_manager_runs(X11State *x) {
  xcb_connection_t *c = x->connection;
  xcb_window_t root = x->screen->root;
  xcb_get_window_attributes_cookie_t attributes = x->xcb.xcb_get_window_attributes(c, root);
  xcb_get_property_cookie_t check = x->xcb.xcb_get_property(
      c, 0, root, x->atoms[kAtomNetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
  xcb_get_window_attributes_reply_t *reply =
      x->xcb.xcb_get_window_attributes_reply(c, attributes, nullptr);
  // The events that all clients together select on the root: a window manager's redirect.
  int redirected =
      reply != nullptr && (reply->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
  free(reply);
  int named = names_a_running_window_manager(x, check);
  return redirected || named;
}

// The pixmap that a root-background program left, when both properties name it.
xcb_pixmap_t kept_root_pixmap(X11State *x, xcb_get_property_cookie_t root_pixmap,
                              xcb_get_property_cookie_t set_root_pixmap) {
  xcb_pixmap_t named[2] = {0, 0};
  xcb_get_property_cookie_t cookies[2] = {root_pixmap, set_root_pixmap};
  for (int i = 0; i < 2; ++i) {
    xcb_get_property_reply_t *reply =
        x->xcb.xcb_get_property_reply(x->connection, cookies[i], nullptr);
    if (reply != nullptr && reply->type == XCB_ATOM_PIXMAP && reply->format == 32 &&
        x->xcb.xcb_get_property_value_length(reply) == 4) {
      named[i] = *static_cast<const xcb_pixmap_t *>(x->xcb.xcb_get_property_value(reply));
    }
    free(reply);
  }
  return named[0] == named[1] ? named[0] : 0;
}

// Puts the frame, fitted to the root window by the scaler, into pixmap (black around it): the
// window's image when the window has the root's size (the screen just as the window showed it),
// else drawn through a scale of the root's own.
void draw_root_picture(X11State *x, xcb_pixmap_t pixmap, int width, int height) {
  xcb_rectangle_t all = {0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  x->xcb.xcb_poly_fill_rectangle(x->connection, pixmap, x->gc, 1, &all);
  if (x->image.width == width && x->image.height == height &&
      x->drawn_serial == x->shown.frame->serial) {
    x11_put_image(x, pixmap, x->image, x->covered);
    return;
  }
  ScreenPainter painter = {};
  X11Image image;
  if (x11_painter_for(&painter, width, height) && x11_make_image(x, &image, width, height, 0)) {
    int whole = 1;
    ScreenArea part = x11_draw_shown(&painter, x->shown, &whole, &image);
    x11_put_image(x, pixmap, image, part);
  }
  x11_free_image(x, &image);
  screen_painter_release(&painter);
}

void set_root_background(X11State *x) {
  xcb_connection_t *c = x->connection;
  xcb_window_t root = x->screen->root;
  int width = x->screen->width_in_pixels;
  int height = x->screen->height_in_pixels;
  xcb_pixmap_t pixmap = x->xcb.xcb_generate_id(c);
  x->xcb.xcb_create_pixmap(c, x->screen->root_depth, pixmap, root, static_cast<uint16_t>(width),
                           static_cast<uint16_t>(height));
  draw_root_picture(x, pixmap, width, height);
  xcb_get_property_cookie_t old_root =
      x->xcb.xcb_get_property(c, 0, root, x->atoms[kAtomRootPixmap], XCB_ATOM_PIXMAP, 0, 1);
  xcb_get_property_cookie_t old_set_root =
      x->xcb.xcb_get_property(c, 0, root, x->atoms[kAtomSetRootPixmap], XCB_ATOM_PIXMAP, 0, 1);
  x->xcb.xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &pixmap);
  x->xcb.xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, x->atoms[kAtomRootPixmap],
                             XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  x->xcb.xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, x->atoms[kAtomSetRootPixmap],
                             XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  xcb_pixmap_t old = kept_root_pixmap(x, old_root, old_set_root);
  if (old != 0) x->xcb.xcb_kill_client(c, old);
  x->xcb.xcb_clear_area(c, 0, root, 0, 0, 0, 0);
  // Everything but the pixmap goes now, the window first: the root shows the picture in its place.
  x->xcb.xcb_destroy_window(c, x->window);
  x->window = 0;
  x11_free_image(x, &x->image);
  screen_painter_release(&x->painter);
  x->xcb.xcb_free_gc(c, x->gc);
  x->xcb.xcb_free_cursor(c, x->empty_cursor);
  x->xcb.xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
  // One answer, so that the server has done all of it before the started program begins.
  free(x->xcb.xcb_get_property_reply(
      c, x->xcb.xcb_get_property(c, 0, root, x->atoms[kAtomRootPixmap], XCB_ATOM_PIXMAP, 0, 1),
      nullptr));
  x->xcb.xcb_disconnect(c);
  x->connection = nullptr;
  x->hand_over = kHandOverRoot;
}

int64_t now_milliseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The new top-level windows since the keeper began (their creation seen on the root).
struct NewWindows {
  xcb_window_t windows[kWatchedWindows];
  int count;
  int overflow;  // more were made than fit: any map counts
};

int is_new(const NewWindows &seen, xcb_window_t window) {
  for (int i = 0; i < seen.count; ++i) {
    if (seen.windows[i] == window) return 1;
  }
  return seen.overflow;
}

// Takes the queued events: 1 when the window's time is over (a new top-level window mapped,
// the window closed by the window manager).
int keeper_event(X11State *x, NewWindows *seen) {
  xcb_generic_event_t *event;
  while ((event = x->xcb.xcb_poll_for_event(x->connection)) != nullptr) {
    int over = 0;
    switch (event->response_type & 0x7F) {
      case XCB_CREATE_NOTIFY: {
        const auto *create = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        if (create->parent != x->screen->root || create->window == x->window) break;
        if (seen->count < kWatchedWindows) {
          seen->windows[seen->count++] = create->window;
        } else {
          seen->overflow = 1;
        }
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        over =
            map->event == x->screen->root && map->window != x->window && is_new(*seen, map->window);
        break;
      }
      case XCB_EXPOSE:
        x11_redraw_window(x);
        break;
      case XCB_CONFIGURE_NOTIFY: {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (configure->window == x->window &&
            x11_fit_window(x, configure->width, configure->height)) {
          x11_redraw_window(x);
        }
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        over = message->type == x->atoms[kAtomWmProtocols] && message->format == 32 &&
               message->data.data32[0] == x->atoms[kAtomWmDeleteWindow];
        break;
      }
      default:
        break;
    }
    free(event);
    if (over) return 1;
  }
  return x->xcb.xcb_connection_has_error(x->connection) != 0;
}

// The keeping process: nothing of the run's stays with it (its signal handlers went in the
// process between, signals_leave_in_child; its standard streams go here). process: readable when
// the started program has ended (-1: not known); wake: a byte when a failed exec takes the picture
// back, the end of the file at the exec.
[[noreturn]] void keep_window(X11State *x, int process, int wake) {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int stream = 0; stream < 3; ++stream)
      dup2(null, stream);
    if (null > 2) close(null);
  }
  if (chdir("/") != 0) {
    // The directory only matters to unmounting; staying in it is harmless.
  }
  NewWindows seen = {};
  struct pollfd watched[3] = {
      {x->xcb.xcb_get_file_descriptor(x->connection), POLLIN, 0},
      {process, POLLIN, 0},
      {wake, POLLIN, 0},
  };
  int64_t end = now_milliseconds() + kKeepMilliseconds;
  while (!keeper_event(x, &seen)) {
    int64_t left = end - now_milliseconds();
    if (left <= 0) break;
    if (poll(watched, 3, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (watched[1].revents != 0) break;
    if (watched[2].revents != 0) {
      char byte;
      if (read(wake, &byte, 1) == 1) break;
      watched[2].fd = -1;  // the exec closed it: the started program runs
    }
  }
  _exit(0);
}

void hand_window_to_keeper(X11State *x) {
  xcb_connection_t *c = x->connection;
  // Watched from before the exec, so that no window of the started program comes before it.
  uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  x->xcb.xcb_change_window_attributes(c, x->screen->root, XCB_CW_EVENT_MASK, &root_events);
  x->xcb.xcb_flush(c);
  int process = -1;
#ifdef SYS_pidfd_open
  process = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));  // close-on-exec
#endif
  int wake[2] = {-1, -1};
  if (pipe2(wake, O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  pid_t middle = fork();
  if (middle == 0) {
    signals_leave_in_child();
    close(wake[1]);
    if (fork() == 0) keep_window(x, process, wake[0]);
    _exit(0);
  }
  if (process >= 0) close(process);
  if (wake[0] >= 0) close(wake[0]);
  if (middle < 0) {  // no keeper: the window closes at the exec, as it would without one
    if (wake[1] >= 0) close(wake[1]);
    x->xcb.xcb_disconnect(c);
    x->connection = nullptr;
    return;
  }
  waitpid(middle, nullptr, 0);
  x->keeper_pipe = wake[1];
  // The connection is the keeper's now. Only this process's descriptor goes: xcb_disconnect
  // would shut the socket down for the keeper too. The rest of xcb's record is left (the exec
  // frees it; after a failed one it is a few kilobytes never used again).
  close(x->xcb.xcb_get_file_descriptor(c));
  x->connection = nullptr;
  x->window = 0;
  if (x->image.shared) {
    shmdt(x->image.pixels);
  } else {
    free(x->image.pixels);
  }
  x->image = X11Image();
  screen_painter_release(&x->painter);
  x->hand_over = kHandOverKeeper;
}

}  // namespace

void x11_hand_over(X11State *x) {
  x11_finish_page_request(x);  // before a fork, and before the image goes
  if (window_manager_runs(x)) {
    hand_window_to_keeper(x);
  } else {
    set_root_background(x);
  }
}

void x11_end_hand_over(X11State *x) {
  if (x->keeper_pipe >= 0) {
    char byte = 1;
    if (write(x->keeper_pipe, &byte, 1) != 1) {
      // A keeper that has ended reads nothing: nothing is left to end.
    }
    close(x->keeper_pipe);
  }
  x->keeper_pipe = -1;
  x->hand_over = kHandOverNone;
}
