// Key presses of an X11 window to the window's key presses (WindowKeyPress): the key's place from
// its keycode, its character from the server's keyboard mapping. One pure function over a record
// of the mapping, so that it can be tested without a display.
//
// X servers on Linux number the keys by the evdev rules: a key's X keycode is its Linux input key
// code + 8, and a table from Linux key codes to USB HID usages gives its place. A server that
// numbers its keys otherwise (told by the Up key not being at keycode 111) gets the place of the
// keys that type no character from their key symbol; the main block and the keypad have the same
// keycodes under both numberings (the PC's scan codes + 8).
#ifndef STARTPIC_PLATFORM_HOST_KEYS_X11_KEYS_H
#define STARTPIC_PLATFORM_HOST_KEYS_X11_KEYS_H

#include <stdint.h>

#include "platform/host/keys/window_keys.h"

// The keyboard mapping as the server gives it (GetKeyboardMapping and GetModifierMapping).
struct X11Keymap {
  const uint32_t *keysyms = nullptr;  // per_keycode key symbols for each keycode from first
  int first_keycode = 8;
  int keycode_count = 0;
  int per_keycode = 0;
  // The modifier bits of a key event's state that are Alt and Num Lock: Mod1 and Mod2 until the
  // modifier mapping says otherwise.
  uint16_t alt_mask = 0x08;
  uint16_t num_lock_mask = 0x10;
  int evdev = 1;  // keycodes are Linux key codes + 8
};

// The USB HID usage of a Linux input key code; 0 for a key a PC keyboard lacks.
uint16_t usage_of_linux_key(uint16_t code);
// The Unicode character of a key symbol: Latin-1 and the symbols that name a Unicode character
// (0x01000000 + the code point), the control keys' ASCII; 0 for the rest (dead keys, function
// keys, the symbols of other legacy character sets).
uint32_t keysym_character(uint32_t keysym);

// Sets the keymap's Alt and Num Lock bits and whether it numbers keys by evdev, once its key
// symbols are in place. modifier_keycodes: 8 rows of per_modifier keycodes (0: none).
void x11_keymap_settle(X11Keymap *keymap, const uint8_t *modifier_keycodes, int per_modifier);

// The press of keycode with state (a KeyPress event's fields) under keymap.
WindowKeyPress x11_key_press(const X11Keymap &keymap, uint8_t keycode, uint16_t state);

#endif
