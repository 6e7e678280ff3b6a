// The functions of libxcb that the X11 presenter calls, each named once; libxcb's headers give
// their types.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_XCB_SYMBOLS_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_XCB_SYMBOLS_H

#include <stddef.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include "platform/host/process/library.h"

// The list is expanded twice: into a struct with a member for each function, and into a table that
// pairs each name as text with the offset of its member. The table thus holds what it takes to
// look a function up by name and to find its member, and as both come from one list they cannot
// disagree. SYMBOL is a macro that the user of the list passes in; the entries have no separators,
// so it brings its own semicolon or comma. A function is added with one line here; each line but
// the last needs its backslash.
#define STARTPIC_XCB_SYMBOLS(SYMBOL)         \
  SYMBOL(xcb_connect)                        \
  SYMBOL(xcb_connection_has_error)           \
  SYMBOL(xcb_disconnect)                     \
  SYMBOL(xcb_get_setup)                      \
  SYMBOL(xcb_setup_roots_iterator)           \
  SYMBOL(xcb_screen_next)                    \
  SYMBOL(xcb_setup_pixmap_formats)           \
  SYMBOL(xcb_setup_pixmap_formats_length)    \
  SYMBOL(xcb_screen_allowed_depths_iterator) \
  SYMBOL(xcb_depth_next)                     \
  SYMBOL(xcb_depth_visuals_iterator)         \
  SYMBOL(xcb_visualtype_next)                \
  SYMBOL(xcb_get_file_descriptor)            \
  SYMBOL(xcb_generate_id)                    \
  SYMBOL(xcb_flush)                          \
  SYMBOL(xcb_poll_for_event)                 \
  SYMBOL(xcb_poll_for_queued_event)          \
  SYMBOL(xcb_request_check)                  \
  SYMBOL(xcb_prefetch_extension_data)        \
  SYMBOL(xcb_get_extension_data)             \
  SYMBOL(xcb_intern_atom)                    \
  SYMBOL(xcb_intern_atom_reply)              \
  SYMBOL(xcb_create_window)                  \
  SYMBOL(xcb_destroy_window)                 \
  SYMBOL(xcb_map_window)                     \
  SYMBOL(xcb_change_window_attributes)       \
  SYMBOL(xcb_get_window_attributes)          \
  SYMBOL(xcb_get_window_attributes_reply)    \
  SYMBOL(xcb_change_property)                \
  SYMBOL(xcb_get_property)                   \
  SYMBOL(xcb_get_property_reply)             \
  SYMBOL(xcb_get_property_value)             \
  SYMBOL(xcb_get_property_value_length)      \
  SYMBOL(xcb_create_pixmap)                  \
  SYMBOL(xcb_free_pixmap)                    \
  SYMBOL(xcb_create_gc)                      \
  SYMBOL(xcb_free_gc)                        \
  SYMBOL(xcb_poly_fill_rectangle)            \
  SYMBOL(xcb_put_image)                      \
  SYMBOL(xcb_clear_area)                     \
  SYMBOL(xcb_create_cursor)                  \
  SYMBOL(xcb_free_cursor)                    \
  SYMBOL(xcb_get_keyboard_mapping)           \
  SYMBOL(xcb_get_keyboard_mapping_reply)     \
  SYMBOL(xcb_get_keyboard_mapping_keysyms)   \
  SYMBOL(xcb_get_modifier_mapping)           \
  SYMBOL(xcb_get_modifier_mapping_reply)     \
  SYMBOL(xcb_get_modifier_mapping_keycodes)  \
  SYMBOL(xcb_set_close_down_mode)            \
  SYMBOL(xcb_kill_client)

struct XcbFunctions {
  // offsetof below takes each member by the function's own name, so the macro must declare it
  // under exactly that name.
  STARTPIC_XCB_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};

// For example, xcb_flush becomes {"xcb_flush", offsetof(XcbFunctions, xcb_flush)}, with the comma
// that separates the table's entries.
#define STARTPIC_XCB_SYMBOL(name) {#name, offsetof(XcbFunctions, name)},
inline constexpr LibrarySymbol kXcbSymbols[] = {STARTPIC_XCB_SYMBOLS(STARTPIC_XCB_SYMBOL)};
#undef STARTPIC_XCB_SYMBOL

#endif
