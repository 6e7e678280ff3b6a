// The host's file primitives: the results of the open, read, seek, tell and close tables, the
// open that ignores letter case when the exact name is missing, and the read buffer, which must
// give exactly what plain reads and seeks give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "platform/host/files/files.h"
#include "platform/platform.h"

namespace {

using host_test::ScratchDirectory;
using host_test::write_file;

std::string read_all(int16_t handle) {
  std::string text;
  char buffer[7];
  int32_t got;
  while ((got = file_read(handle, buffer, sizeof buffer)) > 0)
    text.append(buffer, got);
  return text;
}

std::string contents_of(const std::string &name) {
  int16_t handle = file_open(name.c_str());
  if (handle < 0) return "<not opened>";
  std::string text = read_all(handle);
  file_close(handle);
  return text;
}

// Every primitive, with the read buffer and without it.
class FilePrimitives : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { files_use_read_buffer(GetParam()); }
  void TearDown() override { files_use_read_buffer(1); }
  ScratchDirectory dir;
};

INSTANTIATE_TEST_SUITE_P(Buffering, FilePrimitives, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int> &param_info) {
                           return param_info.param ? std::string("Buffered") : std::string("Plain");
                         });

TEST_P(FilePrimitives, ReadGivesBytesThenZeroAtTheEnd) {
  write_file(dir / "f", "0123456789");
  int16_t handle = file_open((dir / "f").c_str());
  ASSERT_GE(handle, 0);
  char buffer[16] = {};
  EXPECT_EQ(file_read(handle, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(file_tell(handle), 4);
  EXPECT_EQ(file_read(handle, buffer, 16), 6);  // short only at the end
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file_read(handle, buffer, 16), 0);
  EXPECT_EQ(file_tell(handle), 10);
  EXPECT_EQ(file_read(handle, buffer, 0), 0);
  EXPECT_EQ(file_close(handle), 1);
}

TEST_P(FilePrimitives, SeekFromEachOrigin) {
  write_file(dir / "f", "0123456789");
  int16_t handle = file_open((dir / "f").c_str());
  ASSERT_GE(handle, 0);
  char c = 0;
  struct Step {
    int32_t offset;
    int16_t origin;
    int32_t result;  // the new position, or -1 with the position unchanged
    int32_t position_after;
  };
  const Step steps[] = {
      {3, kSeekStart, 3, 3},
      {2, kSeekCurrent, 5, 5},
      {-1, kSeekEnd, 9, 9},
      {-4, kSeekCurrent, 5, 5},
      {-6, kSeekCurrent, -1, 5},
      {-11, kSeekEnd, -1, 5},
      {-1, kSeekStart, -1, 5},
      {0, kSeekEnd, 10, 10},
      {25, kSeekStart, 25, 25},
      {-25, kSeekCurrent, 0, 0},
      {7, 3, -1, 0},
      {7, -1, -1, 0},
      {0x7FFFFFFF, kSeekStart, 0x7FFFFFFF, 0x7FFFFFFF},
      {1, kSeekCurrent, -1, 0x7FFFFFFF},
  };
  for (const Step &step : steps) {
    EXPECT_EQ(file_seek(handle, step.offset, step.origin), step.result)
        << step.offset << " from " << step.origin;
    EXPECT_EQ(file_tell(handle), step.position_after) << step.offset << " from " << step.origin;
  }
  // Past the end a read gives 0; back inside it reads again.
  EXPECT_EQ(file_seek(handle, 25, kSeekStart), 25);
  EXPECT_EQ(file_read(handle, &c, 1), 0);
  EXPECT_EQ(file_seek(handle, -1, kSeekEnd), 9);
  EXPECT_EQ(file_read(handle, &c, 1), 1);
  EXPECT_EQ(c, '9');
  file_close(handle);
}

TEST_P(FilePrimitives, BadHandlesFail) {
  write_file(dir / "f", "x");
  char c;
  const int16_t bad[] = {-1, 0, 1, 2, 4, 999, 32767};
  for (int16_t handle : bad) {
    EXPECT_EQ(file_read(handle, &c, 1), -1) << handle;
    EXPECT_EQ(file_seek(handle, 0, kSeekStart), -1) << handle;
    EXPECT_EQ(file_tell(handle), -1) << handle;
    EXPECT_EQ(file_close(handle), 0) << handle;
  }
  int16_t handle = file_open((dir / "f").c_str());
  ASSERT_GE(handle, 0);
  EXPECT_EQ(file_close(handle), 1);
  EXPECT_EQ(file_close(handle), 0);  // closed: no longer a handle
  EXPECT_EQ(file_read(handle, &c, 1), -1);
  EXPECT_EQ(file_tell(handle), -1);
}

TEST_P(FilePrimitives, OpenFailsForWhatIsNoReadableFile) {
  mkdir((dir / "sub").c_str(), 0755);
  write_file(dir / "locked", "x", 0000);
  EXPECT_EQ(file_open((dir / "missing").c_str()), -1);
  EXPECT_EQ(file_open((dir / "sub").c_str()), -1);  // a directory is no file
  EXPECT_EQ(file_open(""), -1);
  EXPECT_EQ(file_open(nullptr), -1);
  if (geteuid() != 0) {
    EXPECT_EQ(file_open((dir / "locked").c_str()), -1);
  }
}

TEST_P(FilePrimitives, HandlesRunOutAndComeBack) {
  write_file(dir / "f", "x");
  std::vector<int16_t> handles;
  for (int i = 0; i < 1000; ++i) {
    int16_t handle = file_open((dir / "f").c_str());
    if (handle < 0) break;
    handles.push_back(handle);
  }
  ASSERT_LT(handles.size(), 1000u);  // a full table refuses, never overruns
  ASSERT_FALSE(handles.empty());
  for (int16_t handle : handles)
    EXPECT_GE(handle, 0);
  EXPECT_EQ(file_close(handles.back()), 1);
  handles.pop_back();
  int16_t again = file_open((dir / "f").c_str());
  EXPECT_GE(again, 0);
  handles.push_back(again);
  for (int16_t handle : handles)
    EXPECT_EQ(file_close(handle), 1);
}

// Only a regular file opens: a FIFO (with or without a writer), a device or a directory counts
// as a file that cannot be opened, also when it is found by its name in another letter case.
TEST_P(FilePrimitives, OnlyARegularFileOpens) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  int writer = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);  // a writer that never writes
  ASSERT_GE(writer, 0);
  mkdir((dir / "directory").c_str(), 0755);
  for (const std::string &name : {dir / "fifo", dir / "FIFO", dir / "directory",
                                  std::string("/dev/null"), std::string("/dev/zero")}) {
    int16_t handle = file_open(name.c_str());
    EXPECT_LT(handle, 0) << name;
    if (handle >= 0) file_close(handle);
  }
  close(writer);
  write_file(dir / "regular", "x");
  EXPECT_EQ(contents_of(dir / "regular"), "x");
}

TEST_P(FilePrimitives, NamesMatchIgnoringLetterCaseWhenTheExactOneIsMissing) {
  write_file(dir / "Script.INF", "mixed");
  EXPECT_EQ(contents_of(dir / "script.inf"), "mixed");
  EXPECT_EQ(contents_of(dir / "SCRIPT.INF"), "mixed");
  EXPECT_EQ(contents_of(dir / "Script.INF"), "mixed");
  EXPECT_EQ(contents_of(dir / "script.in"), "<not opened>");  // case only, nothing else
}

TEST_P(FilePrimitives, TheExactNameComesFirstThenTheFirstInByteOrder) {
  write_file(dir / "menu", "lower");
  write_file(dir / "MENU", "upper");
  write_file(dir / "Menu", "mixed");
  EXPECT_EQ(contents_of(dir / "menu"), "lower");
  EXPECT_EQ(contents_of(dir / "Menu"), "mixed");
  EXPECT_EQ(contents_of(dir / "mENU"), "upper");  // "MENU" < "Menu" < "menu" in byte order
}

// Each way of set_name_matching alone, as the core's look-ups of several candidates use them:
// as written only; the common spellings by name (all capitals, a capital and small letters, all
// small letters, the first that exists); any letter case through the directory's names.
TEST_P(FilePrimitives, EachWayOfMatchingNamesAlone) {
  write_file(dir / "startup.inf", "small");
  write_file(dir / "Menu.Inf", "capital");
  write_file(dir / "MENU.INF", "capitals");
  write_file(dir / "kIoSk.inf", "odd");
  struct Case {
    int16_t ways;
    const char *name;
    const char *contents;
  } cases[] = {
      {kNamesAsWritten, "startup.inf", "small"},
      {kNamesAsWritten, "STARTUP.INF", "<not opened>"},
      {kNamesInCommonSpellings, "STARTUP.INF", "small"},
      {kNamesInCommonSpellings, "menu.inf", "capitals"},  // MENU.INF < Menu.Inf in byte order
      {kNamesInCommonSpellings, "kiosk.inf", "<not opened>"},
      {kNamesInAnyLetterCase, "kiosk.inf", "odd"},
      {kNamesInAnyLetterCase, "menu.inf", "capitals"},
      {kNamesEveryWay, "KIOSK.INF", "odd"},
      {kNamesEveryWay, "missing.inf", "<not opened>"},
  };
  for (const Case &c : cases) {
    set_name_matching(c.ways);
    EXPECT_EQ(contents_of(dir / c.name), c.contents) << c.ways << " " << c.name;
  }
  set_name_matching(kNamesEveryWay);
}

TEST_P(FilePrimitives, ADirectoryOfTheExactNameDoesNotHideAFile) {
  mkdir((dir / "data").c_str(), 0755);
  write_file(dir / "DATA", "file");
  EXPECT_EQ(contents_of(dir / "data"), "file");
}

TEST_P(FilePrimitives, OnlyTheLastNameIgnoresLetterCase) {
  mkdir((dir / "sub").c_str(), 0755);
  write_file(dir / "sub/f", "x");
  EXPECT_EQ(contents_of(dir / "SUB/f"), "<not opened>");
  EXPECT_EQ(contents_of(dir / "sub/F"), "x");
}

TEST_P(FilePrimitives, ARelativeNameIsLookedUpInTheCurrentDirectory) {
  write_file(dir / "STARTUP.INF", "here");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  std::string exact = contents_of("STARTUP.INF");
  std::string folded = contents_of("startup.inf");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(exact, "here");
  EXPECT_EQ(folded, "here");
}

// Names of a directory that has not changed for a while are read once and kept; a file added
// later changes the directory's time, and the kept names are read again.
TEST(CaseFallback, KeptNamesOfADirectoryFollowItsChanges) {
  ScratchDirectory dir;
  write_file(dir / "Early.TXT", "early");
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path.c_str(), old_times, 0), 0);
  EXPECT_EQ(contents_of(dir / "early.txt"), "early");
  EXPECT_EQ(contents_of(dir / "late.txt"), "<not opened>");
  write_file(dir / "Late.TXT", "late");
  EXPECT_EQ(contents_of(dir / "late.txt"), "late");
  ASSERT_EQ(unlink((dir / "Early.TXT").c_str()), 0);
  EXPECT_EQ(contents_of(dir / "early.txt"), "<not opened>");
}

// The model the primitives must follow on a regular file that nobody changes.
struct ModelFile {
  std::string bytes;
  int64_t position = 0;
};

// Random sequences of reads (of every size a 16-bit count allows), seeks (from each origin,
// also to negative and far positions), tells and the take-afresh after a wait, on files smaller
// than, as large as and larger than the read buffer: two buffered handles (the first holds the
// one buffer of static storage, the second one from the heap), a plain handle and the model
// agree on every result and every byte.
void expect_plain_results(size_t size, uint32_t seed) {
  ScratchDirectory dir;
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char &c : data)
    c = static_cast<char>(random());
  write_file(dir / "data", data);

  files_use_read_buffer(1);
  int16_t first = file_open((dir / "data").c_str());
  int16_t second = file_open((dir / "data").c_str());
  files_use_read_buffer(0);
  int16_t plain = file_open((dir / "data").c_str());
  files_use_read_buffer(1);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(plain, 0);
  const int16_t handles[] = {first, second, plain};
  ModelFile model;
  model.bytes = data;
  const int64_t length = static_cast<int64_t>(data.size());

  std::vector<char> got(65536);
  for (int step = 0; step < 20000; ++step) {
    int kind = static_cast<int>(random() % 20);
    if (kind < 10) {
      // Mostly the sizes the script reader uses, sometimes anything up to 65535.
      static const uint16_t kSizes[] = {1, 17, 1024, 2048, 2049, 4096, 65535};
      uint16_t count = (random() % 4 == 0) ? static_cast<uint16_t>(random() % 65536)
                                           : kSizes[random() % (sizeof kSizes / 2)];
      int64_t expected = std::max<int64_t>(0, std::min<int64_t>(count, length - model.position));
      for (int16_t handle : handles) {
        ASSERT_EQ(file_read(handle, got.data(), count), expected)
            << "size " << size << " step " << step << " handle " << handle;
        if (expected > 0) {
          ASSERT_EQ(0, memcmp(got.data(), data.data() + model.position, expected))
              << "size " << size << " step " << step << " handle " << handle;
        }
      }
      model.position += expected;
    } else if (kind < 18) {
      int16_t origin = static_cast<int16_t>(random() % 3);
      int32_t offset;
      switch (random() % 4) {
        case 0:  // the reader's step back
          offset = -static_cast<int32_t>(random() % 2100);
          origin = kSeekCurrent;
          break;
        case 1:
          offset =
              static_cast<int32_t>(random() % (2 * length + 2)) - static_cast<int32_t>(length / 2);
          break;
        case 2:
          offset = static_cast<int32_t>(random() % 100) - 50;
          break;
        default:
          offset = static_cast<int32_t>(random());  // far out, either sign
          break;
      }
      int64_t base = origin == kSeekStart ? 0 : origin == kSeekCurrent ? model.position : length;
      int64_t target = base + offset;
      int32_t expected = (target < 0 || target > 0x7FFFFFFF) ? -1 : static_cast<int32_t>(target);
      for (int16_t handle : handles) {
        ASSERT_EQ(file_seek(handle, offset, origin), expected)
            << "size " << size << " step " << step << " handle " << handle;
      }
      if (expected >= 0) model.position = expected;
    } else if (kind < 19) {
      for (int16_t handle : handles) {
        ASSERT_EQ(file_tell(handle), model.position)
            << "size " << size << " step " << step << " handle " << handle;
      }
    } else {
      files_after_wait();
    }
  }
  for (int16_t handle : handles)
    EXPECT_EQ(file_close(handle), 1);
}

TEST(FileReadBuffer, GivesExactlyThePlainResults) {
  const size_t kSizes[] = {0, 1, 17, 65535, 65536, 65537, 131072, 300000};
  for (size_t size : kSizes)
    expect_plain_results(size, static_cast<uint32_t>(20240611 + size));
}

// A script is searched to its end and then again from its start (the launch section goes back to
// the script's start): the second search is served from the bytes read the first time, which a
// change of the file's bytes in place (which the run assumes nobody makes while it does not
// wait) makes visible. After a wait, during which a script may be changed, the file is read
// afresh: a grown file is read to its new end, a file cut short ends where it ends now.
TEST(FileReadBuffer, ReadsTheFileOnceUntilAWait) {
  ScratchDirectory dir;
  write_file(dir / "script", "first text");
  int16_t handle = file_open((dir / "script").c_str());
  ASSERT_GE(handle, 0);
  char got[64] = {};
  EXPECT_EQ(file_read(handle, got, sizeof got), 10);
  EXPECT_EQ(file_read(handle, got, sizeof got), 0);
  {
    int writer = open((dir / "script").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(pwrite(writer, "FIRST", 5, 0), 5);
    close(writer);
  }
  ASSERT_EQ(file_seek(handle, 0, kSeekStart), 0);
  EXPECT_EQ(file_read(handle, got, sizeof got), 10);
  EXPECT_EQ(std::string(got, 10), "first text");

  write_file(dir / "script", "FIRST text, and more");  // the same file, truncated and rewritten
  files_after_wait();
  EXPECT_EQ(file_seek(handle, 0, kSeekEnd), 20);
  ASSERT_EQ(file_seek(handle, 0, kSeekStart), 0);
  EXPECT_EQ(file_read(handle, got, sizeof got), 20);
  EXPECT_EQ(std::string(got, 20), "FIRST text, and more");

  write_file(dir / "script", "cut");
  files_after_wait();
  ASSERT_EQ(file_seek(handle, 1, kSeekStart), 1);
  EXPECT_EQ(file_read(handle, got, sizeof got), 2);
  EXPECT_EQ(std::string(got, 2), "ut");
  EXPECT_EQ(file_seek(handle, 0, kSeekEnd), 3);
  EXPECT_EQ(file_close(handle), 1);
}

}  // namespace
