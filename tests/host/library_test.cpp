// The library loader: a library whose every listed function is found is loaded with each pointer
// set; one that lacks a function leaves every pointer null, names the missing one and says so
// for its presenter; a library that is not there is not said.
#include "platform/host/process/library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

#define STARTPIC_C_SYMBOLS(SYMBOL) SYMBOL(strlen) SYMBOL(atoi)

struct CFunctions {
  STARTPIC_C_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};
#define STARTPIC_C_SYMBOL(name) {#name, offsetof(CFunctions, name)},
constexpr LibrarySymbol kCSymbols[] = {STARTPIC_C_SYMBOLS(STARTPIC_C_SYMBOL)};
// The same list with a function that the C library has never had between them.
constexpr LibrarySymbol kTooNewSymbols[] = {
    kCSymbols[0], {"strlen_of_everything", sizeof(CFunctions)}, kCSymbols[1]};

TEST(Library, EveryFunctionOfTheListIsLoaded) {
  CFunctions c = {};
  Library library = library_of("libc.so.6", RTLD_NOW | RTLD_LOCAL, kCSymbols, &c, "test");
  ASSERT_EQ(library_open(&library), 1);
  EXPECT_EQ(library.missing, nullptr);
  ASSERT_NE(c.strlen, nullptr);
  ASSERT_NE(c.atoi, nullptr);
  EXPECT_EQ(c.strlen("startpic"), 8u);
  EXPECT_EQ(c.atoi("25"), 25);
  EXPECT_EQ(library_open(&library), 1);  // open already: nothing changes
  library_close(&library);
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_EQ(c.strlen, nullptr);
  EXPECT_EQ(c.atoi, nullptr);
}

TEST(Library, AMissingFunctionLoadsNoneAndIsSaid) {
  struct {
    CFunctions c;
    void *beyond;  // where the missing function's pointer would go
  } functions = {};
  Library library =
      library_of("libc.so.6", RTLD_NOW | RTLD_LOCAL, kTooNewSymbols, &functions, "test");
  testing::internal::CaptureStderr();
  EXPECT_EQ(library_open(&library), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "startpic: display test not used: libc.so.6 has no strlen_of_everything\n");
  ASSERT_NE(library.missing, nullptr);
  EXPECT_STREQ(library.missing, "strlen_of_everything");
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_EQ(functions.c.strlen, nullptr);  // found before the missing one, and cleared
  EXPECT_EQ(functions.c.atoi, nullptr);
  EXPECT_EQ(functions.beyond, nullptr);
}

TEST(Library, ALibraryThatIsNotThereIsNotSaid) {
  CFunctions c = {};
  Library library =
      library_of("libstartpic-no-such-library.so.1", RTLD_NOW | RTLD_LOCAL, kCSymbols, &c, "test");
  testing::internal::CaptureStderr();
  EXPECT_EQ(library_open(&library), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(library.missing, nullptr);
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_EQ(c.strlen, nullptr);
}

}  // namespace
