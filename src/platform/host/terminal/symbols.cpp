// Chafa's side of the terminal presenter.
#include "platform/host/terminal/symbols.h"

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// Drives a libchafa loaded at run time: Chafa is called through the function table in chafa->lib,
// so a successful open has to come first. The open also finds term_info, which the ability queries
// read, the supplement widens and the printing needs. The choose step then fixes the modes, and
// for symbols a map, that chafa_write applies to each picture.
int have(const ChafaTerminal *chafa, ChafaTermSeq seq) {
  return chafa->lib.chafa_term_info_have_seq(chafa->term_info, seq);
}

}  // namespace

int chafa_terminal_open(ChafaTerminal *chafa, char **environment) {
  chafa->library =
      library_of("libchafa.so.0", RTLD_NOW | RTLD_LOCAL, kChafaSymbols, &chafa->lib, "chafa");
  if (!library_open(&chafa->library)) return 0;
  chafa->term_info =
      chafa->lib.chafa_term_db_detect(chafa->lib.chafa_term_db_get_default(), environment);
  if (chafa->term_info == nullptr) {
    // The close also undoes a half-done open: it skips null pointers, which is why the struct must
    // start zeroed.
    chafa_terminal_close(chafa);
    return 0;
  }
  return 1;
}

void chafa_terminal_close(ChafaTerminal *chafa) {
  // The unrefs call into libchafa, so they must come before library_close. Nulling each pointer
  // keeps a second close from dropping it twice.
  if (chafa->symbol_map != nullptr) chafa->lib.chafa_symbol_map_unref(chafa->symbol_map);
  chafa->symbol_map = nullptr;
  if (chafa->term_info != nullptr) chafa->lib.chafa_term_info_unref(chafa->term_info);
  chafa->term_info = nullptr;
  library_close(&chafa->library);
}

// Asks term_info afresh, so a call after chafa_terminal_supplement counts the added sequences too.
TerminalTold chafa_terminal_told(const ChafaTerminal *chafa) {
  TerminalTold told;
  told.kitty = have(chafa, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
  told.iterm2 = have(chafa, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE);
  told.sixel = have(chafa, CHAFA_TERM_SEQ_BEGIN_SIXELS);
  told.direct = have(chafa, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT);
  told.colours256 = have(chafa, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256);
  told.colours16 = have(chafa, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16);
  return told;
}

void chafa_terminal_supplement(ChafaTerminal *chafa, const char *term) {
  // Room for "TERM=", a name of up to 26 characters and the final null.
  char assignment[32];
  snprintf(assignment, sizeof assignment, "TERM=%s", term);
  // TERM stands alone here, so the other variables of the real environment cannot sway this
  // look-up.
  char *environment[] = {assignment, nullptr};
  ChafaTermInfo *source =
      chafa->lib.chafa_term_db_detect(chafa->lib.chafa_term_db_get_default(), environment);
  if (source == nullptr) return;
  chafa->lib.chafa_term_info_supplement(chafa->term_info, source);
  chafa->lib.chafa_term_info_unref(source);
}

void chafa_terminal_choose(ChafaTerminal *chafa, const TerminalAbilities &abilities) {
  static const ChafaPixelMode kPixelModes[] = {CHAFA_PIXEL_MODE_KITTY, CHAFA_PIXEL_MODE_ITERM2,
                                               CHAFA_PIXEL_MODE_SIXELS, CHAFA_PIXEL_MODE_SYMBOLS};
  static const ChafaCanvasMode kCanvasModes[] = {
      CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_CANVAS_MODE_INDEXED_240, CHAFA_CANVAS_MODE_INDEXED_16};
  // The enum values index the tables directly, so the tables must keep the order of the enums in
  // abilities.h.
  chafa->pixel_mode = kPixelModes[abilities.form];
  chafa->canvas_mode = kCanvasModes[abilities.colours];
  if (abilities.form != kFormSymbols) return;
  chafa->symbol_map = chafa->lib.chafa_symbol_map_new();
  int tags = abilities.linux_console
                 ? CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF
                 : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER | CHAFA_SYMBOL_TAG_SPACE;
  chafa->lib.chafa_symbol_map_add_by_tags(chafa->symbol_map, static_cast<ChafaSymbolTags>(tags));
  // Removal comes after the adding because a symbol can carry several tags: a wide or inverted one
  // may have come in with the others.
  chafa->lib.chafa_symbol_map_remove_by_tags(
      chafa->symbol_map,
      static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));
}

void chafa_write(const ChafaTerminal *chafa, const ImageView &image, const TerminalFit &fit,
                 Output *out) {
  const ChafaFunctions &lib = chafa->lib;
  ChafaCanvasConfig *config = lib.chafa_canvas_config_new();
  if (config == nullptr) return;
  lib.chafa_canvas_config_set_geometry(config, fit.columns, fit.rows);
  lib.chafa_canvas_config_set_cell_geometry(config, fit.cell_width, fit.cell_height);
  lib.chafa_canvas_config_set_canvas_mode(config, chafa->canvas_mode);
  lib.chafa_canvas_config_set_pixel_mode(config, chafa->pixel_mode);
  lib.chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  if (chafa->symbol_map != nullptr) {
    lib.chafa_canvas_config_set_symbol_map(config, chafa->symbol_map);
  }
  ChafaCanvas *canvas = lib.chafa_canvas_new(config);
  // The canvas keeps what it needs of the config, so this reference goes before the null check and
  // neither path leaks it.
  lib.chafa_canvas_config_unref(config);
  if (canvas == nullptr) return;
  int width = image.width;
  int height = image.height;
  // Image modes fill the cells exactly: 80 columns of 10 pixels make a width of 800. Symbols keep
  // the image's own size and leave the scaling to Chafa.
  if (chafa->pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS) {
    width = fit.columns * fit.cell_width;
    height = fit.rows * fit.cell_height;
  }
  // Widened before multiplying, so the product is not formed in int; 800 by 480 takes 1,536,000
  // bytes.
  size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  uint8_t *pixels = static_cast<uint8_t *>(malloc(size));
  if (pixels != nullptr) {
    image_scaled_bytes(image, width, height, 1, pixels);
    lib.chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels, width, height,
                                     width * 4);
    // The canvas has taken in the pixels by now, so the buffer can go before printing.
    free(pixels);
    GString *printed = lib.chafa_canvas_print(canvas, chafa->term_info);
    if (printed != nullptr) {
      output_bytes(out, printed->str, printed->len);
      (lib.g_string_free)(printed, 1);  // the name in brackets: GLib may make it a macro
    }
  }
  lib.chafa_canvas_unref(canvas);
}
