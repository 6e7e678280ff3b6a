// What the terminal on stdout can do, decided once when the terminal presenter opens: the form a
// picture takes in it, its colours, its alternate screen, whether it is the Linux console, the
// largest sixel image it said it shows; and the fit of a picture into its cells, within bounds
// that no broken or hostile terminal can push.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_ABILITIES_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_ABILITIES_H

#include <sys/ioctl.h>

#include "platform/host/terminal/query.h"

// The form of a picture, in the order of fidelity.
enum TerminalForm {
  kFormKitty,    // kitty images (kitty.cpp)
  kFormIterm2,   // iTerm2 images (through Chafa)
  kFormSixel,    // sixel images (sixel.cpp)
  kFormSymbols,  // Unicode symbols in colour (through Chafa)
};

// The colours of symbols (images carry their own).
enum TerminalColours {
  kColoursDirect,  // 24-bit
  kColours240,     // 256 colours but the first 16, which are the user's own
  kColours16,
};

// What a terminal database (Chafa's) says of the terminal that TERM and the environment name.
struct TerminalTold {
  int kitty, iterm2, sixel;           // the image forms it names
  int direct, colours256, colours16;  // the colours of text
};

struct TerminalAbilities {
  TerminalForm form;
  TerminalColours colours;
  int linux_console;  // its fonts hold the code page 437 blocks, nothing finer
  // terminfo's strings that enter and leave the alternate screen, whatever their length; the
  // xterm ones without an entry or without libtinfo. has_alternate 0: the terminal has none.
  int has_alternate;
  const char *enter_alternate;
  const char *leave_alternate;
  int sixel_width_limit, sixel_height_limit;  // the terminal's sixel limit; 0 when not told
  int sixel_registers;  // its colour registers for sixel images; 0 when not told (256 are used)
};

// A picture's cells in the terminal, and the pixels of one cell.
struct TerminalFit {
  int columns, rows;
  int cell_width, cell_height;
};

// A terminal that moves no cursor (no TERM, "dumb") cannot show a picture.
int terminal_can_draw(const char *term);
int terminal_is_linux_console(const char *term);
// Multiplexers show an APC string (the kitty query's form) as their status line or as a pane's
// title (GNU screen, tmux), so the kitty query is not sent under one: TERM names it, or the
// variable that each sets for its programs (getenv is asked for them).
int terminal_under_multiplexer(const char *term, char *(*getenv)(const char *));

// The form and colours from what the database told and, when the terminal was asked (asked not
// null), what it answered: images first, in the order of their fidelity, else symbols in the
// most colours there are. sixel: the terminal has sixel images (told, or answered). 0 when it
// has neither images nor colours: nothing to show a picture with.
int terminal_decide(TerminalAbilities *abilities, const TerminalTold &told, int sixel,
                    const TerminalGraphics *asked);
// terminfo's alternate screen for term (libtinfo, while it is looked up). An entry without it
// (the Linux console, a VT100) means none; without an entry or without libtinfo, the xterm
// sequences that every terminal with images has.
void terminal_find_alternate_screen(TerminalAbilities *abilities, const char *term);
// A terminfo string in memory of its own, without its padding ("$<5>": delays that only tputs
// can honour); null when there is no memory.
char *terminfo_without_padding(const char *text);

// The largest 4:3 picture of whole cells in the terminal of size, two rows kept below it: the
// cursor waits on the first, and a line of text after a stay line (a line break, then the text)
// comes on the second without moving the picture. At most one cell for each pixel of the
// 640 x 480 frame, and an image at most 4 times the frame each way (which fills 2560 x 1920
// pixels), within the sixel size that the terminal told; a cell larger than such an image, or of
// no pixels, counts as unknown (10 x 20). A size of no cells counts as 80 x 24.
TerminalFit terminal_fit(const TerminalAbilities &abilities, struct winsize size);

#endif
