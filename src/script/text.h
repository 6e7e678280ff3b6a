// Texts: NUL-terminated byte strings in code page 437, and the operations that take script lines
// apart and build new texts: fields and numbers, exact and folded searches, cutting, joining,
// removing and heap copies. Bytes are compared as unsigned values throughout.
#ifndef STARTPIC_SCRIPT_TEXT_H
#define STARTPIC_SCRIPT_TEXT_H

#include "platform/portab.h"

// --- byte helpers of the core (it uses no C library) ------------------------------------------

// Length of a text, capped at 65535 (texts of the core are far shorter).
uint16_t text_length(const char *text);
// Length of a text of any length (inherited environment strings, paths from the host).
uint32_t text_length_long(const char *text);
void copy_bytes(void *dest, const void *source, uint32_t count);
void fill_bytes(void *dest, uint8_t value, uint32_t count);
// 1 when the first count bytes are equal.
int16_t same_bytes(const void *a, const void *b, uint32_t count);
// Copies source into dest of size bytes: 1 when it fitted whole, 0 when it did not (dest then
// holds the empty text). Used where a cut text would name something else, such as a file.
int16_t copy_text_fitting(char *dest, uint32_t size, const char *source);

// --- fields and numbers -----------------------------------------------------------------------

// Where the n-th token of text lies (a token is a longest run of bytes not in set): 1 with its
// start and length, 0 when there is no such token. token_at is built on it.
int16_t token_span(const char *text, const char *set, int16_t n, uint16_t *start, uint16_t *length);
// The n-th token (counted from 1) of text split by the bytes of set, into dest (which must hold
// the text's length + 1 bytes); the empty text when there is none. Returns dest.
char *token_at(const char *text, const char *set, int16_t n, char *dest);
// 1 for the empty text and for texts of spaces and tabs only.
int16_t is_blank(const char *text);
// Signed decimal number: blanks, one optional sign, digits; 16-bit wrap-around; 0 without digits.
int16_t parse_int(const char *text);
// The same in 32 bits (the trailer's offset of an appended script).
int32_t parse_long(const char *text);

// --- search and editing -----------------------------------------------------------------------

// Case-folding table of the folded search: letters to capitals, accented letters to their plain
// capital, currency signs to "$", and a few marks to their plain form.
extern const uint8_t fold_table[256];

// Position of the first occurrence of needle in text, -1 when none; bytes compared exactly.
int16_t find_exact(const char *needle, const char *text);
// As find_exact, both sides compared through fold_table.
int16_t find_folded(const char *needle, const char *text);
// length bytes of text from start (both clamped to the text) into dest, or moved to the front of
// text itself when dest is null. Returns dest or text.
char *sub_text(char *text, int16_t start, int16_t length, char *dest);
// The first position bytes of text (clamped) into dest, or text cut there when dest is null.
char *cut_at(char *text, int16_t position, char *dest);
// Cuts every occurrence of search out of text in one left-to-right pass. Returns text.
char *remove_all(char *text, const char *search);
// Closes the list of join_texts.
constexpr const char *kEndOfTexts = nullptr;
// Joins the texts of a null-ended list into dest; what dest held is not kept. Returns dest.
char *join_texts(char *dest, ...);
// A heap copy of text, or null when the heap has no room.
char *dup_text(const char *text);

#endif
