// The Chafa presenter: the virtual VGA drawn in the terminal on stdout, on its alternate screen,
// in the best form that Chafa's terminal database finds for it (kitty, iTerm2 or sixel images,
// else Unicode symbols in true colour, 256 or 16 colours), fitted to the terminal at 4:3. The
// picture stands at the top of the screen with the cursor on the row below it, so that text
// printed after a stay line appears under the picture. libchafa is loaded with dlopen at the
// first graphics switch; the few functions used are declared here from its public interface.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/host/presenter.h"
#include "platform/vga/vga.h"

extern char **environ;

namespace {

// Chafa's objects are opaque; GString is GLib's public string record.
struct ChafaTermDb;
struct ChafaTermInfo;
struct ChafaCanvasConfig;
struct ChafaCanvas;
struct GString {
  char *str;
  size_t len;
  size_t allocated_len;
};

// Values of Chafa's enumerations (ChafaTermSeq, ChafaCanvasMode, ChafaPixelMode, ChafaPixelType,
// ChafaDitherMode), as its headers number them.
constexpr int kSeqSetColorFgBgDirect = 33;
constexpr int kSeqSetColorFgBg256 = 36;
constexpr int kSeqSetColorFgBg16 = 39;
constexpr int kSeqBeginSixels = 40;
constexpr int kSeqBeginKittyImage = 43;
constexpr int kSeqBeginIterm2Image = 47;
constexpr int kCanvasTrueColor = 0;
constexpr int kCanvasIndexed240 = 2;
constexpr int kCanvasIndexed16 = 3;
constexpr int kPixelSymbols = 0;
constexpr int kPixelSixels = 1;
constexpr int kPixelKitty = 2;
constexpr int kPixelIterm2 = 3;
constexpr int kPixelTypeRgb8 = 8;
constexpr int kDitherNone = 0;

struct ChafaLibrary {
  void *handle;
  ChafaTermDb *(*term_db_get_default)(void);
  ChafaTermInfo *(*term_db_detect)(ChafaTermDb *, char **);
  int (*term_info_have_seq)(const ChafaTermInfo *, int);
  void (*term_info_unref)(ChafaTermInfo *);
  ChafaCanvasConfig *(*canvas_config_new)(void);
  void (*canvas_config_unref)(ChafaCanvasConfig *);
  void (*canvas_config_set_geometry)(ChafaCanvasConfig *, int, int);
  void (*canvas_config_set_cell_geometry)(ChafaCanvasConfig *, int, int);
  void (*canvas_config_set_canvas_mode)(ChafaCanvasConfig *, int);
  void (*canvas_config_set_pixel_mode)(ChafaCanvasConfig *, int);
  void (*canvas_config_set_dither_mode)(ChafaCanvasConfig *, int);
  ChafaCanvas *(*canvas_new)(const ChafaCanvasConfig *);
  void (*canvas_unref)(ChafaCanvas *);
  void (*canvas_draw_all_pixels)(ChafaCanvas *, int, const uint8_t *, int, int, int);
  GString *(*canvas_print)(ChafaCanvas *, ChafaTermInfo *);
  char *(*string_free)(GString *, int);
};

ChafaLibrary chafa;
ChafaTermInfo *term_info = nullptr;
int pixel_mode = kPixelSymbols;
int canvas_mode = kCanvasTrueColor;
volatile sig_atomic_t on_alternate_screen = 0;
uint8_t frame_rgb[640 * 480 * 3];

template <typename Function>
int find(Function *function, const char *name) {
  *function = reinterpret_cast<Function>(dlsym(chafa.handle, name));
  return *function != nullptr;
}

int load_library(void) {
  chafa.handle = dlopen("libchafa.so.0", RTLD_NOW | RTLD_LOCAL);
  if (chafa.handle == nullptr) return 0;
  int found =
      find(&chafa.term_db_get_default, "chafa_term_db_get_default") &&
      find(&chafa.term_db_detect, "chafa_term_db_detect") &&
      find(&chafa.term_info_have_seq, "chafa_term_info_have_seq") &&
      find(&chafa.term_info_unref, "chafa_term_info_unref") &&
      find(&chafa.canvas_config_new, "chafa_canvas_config_new") &&
      find(&chafa.canvas_config_unref, "chafa_canvas_config_unref") &&
      find(&chafa.canvas_config_set_geometry, "chafa_canvas_config_set_geometry") &&
      find(&chafa.canvas_config_set_cell_geometry, "chafa_canvas_config_set_cell_geometry") &&
      find(&chafa.canvas_config_set_canvas_mode, "chafa_canvas_config_set_canvas_mode") &&
      find(&chafa.canvas_config_set_pixel_mode, "chafa_canvas_config_set_pixel_mode") &&
      find(&chafa.canvas_config_set_dither_mode, "chafa_canvas_config_set_dither_mode") &&
      find(&chafa.canvas_new, "chafa_canvas_new") &&
      find(&chafa.canvas_unref, "chafa_canvas_unref") &&
      find(&chafa.canvas_draw_all_pixels, "chafa_canvas_draw_all_pixels") &&
      find(&chafa.canvas_print, "chafa_canvas_print") &&
      find(&chafa.string_free, "g_string_free");  // GLib, a dependency of libchafa
  if (!found) {
    dlclose(chafa.handle);
    chafa.handle = nullptr;
  }
  return found;
}

void write_text(const char *text) {
  stdout_write_fully(text, strlen(text));
}

// A terminal that moves no cursor and keeps no second screen cannot show a picture.
int terminal_can_draw(void) {
  const char *term = getenv("TERM");
  return term != nullptr && term[0] != '\0' && strcmp(term, "dumb") != 0;
}

int chafa_open(void) {
  if (!isatty(STDOUT_FILENO) || !terminal_can_draw()) return 0;
  if (!load_library()) return 0;
  term_info = chafa.term_db_detect(chafa.term_db_get_default(), environ);
  if (term_info == nullptr) {
    dlclose(chafa.handle);
    chafa.handle = nullptr;
    return 0;
  }
  // Images first, in the order of their fidelity; else symbols in the most colours there are.
  if (chafa.term_info_have_seq(term_info, kSeqBeginKittyImage)) {
    pixel_mode = kPixelKitty;
  } else if (chafa.term_info_have_seq(term_info, kSeqBeginIterm2Image)) {
    pixel_mode = kPixelIterm2;
  } else if (chafa.term_info_have_seq(term_info, kSeqBeginSixels)) {
    pixel_mode = kPixelSixels;
  } else {
    pixel_mode = kPixelSymbols;
  }
  if (pixel_mode != kPixelSymbols) {
    canvas_mode = kCanvasTrueColor;  // images carry their own colours: a palette of the frame's
  } else if (chafa.term_info_have_seq(term_info, kSeqSetColorFgBgDirect)) {
    canvas_mode = kCanvasTrueColor;
  } else if (chafa.term_info_have_seq(term_info, kSeqSetColorFgBg256)) {
    canvas_mode = kCanvasIndexed240;  // the first 16 of 256 are the user's own colours
  } else if (chafa.term_info_have_seq(term_info, kSeqSetColorFgBg16)) {
    canvas_mode = kCanvasIndexed16;
  } else {
    chafa.term_info_unref(term_info);
    term_info = nullptr;
    dlclose(chafa.handle);
    chafa.handle = nullptr;
    return 0;  // no colours and no images: nothing to show a picture with
  }
  return 1;
}

struct Fit {
  int columns, rows;            // the picture's cells
  int cell_width, cell_height;  // pixels of one cell
};

// The largest 4:3 picture of whole cells in the terminal, two rows kept below it: the cursor
// waits on the first, and a line of text after a stay line (a line break, then the text) comes
// on the second without moving the picture.
Fit fit_to_terminal(void) {
  struct winsize size;
  memset(&size, 0, sizeof size);
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
    size.ws_xpixel = 0;
    size.ws_ypixel = 0;
  }
  Fit fit;
  fit.cell_width = size.ws_xpixel / size.ws_col;
  fit.cell_height = size.ws_ypixel / size.ws_row;
  if (fit.cell_width <= 0 || fit.cell_height <= 0) {
    fit.cell_width = 10;  // unknown: the usual cell of twice the height of its width
    fit.cell_height = 20;
  }
  int columns = size.ws_col;
  int rows = size.ws_row > 2 ? size.ws_row - 2 : 1;
  // rows * cell_height * 4 / 3 pixels wide at full height, rounded to whole cells.
  int wide = (rows * fit.cell_height * 4 + fit.cell_width * 3 / 2) / (3 * fit.cell_width);
  if (wide <= columns) {
    fit.columns = wide;
    fit.rows = rows;
  } else {
    fit.columns = columns;
    fit.rows = (columns * fit.cell_width * 3 + fit.cell_height * 2) / (4 * fit.cell_height);
    if (fit.rows > rows) fit.rows = rows;
  }
  if (fit.columns < 1) fit.columns = 1;
  if (fit.rows < 1) fit.rows = 1;
  return fit;
}

// The frame enlarged or reduced to width x height pixels, nearest neighbour. Null when there is
// no room.
uint8_t *resized_frame(int width, int height) {
  uint8_t *pixels = static_cast<uint8_t *>(malloc(static_cast<size_t>(width) * height * 3));
  if (pixels == nullptr) return nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t *source_row = frame_rgb + static_cast<size_t>(y * 480 / height) * 640 * 3;
    uint8_t *row = pixels + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x)
      memcpy(row + 3 * x, source_row + 3 * (x * 640 / width), 3);
  }
  return pixels;
}

void chafa_present(const VgaState *vga) {
  vga_render_rgb_640x480(vga, frame_rgb);
  Fit fit = fit_to_terminal();
  ChafaCanvasConfig *config = chafa.canvas_config_new();
  if (config == nullptr) return;
  chafa.canvas_config_set_geometry(config, fit.columns, fit.rows);
  chafa.canvas_config_set_cell_geometry(config, fit.cell_width, fit.cell_height);
  chafa.canvas_config_set_canvas_mode(config, canvas_mode);
  chafa.canvas_config_set_pixel_mode(config, pixel_mode);
  chafa.canvas_config_set_dither_mode(config, kDitherNone);
  ChafaCanvas *canvas = chafa.canvas_new(config);
  chafa.canvas_config_unref(config);
  if (canvas == nullptr) return;
  // Images get the frame at their exact pixel size, so that no smoothing blurs its pixels.
  int width = 640;
  int height = 480;
  uint8_t *resized = nullptr;
  if (pixel_mode != kPixelSymbols) {
    width = fit.columns * fit.cell_width;
    height = fit.rows * fit.cell_height;
    resized = resized_frame(width, height);
  }
  if (resized != nullptr) {
    chafa.canvas_draw_all_pixels(canvas, kPixelTypeRgb8, resized, width, height, width * 3);
  } else {
    chafa.canvas_draw_all_pixels(canvas, kPixelTypeRgb8, frame_rgb, 640, 480, 640 * 3);
  }
  free(resized);
  GString *printed = chafa.canvas_print(canvas, term_info);
  chafa.canvas_unref(canvas);
  if (printed == nullptr) return;

  stdout_flush();
  if (!on_alternate_screen) {
    on_alternate_screen = 1;
    write_text("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");  // the second screen, cleared, no cursor
  }
  write_text("\x1b[H");
  stdout_write_fully(printed->str, printed->len);
  char below[32];
  snprintf(below, sizeof below, "\x1b[0m\x1b[%d;1H", fit.rows + 1);
  write_text(below);
  chafa.string_free(printed, 1);
}

void chafa_text_mode(void) {
  if (!on_alternate_screen) return;
  stdout_flush();
  write_text("\x1b[0m\x1b[?25h\x1b[?1049l");
  on_alternate_screen = 0;
}

// Before an exec or the exit: a picture kept by a stay line stays on the screen, with the text
// printed below it, for the program that follows; only the cursor comes back.
void chafa_close(void) {
  if (on_alternate_screen) write_text("\x1b[?25h");
}

// A fatal signal may come in the middle of an image: ST ends the image's string first, so the
// terminal reads what follows as commands again.
void chafa_signal_cleanup(void) {
  if (!on_alternate_screen) return;
  static const char kLeave[] = "\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";
  stdout_write_fully(kLeave, sizeof kLeave - 1);
  on_alternate_screen = 0;
}

}  // namespace

const Presenter kChafaPresenter = {
    "chafa", 1,       chafa_open, chafa_present, chafa_text_mode, chafa_close, chafa_signal_cleanup,
    nullptr, nullptr,
};
