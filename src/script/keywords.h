// The keywords of the script format, in one table that the sections and the companion tools
// share. Each keyword's value starts one separator character behind it, wherever the keyword
// stands; the offset is computed from the keyword's length, never written by hand.
#ifndef STARTPIC_SCRIPT_KEYWORDS_H
#define STARTPIC_SCRIPT_KEYWORDS_H

#include "base/bytes.h"
#include "platform/portab.h"

// How a section finds its keyword: searched for in the script's text (find_text), where it counts
// in any letter case and also inside another line; or tested on one line already read
// (find_exact), where only capitals count. Each section states the one it relies on.
enum KeywordMatch : uint16_t {
  kSearchedInAnyCase,
  kTestedInCapitals,
};

struct Keyword {
  const char *text;       // in capitals: the keyword search compares in upper case
  uint16_t length;        // bytes of text
  uint16_t value_offset;  // from the keyword's first byte to its value's first byte
  KeywordMatch match;
};

constexpr Keyword make_keyword(const char *text, KeywordMatch match) {
  return {text, literal_length(text), static_cast<uint16_t>(literal_length(text) + 1), match};
}

enum KeywordId : uint16_t {
  kShowFileKeyword,     // the picture line: file@row@column@colour
  kWaitSecondsKeyword,  // the wait line: three characters of seconds
  kStayGraphicKeyword,  // the stay line: the picture stays on screen
  kSayTextKeyword,      // a text line: up to 80 characters printed
  kRunFileKeyword,      // the launch line: program|argument|...
  kChangeEnvKeyword,    // the change list: NAME=value|...
  kKeywordCount,
};

inline constexpr Keyword kKeywords[kKeywordCount] = {
    make_keyword("_SHOW_FILE", kSearchedInAnyCase),
    make_keyword("_WAIT_SECONDS", kTestedInCapitals),
    make_keyword("_STAY_GRAPHIC", kTestedInCapitals),
    make_keyword("_SAY_TEXT", kTestedInCapitals),
    make_keyword("_RUN_FILE", kSearchedInAnyCase),
    make_keyword("_CHANGE_ENV", kSearchedInAnyCase),
};

// What the values hold.
constexpr uint16_t kWaitValueLength = 3;    // characters of a wait line's seconds
constexpr uint16_t kSayTextLength = 80;     // characters of a text line printed
constexpr uint16_t kLaunchFieldCount = 10;  // the program and nine arguments
constexpr const char *kLaunchFieldSeparators = "|";

#endif
