// The system's console fonts as the glyphs of the virtual VGA's teletype: PSF 1 and PSF 2 files,
// gzip-compressed or not (zlib loaded with dlopen), as the Linux console's fonts are installed.
// Each byte of code page 437 takes the glyph of the Unicode character that the PC's glyph shows,
// found through the font's Unicode table; a font without a table is taken to be in code page
// 437's order. Nothing of a font is kept in the program: it is read at run time or not at all.
//
// Which fonts: the 8 x 16 set (mode 18) and the 8 x 8 set (mode 19) are each gathered from a list
// of font files, in order, every byte taking its glyph from the first file that has one; a byte
// no file has takes the first file's replacement glyph (U+FFFD, else "?"). Only files of fonts 8
// pixels across and 16 (or 8) high count. The lists:
// - STARTPIC_FONT, when set and not empty: its files, separated by ":", for both sets;
// - otherwise, for 8 x 16: default8x16.psfu.gz, default8x16.psf.gz, default8x16.psfu,
//   default8x16.psf (the kbd fonts' PC font: Debian's console-data, other systems' kbd), then
//   Uni2-VGA16.psf.gz and FullGreek-VGA16.psf.gz (console-setup-linux's VGA face; together they
//   hold every glyph of the code page); for 8 x 8: Uni2-VGA8.psf.gz, FullGreek-VGA8.psf.gz
//   (console-setup-linux), then lat0-08.psfu.gz and lat0-08.psf.gz (kbd's Latin font).
// A name without "/" is looked for in /usr/share/consolefonts, then /usr/share/kbd/consolefonts,
// then /usr/lib/kbd/consolefonts, the first that holds it; a name with "/" is used as written.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_CONSOLE_FONT_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_CONSOLE_FONT_H

#include <stddef.h>
#include <stdint.h>

#include "platform/vga/vga.h"

// The glyphs of code page 437 at one height, being gathered from font files.
struct ConsoleGlyphs {
  uint8_t height;           // 8 or 16; only fonts 8 pixels across and this high count
  uint8_t rows[256][16];    // each byte's glyph, a byte a row, bit 7 the leftmost pixel
  uint8_t found[256];       // 1 where a font gave the byte's glyph
  uint8_t fonts_taken;      // usable fonts read so far
  uint8_t replacement[16];  // the first usable font's U+FFFD glyph, else its "?", else blank
};

// An empty set of the height (8 or 16).
void console_glyphs_begin(ConsoleGlyphs *glyphs, uint8_t height);
// Takes from the bytes of one font file (inflated first when they are gzip-compressed) the
// glyphs the set still lacks. 1 when the bytes are a usable font of the set's height; 0, with
// the set unchanged, when they are not (another format or size, damaged, too large, or
// compressed where zlib cannot be loaded). A damaged Unicode table counts up to the damage.
int console_glyphs_take(ConsoleGlyphs *glyphs, const uint8_t *bytes, size_t size);
// Gives the bytes no font had the replacement glyph. 1 when some font was taken, else 0.
int console_glyphs_finish(ConsoleGlyphs *glyphs);

enum ConsoleFontSet : int { kConsoleFont8x16 = 1, kConsoleFont8x8 = 2 };

// Both sets by the lists above (STARTPIC_FONT read here); fonts->has_8x16 and has_8x8 tell what
// was found. Returns the sets found (ConsoleFontSet bits), 0 for none. Never fails otherwise:
// files that cannot be read or are no usable font are passed over in silence.
int console_fonts_load(VgaFonts *fonts);
// The same with the directories (null-ended) and the value of STARTPIC_FONT (null: not set)
// given, for tests.
int console_fonts_load_from(VgaFonts *fonts, const char *const *directories, const char *named);
// The line (without "startpic: " and line feed) that says once why the text of a graphics mode
// is not drawn: its glyph set is missing. named is STARTPIC_FONT's value (null: not set).
void console_fonts_describe_missing(int16_t mode, const char *named, char *dest, size_t size);

#endif
