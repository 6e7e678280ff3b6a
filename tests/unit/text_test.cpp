// Fields, numbers and the text operations, against their exact rules, and the code page 437
// tables they and the keyword search use.
#include <gtest/gtest.h>

#include <string>

#include "base/code_page_437.h"
#include "base/fields.h"
#include "base/search.h"
#include "base/word.h"
#include "fake/fake_platform.h"
#include "script/text.h"

namespace {

// Checks field splitting, number parsing, searching and text editing through tables of inputs with
// exact expected results, then looks into the three 256-entry mapping tables directly. The helper
// here lets token_at write into a local buffer and returns a std::string, so the result outlives
// that buffer and compares by value. The editing operations either fill a separate destination or,
// given a null one, change the text itself, so their tests use writable arrays. Tests that
// allocate call fake::reset first, because the recorded allocation size and the fault settings are
// shared state.
std::string token(const char *text, const char *set, int n) {
  char dest[256];
  return token_at(text, set, static_cast<int16_t>(n), dest);
}

// Fields count from 1 over non-empty runs, and each character of the set separates by itself: with
// "=|", PATH=C:\DOS|X=1 gives PATH, C:\DOS, X and 1. A number past the last field gives empty text
// rather than an error.
TEST(Fields, TokensSkipEmptyFieldsAndKeepBlanks) {
  struct Case {
    const char *text, *set;
    int n;
    const char *expected;
  } cases[] = {
      {"a||b", "|", 1, "a"},
      {"a||b", "|", 2, "b"},
      {"a||b", "|", 3, ""},
      {"|a|", "|", 1, "a"},
      {"|a|", "|", 2, ""},
      {"x | y", "|", 1, "x "},
      {"x | y", "|", 2, " y"},
      {"PATH=C:\\DOS|X=1", "=|", 1, "PATH"},
      {"PATH=C:\\DOS|X=1", "=|", 2, "C:\\DOS"},
      {"PATH=C:\\DOS|X=1", "=|", 3, "X"},
      {"PATH=C:\\DOS|X=1", "=|", 4, "1"},
      {"LOGO.PCX@@80", "@", 1, "LOGO.PCX"},
      {"LOGO.PCX@@80", "@", 2, "80"},
      {"", "|", 1, ""},
      {"|||", "|", 1, ""},
      {"@LOGO.PCX", "@", 1, "LOGO.PCX"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(token(c.text, c.set, c.n), c.expected) << c.text << " #" << c.n;
  }
}

TEST(Fields, BlankMeansOnlySpacesAndTabs) {
  // Empty text holds nothing but blanks, so it counts as blank.
  EXPECT_EQ(is_blank(""), 1);
  EXPECT_EQ(is_blank(" \t  "), 1);
  EXPECT_EQ(is_blank(" x "), 0);
  // A line break is not a blank, so a line that still carries one does not pass as blank.
  EXPECT_EQ(is_blank("\n"), 0);
}

// The value wraps to signed sixteen bits: 70000 - 65536 is 4464, and 123456789 leaves 52501 after
// division by 65536, which reads as -13035. A blank or second sign after the first sign ends the
// number before its first digit, giving 0.
TEST(Fields, ParseIntTakesBlanksOneSignAndDigitsWithWrapAround) {
  struct Case {
    const char *text;
    int16_t expected;
  } cases[] = {
      {"  -12abc", -12}, {"+7", 7},
      {"- 5", 0},        {"x5", 0},
      {"", 0},           {"\t42", 42},
      {"7s", 7},         {"--3", 0},
      {"65535", -1},     {"65536", 0},
      {"70000", 4464},   {"-70000", -4464},
      {"32768", -32768}, {"123456789", -13035},
  };
  for (const Case &c : cases)
    EXPECT_EQ(parse_int(c.text), c.expected) << c.text;
}

TEST(TextSearch, ExactSearchMatchesBytesAndCase) {
  EXPECT_EQ(find_exact("_WAIT_SECONDS", "_WAIT_SECONDS 5"), 0);
  EXPECT_EQ(find_exact("_WAIT_SECONDS", "  _WAIT_SECONDS 5"), 2);
  EXPECT_EQ(find_exact("_WAIT_SECONDS", "_wait_seconds 5"), -1);
  // An empty needle is never found, rather than matching at position 0.
  EXPECT_EQ(find_exact("", "abc"), -1);
  EXPECT_EQ(find_exact("abc", ""), -1);
  EXPECT_EQ(find_exact("abcd", "abc"), -1);
  // The match begun at position 0 fails on its second byte, and the search must then try position
  // 1, not skip what it has compared.
  EXPECT_EQ(find_exact("ab", "aab"), 1);
}

// The word idiom at both widths the core is built with: a zero byte in any place is found, and
// no word without one counts as having one, whatever the bytes beside (01h borrows, 80h and FFh
// carry bit 7 already).
template <typename Word>
void expect_zero_bytes_found() {
  const uint8_t kNonZero[] = {0x01, 0x7F, 0x80, 0x81, 0xFF, 0x41};
  for (uint8_t filler : kNonZero) {
    Word word = every_byte<Word>(filler);
    // The unary plus turns the byte into an int, so the message shows a number instead of a raw
    // character.
    EXPECT_EQ(has_zero_byte(word), 0) << std::hex << +filler;
    for (unsigned place = 0; place < sizeof(Word); ++place) {
      // Clears one byte and keeps the rest: place 2 masks out FF0000h. FFh is cast to Word before
      // the shift because an int cannot be shifted by 32 bits or more, as the upper places of the
      // 64-bit word need.
      Word holed = static_cast<Word>(word & ~(static_cast<Word>(0xFF) << (8 * place)));
      EXPECT_EQ(has_zero_byte(holed), 1) << std::hex << +filler << " at byte " << place;
    }
  }
  EXPECT_EQ(kEveryByteHigh<Word>, every_byte<Word>(0x80));
}

TEST(WordIdiom, AZeroByteIsFoundInEveryPlaceOfEveryWidth) {
  expect_zero_bytes_found<uint32_t>();
  expect_zero_bytes_found<uint64_t>();
}

TEST(TextSearch, FoldedSearchIgnoresCaseAndAccents) {
  EXPECT_EQ(find_folded("path", "PATH=x"), 0);
  // é (82h) in the needle matches E, e, è (8Ah), ê (88h), ë (89h) and É (90h).
  for (const char *text : {"E", "e", "\x8A", "\x88", "\x89", "\x90"}) {
    // The cast through uint8_t keeps bytes above 127 from printing as negative numbers where char
    // is signed.
    EXPECT_EQ(find_folded("\x82", text), 0) << static_cast<int>(static_cast<uint8_t>(text[0]));
  }
  EXPECT_EQ(find_folded("\x9C", "cost $5"), 5);  // £ matches $
  // The literal is split because a hex escape takes every hex digit that follows, so the "e" would
  // otherwise become part of it.
  EXPECT_EQ(find_folded("stra\xE1"
                        "e",
                        "STRASE"),
            0);  // ß folds to S
  EXPECT_EQ(find_folded("x", ""), -1);
  EXPECT_EQ(find_folded("", "x"), -1);
  EXPECT_EQ(find_folded("xyz", "xy"), -1);
  EXPECT_EQ(find_folded("b", "abab"), 1);
}

TEST(TextEditing, SubTextClampsAndWorksInPlace) {
  char line[] = "_WAIT_SECONDS 15";
  char dest[32];
  // Only two characters are left from position 14, so a count of 3 is cut to 2.
  EXPECT_STREQ(sub_text(line, 14, 3, dest), "15");
  char shorter[] = "12345";
  EXPECT_STREQ(sub_text(shorter, 10, 80, dest), "");
  // A negative start becomes 0 while the count stays 2; the four missing positions are not taken
  // off it.
  EXPECT_STREQ(sub_text(shorter, -4, 2, dest), "12");
  char in_place[] = "abcdef";
  // With a null destination the result is the text's own pointer. This compares addresses; the
  // next line compares contents.
  EXPECT_EQ(sub_text(in_place, 2, 3, nullptr), in_place);
  EXPECT_STREQ(in_place, "cde");
}

TEST(TextEditing, CutAtClampsAndWorksInPlace) {
  char text[] = "abc|def";
  char dest[16];
  EXPECT_STREQ(cut_at(text, 3, dest), "abc");
  // Cutting into a separate destination must leave the source whole. The cut that really shortens
  // the text therefore comes last.
  EXPECT_STREQ(text, "abc|def");
  EXPECT_STREQ(cut_at(text, 50, nullptr), "abc|def");
  EXPECT_STREQ(cut_at(text, -2, dest), "");
  EXPECT_STREQ(cut_at(text, 3, nullptr), "abc");
}

// What a removal joins together is not searched again: taking "ab" out of "aabb" leaves "ab".
// Matches do not overlap either, so "aaa" without "aa" keeps one "a".
TEST(TextEditing, RemoveAllIsOneLeftToRightPassOfExactMatches) {
  struct Case {
    const char *text, *search, *expected;
  } cases[] = {
      {"A=1|B=2|A=1", "A=1", "|B=2|"}, {"aabb", "ab", "ab"}, {"abc", "", "abc"},
      {"A=1", "a=1", "A=1"},           {"aaaa", "aa", ""},   {"aaa", "aa", "a"},
  };
  for (const Case &c : cases) {
    char text[64];
    // The text is edited in place, so the constant from the table is first copied into a writable
    // array.
    std::snprintf(text, sizeof text, "%s", c.text);
    EXPECT_STREQ(remove_all(text, c.search), c.expected) << c.text << " - " << c.search;
  }
}

TEST(TextEditing, JoinTextsOverwritesTheDestination) {
  // The old contents are longer than the joined text, so appending to them or leaving out the
  // terminator would show.
  char dest[32] = "garbage that was here";
  EXPECT_STREQ(join_texts(dest, "PATH", "=", "C:\\DOS", kEndOfTexts), "PATH=C:\\DOS");
  EXPECT_STREQ(join_texts(dest, kEndOfTexts), "");
}

TEST(TextEditing, DupTextCopiesOrGivesNullWhenTheHeapIsFull) {
  fake::reset();
  char *copy = dup_text("MENUDIR=C:\\MENU");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "MENUDIR=C:\\MENU");
  // Fifteen characters and the terminator.
  EXPECT_EQ(fake::last_allocation_size(), 16u);
  heap_free(copy);
  // Set only after the first copy is checked and freed, so it is the second allocation that fails.
  fake::faults().heap_fails_after = 0;
  EXPECT_EQ(dup_text("x"), nullptr);
}

// Texts longer than any the system builds: no position past 32767 can be told, and a heap copy is
// whole and terminated at any length.
TEST(TextLimits, FoldedSearchTellsNoPositionPastSignedSixteenBits) {
  // Cutting a position to sixteen bits would give believable wrong answers: 70000 would become
  // 4464 and 65534 would become -2. The expected -1 rules out both.
  struct Case {
    size_t at;
    int expected;
  } cases[] = {{0, 0}, {32767, 32767}, {32768, -1}, {40000, -1}, {65534, -1}, {70000, -1}};
  for (const Case &c : cases) {
    // The filler has no "k" in it, so the only match starts exactly at c.at.
    std::string text(c.at, 'a');
    text += "Key";
    text += std::string(10, 'a');
    EXPECT_EQ(find_folded("KEY", text.c_str()), c.expected) << c.at;
    EXPECT_EQ(find_exact("Key", text.c_str()), c.expected) << c.at;
  }
}

TEST(TextLimits, DupTextCopiesTextsOfAnyLengthWhole) {
  // The lengths surround 65536: with its terminator, a text of 65535 needs 65536 bytes, a size
  // that would be 0 in sixteen bits.
  for (size_t length : {65534u, 65535u, 65536u, 100000u}) {
    fake::reset();
    std::string text(length, 'x');
    // A different last character shows a copy that lost its end.
    text.back() = 'y';
    char *copy = dup_text(text.c_str());
    ASSERT_NE(copy, nullptr) << length;
    EXPECT_EQ(fake::last_allocation_size(), length + 1);
    EXPECT_EQ(std::string(copy), text) << length;
    heap_free(copy);
  }
}

TEST(CodePageTables, UpperLowerAndFoldFollowCodePage437) {
  // Letters, accented small letters to plain or accented capitals, capitals kept.
  struct Case {
    // Upper and lower are not inverses of each other: 82h goes up to plain E and 90h has no small
    // form here, while 81h and 9Ah map to each other.
    uint8_t byte, upper, lower, fold;
  } cases[] = {
      {'a', 'A', 'a', 'A'},    {'Z', 'Z', 'z', 'Z'},     {0x82, 'E', 0x82, 'E'},
      {0x90, 0x90, 0x90, 'E'}, {0x81, 0x9A, 0x81, 'U'},  {0x9A, 0x9A, 0x81, 'U'},
      {0x84, 0x8E, 0x84, 'A'}, {0x8E, 0x8E, 0x84, 'A'},  {0x87, 0x80, 0x87, 'C'},
      {0x80, 0x80, 0x87, 'C'}, {0xA4, 0xA5, 0xA4, 'N'},  {0xA5, 0xA5, 0xA4, 'N'},
      {0x98, 'Y', 0x98, 'Y'},  {0x91, 0x92, 0x91, 'A'},  {0x94, 0x99, 0x94, 'O'},
      {0xA0, 'A', 0xA0, 'A'},  {0xE1, 0xE1, 0xE1, 'S'},  {0x9B, 0x9B, 0x9B, '$'},
      {0xA8, 0xA8, 0xA8, '?'}, {0xAD, 0xAD, 0xAD, '!'},  {0xAE, 0xAE, 0xAE, '"'},
      {'_', '_', '_', '_'},    {0xFF, 0xFF, 0xFF, 0xFF},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(upper_table[c.byte], c.upper) << std::hex << int(c.byte);
    EXPECT_EQ(lower_table[c.byte], c.lower) << std::hex << int(c.byte);
    EXPECT_EQ(fold_table[c.byte], c.fold) << std::hex << int(c.byte);
  }
  // Outside the listed bytes every table maps a byte to itself.
  int changed_upper = 0, changed_lower = 0, changed_fold = 0;
  for (int b = 0; b < 256; ++b) {
    // Each comparison adds 0 or 1, so the totals also catch a changed byte that the cases above do
    // not name.
    changed_upper += upper_table[b] != b;
    changed_lower += lower_table[b] != b;
    changed_fold += fold_table[b] != b;
  }
  EXPECT_EQ(changed_upper, 26 + 25);
  EXPECT_EQ(changed_lower, 26 + 7);
  EXPECT_EQ(changed_fold, 26 + 43);
}

}  // namespace
