// The terminal presenter: the virtual VGA drawn in the terminal on stdout, fitted to it at 4:3,
// in the best form the terminal has: kitty or iTerm2 images, sixel images, else Unicode symbols
// in true colour, 256 or 16 colours. What the terminal has is what Chafa's terminal database
// finds for TERM and the environment; when that names no image form, the terminal is asked
// (primary device attributes, kitty graphics query). Sixel images are encoded here, with a
// palette of exactly the frame's colours, and so are kitty images (24-bit pixels, compressed
// with zlib where libz loads); iTerm2 images and symbols are Chafa's, from 32-bit pixels.
// The picture stands at the top of the screen with the cursor on the row below it, so that text
// printed after a stay line appears under it; it is drawn on the alternate screen where terminfo
// gives the terminal one, and drawn again when the terminal is resized. libchafa (and libtinfo
// for terminfo, libz for kitty images) are loaded with dlopen at the first graphics switch; their
// own headers give the prototypes, enumerations and GLib's string record.
#include <chafa.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/host/display/frame.h"
#include "platform/host/display/presenter.h"
#include "platform/host/process/signals.h"
#include "platform/host/process/stdout.h"
#include "platform/host/terminal/query.h"

extern char **environ;

namespace {

struct ChafaLibrary {
  void *handle;
  decltype(&chafa_term_db_get_default) term_db_get_default;
  decltype(&chafa_term_db_detect) term_db_detect;
  decltype(&chafa_term_info_have_seq) term_info_have_seq;
  decltype(&chafa_term_info_supplement) term_info_supplement;
  decltype(&chafa_term_info_unref) term_info_unref;
  decltype(&chafa_symbol_map_new) symbol_map_new;
  decltype(&chafa_symbol_map_add_by_tags) symbol_map_add_by_tags;
  decltype(&chafa_symbol_map_remove_by_tags) symbol_map_remove_by_tags;
  decltype(&chafa_symbol_map_unref) symbol_map_unref;
  decltype(&chafa_canvas_config_new) canvas_config_new;
  decltype(&chafa_canvas_config_unref) canvas_config_unref;
  decltype(&chafa_canvas_config_set_geometry) canvas_config_set_geometry;
  decltype(&chafa_canvas_config_set_cell_geometry) canvas_config_set_cell_geometry;
  decltype(&chafa_canvas_config_set_canvas_mode) canvas_config_set_canvas_mode;
  decltype(&chafa_canvas_config_set_pixel_mode) canvas_config_set_pixel_mode;
  decltype(&chafa_canvas_config_set_dither_mode) canvas_config_set_dither_mode;
  decltype(&chafa_canvas_config_set_symbol_map) canvas_config_set_symbol_map;
  decltype(&chafa_canvas_new) canvas_new;
  decltype(&chafa_canvas_unref) canvas_unref;
  decltype(&chafa_canvas_draw_all_pixels) canvas_draw_all_pixels;
  decltype(&chafa_canvas_print) canvas_print;
  decltype(&g_string_free) string_free;  // GLib, a dependency of libchafa
};

// The two strings of terminfo that enter and leave the alternate screen, whatever their length.
struct AlternateScreen {
  const char *enter;
  const char *leave;
};

// What a terminal may claim is bounded by what a picture of the 640 x 480 frame needs, so that a
// broken or hostile terminal's sizes cost no more than that: at most one cell for each frame
// pixel, and an image of at most 4 times the frame each way (which fills 2560 x 1920 pixels).
// A cell larger than such an image is no size a terminal has: it counts as unknown.
constexpr int kMostColumns = kFrameWidth;
constexpr int kMostRows = kFrameHeight;
constexpr int kMostImageWidth = 4 * kFrameWidth;
constexpr int kMostImageHeight = 4 * kFrameHeight;

ChafaLibrary chafa;
ChafaTermInfo *term_info = nullptr;
ChafaSymbolMap *symbol_map = nullptr;  // null: Chafa's own choice of symbols
ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
ChafaCanvasMode canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;
int own_sixels = 0;  // sixel images, encoded here
int own_kitty = 0;   // kitty images, encoded here
// zlib's compression, for kitty images; null when libz does not load (then sent uncompressed).
decltype(&compressBound) zlib_bound = nullptr;
decltype(&compress2) zlib_compress = nullptr;
AlternateScreen alternate = {"\x1b[?1049h", "\x1b[?1049l"};
int has_alternate = 0;
// The largest sixel image the terminal said it shows; 0 when it did not say.
int sixel_width_limit = 0;
int sixel_height_limit = 0;
volatile sig_atomic_t picture_shown = 0;  // the screen holds a picture (no text mode since)
volatile sig_atomic_t on_alternate_screen = 0;
volatile sig_atomic_t left_for_stop = 0;  // a stop gave the normal screen back: draw again
// The display's frame once one was presented (kept for drawing again), and the cells it took.
const Frame *shown_frame = nullptr;
int drawn_columns = 0;
int drawn_rows = 0;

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
      find(&chafa.term_info_supplement, "chafa_term_info_supplement") &&
      find(&chafa.term_info_unref, "chafa_term_info_unref") &&
      find(&chafa.symbol_map_new, "chafa_symbol_map_new") &&
      find(&chafa.symbol_map_add_by_tags, "chafa_symbol_map_add_by_tags") &&
      find(&chafa.symbol_map_remove_by_tags, "chafa_symbol_map_remove_by_tags") &&
      find(&chafa.symbol_map_unref, "chafa_symbol_map_unref") &&
      find(&chafa.canvas_config_new, "chafa_canvas_config_new") &&
      find(&chafa.canvas_config_unref, "chafa_canvas_config_unref") &&
      find(&chafa.canvas_config_set_geometry, "chafa_canvas_config_set_geometry") &&
      find(&chafa.canvas_config_set_cell_geometry, "chafa_canvas_config_set_cell_geometry") &&
      find(&chafa.canvas_config_set_canvas_mode, "chafa_canvas_config_set_canvas_mode") &&
      find(&chafa.canvas_config_set_pixel_mode, "chafa_canvas_config_set_pixel_mode") &&
      find(&chafa.canvas_config_set_dither_mode, "chafa_canvas_config_set_dither_mode") &&
      find(&chafa.canvas_config_set_symbol_map, "chafa_canvas_config_set_symbol_map") &&
      find(&chafa.canvas_new, "chafa_canvas_new") &&
      find(&chafa.canvas_unref, "chafa_canvas_unref") &&
      find(&chafa.canvas_draw_all_pixels, "chafa_canvas_draw_all_pixels") &&
      find(&chafa.canvas_print, "chafa_canvas_print") && find(&chafa.string_free, "g_string_free");
  if (!found) {
    dlclose(chafa.handle);
    chafa.handle = nullptr;
  }
  return found;
}

void unload_library(void) {
  if (symbol_map != nullptr) chafa.symbol_map_unref(symbol_map);
  symbol_map = nullptr;
  if (term_info != nullptr) chafa.term_info_unref(term_info);
  term_info = nullptr;
  dlclose(chafa.handle);
  chafa.handle = nullptr;
}

void write_text(const char *text) {
  stdout_write_fully(text, strlen(text));
}

const char *term_name(void) {
  const char *term = getenv("TERM");
  return term != nullptr ? term : "";
}

// A terminal that moves no cursor cannot show a picture.
int terminal_can_draw(void) {
  return term_name()[0] != '\0' && strcmp(term_name(), "dumb") != 0;
}

// The Linux console's own terminal: its fonts hold the code page 437 blocks, nothing finer.
int is_linux_console(void) {
  return strcmp(term_name(), "linux") == 0;
}

// A terminfo string in memory of its own, without its padding ("$<5>": delays that only tputs
// can honour); null when there is no memory.
char *copy_without_padding(const char *text) {
  size_t length = strlen(text);
  char *copy = static_cast<char *>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    const char *end = nullptr;
    if (text[i] == '$' && text[i + 1] == '<') end = strchr(text + i, '>');
    if (end != nullptr) {
      i = static_cast<size_t>(end - text);
      continue;
    }
    copy[used++] = text[i];
  }
  copy[used] = '\0';
  return copy;
}

// terminfo's smcup and rmcup for TERM. An entry without them (the Linux console, a VT100) means
// no alternate screen; without an entry or without libtinfo, the xterm sequences that every
// terminal with images has.
void find_alternate_screen(void) {
  has_alternate = 1;
  void *tinfo = dlopen("libtinfo.so.6", RTLD_NOW | RTLD_LOCAL);
  if (tinfo == nullptr) return;
  // The X/Open curses functions of terminfo.
  using SetupTerm = int (*)(const char *, int, int *);
  using GetString = char *(*)(const char *);
  using DeleteTerminal = int (*)(void *);
  SetupTerm setup_term = reinterpret_cast<SetupTerm>(dlsym(tinfo, "setupterm"));
  GetString get_string = reinterpret_cast<GetString>(dlsym(tinfo, "tigetstr"));
  DeleteTerminal delete_terminal = reinterpret_cast<DeleteTerminal>(dlsym(tinfo, "del_curterm"));
  void **current = reinterpret_cast<void **>(dlsym(tinfo, "cur_term"));
  int error = 0;
  if (setup_term != nullptr && get_string != nullptr &&
      setup_term(term_name(), STDOUT_FILENO, &error) == 0) {
    const char *enter = get_string("smcup");
    const char *leave = get_string("rmcup");
    int usable = enter != nullptr && enter != reinterpret_cast<char *>(-1) && leave != nullptr &&
                 leave != reinterpret_cast<char *>(-1);
    char *enter_copy = usable ? copy_without_padding(enter) : nullptr;
    char *leave_copy = usable ? copy_without_padding(leave) : nullptr;
    has_alternate = enter_copy != nullptr && leave_copy != nullptr;
    if (has_alternate) {
      alternate.enter = enter_copy;
      alternate.leave = leave_copy;
    } else {
      free(enter_copy);
      free(leave_copy);
    }
    if (delete_terminal != nullptr && current != nullptr && *current != nullptr) {
      delete_terminal(*current);
    }
  }
  dlclose(tinfo);
}

// The entry of Chafa's database for the named terminal added to what term_info lacks.
void supplement_from(const char *term) {
  char assignment[32];
  snprintf(assignment, sizeof assignment, "TERM=%s", term);
  char *environment[] = {assignment, nullptr};
  ChafaTermInfo *source = chafa.term_db_detect(chafa.term_db_get_default(), environment);
  if (source == nullptr) return;
  chafa.term_info_supplement(term_info, source);
  chafa.term_info_unref(source);
}

int have(ChafaTermSeq seq) {
  return chafa.term_info_have_seq(term_info, seq);
}

void load_zlib(void) {
  void *zlib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  if (zlib == nullptr) return;
  zlib_bound = reinterpret_cast<decltype(&compressBound)>(dlsym(zlib, "compressBound"));
  zlib_compress = reinterpret_cast<decltype(&compress2)>(dlsym(zlib, "compress2"));
  if (zlib_bound == nullptr || zlib_compress == nullptr) zlib_bound = nullptr;
}

// Multiplexers show an APC string (the kitty query's form) as their status line or as a pane's
// title (GNU screen, tmux), so the kitty query is not sent under one: TERM names it, or the
// variable that each sets for its programs.
int under_multiplexer(void) {
  static const char *const kTerms[] = {"screen", "tmux", "dvtm"};
  for (const char *term : kTerms) {
    if (strncmp(term_name(), term, strlen(term)) == 0) return 1;
  }
  static const char *const kVariables[] = {"TMUX", "STY", "ZELLIJ"};
  for (const char *variable : kVariables) {
    if (getenv(variable) != nullptr) return 1;
  }
  return 0;
}

int chafa_open(void *) {
  if (!isatty(STDOUT_FILENO) || !terminal_can_draw()) return 0;
  if (!load_library()) return 0;
  term_info = chafa.term_db_detect(chafa.term_db_get_default(), environ);
  if (term_info == nullptr) {
    unload_library();
    return 0;
  }
  int told = have(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) ||
             have(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE) || have(CHAFA_TERM_SEQ_BEGIN_SIXELS);
  int sixel = have(CHAFA_TERM_SEQ_BEGIN_SIXELS);
  TerminalGraphics asked;
  sixel_width_limit = 0;
  sixel_height_limit = 0;
  if (!told && !is_linux_console() && terminal_ask_graphics(!under_multiplexer(), &asked)) {
    if (asked.kitty) supplement_from("xterm-kitty");
    sixel = asked.sixel;
    sixel_width_limit = asked.sixel_width;
    sixel_height_limit = asked.sixel_height;
  }
  // Images first, in the order of their fidelity; else symbols in the most colours there are.
  own_sixels = 0;
  own_kitty = 0;
  if (have(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    pixel_mode = CHAFA_PIXEL_MODE_KITTY;
    own_kitty = 1;
    load_zlib();
  } else if (have(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    pixel_mode = CHAFA_PIXEL_MODE_ITERM2;
  } else if (sixel) {
    pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
    own_sixels = 1;
  } else {
    pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
  }
  if (pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS) {
    canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;  // images carry their own colours
  } else if (have(CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;
  } else if (have(CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
    canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240;  // the first 16 of 256 are the user's own
  } else if (have(CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) {
    canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16;
  } else {
    unload_library();
    return 0;  // no colours and no images: nothing to show a picture with
  }
  if (pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS) {
    // The chafa program's choice (blocks, box drawing and space, no wide or inverted symbols),
    // quick to match; on the Linux console only what its fonts hold: space, the full block and
    // the half blocks.
    symbol_map = chafa.symbol_map_new();
    int tags = is_linux_console()
                   ? CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF
                   : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER | CHAFA_SYMBOL_TAG_SPACE;
    chafa.symbol_map_add_by_tags(symbol_map, static_cast<ChafaSymbolTags>(tags));
    chafa.symbol_map_remove_by_tags(
        symbol_map,
        static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));
  }
  find_alternate_screen();
  // SIGWINCH is caught while the picture is shown, whatever the parent set; the disposition it
  // was given goes back at the close, so that a started program finds it so (an ignored one
  // ignored).
  signals_watch_resize();
  return 1;
}

struct Fit {
  int columns, rows;            // the picture's cells
  int cell_width, cell_height;  // pixels of one cell
};

// The largest 4:3 picture of whole cells in the terminal, two rows kept below it: the cursor
// waits on the first, and a line of text after a stay line (a line break, then the text) comes
// on the second without moving the picture. Within the bounds above, and an image within the
// sixel size that the terminal told.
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
  if (fit.cell_width <= 0 || fit.cell_height <= 0 || fit.cell_width > kMostImageWidth ||
      fit.cell_height > kMostImageHeight) {
    fit.cell_width = 10;  // unknown: the usual cell of twice the height of its width
    fit.cell_height = 20;
  }
  int columns = size.ws_col < kMostColumns ? size.ws_col : kMostColumns;
  int rows = size.ws_row > 2 ? size.ws_row - 2 : 1;
  if (rows > kMostRows) rows = kMostRows;
  if (pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS) {
    int most_width = kMostImageWidth;
    int most_height = kMostImageHeight;
    if (own_sixels && sixel_width_limit > 0 && sixel_width_limit < most_width) {
      most_width = sixel_width_limit;
    }
    if (own_sixels && sixel_height_limit > 0 && sixel_height_limit < most_height) {
      most_height = sixel_height_limit;
    }
    if (columns > most_width / fit.cell_width) columns = most_width / fit.cell_width;
    if (rows > most_height / fit.cell_height) rows = most_height / fit.cell_height;
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
  }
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

// The frame pixel (0x00RRGGBB) that pixel (x, y) of a width x height picture shows: nearest
// neighbour.
uint32_t frame_pixel(int x, int y, int width, int height) {
  size_t row = static_cast<size_t>(y) * kFrameHeight / height;
  size_t column = static_cast<size_t>(x) * kFrameWidth / width;
  return shown_frame->pixels[row * kFrameWidth + column];
}

// The frame at width x height as 32-bit RGBA, the form Chafa draws right at every width (rows of
// 24-bit pixels are sheared by Chafa 1.12 unless the width is a multiple of 4). Null when there
// is no room.
uint8_t *rgba_frame(int width, int height) {
  uint8_t *pixels = static_cast<uint8_t *>(malloc(static_cast<size_t>(width) * height * 4));
  if (pixels == nullptr) return nullptr;
  uint8_t *out = pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t source = frame_pixel(x, y, width, height);
      out[0] = static_cast<uint8_t>(source >> 16);
      out[1] = static_cast<uint8_t>(source >> 8);
      out[2] = static_cast<uint8_t>(source);
      out[3] = 255;
      out += 4;
    }
  }
  return pixels;
}

// Output gathered in pieces and written to stdout whenever the piece is full.
struct Output {
  char bytes[65536];
  size_t length;
};

void output_flush(Output *out) {
  stdout_write_fully(out->bytes, out->length);
  out->length = 0;
}

void output_text(Output *out, const char *text, size_t count) {
  while (count > 0) {
    if (out->length == sizeof out->bytes) output_flush(out);
    size_t room = sizeof out->bytes - out->length;
    size_t part = count < room ? count : room;
    memcpy(out->bytes + out->length, text, part);
    out->length += part;
    text += part;
    count -= part;
  }
}

void output_format(Output *out, const char *format, int a, int b = 0, int c = 0, int d = 0) {
  char text[48];
  int used = snprintf(text, sizeof text, format, a, b, c, d);
  if (used > 0) output_text(out, text, static_cast<size_t>(used));
}

// One run of a sixel character: "!count" when that is shorter than the characters themselves.
void output_run(Output *out, char sixel, int count) {
  if (count > 3) {
    output_format(out, "!%d", count);
    output_text(out, &sixel, 1);
    return;
  }
  for (int i = 0; i < count; ++i)
    output_text(out, &sixel, 1);
}

// The frame at width x height as one sixel image: a palette of just the colours the frame uses
// (a VGA frame has at most 256), then bands of six rows, each colour of a band as runs.
void write_sixels(Output *out, int width, int height) {
  static uint8_t indexes[kFrameWidth * kFrameHeight];  // frame pixel -> palette entry
  static uint32_t palette[256];
  static int16_t slot_of[4096];  // hash of a colour -> palette entry + 1, 0 when free
  constexpr int kWidest = 4096;  // wider terminals get a picture of this width
  static uint8_t scaled_row[6][kWidest];
  memset(slot_of, 0, sizeof slot_of);
  int colours = 0;
  for (size_t i = 0; i < static_cast<size_t>(kFrameWidth) * kFrameHeight; ++i) {
    uint32_t value = shown_frame->pixels[i];
    uint32_t slot = (value * 2654435761u) >> 20;  // 12 bits
    int entry = 0;
    for (;;) {
      entry = slot_of[slot] - 1;
      if (entry < 0) {
        if (colours == 256) {  // more than a VGA shows: the last entry stands for the rest
          entry = 255;
          break;
        }
        entry = colours++;
        palette[entry] = value;
        slot_of[slot] = static_cast<int16_t>(entry + 1);
        break;
      }
      if (palette[entry] == value) break;
      slot = (slot + 1) & 4095;
    }
    indexes[i] = static_cast<uint8_t>(entry);
  }
  if (width > kWidest) width = kWidest;
  output_format(out, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
  for (int entry = 0; entry < colours; ++entry) {
    int red = static_cast<int>(palette[entry] >> 16);
    int green = static_cast<int>((palette[entry] >> 8) & 0xFF);
    int blue = static_cast<int>(palette[entry] & 0xFF);
    output_format(out, "#%d;2;%d;%d;", entry, (red * 100 + 127) / 255, (green * 100 + 127) / 255);
    output_format(out, "%d", (blue * 100 + 127) / 255);
  }
  for (int top = 0; top < height; top += 6) {
    int band = height - top < 6 ? height - top : 6;
    int first[256], last[256];
    for (int entry = 0; entry < colours; ++entry) {
      first[entry] = width;
      last[entry] = -1;
    }
    for (int k = 0; k < band; ++k) {
      size_t row = static_cast<size_t>(top + k) * kFrameHeight / height;
      for (int x = 0; x < width; ++x) {
        uint8_t entry = indexes[row * kFrameWidth + static_cast<size_t>(x) * kFrameWidth / width];
        scaled_row[k][x] = entry;
        if (x < first[entry]) first[entry] = x;
        if (x > last[entry]) last[entry] = x;
      }
    }
    int started = 0;
    for (int entry = 0; entry < colours; ++entry) {
      if (last[entry] < 0) continue;
      if (started) output_text(out, "$", 1);
      started = 1;
      output_format(out, "#%d", entry);
      char run_sixel = '?';
      int run = first[entry];  // the columns before its first pixel: empty
      for (int x = first[entry]; x <= last[entry]; ++x) {
        int bits = 0;
        for (int k = 0; k < band; ++k)
          if (scaled_row[k][x] == entry) bits |= 1 << k;
        char sixel = static_cast<char>('?' + bits);
        if (sixel == run_sixel) {
          ++run;
          continue;
        }
        output_run(out, run_sixel, run);
        run_sixel = sixel;
        run = 1;
      }
      output_run(out, run_sixel, run);
    }
    output_text(out, "-", 1);
  }
  output_text(out, "\x1b\\", 2);
}

// The frame at width x height as one kitty image placed over columns x rows cells: 24-bit pixels,
// zlib-compressed when libz loaded, in base64 chunks of 4096 bytes (a multiple of 4 but the last).
void write_kitty(Output *out, const Fit &fit) {
  int width = fit.columns * fit.cell_width;
  int height = fit.rows * fit.cell_height;
  size_t size = static_cast<size_t>(width) * height * 3;
  uint8_t *pixels = static_cast<uint8_t *>(malloc(size));
  if (pixels == nullptr) return;
  uint8_t *at = pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = frame_pixel(x, y, width, height);
      at[0] = static_cast<uint8_t>(pixel >> 16);
      at[1] = static_cast<uint8_t>(pixel >> 8);
      at[2] = static_cast<uint8_t>(pixel);
      at += 3;
    }
  }
  const uint8_t *data = pixels;
  size_t length = size;
  uint8_t *packed = nullptr;
  if (zlib_bound != nullptr) {
    uLongf packed_length = zlib_bound(size);
    packed = static_cast<uint8_t *>(malloc(packed_length));
    if (packed != nullptr &&
        zlib_compress(packed, &packed_length, pixels, size, Z_BEST_SPEED) == Z_OK) {
      data = packed;
      length = packed_length;
    } else {
      free(packed);
      packed = nullptr;
    }
  }
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kChunkInput = 3072;  // 4096 base64 characters
  for (size_t start = 0; start < length || start == 0; start += kChunkInput) {
    size_t end = start + kChunkInput < length ? start + kChunkInput : length;
    int more = end < length;
    if (start == 0) {
      output_format(out, "\x1b_Ga=T,q=2,f=24,s=%d,v=%d,", width, height);
      output_format(out, "c=%d,r=%d,", fit.columns, fit.rows);
      if (packed != nullptr) output_text(out, "o=z,", 4);
      output_format(out, "m=%d;", more);
    } else {
      output_format(out, "\x1b_Gm=%d;", more);
    }
    for (size_t i = start; i < end; i += 3) {
      uint32_t group = static_cast<uint32_t>(data[i]) << 16;
      if (i + 1 < end) group |= static_cast<uint32_t>(data[i + 1]) << 8;
      if (i + 2 < end) group |= data[i + 2];
      char text[4] = {kBase64[group >> 18], kBase64[(group >> 12) & 63],
                      i + 1 < end ? kBase64[(group >> 6) & 63] : '=',
                      i + 2 < end ? kBase64[group & 63] : '='};
      output_text(out, text, 4);
    }
    output_text(out, "\x1b\\", 2);
    if (length == 0) break;
  }
  free(packed);
  free(pixels);
}

// The picture through Chafa: iTerm2 images get the frame at their exact pixel size, so
// that no smoothing blurs its pixels; symbols get the whole frame.
void write_through_chafa(Output *out, const Fit &fit) {
  ChafaCanvasConfig *config = chafa.canvas_config_new();
  if (config == nullptr) return;
  chafa.canvas_config_set_geometry(config, fit.columns, fit.rows);
  chafa.canvas_config_set_cell_geometry(config, fit.cell_width, fit.cell_height);
  chafa.canvas_config_set_canvas_mode(config, canvas_mode);
  chafa.canvas_config_set_pixel_mode(config, pixel_mode);
  chafa.canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  if (symbol_map != nullptr) chafa.canvas_config_set_symbol_map(config, symbol_map);
  ChafaCanvas *canvas = chafa.canvas_new(config);
  chafa.canvas_config_unref(config);
  if (canvas == nullptr) return;
  int width = kFrameWidth;
  int height = kFrameHeight;
  if (pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS) {
    width = fit.columns * fit.cell_width;
    height = fit.rows * fit.cell_height;
  }
  uint8_t *pixels = rgba_frame(width, height);
  if (pixels != nullptr) {
    chafa.canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels, width, height,
                                 width * 4);
    free(pixels);
    GString *printed = chafa.canvas_print(canvas, term_info);
    if (printed != nullptr) {
      output_text(out, printed->str, printed->len);
      chafa.string_free(printed, 1);
    }
  }
  chafa.canvas_unref(canvas);
}

// Draws the frame; a picture of another size before (the terminal was resized) may stand out
// of the new one, so the screen is cleared first then.
void draw(int clear_first) {
  Fit fit = fit_to_terminal();
  if (fit.columns != drawn_columns || fit.rows != drawn_rows) clear_first = 1;
  drawn_columns = fit.columns;
  drawn_rows = fit.rows;
  static Output out;
  out.length = 0;
  stdout_flush();
  // A stop (Ctrl+Z) waits until the picture is written whole: its handler leaves the alternate
  // screen, and the rest of an image written after that would come out as text.
  sigset_t before;
  signals_hold_stop(&before);
  left_for_stop = 0;
  if (!picture_shown) {
    picture_shown = 1;
    if (has_alternate) {
      on_alternate_screen = 1;
      output_text(&out, alternate.enter, strlen(alternate.enter));
    }
    clear_first = 1;
    output_text(&out, "\x1b[?25l", 6);  // no cursor over the picture
  }
  if (clear_first) output_text(&out, "\x1b[0m\x1b[H\x1b[2J", 11);
  output_text(&out, "\x1b[H", 3);
  if (own_sixels) {
    write_sixels(&out, fit.columns * fit.cell_width, fit.rows * fit.cell_height);
  } else if (own_kitty) {
    write_kitty(&out, fit);
  } else {
    write_through_chafa(&out, fit);
  }
  output_format(&out, "\x1b[0m\x1b[%d;1H", fit.rows + 1);
  output_flush(&out);
  signals_restore_mask(&before);
}

// The encoders read the display's frame as they go.
void chafa_present(void *, const Frame *frame) {
  shown_frame = frame;
  draw(0);
}

// Back to text: the alternate screen is left; a terminal without one is cleared, as the switch
// to text mode 3 clears a VGA. When the terminal shows text already, nothing is written.
void chafa_text_mode(void *) {
  left_for_stop = 0;
  if (!picture_shown) return;
  stdout_flush();
  if (on_alternate_screen) {
    write_text("\x1b[0m\x1b[?25h");
    write_text(alternate.leave);
  } else {
    write_text("\x1b[0m\x1b[H\x1b[2J\x1b[?25h");
  }
  picture_shown = 0;
  on_alternate_screen = 0;
}

// Before an exec or the exit: a picture kept by a stay line stays on the screen, with the text
// printed below it, for the program that follows; only the cursor comes back.
void chafa_close(void *) {
  if (picture_shown) write_text("\x1b[?25h");
  signals_unwatch_resize();
}

// The terminal's screen given back from a signal's handler, written at once without blocking:
// ST ends an image's string first (a fatal signal may come in the middle of one), so the terminal
// reads what follows as commands again; then the cursor, and the alternate screen left, else
// (with clear) the picture cleared.
void give_screen_back(int clear) {
  char bytes[64];
  size_t length = 0;
  static const char kEnd[] = "\x1b\\\x1b[0m\x1b[?25h";
  static const char kClear[] = "\x1b[H\x1b[2J";
  memcpy(bytes, kEnd, sizeof kEnd - 1);
  length = sizeof kEnd - 1;
  if (!on_alternate_screen && clear) {
    memcpy(bytes + length, kClear, sizeof kClear - 1);
    length += sizeof kClear - 1;
  }
  stdout_write_now(bytes, length);
  if (on_alternate_screen) stdout_write_now(alternate.leave, strlen(alternate.leave));
  picture_shown = 0;
  on_alternate_screen = 0;
}

void chafa_signal_cleanup(void *) {
  if (picture_shown) give_screen_back(1);
}

// Ctrl+Z: the shell gets the normal screen with the cursor (a terminal without an alternate
// screen keeps the picture above it); after the continue the picture is drawn again.
void chafa_stop(void *) {
  if (!picture_shown) return;
  give_screen_back(0);
  left_for_stop = 1;
}

// After a resize or a stop the picture is drawn again at the new size.
void chafa_on_event(void *, PresenterEvent event, const Frame *) {
  if (event == kEventRedraw && (picture_shown || left_for_stop) && shown_frame != nullptr) draw(1);
}

}  // namespace

const Presenter kTerminalPresenter = {
    .name = "chafa",
    .shows_graphics = 1,
    .open = chafa_open,
    .present = chafa_present,
    .text_mode = chafa_text_mode,
    .close = chafa_close,
    .signal_cleanup = chafa_signal_cleanup,
    .stop = chafa_stop,
    .event = chafa_on_event,
};
