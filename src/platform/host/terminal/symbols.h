// The pictures that Chafa draws: Unicode symbols in the terminal's colours, and iTerm2 images.
// Chafa's terminal database also tells what the terminal can do (abilities.h). libchafa is
// loaded with dlopen when the terminal presenter opens.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_SYMBOLS_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_SYMBOLS_H

#include "platform/host/display/frame.h"
#include "platform/host/terminal/abilities.h"
#include "platform/host/terminal/chafa_symbols.h"
#include "platform/host/terminal/output.h"

// All zero before the open (so that a static one takes no room in the program file).
struct ChafaTerminal {
  Library library;
  ChafaFunctions lib;
  ChafaTermInfo *term_info;    // what the database found; prints the sequences
  ChafaSymbolMap *symbol_map;  // the symbols drawn with; null: Chafa's own choice
  ChafaPixelMode pixel_mode;
  ChafaCanvasMode canvas_mode;
};
// Loads libchafa and looks up the terminal that environment names: 1 when both worked.
int chafa_terminal_open(ChafaTerminal *chafa, char **environment);
void chafa_terminal_close(ChafaTerminal *chafa);
// What the database says of it.
TerminalTold chafa_terminal_told(const ChafaTerminal *chafa);
// The database's entry for the named terminal added to what the terminal's lacks.
void chafa_terminal_supplement(ChafaTerminal *chafa, const char *term);
// How Chafa draws in the terminal of abilities: its pixel and canvas modes, and for symbols the
// chafa program's choice (blocks, box drawing and space, no wide or inverted symbols), quick to
// match; on the Linux console only what its fonts hold: space, the full block and the half
// blocks.
void chafa_terminal_choose(ChafaTerminal *chafa, const TerminalAbilities &abilities);

// image through Chafa in the chosen modes over the fit's cells: iTerm2 images get it at their
// exact pixel size (nearest pixel), so that no smoothing blurs its pixels; symbols get it whole.
// Chafa is handed 32-bit RGBA, the form it draws right at every width (rows of 24-bit pixels
// are sheared by Chafa 1.12 unless the width is a multiple of 4).
void chafa_write(const ChafaTerminal *chafa, const ImageView &image, const TerminalFit &fit,
                 Output *out);

#endif
