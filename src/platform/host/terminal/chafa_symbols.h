// The functions of libchafa (and of GLib, which it brings) that the terminal presenter calls, each
// named once; Chafa's headers give their types.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_CHAFA_SYMBOLS_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_CHAFA_SYMBOLS_H

#include <chafa.h>
#include <stddef.h>

#include "platform/host/process/library.h"

#define STARTPIC_CHAFA_SYMBOLS(SYMBOL)          \
  SYMBOL(chafa_term_db_get_default)             \
  SYMBOL(chafa_term_db_detect)                  \
  SYMBOL(chafa_term_info_have_seq)              \
  SYMBOL(chafa_term_info_supplement)            \
  SYMBOL(chafa_term_info_unref)                 \
  SYMBOL(chafa_symbol_map_new)                  \
  SYMBOL(chafa_symbol_map_add_by_tags)          \
  SYMBOL(chafa_symbol_map_remove_by_tags)       \
  SYMBOL(chafa_symbol_map_unref)                \
  SYMBOL(chafa_canvas_config_new)               \
  SYMBOL(chafa_canvas_config_unref)             \
  SYMBOL(chafa_canvas_config_set_geometry)      \
  SYMBOL(chafa_canvas_config_set_cell_geometry) \
  SYMBOL(chafa_canvas_config_set_canvas_mode)   \
  SYMBOL(chafa_canvas_config_set_pixel_mode)    \
  SYMBOL(chafa_canvas_config_set_dither_mode)   \
  SYMBOL(chafa_canvas_config_set_symbol_map)    \
  SYMBOL(chafa_canvas_new)                      \
  SYMBOL(chafa_canvas_unref)                    \
  SYMBOL(chafa_canvas_draw_all_pixels)          \
  SYMBOL(chafa_canvas_print)                    \
  SYMBOL(g_string_free)

struct ChafaFunctions {
  STARTPIC_CHAFA_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};

#define STARTPIC_CHAFA_SYMBOL(name) {#name, offsetof(ChafaFunctions, name)},
inline constexpr LibrarySymbol kChafaSymbols[] = {STARTPIC_CHAFA_SYMBOLS(STARTPIC_CHAFA_SYMBOL)};
#undef STARTPIC_CHAFA_SYMBOL

#endif
