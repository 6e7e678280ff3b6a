// The functions of libpng that the PNG decoder calls, each named once; libpng's header gives
// their types. libpng16.so.16 is loaded with dlopen at the first PNG decoded.
#ifndef STARTPIC_PLATFORM_HOST_PICTURE_PNG_SYMBOLS_H
#define STARTPIC_PLATFORM_HOST_PICTURE_PNG_SYMBOLS_H

#include <png.h>
#include <stddef.h>

#include "platform/host/process/library.h"

// Keeps one list of libpng function names and expands it twice: into a record of pointers, and
// into a table that pairs each name as a string with the offset of its pointer in that record. A
// name added here reaches both, so they cannot drift apart.
#define STARTPIC_PNG_SYMBOLS(SYMBOL)  \
  SYMBOL(png_create_read_struct_2)    \
  SYMBOL(png_create_info_struct)      \
  SYMBOL(png_destroy_read_struct)     \
  SYMBOL(png_set_longjmp_fn)          \
  SYMBOL(png_set_read_fn)             \
  SYMBOL(png_set_user_limits)         \
  SYMBOL(png_set_chunk_malloc_max)    \
  SYMBOL(png_set_keep_unknown_chunks) \
  SYMBOL(png_set_crc_action)          \
  SYMBOL(png_set_option)              \
  SYMBOL(png_read_info)               \
  SYMBOL(png_get_valid)               \
  SYMBOL(png_get_PLTE)                \
  SYMBOL(png_get_tRNS)                \
  SYMBOL(png_set_packing)             \
  SYMBOL(png_set_expand)              \
  SYMBOL(png_set_strip_16)            \
  SYMBOL(png_set_gray_to_rgb)         \
  SYMBOL(png_set_bgr)                 \
  SYMBOL(png_set_filler)              \
  SYMBOL(png_set_interlace_handling)  \
  SYMBOL(png_read_update_info)        \
  SYMBOL(png_get_rowbytes)            \
  SYMBOL(png_read_row)                \
  SYMBOL(png_read_image)              \
  SYMBOL(png_read_end)

struct PngFunctions {
  // Each member must bear the function's own name, since the table below takes offsetof by that
  // name.
  STARTPIC_PNG_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};

// png_read_row becomes {"png_read_row", offsetof(PngFunctions, png_read_row)}, with the comma
// included because the list puts none between its entries.
#define STARTPIC_PNG_SYMBOL(name) {#name, offsetof(PngFunctions, name)},
// Being inline, the table is one object however many sources include this header.
inline constexpr LibrarySymbol kPngSymbols[] = {STARTPIC_PNG_SYMBOLS(STARTPIC_PNG_SYMBOL)};
#undef STARTPIC_PNG_SYMBOL

#endif
