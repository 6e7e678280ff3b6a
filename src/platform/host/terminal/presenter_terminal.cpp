// The terminal presenter: the virtual VGA drawn in the terminal on stdout, fitted to it at 4:3,
// in the best form the terminal has (abilities.h): kitty images (kitty.cpp), iTerm2 images and
// Unicode symbols in true colour, 256 or 16 colours (through Chafa, symbols.cpp), sixel images
// (sixel.cpp). The picture stands at the top of the screen with the cursor on the row below it;
// it is drawn on the alternate screen where terminfo gives the terminal one, and drawn again when
// the terminal is resized or the run continues after a stop. Text written after a stay line is
// drawn into the frame by the display's teletype, as the PC drew it over the picture, and the
// picture is sent again with it: the text is not printed below as well (shows_on_stdout). libchafa
// (and libtinfo for terminfo, libz for kitty images) are loaded with dlopen at the first graphics
// switch.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/host/display/frame.h"
#include "platform/host/display/presenter.h"
#include "platform/host/display/shown_image.h"
#include "platform/host/process/signals.h"
#include "platform/host/process/stdout.h"
#include "platform/host/process/zlib_symbols.h"
#include "platform/host/terminal/abilities.h"
#include "platform/host/terminal/kitty.h"
#include "platform/host/terminal/query.h"
#include "platform/host/terminal/sixel.h"
#include "platform/host/terminal/symbols.h"

extern char **environ;

namespace {

// All zero at the start, so that its buffers take no room in the program file.
struct TerminalState {
  TerminalAbilities abilities;
  ChafaTerminal chafa;
  // zlib's compression, for kitty images; not open when libz does not load (then sent
  // uncompressed).
  Library zlib_library;
  ZlibFunctions zlib;
  volatile sig_atomic_t picture_shown;  // the screen holds a picture (no text mode since)
  volatile sig_atomic_t on_alternate_screen;
  volatile sig_atomic_t left_for_stop;  // a stop gave the normal screen back: draw again
  // The display's frame once one was presented (kept for drawing again), and the cells it took.
  const Frame *shown_frame;
  // A picture with the frame's text over it is composed at the size the picture takes in the
  // terminal, and that screen is encoded (null: the frame itself is).
  const ImageView *shown_picture;
  ScreenPainter painter;
  uint32_t *composed;
  size_t composed_size;
  uint32_t drawn_serial;  // the frame the screen holds (0: none)
  int drawn_columns;
  int drawn_rows;
  Output out;
  SixelWork sixel;
  // The room of a composed picture's sixel image (a palette chosen for it), taken at its first
  // use: a PCX frame's 16 or 256 colours never need it.
  SixelPictureWork *sixel_picture;
};

TerminalState terminal_state;

const char *term_name(void) {
  const char *term = getenv("TERM");
  return term != nullptr ? term : "";
}

void write_text(const char *text) {
  stdout_write_fully(text, strlen(text));
}

// What the terminal can do: what Chafa's database finds for TERM and the environment; when that
// names no image form, what the terminal answers when asked (not the Linux console's, which
// answers no graphics query).
int find_abilities(TerminalState *terminal) {
  TerminalAbilities *abilities = &terminal->abilities;
  abilities->linux_console = terminal_is_linux_console(term_name());
  TerminalTold told = chafa_terminal_told(&terminal->chafa);
  int sixel = told.sixel;
  TerminalGraphics asked;
  int was_asked = 0;
  if (!told.kitty && !told.iterm2 && !told.sixel && !abilities->linux_console &&
      terminal_ask_graphics(!terminal_under_multiplexer(term_name(), getenv), &asked)) {
    was_asked = 1;
    if (asked.kitty) chafa_terminal_supplement(&terminal->chafa, "xterm-kitty");
    told = chafa_terminal_told(&terminal->chafa);
    sixel = asked.sixel;
  }
  return terminal_decide(abilities, told, sixel, was_asked ? &asked : nullptr);
}

int terminal_open(void *state) {
  TerminalState *terminal = static_cast<TerminalState *>(state);
  if (!isatty(STDOUT_FILENO) || !terminal_can_draw(term_name())) return 0;
  if (!chafa_terminal_open(&terminal->chafa, environ)) return 0;
  if (!find_abilities(terminal)) {
    chafa_terminal_close(&terminal->chafa);
    return 0;  // no colours and no images: nothing to show a picture with
  }
  chafa_terminal_choose(&terminal->chafa, terminal->abilities);
  if (terminal->abilities.form == kFormKitty) {
    terminal->zlib_library =
        library_of("libz.so.1", RTLD_NOW | RTLD_LOCAL, kZlibSymbols, &terminal->zlib);
    library_open(&terminal->zlib_library);
  }
  terminal_find_alternate_screen(&terminal->abilities, term_name());
  // SIGWINCH is caught while the picture is shown, whatever the parent set; the disposition it
  // was given goes back at the close, so that a started program finds it so (an ignored one
  // ignored).
  signals_watch_resize();
  return 1;
}

TerminalFit fit_to_terminal(const TerminalState *terminal) {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) memset(&size, 0, sizeof size);
  return terminal_fit(terminal->abilities, size);
}

// A picture and the text over it on a screen of width x height, into image; image left as it
// is when there is no memory for it.
void compose_picture(TerminalState *terminal, const ShownImage &shown, int width, int height,
                     ImageView *image) {
  if (width < 1 || height < 1) return;
  ScreenPainter *painter = &terminal->painter;
  if (painter->screen_width != width || painter->screen_height != height) {
    screen_painter_release(painter);
    if (!screen_painter_prepare(painter, scale_mode_from_environment(), width, height)) return;
  }
  int resized = 0;
  size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (terminal->composed_size < size) {
    free(terminal->composed);
    terminal->composed = static_cast<uint32_t *>(malloc(size * sizeof(uint32_t)));
    terminal->composed_size = terminal->composed != nullptr ? size : 0;
  }
  if (terminal->composed == nullptr || !screen_painter_fit(painter, shown, &resized)) return;
  screen_painter_draw(painter, shown, {0, 0, width, height},
                      reinterpret_cast<uint8_t *>(terminal->composed),
                      static_cast<size_t>(width) * sizeof(uint32_t));
  *image = {terminal->composed, width, height, static_cast<size_t>(width)};
}

// Draws the frame; a picture of another size before (the terminal was resized) may stand out
// of the new one, so the screen is cleared first then.
void draw(TerminalState *terminal, int clear_first) {
  TerminalFit fit = fit_to_terminal(terminal);
  if (fit.columns != terminal->drawn_columns || fit.rows != terminal->drawn_rows) clear_first = 1;
  terminal->drawn_columns = fit.columns;
  terminal->drawn_rows = fit.rows;
  Output *out = &terminal->out;
  output_start(out, STDOUT_FILENO);
  stdout_flush();
  // A stop (Ctrl+Z) waits until the picture is written whole: its handler leaves the alternate
  // screen, and the rest of an image written after that would come out as text.
  sigset_t before;
  signals_hold_stop(&before);
  terminal->left_for_stop = 0;
  if (!terminal->picture_shown) {
    terminal->picture_shown = 1;
    if (terminal->abilities.has_alternate) {
      terminal->on_alternate_screen = 1;
      output_text(out, terminal->abilities.enter_alternate);
    }
    clear_first = 1;
    output_text(out, "\x1b[?25l");  // no cursor over the picture
  }
  if (clear_first) output_text(out, "\x1b[0m\x1b[H\x1b[2J");
  output_text(out, "\x1b[H");
  ImageView image = frame_image(terminal->shown_frame);
  if (terminal->shown_picture != nullptr) {
    ShownImage shown = {terminal->shown_frame, terminal->shown_picture};
    compose_picture(terminal, shown, fit.columns * fit.cell_width, fit.rows * fit.cell_height,
                    &image);
  }
  switch (terminal->abilities.form) {
    case kFormSixel:
      if (image.pixels != terminal->shown_frame->pixels) {
        // A picture of any colours at the terminal's own size, in colours chosen for it.
        if (terminal->sixel_picture == nullptr) {
          terminal->sixel_picture =
              static_cast<SixelPictureWork *>(malloc(sizeof(SixelPictureWork)));
        }
        if (terminal->sixel_picture != nullptr) {
          sixel_write_picture(image, fit.columns * fit.cell_width, fit.rows * fit.cell_height,
                              terminal->abilities.sixel_registers, terminal->sixel_picture, out);
          break;
        }
        image = frame_image(terminal->shown_frame);  // no room: the frame's text alone
      }
      sixel_write(image, fit.columns * fit.cell_width, fit.rows * fit.cell_height, &terminal->sixel,
                  out);
      break;
    case kFormKitty:
      kitty_write(image, fit, terminal->zlib_library.handle != nullptr ? &terminal->zlib : nullptr,
                  out);
      break;
    case kFormIterm2:
    case kFormSymbols:
      chafa_write(&terminal->chafa, image, fit, out);
      break;
  }
  output_format(out, "\x1b[0m\x1b[%d;1H", fit.rows + 1);
  output_flush(out);
  signals_restore_mask(&before);
}

// The encoders read the display's frame as they go. A frame like the one on the screen (text that
// only moved the teletype's cursor) is not sent again.
void terminal_present(void *state, ShownImage shown) {
  TerminalState *terminal = static_cast<TerminalState *>(state);
  const Frame *frame = shown.frame;
  terminal->shown_picture = shown.picture;
  int unchanged = terminal->picture_shown && terminal->drawn_serial != 0 &&
                  frame->serial == terminal->drawn_serial + 1 &&
                  frame_area_is_empty(frame->changed);
  terminal->shown_frame = frame;
  terminal->drawn_serial = frame->serial;
  if (!unchanged) draw(terminal, 0);
}

// The picture is drawn on stdout itself.
int terminal_shows_on_stdout(void *) {
  return 1;
}

// Back to text: the alternate screen is left; a terminal without one is cleared, as the switch
// to text mode 3 clears a VGA. When the terminal shows text already, nothing is written.
void terminal_text_mode(void *state) {
  TerminalState *terminal = static_cast<TerminalState *>(state);
  terminal->left_for_stop = 0;
  if (!terminal->picture_shown) return;
  stdout_flush();
  if (terminal->on_alternate_screen) {
    write_text("\x1b[0m\x1b[?25h");
    write_text(terminal->abilities.leave_alternate);
  } else {
    write_text("\x1b[0m\x1b[H\x1b[2J\x1b[?25h");
  }
  terminal->picture_shown = 0;
  terminal->on_alternate_screen = 0;
  terminal->drawn_serial = 0;
}

// Before an exec or the exit: a picture kept by a stay line stays on the screen, the text in it,
// for the program that follows, whose output begins on the row below it; only the cursor comes
// back.
void terminal_close(void *state) {
  if (static_cast<TerminalState *>(state)->picture_shown) write_text("\x1b[?25h");
  signals_unwatch_resize();
}

// The terminal's screen given back from a signal's handler, written at once without blocking:
// ST ends an image's string first (a fatal signal may come in the middle of one), so the terminal
// reads what follows as commands again; then the cursor, and the alternate screen left, else
// (with clear) the picture cleared.
void give_screen_back(TerminalState *terminal, int clear) {
  char bytes[64];
  size_t length = 0;
  static const char kEnd[] = "\x1b\\\x1b[0m\x1b[?25h";
  static const char kClear[] = "\x1b[H\x1b[2J";
  memcpy(bytes, kEnd, sizeof kEnd - 1);
  length = sizeof kEnd - 1;
  if (!terminal->on_alternate_screen && clear) {
    memcpy(bytes + length, kClear, sizeof kClear - 1);
    length += sizeof kClear - 1;
  }
  stdout_write_now(bytes, length);
  if (terminal->on_alternate_screen) {
    const char *leave = terminal->abilities.leave_alternate;
    stdout_write_now(leave, strlen(leave));
  }
  terminal->picture_shown = 0;
  terminal->on_alternate_screen = 0;
}

void terminal_signal_cleanup(void *state) {
  TerminalState *terminal = static_cast<TerminalState *>(state);
  if (terminal->picture_shown) give_screen_back(terminal, 1);
}

// Ctrl+Z: the shell gets the normal screen with the cursor (a terminal without an alternate
// screen keeps the picture above it); after the continue the picture is drawn again.
void terminal_stop(void *state) {
  TerminalState *terminal = static_cast<TerminalState *>(state);
  if (!terminal->picture_shown) return;
  give_screen_back(terminal, 0);
  terminal->left_for_stop = 1;
}

// After a resize or a stop the picture is drawn again at the terminal's size.
void terminal_on_event(void *state, PresenterEvent event, ShownImage) {
  TerminalState *terminal = static_cast<TerminalState *>(state);
  if (event == kEventRedraw && (terminal->picture_shown || terminal->left_for_stop) &&
      terminal->shown_frame != nullptr) {
    draw(terminal, 1);
  }
}

}  // namespace

const Presenter kTerminalPresenter = {
    .name = "chafa",
    .state = &terminal_state,
    .shows_graphics = 1,
    .open = terminal_open,
    .present = terminal_present,
    .text_mode = terminal_text_mode,
    .close = terminal_close,
    .signal_cleanup = terminal_signal_cleanup,
    .stop = terminal_stop,
    .event = terminal_on_event,
    .shows_on_stdout = terminal_shows_on_stdout,
};
