// The terminal's abilities, decided once, and the fit of a picture into its cells.
#include "platform/host/terminal/abilities.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/display/frame.h"
#include "platform/host/terminal/tinfo_symbols.h"

namespace {

// Turns what is known of a terminal into a way to draw on it and a size in cells. The checks of
// the terminal's name and environment stand alone; the rest works on one TerminalAbilities record
// that the caller holds. terminal_decide writes its form, colours and sixel limits,
// terminal_find_alternate_screen its switching strings, in either order. terminal_fit reads the
// form and, for sixel, the limits, so it has to come after terminal_decide.
constexpr int kMostColumns = kFrameWidth;
constexpr int kMostRows = kFrameHeight;
constexpr int kMostImageWidth = 4 * kFrameWidth;
constexpr int kMostImageHeight = 4 * kFrameHeight;

constexpr char kXtermEnterAlternate[] = "\x1b[?1049h";
constexpr char kXtermLeaveAlternate[] = "\x1b[?1049l";

// tigetstr has two failures: null for a capability the entry lacks, and -1 cast to a pointer for a
// name that is no string capability.
int usable_string(const char *text) {
  return text != nullptr && text != reinterpret_cast<const char *>(-1);
}

}  // namespace

int terminal_can_draw(const char *term) {
  return term[0] != '\0' && strcmp(term, "dumb") != 0;
}

int terminal_is_linux_console(const char *term) {
  return strcmp(term, "linux") == 0;
}

int terminal_under_multiplexer(const char *term, char *(*getenv)(const char *)) {
  static const char *const kTerms[] = {"screen", "tmux", "dvtm"};
  for (const char *name : kTerms) {
    // Only the prefix is compared, so "screen-256color" and "tmux-256color" match too.
    if (strncmp(term, name, strlen(name)) == 0) return 1;
  }
  static const char *const kVariables[] = {"TMUX", "STY", "ZELLIJ"};
  for (const char *variable : kVariables) {
    // Being set is enough: an empty value counts.
    if (getenv(variable) != nullptr) return 1;
  }
  return 0;
}

// The first form that applies wins: kitty, iTerm2, sixel, then symbols. 0 means symbols without
// any known colours; the form and limits are written by then, but colours is left as it was.
int terminal_decide(TerminalAbilities *abilities, const TerminalTold &told, int sixel,
                    const TerminalGraphics *asked) {
  // With nothing asked the limits are 0, which terminal_fit takes as no limit.
  abilities->sixel_width_limit = asked != nullptr ? asked->sixel_width : 0;
  abilities->sixel_height_limit = asked != nullptr ? asked->sixel_height : 0;
  abilities->sixel_registers = asked != nullptr ? asked->sixel_registers : 0;
  if (told.kitty) {
    abilities->form = kFormKitty;
  } else if (told.iterm2) {
    abilities->form = kFormIterm2;
  } else if (sixel) {
    abilities->form = kFormSixel;
  } else {
    abilities->form = kFormSymbols;
  }
  if (abilities->form != kFormSymbols || told.direct) {
    abilities->colours = kColoursDirect;  // images carry their own colours
  } else if (told.colours256) {
    abilities->colours = kColours240;
  } else if (told.colours16) {
    abilities->colours = kColours16;
  } else {
    return 0;
  }
  return 1;
}

// Drops terminfo's delay marks, which would show as text if written as they are: "A$<5>B" becomes
// "AB". A "$<" with no ">" after it is copied unchanged. The caller frees the result; null when
// memory runs out.
char *terminfo_without_padding(const char *text) {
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

void terminal_find_alternate_screen(TerminalAbilities *abilities, const char *term) {
  // These defaults stand when the library does not open or setupterm finds no entry. The strings
  // are then constants, otherwise malloc'ed copies, so they cannot be freed without telling which
  // they are.
  abilities->has_alternate = 1;
  abilities->enter_alternate = kXtermEnterAlternate;
  abilities->leave_alternate = kXtermLeaveAlternate;
  TinfoFunctions tinfo = {};
  Library library = library_of("libtinfo.so.6", RTLD_NOW | RTLD_LOCAL, kTinfoSymbols, &tinfo);
  if (!library_open(&library)) return;
  int error = 0;
  // With a place for the error, setupterm returns on failure instead of printing a message and
  // ending the process.
  if (tinfo.setupterm(term, STDOUT_FILENO, &error) == 0) {
    const char *enter = tinfo.tigetstr("smcup");
    const char *leave = tinfo.tigetstr("rmcup");
    int usable = usable_string(enter) && usable_string(leave);
    // Copied because the originals belong to the entry, which del_curterm frees below.
    char *enter_copy = usable ? terminfo_without_padding(enter) : nullptr;
    char *leave_copy = usable ? terminfo_without_padding(leave) : nullptr;
    abilities->has_alternate = enter_copy != nullptr && leave_copy != nullptr;
    if (abilities->has_alternate) {
      abilities->enter_alternate = enter_copy;
      abilities->leave_alternate = leave_copy;
    } else {
      free(enter_copy);
      free(leave_copy);
    }
    if (*tinfo.cur_term != nullptr) tinfo.del_curterm(*tinfo.cur_term);
  }
  library_close(&library);
}

TerminalFit terminal_fit(const TerminalAbilities &abilities, struct winsize size) {
  // Also keeps the divisions below from dividing by zero.
  if (size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
    size.ws_xpixel = 0;
    size.ws_ypixel = 0;
  }
  TerminalFit fit;
  fit.cell_width = size.ws_xpixel / size.ws_col;
  fit.cell_height = size.ws_ypixel / size.ws_row;
  if (fit.cell_width <= 0 || fit.cell_height <= 0 || fit.cell_width > kMostImageWidth ||
      fit.cell_height > kMostImageHeight) {
    fit.cell_width = 10;  // unknown: the usual cell of twice the height of its width
    fit.cell_height = 20;
  }
  int columns = size.ws_col < kMostColumns ? size.ws_col : kMostColumns;
  // Two rows stay free of the picture, unless the terminal has only one or two.
  int rows = size.ws_row > 2 ? size.ws_row - 2 : 1;
  if (rows > kMostRows) rows = kMostRows;
  if (abilities.form != kFormSymbols) {
    int most_width = kMostImageWidth;
    int most_height = kMostImageHeight;
    int sixel = abilities.form == kFormSixel;
    if (sixel && abilities.sixel_width_limit > 0 && abilities.sixel_width_limit < most_width) {
      most_width = abilities.sixel_width_limit;
    }
    if (sixel && abilities.sixel_height_limit > 0 && abilities.sixel_height_limit < most_height) {
      most_height = abilities.sixel_height_limit;
    }
    if (columns > most_width / fit.cell_width) columns = most_width / fit.cell_width;
    if (rows > most_height / fit.cell_height) rows = most_height / fit.cell_height;
    // A cell larger than the limit divides to 0.
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
  }
  // rows * cell_height * 4 / 3 pixels wide at full height, rounded to whole cells.
  int wide = (rows * fit.cell_height * 4 + fit.cell_width * 3 / 2) / (3 * fit.cell_width);
  // 80 x 24 cells of 10 x 20 pixels leave 22 rows: (22 * 20 * 4 + 15) / 30 = 59 columns, which
  // fit.
  if (wide <= columns) {
    fit.columns = wide;
    fit.rows = rows;
  } else {
    fit.columns = columns;
    // Too narrow, so the width decides: 40 such columns give (40 * 10 * 3 + 40) / 80 = 15 rows.
    fit.rows = (columns * fit.cell_width * 3 + fit.cell_height * 2) / (4 * fit.cell_height);
    if (fit.rows > rows) fit.rows = rows;
  }
  if (fit.columns < 1) fit.columns = 1;
  // Rounding can reach 0: one column of 10 x 20 gives 70 / 80.
  if (fit.rows < 1) fit.rows = 1;
  return fit;
}
