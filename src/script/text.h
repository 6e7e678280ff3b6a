// Text editing: NUL-terminated byte strings in code page 437 cut, joined, cleared of a search
// text and copied to the heap. Bytes are compared as unsigned values throughout.
#ifndef STARTPIC_SCRIPT_TEXT_H
#define STARTPIC_SCRIPT_TEXT_H

#include "platform/portab.h"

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
