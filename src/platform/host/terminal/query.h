// Asking the terminal on stdin and stdout what it can show: the kitty graphics query, the primary
// device attributes (sixel) and, of a terminal that lists sixel, xterm's sixel size limit and its
// count of colour registers. The
// answers are read through the terminal's input (input.h), which keeps keys typed meanwhile.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_QUERY_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_QUERY_H

// What the terminal said of its graphics when asked.
struct TerminalGraphics {
  int sixel;  // the device attributes list 4
  int kitty;  // the kitty graphics query was answered OK
  // The largest sixel image the terminal shows (xterm's graphics attributes); 0 when not told.
  int sixel_width, sixel_height;
  int sixel_registers;  // the colour registers of sixel images (xterm's graphics attributes); 0
};

// Asks the terminal (the kitty graphics query when ask_kitty, then the primary device attributes;
// when they list sixel, xterm's sixel size limit and colour registers) and waits a short moment for
// each round of answers. 0 when it was not asked: stdin and stdout are not the same terminal in the
// run's settings, or keys typed ahead wait to be read.
int terminal_ask_graphics(int ask_kitty, TerminalGraphics *graphics);

#endif
