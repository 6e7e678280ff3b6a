// The virtual VGA model: mode switches with the BIOS's default palettes, processor writes through
// the map mask, the fill service, the BIOS teletype, and rendering of the screen to 8-bit RGB.
#include "platform/vga/vga.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

namespace {

// Both modes' sizes come from video_mode_shape at compile time, so the model's address arithmetic
// follows the same table that the platforms use.
constexpr uint16_t kPlanarWidth = video_mode_shape(kModePlanar640).width;
constexpr uint16_t kPlanarHeight = video_mode_shape(kModePlanar640).height;
// Each bit of a plane's byte is one pixel, so a row takes 640 / 8 = 80 bytes in each plane.
constexpr uint16_t kPlanarBytesPerRow = kPlanarWidth / 8;
constexpr uint32_t kPlanarBytes = uint32_t{kPlanarBytesPerRow} * kPlanarHeight;  // 38400
constexpr uint16_t kLinearWidth = video_mode_shape(kModeLinear320).width;
constexpr uint16_t kLinearHeight = video_mode_shape(kModeLinear320).height;
constexpr uint32_t kLinearBytes = uint32_t{kLinearWidth} * kLinearHeight;  // 64000

// Text mode and mode 18: colours 0-7 plain, 6 brown (the EGA's 14h), 8-15 the bright set.
constexpr uint8_t kEgaPaletteRegisters[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                              0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// Mode 19: pixel values 0-15 select the DAC entries of the same number.
constexpr uint8_t kIdentityPaletteRegisters[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                   8, 9, 10, 11, 12, 13, 14, 15};

// The array sits in a struct because a function cannot return a plain array, and make_ega_dac has
// to return the table it builds at compile time.
struct DacTable {
  uint8_t rgb[256][3];
};

// The EGA-compatible 64-colour table in entries 0-63 (bits 0-2 add 2/3 of blue, green, red; bits
// 3-5 add 1/3), the rest black.
constexpr DacTable make_ega_dac() {
  // Value-initialised, so entries 64 to 255, which the loop never reaches, stay black.
  DacTable table{};
  for (int index = 0; index < 64; ++index) {
    for (int component = 0; component < 3; ++component) {
      const int colour_bit = 2 - component;  // red is bit 2 (and 5), blue bit 0 (and 3)
      const int high = (index >> colour_bit) & 1;
      const int low = (index >> (colour_bit + 3)) & 1;
      // Example: index 14h has bits 2 and 4 set, so red is 2Ah, green 15h and blue 0, which is
      // brown. Both bits together give 2Ah + 15h = 3Fh, the largest value of six bits.
      table.rgb[index][component] = static_cast<uint8_t>(high * 0x2A + low * 0x15);
    }
  }
  return table;
}

constexpr DacTable kEgaDac = make_ega_dac();

// The VGA BIOS's 256-colour table: the 16 EGA colours, 16 greys, then 9 rings of 24 hues (high,
// medium and low intensity, each at high, medium and low saturation), then 8 black entries.
// clang-format off
constexpr DacTable kVgaDac = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},  // 0
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},  // 4
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},  // 8
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},  // 12
    {0x00, 0x00, 0x00}, {0x05, 0x05, 0x05}, {0x08, 0x08, 0x08}, {0x0B, 0x0B, 0x0B},  // 16
    {0x0E, 0x0E, 0x0E}, {0x11, 0x11, 0x11}, {0x14, 0x14, 0x14}, {0x18, 0x18, 0x18},  // 20
    {0x1C, 0x1C, 0x1C}, {0x20, 0x20, 0x20}, {0x24, 0x24, 0x24}, {0x28, 0x28, 0x28},  // 24
    {0x2D, 0x2D, 0x2D}, {0x32, 0x32, 0x32}, {0x38, 0x38, 0x38}, {0x3F, 0x3F, 0x3F},  // 28
    {0x00, 0x00, 0x3F}, {0x10, 0x00, 0x3F}, {0x1F, 0x00, 0x3F}, {0x2F, 0x00, 0x3F},  // 32
    {0x3F, 0x00, 0x3F}, {0x3F, 0x00, 0x2F}, {0x3F, 0x00, 0x1F}, {0x3F, 0x00, 0x10},  // 36
    {0x3F, 0x00, 0x00}, {0x3F, 0x10, 0x00}, {0x3F, 0x1F, 0x00}, {0x3F, 0x2F, 0x00},  // 40
    {0x3F, 0x3F, 0x00}, {0x2F, 0x3F, 0x00}, {0x1F, 0x3F, 0x00}, {0x10, 0x3F, 0x00},  // 44
    {0x00, 0x3F, 0x00}, {0x00, 0x3F, 0x10}, {0x00, 0x3F, 0x1F}, {0x00, 0x3F, 0x2F},  // 48
    {0x00, 0x3F, 0x3F}, {0x00, 0x2F, 0x3F}, {0x00, 0x1F, 0x3F}, {0x00, 0x10, 0x3F},  // 52
    {0x1F, 0x1F, 0x3F}, {0x27, 0x1F, 0x3F}, {0x2F, 0x1F, 0x3F}, {0x37, 0x1F, 0x3F},  // 56
    {0x3F, 0x1F, 0x3F}, {0x3F, 0x1F, 0x37}, {0x3F, 0x1F, 0x2F}, {0x3F, 0x1F, 0x27},  // 60
    {0x3F, 0x1F, 0x1F}, {0x3F, 0x27, 0x1F}, {0x3F, 0x2F, 0x1F}, {0x3F, 0x37, 0x1F},  // 64
    {0x3F, 0x3F, 0x1F}, {0x37, 0x3F, 0x1F}, {0x2F, 0x3F, 0x1F}, {0x27, 0x3F, 0x1F},  // 68
    {0x1F, 0x3F, 0x1F}, {0x1F, 0x3F, 0x27}, {0x1F, 0x3F, 0x2F}, {0x1F, 0x3F, 0x37},  // 72
    {0x1F, 0x3F, 0x3F}, {0x1F, 0x37, 0x3F}, {0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x3F},  // 76
    {0x2D, 0x2D, 0x3F}, {0x31, 0x2D, 0x3F}, {0x36, 0x2D, 0x3F}, {0x3A, 0x2D, 0x3F},  // 80
    {0x3F, 0x2D, 0x3F}, {0x3F, 0x2D, 0x3A}, {0x3F, 0x2D, 0x36}, {0x3F, 0x2D, 0x31},  // 84
    {0x3F, 0x2D, 0x2D}, {0x3F, 0x31, 0x2D}, {0x3F, 0x36, 0x2D}, {0x3F, 0x3A, 0x2D},  // 88
    {0x3F, 0x3F, 0x2D}, {0x3A, 0x3F, 0x2D}, {0x36, 0x3F, 0x2D}, {0x31, 0x3F, 0x2D},  // 92
    {0x2D, 0x3F, 0x2D}, {0x2D, 0x3F, 0x31}, {0x2D, 0x3F, 0x36}, {0x2D, 0x3F, 0x3A},  // 96
    {0x2D, 0x3F, 0x3F}, {0x2D, 0x3A, 0x3F}, {0x2D, 0x36, 0x3F}, {0x2D, 0x31, 0x3F},  // 100
    {0x00, 0x00, 0x1C}, {0x07, 0x00, 0x1C}, {0x0E, 0x00, 0x1C}, {0x15, 0x00, 0x1C},  // 104
    {0x1C, 0x00, 0x1C}, {0x1C, 0x00, 0x15}, {0x1C, 0x00, 0x0E}, {0x1C, 0x00, 0x07},  // 108
    {0x1C, 0x00, 0x00}, {0x1C, 0x07, 0x00}, {0x1C, 0x0E, 0x00}, {0x1C, 0x15, 0x00},  // 112
    {0x1C, 0x1C, 0x00}, {0x15, 0x1C, 0x00}, {0x0E, 0x1C, 0x00}, {0x07, 0x1C, 0x00},  // 116
    {0x00, 0x1C, 0x00}, {0x00, 0x1C, 0x07}, {0x00, 0x1C, 0x0E}, {0x00, 0x1C, 0x15},  // 120
    {0x00, 0x1C, 0x1C}, {0x00, 0x15, 0x1C}, {0x00, 0x0E, 0x1C}, {0x00, 0x07, 0x1C},  // 124
    {0x0E, 0x0E, 0x1C}, {0x11, 0x0E, 0x1C}, {0x15, 0x0E, 0x1C}, {0x18, 0x0E, 0x1C},  // 128
    {0x1C, 0x0E, 0x1C}, {0x1C, 0x0E, 0x18}, {0x1C, 0x0E, 0x15}, {0x1C, 0x0E, 0x11},  // 132
    {0x1C, 0x0E, 0x0E}, {0x1C, 0x11, 0x0E}, {0x1C, 0x15, 0x0E}, {0x1C, 0x18, 0x0E},  // 136
    {0x1C, 0x1C, 0x0E}, {0x18, 0x1C, 0x0E}, {0x15, 0x1C, 0x0E}, {0x11, 0x1C, 0x0E},  // 140
    {0x0E, 0x1C, 0x0E}, {0x0E, 0x1C, 0x11}, {0x0E, 0x1C, 0x15}, {0x0E, 0x1C, 0x18},  // 144
    {0x0E, 0x1C, 0x1C}, {0x0E, 0x18, 0x1C}, {0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x1C},  // 148
    {0x14, 0x14, 0x1C}, {0x16, 0x14, 0x1C}, {0x18, 0x14, 0x1C}, {0x1A, 0x14, 0x1C},  // 152
    {0x1C, 0x14, 0x1C}, {0x1C, 0x14, 0x1A}, {0x1C, 0x14, 0x18}, {0x1C, 0x14, 0x16},  // 156
    {0x1C, 0x14, 0x14}, {0x1C, 0x16, 0x14}, {0x1C, 0x18, 0x14}, {0x1C, 0x1A, 0x14},  // 160
    {0x1C, 0x1C, 0x14}, {0x1A, 0x1C, 0x14}, {0x18, 0x1C, 0x14}, {0x16, 0x1C, 0x14},  // 164
    {0x14, 0x1C, 0x14}, {0x14, 0x1C, 0x16}, {0x14, 0x1C, 0x18}, {0x14, 0x1C, 0x1A},  // 168
    {0x14, 0x1C, 0x1C}, {0x14, 0x1A, 0x1C}, {0x14, 0x18, 0x1C}, {0x14, 0x16, 0x1C},  // 172
    {0x00, 0x00, 0x10}, {0x04, 0x00, 0x10}, {0x08, 0x00, 0x10}, {0x0C, 0x00, 0x10},  // 176
    {0x10, 0x00, 0x10}, {0x10, 0x00, 0x0C}, {0x10, 0x00, 0x08}, {0x10, 0x00, 0x04},  // 180
    {0x10, 0x00, 0x00}, {0x10, 0x04, 0x00}, {0x10, 0x08, 0x00}, {0x10, 0x0C, 0x00},  // 184
    {0x10, 0x10, 0x00}, {0x0C, 0x10, 0x00}, {0x08, 0x10, 0x00}, {0x04, 0x10, 0x00},  // 188
    {0x00, 0x10, 0x00}, {0x00, 0x10, 0x04}, {0x00, 0x10, 0x08}, {0x00, 0x10, 0x0C},  // 192
    {0x00, 0x10, 0x10}, {0x00, 0x0C, 0x10}, {0x00, 0x08, 0x10}, {0x00, 0x04, 0x10},  // 196
    {0x08, 0x08, 0x10}, {0x0A, 0x08, 0x10}, {0x0C, 0x08, 0x10}, {0x0E, 0x08, 0x10},  // 200
    {0x10, 0x08, 0x10}, {0x10, 0x08, 0x0E}, {0x10, 0x08, 0x0C}, {0x10, 0x08, 0x0A},  // 204
    {0x10, 0x08, 0x08}, {0x10, 0x0A, 0x08}, {0x10, 0x0C, 0x08}, {0x10, 0x0E, 0x08},  // 208
    {0x10, 0x10, 0x08}, {0x0E, 0x10, 0x08}, {0x0C, 0x10, 0x08}, {0x0A, 0x10, 0x08},  // 212
    {0x08, 0x10, 0x08}, {0x08, 0x10, 0x0A}, {0x08, 0x10, 0x0C}, {0x08, 0x10, 0x0E},  // 216
    {0x08, 0x10, 0x10}, {0x08, 0x0E, 0x10}, {0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x10},  // 220
    {0x0B, 0x0B, 0x10}, {0x0C, 0x0B, 0x10}, {0x0D, 0x0B, 0x10}, {0x0F, 0x0B, 0x10},  // 224
    {0x10, 0x0B, 0x10}, {0x10, 0x0B, 0x0F}, {0x10, 0x0B, 0x0D}, {0x10, 0x0B, 0x0C},  // 228
    {0x10, 0x0B, 0x0B}, {0x10, 0x0C, 0x0B}, {0x10, 0x0D, 0x0B}, {0x10, 0x0F, 0x0B},  // 232
    {0x10, 0x10, 0x0B}, {0x0F, 0x10, 0x0B}, {0x0D, 0x10, 0x0B}, {0x0C, 0x10, 0x0B},  // 236
    {0x0B, 0x10, 0x0B}, {0x0B, 0x10, 0x0C}, {0x0B, 0x10, 0x0D}, {0x0B, 0x10, 0x0F},  // 240
    {0x0B, 0x10, 0x10}, {0x0B, 0x0F, 0x10}, {0x0B, 0x0D, 0x10}, {0x0B, 0x0C, 0x10},  // 244
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00},  // 248
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00},  // 252
}};
// clang-format on

void count_change(VgaState *vga) {
  // The public operations that alter the record end with this call; those that refuse their
  // arguments return before it, so the count then stays as it was.
  vga->changes = vga->changes + 1;
}

// The mode must be one that has default tables: for any other the two look-ups return null, which
// memcpy must not be given. vga_set_mode rejects such modes before it calls this.
void load_defaults(VgaState *vga, int16_t mode) {
  memcpy(vga->palette_registers, vga_default_palette_registers(mode),
         sizeof vga->palette_registers);
  memcpy(vga->dac, vga_default_dac(mode), sizeof vga->dac);
}

// 8-bit RGB of each colour-table index after the DAC mask, so that rendering is one look-up per
// pixel.
void build_colour_lookup(const VgaState *vga, uint8_t lookup[256][3]) {
  // The mask applies to the index, not to the colour: with a mask of 0Fh, index 1Fh shows entry
  // 0Fh.
  for (int index = 0; index < 256; ++index) {
    const uint8_t *entry = vga->dac[index & vga->dac_mask];
    for (int component = 0; component < 3; ++component) {
      const uint8_t value = entry[component] & 0x3F;
      // Widens six bits to eight by repeating the top two bits at the bottom, so that full
      // intensity stays full: 3Fh becomes FFh, 2Ah becomes AAh and 0 stays 0. A plain shift would
      // stop at FCh.
      lookup[index][component] = static_cast<uint8_t>((value << 2) | (value >> 4));
    }
  }
}

// 8-bit RGB of each 4-bit pixel value of mode 18: palette register, then DAC.
void build_planar_lookup(const VgaState *vga, uint8_t lookup[16][3]) {
  uint8_t colours[256][3];
  build_colour_lookup(vga, colours);
  for (int value = 0; value < 16; ++value) {
    // Example with the defaults: pixel value 6 selects register 6, which holds 14h; DAC entry 14h
    // is 2Ah, 15h, 0, so the look-up gives AAh, 55h, 0. The DAC mask is already applied inside
    // colours.
    memcpy(lookup[value], colours[vga->palette_registers[value] & 0x3F], 3);
  }
}

// rgb must have room for 640 x 480 x 3 = 921600 bytes.
void render_planar(const VgaState *vga, uint8_t *rgb) {
  uint8_t lookup[16][3];
  build_planar_lookup(vga, lookup);
  uint8_t *out = rgb;
  // Only the first 38400 bytes of each plane are on the screen; bytes that vga_write put beyond
  // them are kept but not shown.
  for (uint32_t address = 0; address < kPlanarBytes; ++address) {
    // The four planes' bytes for the same eight pixels go into one word, plane p in bits 8p to 8p
    // + 7, so that a single shift lines up all four bits of a pixel.
    const uint32_t bits =
        uint32_t{vga->planes[0][address]} | (uint32_t{vga->planes[1][address]} << 8) |
        (uint32_t{vga->planes[2][address]} << 16) | (uint32_t{vga->planes[3][address]} << 24);
    // The top bit of a byte is the leftmost of its eight pixels, hence the count downwards.
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t spread = bits >> bit;  // plane p's bit now at position 8 x p
      // Each term moves one plane's bit from position 8p to position p: plane 2's bit, at 16, is
      // shifted by 14 to position 2 and kept by & 4. The masks drop the neighbouring pixels' bits
      // that come along.
      const uint8_t value = static_cast<uint8_t>((spread & 1) | ((spread >> 7) & 2) |
                                                 ((spread >> 14) & 4) | ((spread >> 21) & 8));
      out[0] = lookup[value][0];
      out[1] = lookup[value][1];
      out[2] = lookup[value][2];
      out += 3;
    }
  }
}

// The text grid of a graphics mode: 8-pixel columns, the mode's text rows, and the pixel rows of
// one cell; all 0 in text mode.
struct TextGrid {
  uint8_t columns;
  uint8_t rows;
  uint8_t cell_height;
};

TextGrid text_grid(int16_t mode) {
  // Leaving here also keeps the division below away from an unknown mode, whose text_rows is 0.
  if (mode != kModePlanar640 && mode != kModeLinear320) return {0, 0, 0};
  const VideoModeShape shape = video_mode_shape(mode);
  // Mode 18 gives 80 columns, 30 rows and cells of 480 / 30 = 16 pixel rows; mode 19 gives 40
  // columns, 25 rows and cells of 200 / 25 = 8. These heights match the glyph sets that glyph_of
  // chooses.
  return {static_cast<uint8_t>(shape.width / 8), static_cast<uint8_t>(shape.text_rows),
          static_cast<uint8_t>(shape.height / shape.text_rows)};
}

// The glyph rows of byte for the current mode, or null when that set is missing.
const uint8_t *glyph_of(const VgaState *vga, const VgaFonts *fonts, uint8_t byte) {
  if (fonts == nullptr) return nullptr;
  // The set must go with the mode, because draw_glyph reads cell_height rows from the glyph: 16
  // here, 8 in mode 19.
  if (vga->mode == kModePlanar640) return fonts->has_8x16 ? fonts->glyphs_8x16[byte] : nullptr;
  if (vga->mode == kModeLinear320) return fonts->has_8x8 ? fonts->glyphs_8x8[byte] : nullptr;
  return nullptr;
}

// The whole cell is written: glyph pixels in the teletype's colour, the rest in its background.
void draw_glyph(VgaState *vga, const TextGrid &grid, const uint8_t *rows) {
  const uint32_t top = uint32_t{vga->cursor_row} * grid.cell_height;
  if (vga->mode == kModePlanar640) {
    // All four planes are written whatever the map mask says, so a character cannot come out in
    // the wrong colour after a picture has left a single plane enabled.
    for (int plane = 0; plane < 4; ++plane) {
      const bool ink = ((kTeletypeColour >> plane) & 1) != 0;
      const bool paper = ((kTeletypeBackground >> plane) & 1) != 0;
      for (uint32_t y = 0; y < grid.cell_height; ++y) {
        const uint8_t bits = rows[y];
        // A plane set in both colours gets FFh, one set in neither gets 0, one set only in the ink
        // gets the glyph row itself, and one set only in the background gets its inverse.
        const uint8_t byte =
            static_cast<uint8_t>((ink ? bits : 0) | (paper ? static_cast<uint8_t>(~bits) : 0));
        vga->planes[plane][(top + y) * kPlanarBytesPerRow + vga->cursor_column] = byte;
      }
    }
    vga->map_mask = 15;  // the BIOS enables every plane to draw a character
    return;
  }
  for (uint32_t y = 0; y < grid.cell_height; ++y) {
    // Mode 19 has one byte per pixel, so a text column is 8 bytes wide. The map mask is neither
    // consulted nor changed on this path.
    uint8_t *out = vga->linear + (top + y) * kLinearWidth + uint32_t{vga->cursor_column} * 8;
    for (int x = 0; x < 8; ++x) {
      out[x] = ((rows[y] >> (7 - x)) & 1) != 0 ? kTeletypeColour : kTeletypeBackground;
    }
  }
}

// The whole screen up by one text row; the freed bottom row takes the background.
void scroll_up(VgaState *vga, const TextGrid &grid) {
  if (vga->mode == kModePlanar640) {
    // One text row is 16 x 80 = 1280 bytes in each plane.
    const uint32_t shift = uint32_t{grid.cell_height} * kPlanarBytesPerRow;
    for (int plane = 0; plane < 4; ++plane) {
      // Source and destination overlap, so this has to be memmove; memcpy would be undefined here.
      memmove(vga->planes[plane], vga->planes[plane] + shift, kPlanarBytes - shift);
      const uint8_t fill = ((kTeletypeBackground >> plane) & 1) != 0 ? 0xFF : 0x00;
      memset(vga->planes[plane] + kPlanarBytes - shift, fill, shift);
    }
  } else {
    // One text row is 8 x 320 = 2560 bytes, which leaves 61440 bytes to move up.
    const uint32_t shift = uint32_t{grid.cell_height} * kLinearWidth;
    memmove(vga->linear, vga->linear + shift, kLinearBytes - shift);
    memset(vga->linear + kLinearBytes - shift, kTeletypeBackground, shift);
  }
}

// Expands one row of 320 pixel values into 960 bytes of RGB at out.
void render_linear_row(const uint8_t *source, const uint8_t lookup[256][3], uint8_t *out) {
  for (uint16_t x = 0; x < kLinearWidth; ++x) {
    memcpy(out + x * 3, lookup[source[x]], 3);
  }
}

}  // namespace

// The result points to 16 static bytes that the caller must not free, or is null for a mode
// without defaults.
const uint8_t *vga_default_palette_registers(int16_t mode) {
  if (mode == kModeText || mode == kModePlanar640) return kEgaPaletteRegisters;
  if (mode == kModeLinear320) return kIdentityPaletteRegisters;
  return nullptr;
}

// The result points to 768 bytes, red, green and blue for each of the 256 entries in turn; it is
// null for a mode without defaults.
const uint8_t *vga_default_dac(int16_t mode) {
  if (mode == kModeText || mode == kModePlanar640) return &kEgaDac.rgb[0][0];
  if (mode == kModeLinear320) return &kVgaDac.rgb[0][0];
  return nullptr;
}

// Clearing the record also restarts the change count, and the mode switch then counts once, so a
// reset record stands at 1 change in text mode with its default palettes loaded.
void vga_reset(VgaState *vga) {
  memset(vga, 0, sizeof *vga);
  vga_set_mode(vga, kModeText);
}

int16_t vga_set_mode(VgaState *vga, int16_t mode) {
  const int16_t rows = video_mode_shape(mode).text_rows;
  // No text rows means an unknown mode; the record, its change count included, is left as it was.
  if (rows == 0) return 0;
  vga->mode = mode;
  // Both memories are cleared in full whatever the new mode, so nothing from an earlier mode can
  // show up after a later switch.
  memset(vga->planes, 0, sizeof vga->planes);
  memset(vga->linear, 0, sizeof vga->linear);
  vga->map_mask = 15;
  vga->dac_mask = 0xFF;
  vga->cursor_column = 0;
  vga->cursor_row = 0;
  load_defaults(vga, mode);
  count_change(vga);
  return rows;
}

void vga_fill(VgaState *vga, int16_t colour) {
  // Set in text mode too, where a fill otherwise draws nothing.
  vga->map_mask = 15;
  if (vga->mode == kModePlanar640) {
    for (int plane = 0; plane < 4; ++plane) {
      // A solid colour is the same byte throughout a plane: colour 6 fills planes 1 and 2 with FFh
      // and planes 0 and 3 with 0. Bits above the fourth are ignored.
      const uint8_t byte = ((colour >> plane) & 1) != 0 ? 0xFF : 0x00;
      memset(vga->planes[plane], byte, kPlanarBytes);
    }
  } else if (vga->mode == kModeLinear320) {
    memset(vga->linear, colour & 0xFF, kLinearBytes);
  }
  count_change(vga);
}

void vga_set_map_mask(VgaState *vga, uint8_t mask) {
  vga->map_mask = mask & 0x0F;  // the sequencer has four planes; the upper bits mean nothing
  // Counted although the picture stays the same: the mask only affects later writes.
  count_change(vga);
}

void vga_set_palette_register(VgaState *vga, uint8_t index, uint8_t value) {
  if (index >= 16) return;  // only the 16 palette registers are modelled; others are ignored
  vga->palette_registers[index] = value & 0x3F;  // the attribute registers hold six bits
  count_change(vga);
}

// The stored DAC entries are not touched; the mask takes effect when colours are looked up, so
// setting it back to FFh restores the picture.
void vga_set_dac_mask(VgaState *vga, uint8_t mask) {
  vga->dac_mask = mask;
  count_change(vga);
}

void vga_set_dac_entry(VgaState *vga, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // The DAC keeps six bits of each component, as a real one does.
  vga->dac[index][0] = red & 0x3F;
  vga->dac[index][1] = green & 0x3F;
  vga->dac[index][2] = blue & 0x3F;
  count_change(vga);
}

// In text mode, or with a count of 0, nothing is written and no change is counted.
void vga_write(VgaState *vga, uint16_t offset, const uint8_t *bytes, uint32_t count) {
  if (count == 0 || (vga->mode != kModePlanar640 && vga->mode != kModeLinear320)) return;
  const uint32_t room = kVgaPlaneSize - offset;
  // A write that would run past the end is cut there, not wrapped round: starting two bytes before
  // the end with a count of 5, it keeps the first two bytes.
  const uint32_t kept = count < room ? count : room;
  if (vga->mode == kModePlanar640) {
    for (int plane = 0; plane < 4; ++plane) {
      // Each enabled plane receives the same bytes; different data per plane takes one map mask
      // and one write for each.
      if ((vga->map_mask >> plane) & 1) memcpy(vga->planes[plane] + offset, bytes, kept);
    }
  } else if (vga->map_mask == 15) {  // every plane enabled, as after any fill: one block copy
    // Gives the same result as the loop below would with all four mask bits set.
    memcpy(vga->linear + offset, bytes, kept);
  } else {
    for (uint32_t i = 0; i < kept; ++i) {
      const uint32_t address = offset + i;
      // In mode 19 the low two address bits choose the plane. A byte for a disabled plane is
      // skipped but still uses up its source position: with mask 5 and offset 1, bytes[0] is
      // dropped and bytes[1] lands at address 2.
      if ((vga->map_mask >> (address & 3)) & 1) vga->linear[address] = bytes[i];
    }
  }
  count_change(vga);
}

void vga_teletype(VgaState *vga, const VgaFonts *fonts, uint8_t byte) {
  const TextGrid grid = text_grid(vga->mode);
  // Looked up before control characters are told apart, so without the mode's glyph set even a
  // carriage return or line feed leaves the cursor where it is.
  const uint8_t *glyph = glyph_of(vga, fonts, byte);
  // The PC beeps at a bell; nothing is drawn and the cursor stays.
  if (grid.rows == 0 || glyph == nullptr || byte == '\a') return;
  // A cursor outside the grid (a record set up by hand) is brought to its last cell first, so
  // that no write can leave the screen.
  uint8_t column = vga->cursor_column < grid.columns ? vga->cursor_column : grid.columns - 1;
  // The return above has ruled out an empty grid, so subtracting 1 cannot wrap below 0.
  uint8_t row = vga->cursor_row < grid.rows ? vga->cursor_row : grid.rows - 1;
  // Stored before the switch because draw_glyph takes its position from the record, not from these
  // locals.
  vga->cursor_column = column;
  vga->cursor_row = row;
  switch (byte) {
    case '\b':
      // Backspace only moves the cursor: the character there stays, and column 0 does not lead
      // back to the row above.
      if (column > 0) --column;
      break;
    case '\r':
      column = 0;
      break;
    case '\n':
      // A line feed keeps the column, which is why vga_console_write sends a carriage return
      // before it.
      ++row;
      break;
    default:
      draw_glyph(vga, grid, glyph);
      ++column;
      break;
  }
  // The wrap happens as soon as the last column is filled, not when the next character comes. A
  // new line sent right after a full row therefore leaves an empty row.
  if (column == grid.columns) {
    column = 0;
    ++row;
  }
  // Comparing for equality is enough: one byte moves down by a single row at most, since a line
  // feed starts from a column inside the grid and so cannot wrap as well.
  if (row == grid.rows) {
    scroll_up(vga, grid);
    // The text has moved up by one row, so the cursor returns to the last row, now blank.
    row = static_cast<uint8_t>(grid.rows - 1);
  }
  vga->cursor_column = column;
  vga->cursor_row = row;
  count_change(vga);
}

void vga_console_write(VgaState *vga, const VgaFonts *fonts, const char *bytes, uint32_t count) {
  constexpr uint8_t kTabStop = 8;
  for (uint32_t i = 0; i < count; ++i) {
    // Through an unsigned type, so that characters from 80h up select glyphs 128 to 255 even where
    // char is signed.
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (byte == '\n') {
      vga_teletype(vga, fonts, '\r');
      vga_teletype(vga, fonts, '\n');
    } else if (byte == '\t') {
      // Spaces until the cursor stands on a tab stop; a wrap to column 0 ends it too. Bounded
      // by the stop even where nothing moves (no glyphs for the mode).
      for (uint8_t step = 0; step < kTabStop; ++step) {
        vga_teletype(vga, fonts, ' ');
        // From column 5, three spaces lead to column 8; from column 8, eight lead to 16. Both
        // grids, 40 and 80 columns wide, are multiples of 8, so the wrap at the right edge always
        // falls on a stop.
        if (vga->cursor_column % kTabStop == 0) break;
      }
    } else {
      vga_teletype(vga, fonts, byte);
    }
  }
}

void vga_screen_size(const VgaState *vga, uint16_t *width, uint16_t *height) {
  const VideoModeShape shape = video_mode_shape(vga->mode);
  *width = shape.width;
  *height = shape.height;
}

// Gives the DAC entry that the pixel finally shows, after palette register and DAC mask, not the
// raw value in display memory.
uint8_t vga_pixel_index(const VgaState *vga, uint16_t x, uint16_t y) {
  uint16_t width;
  uint16_t height;
  vga_screen_size(vga, &width, &height);
  if (x >= width || y >= height) return 0;  // outside the screen (or text mode): index 0
  if (vga->mode == kModeLinear320) return vga->linear[y * kLinearWidth + x] & vga->dac_mask;
  // Only mode 18 gets this far, as any mode but 18 and 19 has a 0 x 0 screen. Example: x = 10, y =
  // 2 gives address 2 x 80 + 1 = 161 and bit 7 - 2 = 5.
  const uint32_t address = uint32_t{y} * kPlanarBytesPerRow + x / 8;
  const int bit = 7 - x % 8;
  uint8_t value = 0;
  for (int plane = 0; plane < 4; ++plane) {
    value = static_cast<uint8_t>(value | (((vga->planes[plane][address] >> bit) & 1) << plane));
  }
  // The same order as in build_planar_lookup: the register's six bits first, then the DAC mask.
  return vga->palette_registers[value] & 0x3F & vga->dac_mask;
}

// rgb must hold the current mode's width x height x 3 bytes: 921600 in mode 18, 192000 in mode 19.
// In text mode nothing is written to it, unlike vga_render_rgb_640x480, which blackens its buffer.
void vga_render_rgb(const VgaState *vga, uint8_t *rgb) {
  if (vga->mode == kModePlanar640) {
    render_planar(vga, rgb);
  } else if (vga->mode == kModeLinear320) {
    uint8_t lookup[256][3];
    build_colour_lookup(vga, lookup);
    for (uint16_t y = 0; y < kLinearHeight; ++y) {
      render_linear_row(vga->linear + y * kLinearWidth, lookup,
                        rgb + uint32_t{y} * kLinearWidth * 3);
    }
  }
}

// The buffer is 921600 bytes in every mode and is always filled completely.
void vga_render_rgb_640x480(const VgaState *vga, uint8_t *rgb) {
  constexpr uint32_t kRowBytes = uint32_t{kPlanarWidth} * 3;
  if (vga->mode == kModePlanar640) {
    render_planar(vga, rgb);
    return;
  }
  if (vga->mode != kModeLinear320) {
    memset(rgb, 0, kRowBytes * kPlanarHeight);  // text mode shows no picture
    return;
  }
  uint8_t lookup[256][3];
  build_colour_lookup(vga, lookup);
  uint8_t source_row[kLinearWidth * 3];
  for (uint16_t y = 0; y < kPlanarHeight; ++y) {
    // Twelve output rows share five source rows, so each source row appears two or three times:
    // rows 0 to 2 show source row 0, rows 3 and 4 row 1, and row 479 shows 479 x 200 / 480 = 199,
    // the last.
    const uint32_t source_y = uint32_t{y} * kLinearHeight / kPlanarHeight;
    render_linear_row(vga->linear + source_y * kLinearWidth, lookup, source_row);
    uint8_t *out = rgb + y * kRowBytes;
    for (uint16_t x = 0; x < kPlanarWidth; ++x) {
      // Each source pixel is doubled across: x = 6 and x = 7 both take source pixel 3.
      memcpy(out + x * 3, source_row + (x / 2) * 3, 3);
    }
  }
}

// The table is a snapshot: vga_render_row_xrgb takes its colours from it alone, so it must be made
// again after a change of mode, palette registers, DAC entries or DAC mask.
void vga_colours_xrgb(const VgaState *vga, VgaColours *colours) {
  uint8_t lookup[256][3];
  build_colour_lookup(vga, lookup);
  for (int index = 0; index < 256; ++index) {
    // Mode 18 shows its 4-bit pixel values through the palette registers first.
    const uint8_t *rgb = vga->mode == kModePlanar640 && index < 16
                             ? lookup[vga->palette_registers[index] & 0x3F]
                             : lookup[index];
    // Packed as 00RRGGBBh with the top byte 0: the default brown, AAh, 55h, 0, becomes 00AA5500h.
    colours->xrgb[index] = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
  }
}

// pixels must have room for 640 values in every mode, since mode 19 is widened to the same size.
void vga_render_row_xrgb(const VgaState *vga, const VgaColours *colours, uint16_t y,
                         uint32_t *pixels) {
  // A row below the picture leaves pixels untouched, so the caller must not expect it to be
  // blanked.
  if (y >= kPlanarHeight) return;
  if (vga->mode == kModePlanar640) {
    const uint32_t start = uint32_t{y} * kPlanarBytesPerRow;
    for (uint32_t address = start; address < start + kPlanarBytesPerRow; ++address) {
      // The same spreading of plane bits as in render_planar. The raw 4-bit value can index the
      // table directly because vga_colours_xrgb has already applied the palette registers to its
      // first 16 entries.
      const uint32_t bits =
          uint32_t{vga->planes[0][address]} | (uint32_t{vga->planes[1][address]} << 8) |
          (uint32_t{vga->planes[2][address]} << 16) | (uint32_t{vga->planes[3][address]} << 24);
      for (int bit = 7; bit >= 0; --bit) {
        const uint32_t spread = bits >> bit;  // plane p's bit now at position 8 x p
        *pixels++ = colours->xrgb[(spread & 1) | ((spread >> 7) & 2) | ((spread >> 14) & 4) |
                                  ((spread >> 21) & 8)];
      }
    }
    return;
  }
  if (vga->mode != kModeLinear320) {
    memset(pixels, 0, sizeof(uint32_t) * kPlanarWidth);  // text mode shows no picture
    return;
  }
  // The order of the operations matters: the division must round down to a whole source row before
  // the multiplication by the row width. For y = 5, 1000 / 480 gives row 2, which starts at 640;
  // multiplying first would point into the middle of a row.
  const uint8_t *source = vga->linear + uint32_t{y} * kLinearHeight / kPlanarHeight * kLinearWidth;
  for (uint16_t x = 0; x < kLinearWidth; ++x) {
    const uint32_t colour = colours->xrgb[source[x]];
    pixels[2 * x] = colour;
    pixels[2 * x + 1] = colour;
  }
}

// Writes a binary PPM of width x height pixels and returns 1, or 0 on failure. An existing file at
// path is replaced, and a failed write can leave an incomplete one behind.
int vga_write_ppm(const char *path, const uint8_t *rgb, uint16_t width, uint16_t height) {
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  const size_t size = size_t{width} * height * 3;
  bool written = fprintf(file, "P6\n%u %u\n255\n", unsigned{width}, unsigned{height}) > 0;
  written = written && fwrite(rgb, 1, size, file) == size;
  // fclose stands first so that the file is closed even when a write has failed. Its result counts
  // too, because buffered bytes may reach the disk only now and fail there.
  written = (fclose(file) == 0) && written;
  return written ? 1 : 0;
}
