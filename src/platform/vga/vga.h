// The virtual VGA: a plain record of the display state that port-like operations change and
// presenters only read. It models what the system uses of a VGA: BIOS modes 3, 18 and 19, four
// 64 KiB planes, the sequencer map mask, the 16 attribute palette registers, the DAC with its
// pixel mask, the default palettes the BIOS loads at a mode switch, and the BIOS teletype that
// draws text written to standard output into a graphics mode.
#ifndef STARTPIC_PLATFORM_VGA_VGA_H
#define STARTPIC_PLATFORM_VGA_VGA_H

#include <stdint.h>

constexpr uint32_t kVgaPlaneSize = 65536;

struct VgaState {
  int16_t mode;                      // 3, 18 or 19
  uint8_t planes[4][kVgaPlaneSize];  // mode 18: plane p holds bit p of each pixel value
  uint8_t linear[kVgaPlaneSize];     // mode 19: one byte per pixel, row r at r x 320
  uint8_t map_mask;                  // bit p enables plane p for processor writes
  uint8_t palette_registers[16];     // pixel value -> DAC index (mode 18)
  uint8_t dac[256][3];               // 6-bit red, green, blue
  uint8_t dac_mask;
  uint8_t cursor_column;  // the teletype's cursor: the text cell the next character goes to
  uint8_t cursor_row;
  uint32_t changes;  // grows with every change, so that a presenter knows when to redraw
};

// Power-on state: text mode 3 with its defaults (the whole record is set; changes counts from 1).
void vga_reset(VgaState *vga);
// A mode switch: clears display memory, loads the mode's default palette registers and DAC, map
// mask 15, DAC mask FFh, and puts the cursor in the top left cell. Modes other than 3, 18 and 19
// are refused (returns 0, nothing changes); otherwise the text rows of the mode (video_mode_shape
// of platform/platform.h).
int16_t vga_set_mode(VgaState *vga, int16_t mode);
// Every pixel of the current graphics mode takes colour (low 4 bits in mode 18, low 8 bits in mode
// 19; display memory past the screen is untouched); afterwards the map mask is 15.
void vga_fill(VgaState *vga, int16_t colour);
// Only the low four bits count: one per plane.
void vga_set_map_mask(VgaState *vga, uint8_t mask);
// Palette registers 0-15 keep six bits of value; other indexes are ignored.
void vga_set_palette_register(VgaState *vga, uint8_t index, uint8_t value);
void vga_set_dac_mask(VgaState *vga, uint8_t mask);
// Each component keeps its low six bits, as in a real DAC.
void vga_set_dac_entry(VgaState *vga, uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Processor write at offset: mode 18 to every plane the map mask enables; mode 19 to the linear
// memory (a byte whose address's low two bits select a plane the map mask disables is dropped,
// as with chain-4 addressing). Bytes past 65535 are dropped. Text mode ignores writes.
void vga_write(VgaState *vga, uint16_t offset, const uint8_t *bytes, uint32_t count);

// ---------------------------------------------------------------------------------------------
// The BIOS teletype in the graphics modes, as DOSBox's BIOS draws standard output there (its
// DOS console device calls the teletype without a colour):
// - mode 18: cells of 8 x 16 pixels, 80 x 30; mode 19: cells of 8 x 8, 40 x 25;
// - every glyph pixel takes pixel value 15, every other pixel of the cell value 0 (the cell's
//   picture is cleared); a value, not a colour: it shows what the picture's palette gives 15 and
//   0. Mode 18 writes all four planes and leaves the map mask at 15;
// - the cursor starts in the top left cell after a mode switch; drawing a picture leaves it, so
//   the text section's first line (each begins with a line break) stands in the second row;
// - carriage return: column 0; line feed: the next row, same column; backspace: one column to
//   the left, nothing erased, nothing at column 0; bell: nothing (no move, nothing drawn);
// - every other byte is drawn as its glyph and the cursor moves on; past the last column it
//   wraps to column 0 of the next row;
// - a move below the last row scrolls the whole screen, picture and text, up by one text row
//   (16 pixel rows in mode 18, 8 in mode 19), fills the freed bottom row with pixel value 0 and
//   leaves the cursor in the last row.
// In text mode 3 nothing is drawn and the cursor stays (the terminal shows that text).

constexpr uint8_t kTeletypeColour = 15;     // pixel value of the glyphs
constexpr uint8_t kTeletypeBackground = 0;  // the rest of a drawn cell, and a scrolled-in row

// The glyphs the teletype draws, in code page 437 order, each row a byte whose bit 7 is the
// leftmost pixel: the 8 x 16 set for mode 18 and the 8 x 8 set for mode 19. A set whose flag is
// 0 is missing: nothing is drawn in that mode, and the cursor does not move.
struct VgaFonts {
  uint8_t glyphs_8x16[256][16];
  uint8_t glyphs_8x8[256][8];
  uint8_t has_8x16;
  uint8_t has_8x8;
};

// One byte through the BIOS teletype (int 10h function 0Eh), drawn with the glyphs of fonts
// (null: none).
void vga_teletype(VgaState *vga, const VgaFonts *fonts, uint8_t byte);
// Bytes written to standard output as the DOS console shows them in a graphics mode: "\n" as
// carriage return and line feed (standard output is in text mode), a tab as spaces up to the
// next column that is a multiple of 8 (the console device expands tabs), every other byte
// through vga_teletype. DOSBox's console also reads ANSI escape sequences, as ANSI.SYS does (an
// escape and the byte after it draw nothing; ESC [ 31 m draws later text in value 4); this one,
// like DOS without ANSI.SYS, draws the escape character's glyph.
void vga_console_write(VgaState *vga, const VgaFonts *fonts, const char *bytes, uint32_t count);

// ---------------------------------------------------------------------------------------------

// Width and height of the current graphics mode (its video_mode_shape), 0 x 0 in text mode.
void vga_screen_size(const VgaState *vga, uint16_t *width, uint16_t *height);
// Colour-table index of pixel (x, y): mode 18 planes -> palette register, mode 19 byte; both
// through the DAC mask.
uint8_t vga_pixel_index(const VgaState *vga, uint16_t x, uint16_t y);
// The screen as 8-bit RGB triples, width x height of the mode, rows top to bottom; 6-bit
// components scaled to 8 bits as (c << 2) | (c >> 4).
void vga_render_rgb(const VgaState *vga, uint8_t *rgb);
// Mode 19 shown at 4:3 on 640 x 480 (pixel (x, y) shows (x / 2, y * 200 / 480)); other modes as
// vga_render_rgb at 640 x 480. rgb holds 640 x 480 x 3 bytes.
void vga_render_rgb_640x480(const VgaState *vga, uint8_t *rgb);

// The colours of the screen as 32-bit pixels 0x00RRGGBB, for rendering row by row: in mode 18
// the 16 pixel values through the palette registers, in mode 19 the 256 colour-table indexes,
// both through the DAC mask. Taken once for a whole screen.
struct VgaColours {
  uint32_t xrgb[256];
};
void vga_colours_xrgb(const VgaState *vga, VgaColours *colours);
// Row y (0-479) of the screen as vga_render_rgb_640x480 shows it, as 640 pixels 0x00RRGGBB;
// colours from vga_colours_xrgb of the same state. Black in text mode.
void vga_render_row_xrgb(const VgaState *vga, const VgaColours *colours, uint16_t y,
                         uint32_t *pixels);

// The palette registers (16 bytes) and DAC (256 triples of 6-bit red, green, blue) that a switch
// to mode loads; null for a mode other than 3, 18 and 19.
const uint8_t *vga_default_palette_registers(int16_t mode);
const uint8_t *vga_default_dac(int16_t mode);

// Writes width x height RGB triples as a binary PPM (P6) file, for screenshots and failing tests.
// Returns 1, or 0 when the file cannot be written.
int vga_write_ppm(const char *path, const uint8_t *rgb, uint16_t width, uint16_t height);

#endif
