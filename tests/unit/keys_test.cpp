// Key codes, the key code table, the clock reading and the timed key wait on the fake clock.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "keyboard/keyboard.h"

namespace {

// Checks key decoding, the clock reading and the waits against a fake keyboard queue and a fake
// clock. Pushed keys stay queued until a read or a wait takes them, and the length of a wait is
// read off the fake clock, so waits of many minutes cost no real time. The fixture resets both
// before each test, and loops that set a new starting time reset them again for each row.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

// Character 0, or E0h when the third member is 1, marks an extended key. Its result comes from the
// table, or is 256 plus the scan code when the table has no entry: scan 1Eh gives 286.
TEST_F(Keys, CharactersGiveTheirCodeAndExtendedKeysTheTable) {
  struct Case {
    KeyStroke key;
    int16_t expected;
  } cases[] = {
      {{'a', 0x1E, 1}, 'a'}, {{27, 0x01, 1}, 27},     {{0xE9, 0, 0}, 0xE9},
      {{0, 0x3B, 1}, 28},    {{0, 0x44, 1}, -9},      {{0xE0, 0x48, 1}, 5},
      {{0, 0x5D, 1}, -19},   {{0, 0x71, 1}, -39},     {{0, 0x8C, 1}, -47},
      {{0, 0x84, 1}, 31},    {{0xE0, 0x53, 1}, 7},    {{0, 0x1E, 1}, 256 + 0x1E},
      {{0, 0x00, 1}, 256},   {{0xE0, 0x1C, 0}, 0xE0},  // direct console input: E0h is a character
  };
  for (const auto &c : cases) {
    fake::push_key(c.key);
    EXPECT_EQ(read_key(), c.expected) << int(c.key.character) << "/" << int(c.key.scan);
  }
  EXPECT_EQ(read_key(), 0);
}

TEST_F(Keys, TheTableHoldsEveryPairOnceAndNoResultIsZero) {
  for (uint16_t i = 0; i < kKeyCodePairs; ++i) {
    EXPECT_GE(key_code_table[i].extended, 256 + 0x3B);
    // read_key answers 0 when no key is waiting, so a key with result 0 would pass for no key.
    EXPECT_NE(key_code_table[i].result, 0);
    for (uint16_t j = 0; j < i; ++j)
      EXPECT_NE(key_code_table[i].extended, key_code_table[j].extended);
  }
  // Every F-key group and the editing keys, as PC scan codes.
  struct Group {
    // Scan codes rise by one while results move by step: 71h is the tenth of the group at 68h, so
    // -30 - 9 = -39.
    int scan, count, first_result, step;
  } groups[] = {{0x3C, 9, -1, -1},
                {0x54, 10, -10, -1},
                {0x5E, 10, -20, -1},
                {0x68, 10, -30, -1},
                {0x85, 8, -40, -1}};
  for (const Group &g : groups) {
    for (int i = 0; i < g.count; ++i) {
      fake::push_extended(static_cast<uint8_t>(g.scan + i));
      EXPECT_EQ(read_key(), g.first_result + i * g.step) << std::hex << g.scan + i;
    }
  }
  const int editing_scans[] = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51,
                               0x52, 0x53, 0x73, 0x74, 0x75, 0x76, 0x77, 0x84};
  // Paired by index with the scan codes above; both arrays and the loop's 16 must change together.
  const int editing_results[] = {1, 5, 18, 19, 4, 6, 24, 3, 22, 7, 26, 2, 23, 30, 29, 31};
  for (int i = 0; i < 16; ++i) {
    fake::push_extended(static_cast<uint8_t>(editing_scans[i]), 0xE0);
    EXPECT_EQ(read_key(), editing_results[i]);
  }
}

TEST_F(Keys, ClockCountsWholeSecondsSinceMidnightInHundredths) {
  fake::set_time(13, 45, 30, 99);
  // The 99 hundredths are dropped: 49530 whole seconds give 4953000.
  EXPECT_EQ(clock_hundredths(), ((13 * 60 + 45) * 60 + 30) * 100);
  fake::set_time(23, 59, 59, 50);
  EXPECT_EQ(clock_hundredths(), 8639900);
}

TEST_F(Keys, NegativeWaitPollsOnce) {
  EXPECT_EQ(wait_key(-300), 0);
  EXPECT_EQ(fake::key_polls(), 1);
  fake::push_character('x');
  EXPECT_EQ(wait_key(-1), 'x');
}

TEST_F(Keys, WaitWithoutLimitEndsAtAKeyOrAtOnceWithoutAKeySource) {
  fake::push_character('q');
  EXPECT_EQ(wait_key(0), 'q');
  EXPECT_EQ(fake::keys_waiting(), 0u);
  // Without a keyboard no key could ever end an unlimited wait, so it has to return 0 at once.
  fake::set_keyboard_attached(false);
  EXPECT_EQ(wait_key(0), 0);
}

// Since the clock shows whole seconds only, a wait ends when the seconds have changed often
// enough. 250 needs three changes and ends at 300 even when started at 30; 500 started at 99 lasts
// just 401 hundredths.
TEST_F(Keys, TimedWaitEndsAfterTheSecondsChangedCeilNOver100Times) {
  struct Case {
    int16_t hundredths;
    int start_hundredths;  // within the starting second
    int32_t expected_end;  // clock when the wait ends
  } cases[] = {
      {500, 0, 500}, {500, 99, 500}, {1, 50, 100}, {100, 10, 100}, {101, 0, 200}, {250, 30, 300},
  };
  for (const auto &c : cases) {
    fake::reset();
    fake::set_time(10, 0, 0, c.start_hundredths);
    int32_t base = fake::time_hundredths() - c.start_hundredths;
    EXPECT_EQ(wait_key(c.hundredths), 0);
    EXPECT_EQ(fake::time_hundredths() - base, c.expected_end) << c.hundredths;
  }
}

TEST_F(Keys, TheClockIsReadBeforeEveryPoll) {
  // A limit that runs out at the first reading returns without looking at the keyboard.
  fake::set_clock_step(100);
  fake::push_character('k');
  EXPECT_EQ(wait_key(50), 0);
  EXPECT_EQ(fake::key_polls(), 0);
  EXPECT_EQ(fake::keys_waiting(), 1u);
  fake::set_clock_step(0);
  EXPECT_EQ(wait_key(50), 'k');  // a key typed before the wait ends it at once
  // Two readings for each wait: one for the start and one before the first poll.
  EXPECT_EQ(fake::clock_readings(), 4);
}

TEST_F(Keys, TimedWaitAcrossMidnightEndsOnTime) {
  // The start reads 8639800, and 500 more would pass the day's 8640000, a value the clock never
  // shows; the wait must carry over to 300.
  fake::set_time(23, 59, 58, 0);
  EXPECT_EQ(wait_key(500), 0);
  EXPECT_EQ(fake::time_hundredths(), 300);  // 00:00:03
}

TEST_F(Keys, LongWaitsInSecondsKeepTheirLength) {
  struct Case {
    int16_t seconds;
    // -1 leaves the length unchecked. From 328 seconds on, the hundredths no longer fit in 16
    // signed bits: 32800 is over 32767.
    int32_t expected;
  } cases[] = {{5, 500}, {327, 32700}, {328, 32800}, {999, 99900}, {0, -1}, {-3, 0}, {-328, 0}};
  for (const auto &c : cases) {
    fake::reset();
    fake::set_time(1, 0, 0);
    int32_t start = fake::time_hundredths();
    // Zero seconds waits without limit, so a key must already be queued or the test would hang.
    if (c.seconds == 0) fake::push_character(' ');
    wait_seconds(c.seconds);
    if (c.expected >= 0) {
      EXPECT_EQ(fake::time_hundredths() - start, c.expected) << c.seconds;
    }
    if (c.seconds == 0) {
      EXPECT_EQ(fake::keys_waiting(), 0u);
    }
    if (c.seconds < 0) {
      // Negative seconds poll once, even at -328, where -32800 hundredths would wrap to a positive
      // 16-bit number.
      EXPECT_EQ(fake::key_polls(), 1);
    }
  }
}

}  // namespace
