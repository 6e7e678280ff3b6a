// The script reader against its exact rules: lines and their pieces, the step back over a line
// (its window, empty lines, the end of the script), and the chunked, abortable keyword search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/code_page_437.h"
#include "base/search.h"
#include "fake/fake_platform.h"
#include "script/reader.h"

namespace {

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    set_line_buffer_size(1024);
  }
  int16_t open(const std::string &bytes) {
    fake::add_file("S.INF", bytes);
    return file_open("S.INF");
  }
  std::string line(int16_t handle) {
    char dest[kLineHolderSize];
    return read_line(handle, dest);
  }
};

TEST_F(Reader, LinesDropCarriageReturnsAndStopAfterTheLineFeed) {
  int16_t h = open("A\r\nB\r\n");
  EXPECT_EQ(line(h), "A");
  EXPECT_EQ(file_tell(h), 3);
  EXPECT_EQ(line(h), "B");
  EXPECT_EQ(file_tell(h), 6);
  EXPECT_EQ(line(h), "");
  EXPECT_EQ(file_tell(h), 6);
}

TEST_F(Reader, LineBytesAreKeptExceptCarriageReturnAndNul) {
  int16_t h = open(std::string("A\rB\nC\0D\tE\x1A\xE9\n", 13));
  EXPECT_EQ(line(h), "AB");
  EXPECT_EQ(line(h), "C D\tE\x1A\xE9");
}

TEST_F(Reader, LongLinesComeInPiecesOfTheLineBufferSize) {
  std::string long_line(1500, 'x');
  int16_t h = open(long_line + "\nnext\n");
  EXPECT_EQ(line(h), std::string(1024, 'x'));
  EXPECT_EQ(line(h), std::string(476, 'x'));
  EXPECT_EQ(line(h), "next");

  int16_t h2 = open(std::string(1023, 'y') + "\r\nz");
  EXPECT_EQ(line(h2), std::string(1023, 'y'));
  EXPECT_EQ(file_tell(h2), 1024);  // on the line feed
  EXPECT_EQ(line(h2), "");
  EXPECT_EQ(file_tell(h2), 1025);
  EXPECT_EQ(line(h2), "z");
}

TEST_F(Reader, LineBufferSizeIsKeptWithinItsLimits) {
  EXPECT_EQ(set_line_buffer_size(0), 1024);
  EXPECT_EQ(set_line_buffer_size(5000), 1);
  EXPECT_EQ(set_line_buffer_size(-1), 2048);
  EXPECT_EQ(set_line_buffer_size(7), 2048);
  int16_t h = open("abcdefghij\n");
  EXPECT_EQ(line(h), "abcdefg");
  EXPECT_EQ(line(h), "hij");
}

TEST_F(Reader, FailedReadGivesAnEmptyLine) {
  int16_t h = open("A\n");
  fake::faults().read_fails_after = 0;
  EXPECT_EQ(line(h), "");
}

// Reads `lines` lines, steps back once and reports the position.
struct BackCase {
  const char *name;
  std::string bytes;
  int lines;
  int32_t expected;
};

TEST_F(Reader, BackLineFollowsItsWindowRules) {
  const BackCase cases[] = {
      {"line ended by CR LF goes to its start", "A\r\nB\r\nC", 2, 3},
      {"first line goes to 0", "AB\nC\n", 1, 0},
      {"empty CR LF line is read again", "A\r\n\r\nB\r\n", 2, 3},
      {"empty bare LF line is passed over", "A\n\nB\n", 2, 3},
      {"file beginning with two LFs goes back to 1", "\n\nB\n", 2, 1},
      {"last line without LF goes to the line before", "A\nB\nC", 3, 2},
      {"only line without LF goes to 0", "ABC", 1, 0},
      {"empty text at the end goes to the last line", "A\nB\n", 3, 2},
      {"position 1 stays", "\nA\n", 1, 1},
  };
  for (const BackCase &c : cases) {
    fake::reset();
    int16_t h = open(c.bytes);
    for (int i = 0; i < c.lines; ++i)
      line(h);
    EXPECT_EQ(back_line(h), c.expected) << c.name;
    EXPECT_EQ(file_tell(h), c.expected) << c.name;
  }
}

TEST_F(Reader, BackLineAtTheStartMovesNothing) {
  int16_t h = open("AB\n");
  EXPECT_EQ(back_line(h), 0);
  file_seek(h, 1, kSeekStart);
  EXPECT_EQ(back_line(h), 1);
}

TEST_F(Reader, BackLineWindowIsTheLineBufferSize) {
  // A line read in pieces: the window of 1024 bytes holds no earlier line feed, so the step goes
  // back to the window's start, inside the first piece.
  int16_t h = open("A\n" + std::string(1500, 'x') + "\n");
  line(h);
  line(h);
  line(h);
  EXPECT_EQ(file_tell(h), 1503);
  EXPECT_EQ(back_line(h), 1503 - 1024);  // the window's start
}

TEST_F(Reader, BackLineReportsFailures) {
  int16_t h = open("AB\nCD\n");
  line(h);
  fake::faults().tell_fails = true;
  EXPECT_EQ(back_line(h), -1);
  fake::faults().tell_fails = false;
  fake::faults().read_fails_after = 0;
  EXPECT_EQ(back_line(h), -1);
}

TEST_F(Reader, FileSizeKeepsThePosition) {
  int16_t h = open("0123456789");
  file_seek(h, 4, kSeekStart);
  EXPECT_EQ(file_size(h), 10);
  EXPECT_EQ(file_tell(h), 4);
  fake::faults().tell_fails = true;
  EXPECT_EQ(file_size(h), -1);
}

TEST_F(Reader, FindBytesFindsTheLowestExactMatch) {
  EXPECT_EQ(find_bytes("abc", 3, "xxabcabc", 8), 2);
  EXPECT_EQ(find_bytes("abc", 3, "xxab", 4), -1);
  EXPECT_EQ(find_bytes("abcd", 4, "abc", 3), -1);
  EXPECT_EQ(find_bytes("", 0, "abc", 3), -1);
  EXPECT_EQ(find_bytes("a", 1, "", 0), -1);
  EXPECT_EQ(find_bytes("ABC", 3, "abc", 3), -1);
  EXPECT_EQ(find_bytes("c", 1, "abc", 3), 2);
}

TEST_F(Reader, TranslateBytesMapsEveryByte) {
  char block[] = "run_file \x82t\x84";
  translate_bytes(block, 12, upper_table);
  EXPECT_STREQ(block, "RUN_FILE ET\x8E");
  translate_bytes(block, 0, lower_table);
  EXPECT_STREQ(block, "RUN_FILE ET\x8E");
}

// The word-at-a-time paths of the byte search and the case tables give exactly what a byte-by-byte
// reference gives, at every length, alignment and byte value.
TEST_F(Reader, FastByteSearchAndTranslationEqualTheByteByByteRules) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  const uint8_t other_table[256] = {7};  // not a case table: always byte by byte
  for (int round = 0; round < 3000; ++round) {
    int length = next() % 140;
    std::string block(static_cast<size_t>(length) + 8, '\0');
    const uint8_t alphabet[] = {'_', 'a', 'A', 'z', 'Z', '`', '{', '@', '[', 0x82, 0xE0, 0x00};
    for (char &c : block)
      c = static_cast<char>(alphabet[next() % sizeof alphabet]);
    char *data = &block[next() % 8];
    for (const uint8_t *table : {upper_table, lower_table, other_table}) {
      std::string expected(data, static_cast<size_t>(length));
      for (char &c : expected)
        c = static_cast<char>(table[static_cast<uint8_t>(c)]);
      std::string actual(data, static_cast<size_t>(length));
      translate_bytes(&actual[0], static_cast<uint16_t>(length), table);
      ASSERT_EQ(actual, expected) << round;
    }
    int needle_length = 1 + next() % 3;
    std::string needle;
    for (int i = 0; i < needle_length; ++i)
      needle += static_cast<char>(alphabet[next() % 4]);
    int16_t reference = -1;
    for (int p = 0; p + needle_length <= length; ++p) {
      if (std::string(data + p, static_cast<size_t>(needle_length)) == needle) {
        reference = static_cast<int16_t>(p);
        break;
      }
    }
    ASSERT_EQ(find_bytes(needle.data(), static_cast<uint16_t>(needle_length), data,
                         static_cast<uint16_t>(length)),
              reference)
        << round;
    // Through a table: what find_bytes gives on the translated block, which stays unchanged.
    for (const uint8_t *table : {upper_table, lower_table, other_table}) {
      std::string translated(data, static_cast<size_t>(length));
      translate_bytes(&translated[0], static_cast<uint16_t>(length), table);
      const std::string before(data, static_cast<size_t>(length));
      ASSERT_EQ(find_bytes_through(table, needle.data(), static_cast<uint16_t>(needle_length), data,
                                   static_cast<uint16_t>(length)),
                find_bytes(needle.data(), static_cast<uint16_t>(needle_length), translated.data(),
                           static_cast<uint16_t>(length)))
          << round;
      ASSERT_EQ(std::string(data, static_cast<size_t>(length)), before) << round;
    }
    const uint8_t byte = alphabet[next() % sizeof alphabet];
    const void *first = std::memchr(data, byte, static_cast<size_t>(length));
    ASSERT_EQ(find_byte(data, static_cast<uint32_t>(length), byte),
              first == nullptr ? -1 : static_cast<const char *>(first) - data)
        << round;
  }
}

TEST_F(Reader, FindTextFindsKeywordsAnywhereAndInAnyCaseInModeOne) {
  int16_t h = open("_SAY_TEXT mention _run_file here\n_RUN_FILE X\n");
  EXPECT_EQ(find_text(h, "_RUN_FILE", 1), 18);
  EXPECT_EQ(file_tell(h), 18);
  char dest[kLineHolderSize];
  EXPECT_STREQ(read_line(h, dest), "_run_file here");  // the file text itself is unchanged
  file_seek(h, 0, kSeekStart);
  EXPECT_EQ(find_text(h, "_RUN_FILE", 0), 33);  // mode 0 compares as stored
  file_seek(h, 0, kSeekStart);
  EXPECT_EQ(find_text(h, "_run_file", 2), 18);  // other modes compare in lower case
  file_seek(h, 0, kSeekStart);
  EXPECT_EQ(find_text(h, "_run_file", 1), -2);  // the keyword itself is never converted
  EXPECT_EQ(file_tell(h), 0);
}

TEST_F(Reader, FindTextFindsAKeywordStraddlingTwoChunks) {
  std::string text(2048 - 8, '.');
  text += "_SHOW_FILE X\n";
  text += std::string(3000, '.');
  int16_t h = open(text);
  EXPECT_EQ(find_text(h, "_SHOW_FILE", 1), 2040);
  // From a later start, the chunks are counted from there.
  std::string later = "abc" + std::string(2048, '-') + "_RUN_FILE";
  int16_t h2 = open(later);
  file_seek(h2, 3, kSeekStart);
  EXPECT_EQ(find_text(h2, "_RUN_FILE", 1), 3 + 2048);
}

TEST_F(Reader, FindTextWithNothingToSearchGivesNotFound) {
  int16_t h = open("abc");
  file_seek(h, 3, kSeekStart);
  EXPECT_EQ(find_text(h, "a", 1), -2);
  EXPECT_EQ(file_tell(h), 3);
  file_seek(h, 1, kSeekStart);
  EXPECT_EQ(find_text(h, "", 1), -2);
  EXPECT_EQ(find_text(h, "ZZ", 1), -2);
  EXPECT_EQ(file_tell(h), 1);
}

TEST_F(Reader, FindTextReportsAFailedRead) {
  int16_t h = open(std::string(5000, 'a'));
  fake::faults().read_fails_after = 1;  // the second chunk fails
  EXPECT_EQ(find_text(h, "_X", 1), -1);
}

TEST_F(Reader, EscWaitingAbortsTheSearchAndOtherKeysAreUsedUp) {
  int16_t h = open("....._RUN_FILE x\n");
  file_seek(h, 2, kSeekStart);
  fake::push_character(27, 1);
  fake::push_character('a');
  EXPECT_EQ(find_text(h, "_RUN_FILE", 1), -3);
  EXPECT_EQ(file_tell(h), 2);
  EXPECT_EQ(fake::keys_waiting(), 1u);         // the Esc is gone
  EXPECT_EQ(find_text(h, "_RUN_FILE", 1), 5);  // the 'a' is used up, the search goes on
  EXPECT_EQ(fake::keys_waiting(), 0u);
  // search_file without a hook does not look at the keyboard.
  fake::push_character(27, 1);
  file_seek(h, 0, kSeekStart);
  EXPECT_EQ(search_file(h, "_RUN_FILE", 1, nullptr), 5);
  EXPECT_EQ(fake::keys_waiting(), 1u);
}

TEST_F(Reader, TheKeyboardIsPolledOncePerChunk) {
  int16_t small = open(std::string(2048, 'a'));
  find_text(small, "_X", 1);
  EXPECT_EQ(fake::key_polls(), 1);
  int16_t big = open(std::string(5000, 'a'));
  int before = fake::key_polls();
  find_text(big, "_X", 1);
  // Chunks at 0, 2046 and 4092: each repeats the last two bytes of the one before.
  EXPECT_EQ(fake::key_polls() - before, 3);
}

}  // namespace
