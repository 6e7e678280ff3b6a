// Fields and numbers of script lines and picture texts: tokens split by a set of bytes, blank
// texts, signed decimal numbers with the wrap-around of 16-bit arithmetic.
#ifndef STARTPIC_BASE_FIELDS_H
#define STARTPIC_BASE_FIELDS_H

#include "platform/portab.h"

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

#endif
