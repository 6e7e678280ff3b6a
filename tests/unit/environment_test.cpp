// The environment handed to the started program: replacements in place, additions after the
// inherited strings, and the loose name match and exact removal that the change line relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "script/reader.h"
#include "sections/sections.h"

namespace {

using Strings = std::vector<std::string>;

class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::add_program("MENU.EXE");
  }
  // The environment MENU.EXE receives for a change line with this list.
  Strings received(const Strings &inherited, const std::string &list) {
    fake::set_environment(inherited);
    fake::add_file("S.INF", "_RUN_FILE MENU.EXE|/Q\r\n_CHANGE_ENV " + list + "\r\n");
    ScriptFile script = {file_open("S.INF"), 0};
    fake::run([&] {
      run_launch_section(&script);
      return 0;
    });
    EXPECT_EQ(fake::open_handles(), 0);
    if (fake::started() == nullptr) return {"<not started>"};
    EXPECT_FALSE(fake::started()->inherited_environment);
    return fake::started()->environment;
  }
};

TEST_F(Environment, ChangesReplaceInPlaceAndAddAfter) {
  struct Case {
    const char *what;
    Strings inherited;
    std::string list;
    Strings expected;
  } cases[] = {
      {"replaced in place, added after",
       {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$N$G"},
       "PROMPT=$P$G|MENUDIR=C:\\MENU|",
       {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "MENUDIR=C:\\MENU"}},
      {"replaced, nothing appended",
       {"PROMPT=$N$G", "X=1"},
       "PROMPT=$P$G|",
       {"PROMPT=$P$G", "X=1"}},
      {"other letter case: replaced under the inherited name and also appended",
       {"PROMPT=$N$G"},
       "prompt=$P$G|",
       {"PROMPT=$P$G", "prompt=$P$G"}},
      {"last assignment without a bar",
       {"A=0"},
       "B=2|A=value to the end",
       {"A=value to the end", "B=2"}},
      {"a value may hold =", {}, "A=B=C", {"A=B=C"}},
      {"an empty value", {"X=old"}, "X=|Y=|", {"X=", "Y="}},
      {"a blank after a bar belongs to the next name", {}, "A=1| B=2", {"A=1", " B=2"}},
      {"two assignments to an inherited name", {"N=0"}, "N=1|N=2|", {"N=1", "N=2"}},
      {"two assignments to a new name", {}, "N=1|N=2|", {"N=1", "N=2"}},
      {"identical assignments count as one", {}, "N=1|N=1|M=2", {"N=1", "M=2"}},
      {"an empty list leaves everything", {"A=1", "B=2"}, "", {"A=1", "B=2"}},
      {"accented names match folded", {"\x82T\x82=1"}, "ETE=2", {"\x82T\x82=2", "ETE=2"}},
  };
  for (const Case &c : cases) {
    SetUp();
    EXPECT_EQ(received(c.inherited, c.list), c.expected) << c.what;
  }
}

TEST_F(Environment, AnInheritedNameIsMatchedAnywhereInTheList) {
  // PATH occurs inside LD_LIBRARY_PATH=...: its value is the text after that occurrence and one
  // more character; what is left of the list, LD_LIBRARY_ without "=", assigns nothing.
  EXPECT_EQ(received({"PATH=/bin"}, "LD_LIBRARY_PATH=/opt/lib|"), Strings{"PATH=/opt/lib"});
  SetUp();
  // TEMP inside MYTEMP=X: TEMP takes X; what is left, MY without "=", assigns nothing.
  EXPECT_EQ(received({"TEMP=C:\\TMP", "A=1"}, "MYTEMP=X|"), (Strings{"TEMP=X", "A=1"}));
}

TEST_F(Environment, NamesWithoutAnAssignmentAreDroppedAndThePassEnds) {
  EXPECT_EQ(received({"Q=1"}, "FOO|BAR|B=2|BAZ"), (Strings{"Q=1", "B=2"}));
}

TEST_F(Environment, ValuesAreCutAfter256Characters) {
  std::string value(300, 'v');
  Strings got = received({}, "LONG=" + value + "|");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "LONG=" + value.substr(0, 256));
  // The rest of the cut value is no assignment of its own.
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(Environment, LongInheritedStringsReachTheProgramWhole) {
  std::string colours = "LS_COLORS=" + std::string(1500, 'c');
  std::string huge = "HUGE=" + std::string(70000, 'h');
  EXPECT_EQ(received({colours, huge, "X=1"}, "X=2|"), (Strings{colours, huge, "X=2"}));
}

// A name longer than the string buffer would be matched by its first part only and replaced under
// that shorter name: such a variable reaches the program whole, and the list's assignment is added.
TEST_F(Environment, AnInheritedNameLongerThanTheBufferIsHandedOnWhole) {
  std::string name(300, 'N');
  std::string inherited = name + "=old";
  EXPECT_EQ(received({"A=1", inherited}, name + "=new|A=2|"),
            (Strings{"A=2", inherited, name + "=new"}));
  std::string long_value = "LONG=" + std::string(400, 'v');
  EXPECT_EQ(received({long_value}, "LONG=short|"), (Strings{"LONG=short"}));
}

// The fixed table of DOS.
TEST_F(Environment, TheTableNeverPasses1023Strings) {
  Strings inherited;
  for (int i = 0; i < 1100; ++i)
    inherited.push_back("V" + std::to_string(i) + "=x");
  Strings got = received(inherited, "NEW=1|");
  ASSERT_EQ(got.size(), 1023u);
  EXPECT_EQ(got.back(), "V1022=x");
  SetUp();
  inherited.resize(1022);
  got = received(inherited, "NEW=1|OTHER=2|");
  ASSERT_EQ(got.size(), 1023u);
  EXPECT_EQ(got.back(), "NEW=1");
}

// Where the platform allows more than the fixed table (the host), every inherited string is
// handed on and every addition made, in a table from the heap.
TEST_F(Environment, WithoutATableLimitNothingIsLost) {
  for (size_t inherited_count : {size_t{1022}, size_t{1023}, size_t{1024}, size_t{40000}}) {
    SetUp();
    fake::set_env_table_limit(0xFFFFFFFFu);
    Strings inherited;
    for (size_t i = 0; i < inherited_count; ++i)
      inherited.push_back("V" + std::to_string(i) + "=x");
    Strings expected = inherited;
    expected[5] = "V5=changed";
    expected.push_back("NEW=1");
    expected.push_back("OTHER=2");
    EXPECT_EQ(received(inherited, "V5=changed|NEW=1|OTHER=2|"), expected) << inherited_count;
  }
  // No room for the larger table: nothing is started.
  SetUp();
  fake::set_env_table_limit(0xFFFFFFFFu);
  fake::faults().heap_fails_after = 0;
  EXPECT_EQ(received(Strings(1100, "A=1"), "B=2"), Strings{"<not started>"});
}

TEST_F(Environment, AChangeLineOf1024CharactersIsHeld) {
  std::string list = "A=" + std::string(1024 - 2 - 4, 'a') + "|B=1";
  ASSERT_EQ(list.size(), 1024u);
  Strings got = received({}, list);
  EXPECT_EQ(got, (Strings{"A=" + std::string(256, 'a'), "B=1"}));
}

TEST_F(Environment, WithoutRoomForTheCopiesNothingIsStarted) {
  fake::faults().heap_fails_after = 1;
  EXPECT_EQ(received({"A=1", "B=2"}, "C=3"), Strings{"<not started>"});
}

TEST_F(Environment, TheChangeLineIsSearchedBelowTheLaunchLineAnywhere) {
  fake::set_environment({"X=0"});
  fake::add_file("S.INF", "_RUN_FILE MENU.EXE\nREM _change_env X=9|\n");
  ScriptFile script = {file_open("S.INF"), 0};
  fake::run([&] {
    run_launch_section(&script);
    return 0;
  });
  ASSERT_NE(fake::started(), nullptr);
  EXPECT_EQ(fake::started()->environment, Strings{"X=9"});
}

}  // namespace
