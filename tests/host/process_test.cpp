// The host's process operations in this process: the program path as the shell found it (a
// symlink's own name kept, a bare name looked up along PATH, a foreign argv[0] refused), the
// inherited environment, the heap, the refusals of program_start, and the display without a
// presenter.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host_test_support.h"
#include "platform/host/display/presenter.h"
#include "platform/host/host.h"
#include "platform/platform.h"

extern char **environ;

namespace {

using host_test::make_symlink;
using host_test::ScratchDirectory;
using host_test::write_file;

std::string this_executable() {
  char target[4096];
  ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

std::string path_for(const char *argv0) {
  const char *argv[] = {argv0, nullptr};
  host_record_arguments(1, argv);
  char path[4096];
  uint16_t length = program_path(path, sizeof path);
  EXPECT_EQ(length, strlen(path));
  return path;
}

// Keeps PATH and the current directory as they were.
class ProgramPath : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *path = getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    // The scratch directory as the kernel spells it, so that getcwd gives the same text.
    char real[4096];
    ASSERT_NE(realpath(dir.path.c_str(), real), nullptr);
    base_ = real;
    make_symlink(this_executable(), base_ + "/kiosk");
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    ASSERT_EQ(chdir(saved_cwd_), 0);
    host_record_arguments(0, nullptr);
  }
  ScratchDirectory dir;
  std::string base_;

 private:
  std::string saved_path_;
  char saved_cwd_[4096];
};

TEST_F(ProgramPath, KeepsTheSymlinkNameItWasStartedBy) {
  EXPECT_EQ(path_for((base_ + "/kiosk").c_str()), base_ + "/kiosk");
}

TEST_F(ProgramPath, MakesARelativeNameAbsoluteWithoutResolvingIt) {
  ASSERT_EQ(mkdir((base_ + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(chdir((base_ + "/sub").c_str()), 0);
  EXPECT_EQ(path_for("../kiosk"), base_ + "/sub/../kiosk");
  ASSERT_EQ(chdir(base_.c_str()), 0);
  EXPECT_EQ(path_for("./kiosk"), base_ + "/kiosk");
  EXPECT_EQ(path_for("kiosk-dir/../kiosk"), this_executable());  // names nothing: falls back
}

TEST_F(ProgramPath, FindsABareNameAlongPath) {
  // An earlier directory holds a file of that name that is not executable: passed over.
  ASSERT_EQ(mkdir((base_ + "/first").c_str(), 0755), 0);
  write_file(base_ + "/first/kiosk", "data", 0644);
  setenv("PATH", (base_ + "/missing:" + base_ + "/first:" + base_).c_str(), 1);
  EXPECT_EQ(path_for("kiosk"), base_ + "/kiosk");
}

TEST_F(ProgramPath, AnEmptyPathEntryIsTheCurrentDirectory) {
  ASSERT_EQ(chdir(base_.c_str()), 0);
  setenv("PATH", (base_ + "/missing::").c_str(), 1);
  EXPECT_EQ(path_for("kiosk"), base_ + "/kiosk");
}

TEST_F(ProgramPath, FallsBackToTheRunningExecutable) {
  setenv("PATH", (base_ + "/missing").c_str(), 1);
  const std::string running = this_executable();
  EXPECT_EQ(path_for("kiosk"), running);             // not along PATH
  EXPECT_EQ(path_for("/no/such/program"), running);  // names nothing
  EXPECT_EQ(path_for("/bin/sh"), running);           // names another program
  EXPECT_EQ(path_for(""), running);
  EXPECT_EQ(path_for(nullptr), running);
}

TEST_F(ProgramPath, GivesNothingWhenItDoesNotFit) {
  const std::string path = base_ + "/kiosk";
  const char *argv[] = {path.c_str(), nullptr};
  host_record_arguments(1, argv);
  char exact[4096];
  ASSERT_EQ(program_path(exact, static_cast<uint16_t>(path.size() + 1)), path.size());
  EXPECT_EQ(std::string(exact), path);
  char small[4096];
  small[0] = 'x';
  EXPECT_EQ(program_path(small, static_cast<uint16_t>(path.size())), 0);
  EXPECT_EQ(small[0], '\0');
  EXPECT_EQ(program_path(small, 0), 0);
}

TEST(Environment, StringsOfAnyLengthInOrder) {
  const std::string long_value(1500, 'L');
  setenv("STARTPIC_TEST_LONG", long_value.c_str(), 1);
  int32_t count = env_count();
  ASSERT_GT(count, 0);
  int32_t found = 0;
  for (int32_t k = 1; k <= count; ++k) {
    char small[8];
    uint32_t length = env_string(k, small, sizeof small);
    EXPECT_EQ(length, strlen(environ[k - 1])) << k;  // the whole length, always
    EXPECT_EQ(std::string(small), std::string(environ[k - 1]).substr(0, 7)) << k;  // cut copy
    if (std::string(environ[k - 1]).rfind("STARTPIC_TEST_LONG=", 0) == 0) found = k;
  }
  ASSERT_GT(found, 0);
  std::string whole(1600, '?');
  EXPECT_EQ(env_string(found, &whole[0], static_cast<uint32_t>(whole.size())), 19u + 1500u);
  EXPECT_EQ(std::string(whole.c_str()), "STARTPIC_TEST_LONG=" + long_value);
  unsetenv("STARTPIC_TEST_LONG");
}

// The count is kept between reads, so it must follow every change of the environment.
TEST(Environment, TheCountFollowsChanges) {
  int32_t before = env_count();
  for (int i = 0; i < 50; ++i)
    setenv(("STARTPIC_TEST_" + std::to_string(i)).c_str(), "x", 1);
  EXPECT_EQ(env_count(), before + 50);
  char last[64];
  env_string(env_count(), last, sizeof last);
  EXPECT_EQ(std::string(last), std::string(environ[env_count() - 1]));
  for (int i = 0; i < 50; i += 2)
    unsetenv(("STARTPIC_TEST_" + std::to_string(i)).c_str());
  EXPECT_EQ(env_count(), before + 25);
  char dest[8] = "xxxxxxx";
  EXPECT_EQ(env_string(before + 26, dest, sizeof dest), 0u);
  for (int i = 1; i < 50; i += 2)
    unsetenv(("STARTPIC_TEST_" + std::to_string(i)).c_str());
  EXPECT_EQ(env_count(), before);
}

TEST(Environment, OutOfRangeGivesTheEmptyText) {
  char dest[8] = "xxxxxxx";
  EXPECT_EQ(env_string(0, dest, sizeof dest), 0u);
  EXPECT_EQ(dest[0], '\0');
  dest[0] = 'x';
  EXPECT_EQ(env_string(env_count() + 1, dest, sizeof dest), 0u);
  EXPECT_EQ(dest[0], '\0');
  dest[0] = 'x';
  EXPECT_GT(env_string(1, dest, 0), 0u);  // size 0 writes nothing
  EXPECT_EQ(dest[0], 'x');
}

TEST(Heap, EveryRequestGivesItsOwnBlock) {
  void *empty = heap_alloc(0);
  void *block = heap_alloc(100000);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(empty, block);
  memset(block, 0xAB, 100000);
  heap_free(block);
  heap_free(empty);
  heap_free(nullptr);
}

TEST(ProgramStart, WhatIsNoExecutableFileCountsAsNoSuchFile) {
  ScratchDirectory dir;
  write_file(dir / "data.exe", "MZ", 0644);
  mkdir((dir / "folder.com").c_str(), 0755);
  const char *arguments[] = {"x", nullptr};
  EXPECT_EQ(program_start((dir / "missing.exe").c_str(), "", arguments, nullptr), kStartNoSuchFile);
  EXPECT_EQ(program_start((dir / "data.exe").c_str(), "", arguments, nullptr), kStartNoSuchFile);
  EXPECT_EQ(program_start((dir / "folder.com").c_str(), "", arguments, nullptr), kStartNoSuchFile);
  EXPECT_EQ(program_start(nullptr, "", arguments, nullptr), kStartNoSuchFile);
}

// An executable found by its name in another letter case is started; its interpreter is missing,
// so the exec fails and the run goes on with kStartFailed.
TEST(ProgramStart, FindsTheFileIgnoringCaseAndReportsAFailedExec) {
  ScratchDirectory dir;
  write_file(dir / "Tool", "#!/no/such/interpreter\n", 0755);
  const char *arguments[] = {"tool", nullptr};
  EXPECT_EQ(program_start((dir / "tool").c_str(), "", arguments, nullptr), kStartFailed);
}

TEST(Display, GraphicsModesFailWithoutAPresenterAndTextModeGives25) {
  // The presenter is chosen at the first graphics switch: a driver that shows nothing, and a
  // terminal that cannot draw, leave none that counts, whatever display this test runs on.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("TERM", "dumb", 1);
  VgaState *vga = display_vga();
  ASSERT_EQ(set_video_mode(kModeText), 25);
  EXPECT_EQ(vga->mode, kModeText);
  uint32_t changes = vga->changes;
  EXPECT_EQ(set_video_mode(kModePlanar640), 0);
  EXPECT_EQ(set_video_mode(kModeLinear320), 0);
  EXPECT_EQ(set_video_mode(7), 0);
  EXPECT_EQ(vga->mode, kModeText);  // a display without the mode: nothing changed
  EXPECT_EQ(vga->changes, changes);
  ASSERT_NE(display_presenter(), nullptr);
  EXPECT_FALSE(display_presenter()->shows_graphics);
}

TEST(Display, PaletteOperationsReachTheVirtualVga) {
  VgaState *vga = display_vga();
  set_dac_entry(17, 1, 2, 63);
  set_palette_register(3, 42);
  set_dac_mask(0x0F);
  set_map_mask(0x05);
  EXPECT_EQ(vga->dac[17][0], 1);
  EXPECT_EQ(vga->dac[17][1], 2);
  EXPECT_EQ(vga->dac[17][2], 63);
  EXPECT_EQ(vga->palette_registers[3], 42);
  EXPECT_EQ(vga->dac_mask, 0x0F);
  EXPECT_EQ(vga->map_mask, 0x05);
  force_text_mode();
  EXPECT_EQ(vga->mode, kModeText);
}

}  // namespace
