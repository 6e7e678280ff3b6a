// startpic-bind as a user runs it: the bytes it writes, the bound startpic running the script it
// carries, binding again, the permissions kept, and every refusal leaving the directory exactly
// as it was. Standard input is /dev/null; the bound program finds no key source and never waits.
#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using host_test::read_file;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;
const std::string kBind = STARTPIC_BIND_PROGRAM;
constexpr size_t kLargestOffset = 999999;  // what the trailer's six digits hold

std::vector<std::string> plain_environment() {
  return {"PATH=/usr/bin:/bin", "HOME=/"};
}

struct BindResult {
  int status = -1;  // exit status, -1 when it did not exit normally in time
  std::string out;
  std::string err;
};

// An unprivileged user and group for the cases that only file permissions can cause: root is
// not bound by them, so a test run as root runs the tool as this user.
constexpr uid_t kUnprivilegedId = 65534;

// Runs startpic-bind in directory with stdin on /dev/null, catching stdout and stderr apart in
// files of a directory of their own (so that the directory under test holds only its files).
// With unprivileged, a root caller runs the tool as kUnprivilegedId; address_space (bytes, 0 for
// none) bounds the memory that the tool may map.
BindResult run_bind(const std::vector<std::string> &arguments, const std::string &directory,
                    bool unprivileged = false, rlim_t address_space = 0) {
  ScratchDirectory capture;
  std::string out_path = capture / "out";
  std::string err_path = capture / "err";
  // The unprivileged user runs a copy of its own, since the build tree need not be open to it.
  std::string program = kBind;
  if (unprivileged && geteuid() == 0) {
    program = capture / "startpic-bind";
    write_file(program, read_file(kBind), 0755);
    chmod(capture.path.c_str(), 0755);
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char *> pointers;
  for (std::string &argument : argv)
    pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);

  BindResult result;
  pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(126);
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
         setuid(kUnprivilegedId) != 0)) {
      _exit(125);
    }
    dup2(input, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (address_space != 0) {
      struct rlimit limit = {address_space, address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
    }
    execv(program.c_str(), pointers.data());
    _exit(127);
  }
  int wait_status = 0;
  double deadline = host_test::seconds_now() + 20;
  bool exited = false;
  while (!exited && host_test::seconds_now() < deadline) {
    exited = waitpid(child, &wait_status, WNOHANG) == child;
    if (!exited) usleep(5000);
  }
  if (!exited) {
    kill(child, SIGKILL);
    waitpid(child, &wait_status, 0);
  } else if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  }
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

host_test::RunResult run_bound(const std::string &program, const std::string &directory) {
  host_test::RunOptions options;
  options.program = program;
  options.argv = {program};
  options.env = plain_environment();
  options.directory = directory;
  return host_test::run_program(options);
}

std::string trailer(size_t offset) {
  char text[32];
  snprintf(text, sizeof text, "ZAKCOMPINF:%06zu", offset);
  return text;
}

mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

#ifndef STARTPIC_SANITIZED
// The bytes of an ELF file's debugging sections (.debug_*), which a package strips: what the
// program is without them is the size that a user's bound copy of an installed startpic has.
size_t debug_section_bytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header;
  if (!file.read(reinterpret_cast<char *>(&header), sizeof header)) return 0;
  if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    return 0;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  file.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!file.read(reinterpret_cast<char *>(sections.data()),
                 static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))) ||
      header.e_shstrndx >= sections.size()) {
    return 0;
  }
  const Elf64_Shdr &names_section = sections[header.e_shstrndx];
  std::string names(names_section.sh_size, '\0');
  file.seekg(static_cast<std::streamoff>(names_section.sh_offset));
  if (!file.read(names.data(), static_cast<std::streamsize>(names.size()))) return 0;
  size_t bytes = 0;
  for (const Elf64_Shdr &section : sections) {
    if (section.sh_name < names.size() && names.compare(section.sh_name, 7, ".debug_") == 0) {
      bytes += section.sh_size;
    }
  }
  return bytes;
}
#endif

// The trailer's six digits hold any offset up to 999,999: the program with its debugging
// information (this build) must fit, and the program itself (as a package installs it, without
// that information) must leave at least half of it for growth.
TEST(StartpicBind, TheReleaseProgramLeavesRoomForItsScriptOffset) {
  struct stat st;
  ASSERT_EQ(stat(kStartpic.c_str(), &st), 0);
  size_t size = static_cast<size_t>(st.st_size);
  EXPECT_LE(size, kLargestOffset);
#ifndef STARTPIC_SANITIZED
  // Sanitizer builds are much larger; they only need to fit.
  size_t debug_bytes = debug_section_bytes(kStartpic);
  ASSERT_LT(debug_bytes, size);
  EXPECT_LT(size - debug_bytes, kLargestOffset / 2) << "startpic has grown close to what six "
                                                       "digits can hold";
#endif
}

TEST(StartpicBind, TheBoundProgramRunsTheScriptItCarries) {
  ScratchDirectory dir;
  write_file(dir / "first.txt", "_SAY_TEXT first\n");
  write_file(dir / "kiosk", "an older file of that name\n", 0600);
  write_file(dir / "kiosk.inf", "_SAY_TEXT beside\n");
  write_file(dir / "STARTUP.INF", "_SAY_TEXT current\n");
  BindResult bind = run_bind({kStartpic, "first.txt", "kiosk"}, dir.path);
  ASSERT_EQ(bind.status, 0) << bind.err;
  EXPECT_EQ(bind.out + bind.err, "");

  std::string startpic = read_file(kStartpic);
  EXPECT_EQ(read_file(dir / "kiosk"), startpic + "_SAY_TEXT first\n" + trailer(startpic.size()));
  EXPECT_EQ(mode_of(dir / "kiosk"), mode_of(kStartpic));
  host_test::RunResult run = run_bound(dir / "kiosk", dir.path);
  EXPECT_EQ(run.exit_code(), 25);
  EXPECT_EQ(run.output, "\nfirst");
}

TEST(StartpicBind, BindingAgainReplacesTheScript) {
  ScratchDirectory dir;
  write_file(dir / "first.txt", "_SAY_TEXT first\n_SAY_TEXT more of the first\n");
  write_file(dir / "second.txt", "_SAY_TEXT second");  // no line feed after the last line
  ASSERT_EQ(run_bind({kStartpic, "first.txt", "kiosk"}, dir.path).status, 0);
  ASSERT_EQ(run_bind({"kiosk", "second.txt", "kiosk2"}, dir.path).status, 0);
  ASSERT_EQ(run_bind({"kiosk2", "second.txt", "kiosk3"}, dir.path).status, 0);
  ASSERT_EQ(run_bind({kStartpic, "second.txt", "once"}, dir.path).status, 0);

  std::string startpic = read_file(kStartpic);
  std::string once = startpic + "_SAY_TEXT second\n" + trailer(startpic.size());
  EXPECT_EQ(read_file(dir / "once"), once);
  EXPECT_EQ(read_file(dir / "kiosk2"), once);
  EXPECT_EQ(read_file(dir / "kiosk3"), once);
  write_file(dir / "kiosk2.inf", "_SAY_TEXT beside\n");
  host_test::RunResult run = run_bound(dir / "kiosk2", dir.path);
  EXPECT_EQ(run.exit_code(), 25);
  EXPECT_EQ(run.output, "\nsecond");
}

// What the cases bind instead of a whole startpic: an ELF executable that holds the trailer
// reader's marker (in front, so that it is never taken for a trailer of its own).
const std::string kProgram = std::string(
                                 "\x7f"
                                 "ELF") +
                             " reads ZAKCOMPINF: trailers, nothing else";
// A DOS executable the same way: "MZ", 80 bytes on the last of 1 page, a header of 2 paragraphs.
const std::string kDosProgram = std::string("MZ\x50\x00\x01\x00\x00\x00\x02\x00", 10) +
                                std::string(22, '\0') + "reads ZAKCOMPINF: trailers, nothing else";

struct LayoutCase {
  const char *name;
  std::string program;  // the PROGRAM file
  std::string script;   // the SCRIPT file
  std::string kept;     // what of PROGRAM comes before the script
  std::string written;  // what of the script is written
};

std::ostream &operator<<(std::ostream &out, const LayoutCase &c) {
  return out << c.name;
}

class BindLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BindLayout, WritesProgramScriptAndTrailer) {
  const LayoutCase &c = GetParam();
  ScratchDirectory dir;
  write_file(dir / "program", c.program, 0755);
  write_file(dir / "script", c.script);
  BindResult bind = run_bind({"program", "script", "out"}, dir.path);
  ASSERT_EQ(bind.status, 0) << bind.err;
  EXPECT_EQ(read_file(dir / "out"), c.kept + c.written + trailer(c.kept.size()));
}

const std::string kLine = "_SAY_TEXT s\n";

// clang-format off
const LayoutCase kLayoutCases[] = {
  // The script's last line always ends with a line feed; an empty script stays empty.
  {"ScriptEndingInALineFeed", kProgram, "a\nb\n", kProgram, "a\nb\n"},
  {"ScriptWithoutAFinalLineFeed", kProgram, "a\nb", kProgram, "a\nb\n"},
  {"ScriptEndingInCrLf", kProgram, "a\r\nb\r\n", kProgram, "a\r\nb\r\n"},
  {"ScriptEndingInACarriageReturn", kProgram, "a\r", kProgram, "a\r\n"},
  {"EmptyScript", kProgram, "", kProgram, ""},
  {"ScriptOfOneLineFeed", kProgram, "\n", kProgram, "\n"},
  // A program that carries a trailer is cut back as the core reads that trailer.
  {"CarriedScriptIsDropped", kProgram + "old\n" + trailer(kProgram.size()), kLine, kProgram,
   kLine},
  {"MarkerInLowerCase", kProgram + "old\n" + "zakcompinf:0000" + std::to_string(kProgram.size()), kLine, kProgram,
   kLine},
  {"ShortNumberAtTheEnd", kProgram + "old\n" + "ZAKCOMPINF:" + std::to_string(kProgram.size()), kLine, kProgram,
   kLine},
  {"StartAtTheMarkerDropsTheTrailer", kProgram + trailer(kProgram.size()), kLine, kProgram, kLine},
  {"StartPastTheMarkerDropsTheTrailer", kProgram + trailer(999999), kLine, kProgram, kLine},
  {"StartZeroIsNoTrailer", kProgram + trailer(0), kLine, kProgram + trailer(0), kLine},
  {"NumberWithoutDigitsIsNoTrailer", kProgram + "ZAKCOMPINF:abcdef", kLine,
   kProgram + "ZAKCOMPINF:abcdef", kLine},
  {"MarkerBeforeTheLast17Bytes", kProgram + trailer(1) + "and more after it", kLine,
   kProgram + trailer(1) + "and more after it", kLine},
  {"LargestProgram", kProgram + std::string(kLargestOffset - kProgram.size(), 'x'), kLine,
   kProgram + std::string(kLargestOffset - kProgram.size(), 'x'), kLine},
  // A DOS program binds alike; a script may begin with the letters of a DOS header.
  {"DosProgram", kDosProgram, kLine, kDosProgram, kLine},
  {"ScriptStartingWithMZ", kProgram, "MZ is a name\n" + kLine, kProgram, "MZ is a name\n" + kLine},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(StartpicBind, BindLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

TEST(StartpicBind, KeepsTheProgramsPermissions) {
  // The tool's own umask must not reach the result.
  mode_t old_umask = umask(027);
  for (mode_t mode : {0755, 0711, 0700, 0644, 0600}) {
    ScratchDirectory dir;
    write_file(dir / "program", kProgram, static_cast<int>(mode));
    write_file(dir / "script", kLine);
    write_file(dir / "out", "older", 0666);
    BindResult bind = run_bind({"program", "script", "out"}, dir.path);
    EXPECT_EQ(bind.status, 0) << bind.err;
    EXPECT_EQ(mode_of(dir / "out"), mode) << std::oct << mode;
  }
  umask(old_umask);
}

TEST(StartpicBind, AnOutputLinkIsReplacedAndItsTargetKept) {
  ScratchDirectory dir;
  write_file(dir / "program", kProgram, 0755);
  write_file(dir / "script", kLine);
  write_file(dir / "elsewhere", "not to be written through\n");
  host_test::make_symlink("elsewhere", dir / "out");
  ASSERT_EQ(run_bind({"program", "script", "out"}, dir.path).status, 0);
  EXPECT_EQ(read_file(dir / "elsewhere"), "not to be written through\n");
  struct stat st;
  ASSERT_EQ(lstat((dir / "out").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(dir / "out"), kProgram + kLine + trailer(kProgram.size()));
}

// Everything a directory holds, for comparing before and after: each entry's kind, permissions
// and bytes (or link target).
std::map<std::string, std::string> snapshot(const std::string &directory) {
  std::map<std::string, std::string> entries;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(directory)) {
    std::string path = entry.path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string description = std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode)) description += read_file(path);
    if (S_ISLNK(st.st_mode)) description += std::filesystem::read_symlink(entry.path()).string();
    entries[path.substr(directory.size())] = description;
  }
  return entries;
}

struct RefusalCase {
  const char *name;
  std::vector<std::string> arguments;
  const char *message;     // a piece of the message on stderr
  bool usage;              // a wrong command line: the usage follows the message
  bool needs_permissions;  // only a user whom file permissions bind can meet this case
};

std::ostream &operator<<(std::ostream &out, const RefusalCase &c) {
  return out << c.name;
}

class BindRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BindRefusal, ExitsWithAMessageAndChangesNothing) {
  const RefusalCase &c = GetParam();
  ScratchDirectory dir;
  // Run as root, the tool is run as an unprivileged user, who must reach the directory.
  bool unprivileged = c.needs_permissions && geteuid() == 0;
  if (unprivileged) {
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  }
  write_file(dir / "program", kProgram, 0755);
  write_file(dir / "script", kLine);
  write_file(dir / "out", "an existing output\n", 0640);
  write_file(dir / "other-program", kProgram, 0755);
  write_file(dir / "dos-program", kDosProgram, 0755);
  write_file(dir / "plain-executable",
             std::string("\x7f"
                         "ELF") +
                 std::string(60, '\x01'),
             0755);
  write_file(dir / "dos-letters", "MZ is no header of a program\n", 0755);
  write_file(dir / "million", std::string(kLargestOffset + 1, 'x'), 0755);
  write_file(dir / "empty", "", 0755);
  write_file(dir / "only-trailer", trailer(1), 0755);
  write_file(dir / "unreadable", kProgram, 0);
  mkdir((dir / "directory").c_str(), 0755);
  mkdir((dir / "read-only").c_str(), 0755);
  write_file(dir / "read-only/out", "an existing output\n", 0640);
  chmod((dir / "read-only").c_str(), 0555);
  host_test::make_symlink("program", dir / "link-to-program");
  ASSERT_EQ(link((dir / "script").c_str(), (dir / "hard-link-to-script").c_str()), 0);
  std::map<std::string, std::string> before = snapshot(dir.path);

  BindResult bind = run_bind(c.arguments, dir.path, unprivileged);
  EXPECT_EQ(bind.status, 1);
  EXPECT_EQ(bind.out, "");
  EXPECT_EQ(bind.err.rfind("startpic-bind: ", 0), 0u) << bind.err;
  std::string first_line = bind.err.substr(0, bind.err.find('\n') + 1);
  EXPECT_NE(first_line.find(c.message), std::string::npos) << bind.err;
  if (c.usage) {
    EXPECT_NE(bind.err.find("usage: startpic-bind"), std::string::npos) << bind.err;
  } else {
    EXPECT_EQ(first_line, bind.err) << "one line only";
  }
  EXPECT_EQ(snapshot(dir.path), before);
  chmod((dir / "read-only").c_str(), 0755);  // so that the scratch directory can go
}

// clang-format off
const RefusalCase kRefusalCases[] = {
  {"ProgramOfAMillionBytes", {"million", "script", "out"}, "999999", false, false},
  {"EmptyProgram", {"empty", "script", "out"}, "script start of 0", false, false},
  {"ProgramOfATrailerOnly", {"only-trailer", "script", "out"}, "script start of 0", false, false},
  {"MissingProgram", {"missing", "script", "out"}, "cannot read missing", false, false},
  // The result must be a program that finds its script.
  {"NamesSwapped", {"script", "program", "out"}, "PROGRAM script is no executable program",
   false, false},
  {"ProgramOfLettersMZ", {"dos-letters", "script", "out"}, "is no executable program", false,
   false},
  {"ProgramWithoutTheTrailerReader", {"plain-executable", "script", "out"},
   "is no startpic program", false, false},
  {"ScriptIsAProgram", {"program", "other-program", "out"},
   "SCRIPT other-program is an executable program", false, false},
  {"ScriptIsADosProgram", {"program", "dos-program", "out"}, "is an executable program", false,
   false},
  {"MissingScript", {"program", "missing", "out"}, "cannot read missing", false, false},
  {"ProgramIsADirectory", {"directory", "script", "out"}, "cannot read directory", false, false},
  {"ScriptIsADirectory", {"program", "directory", "out"}, "cannot read directory", false, false},
  {"UnreadableProgram", {"unreadable", "script", "out"}, "cannot read unreadable", false, true},
  {"UnreadableScript", {"program", "unreadable", "out"}, "cannot read unreadable", false, true},
  {"OutputIsTheProgram", {"program", "script", "program"}, "same file", false, false},
  {"OutputIsTheScript", {"program", "script", "script"}, "same file", false, false},
  {"OutputIsTheProgramByAnotherPath", {"program", "script", "directory/../program"}, "same file",
   false, false},
  {"OutputLinksToTheProgram", {"program", "script", "link-to-program"}, "same file", false, false},
  {"ProgramLinksToTheOutput", {"link-to-program", "script", "program"}, "same file", false, false},
  {"OutputIsAHardLinkOfTheScript", {"program", "script", "hard-link-to-script"}, "same file",
   false, false},
  {"OutputDirectoryMissing", {"program", "script", "missing/out"}, "missing", false, false},
  {"OutputDirectoryIsAFile", {"program", "script", "script/out"}, "script", false, false},
  {"OutputDirectoryReadOnly", {"program", "script", "read-only/out"}, "read-only", false, true},
  {"OutputIsADirectory", {"program", "script", "directory"}, "directory", false, false},
  {"NoOperands", {}, "got 0", true, false},
  {"TwoOperands", {"program", "script"}, "got 2", true, false},
  {"FourOperands", {"program", "script", "out", "more"}, "got 4", true, false},
  {"UnknownShortOption", {"-x", "program", "script", "out"}, "unknown option -x", true, false},
  {"UnknownLongOption", {"program", "script", "out", "--output"}, "unknown option --output", true,
   false},
  {"HelpAfterTheEndOfOptionsIsAName", {"--", "--help"}, "got 1", true, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(StartpicBind, BindRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

// The names in a directory and their sizes, read without reading the files.
std::map<std::string, off_t> sizes_in(const std::string &directory) {
  std::map<std::string, off_t> sizes;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) == 0) sizes[entry.path().filename().string()] = st.st_size;
  }
  return sizes;
}

// startpic reads its files with 32-bit positions: in a file of 2 GiB or more it would not find
// the trailer at the end, and would run the script beside it instead. The script is a sparse
// file, so the test costs no disk.
TEST(StartpicBind, RefusesAResultOfTwoGibibytes) {
  ScratchDirectory dir;
  write_file(dir / "program", kProgram, 0755);
  // The second makes a result of exactly 2 GiB: the program, the script, the line feed added
  // after its last byte (0) and the trailer.
  const off_t just_too_large = (off_t{1} << 31) - static_cast<off_t>(kProgram.size()) - 1 - 17;
  for (off_t script_size : {off_t{1} << 31, just_too_large}) {
    SCOPED_TRACE(script_size);
    {
      int fd = open((dir / "script").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, script_size), 0);
      close(fd);
    }
    std::map<std::string, off_t> before = sizes_in(dir.path);
    BindResult bind = run_bind({"program", "script", "out"}, dir.path);
    EXPECT_EQ(bind.status, 1);
    EXPECT_EQ(bind.err.rfind("startpic-bind: OUTPUT would be ", 0), 0u) << bind.err;
    EXPECT_NE(bind.err.find("2 GiB or more"), std::string::npos) << bind.err;
    EXPECT_EQ(sizes_in(dir.path), before);
  }
}

// The script is copied as it is read: one larger than all the memory the tool may take binds.
TEST(StartpicBind, AScriptLargerThanTheToolsMemoryBinds) {
#ifdef STARTPIC_SANITIZED
  GTEST_SKIP() << "a sanitizer maps far more than any bound on the address space allows";
#endif
  ScratchDirectory dir;
  constexpr off_t kScriptSize = off_t{96} << 20;
  {
    int fd = open((dir / "script").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "_SAY_TEXT big\n", 14, 0), 14);
    ASSERT_EQ(ftruncate(fd, kScriptSize), 0);
    close(fd);
  }
  BindResult bind = run_bind({kStartpic, "script", "out"}, dir.path, false, rlim_t{64} << 20);
  ASSERT_EQ(bind.status, 0) << bind.err;
  std::string startpic = read_file(kStartpic);
  struct stat st;
  ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
  // The script ends in a byte 0, so a line feed follows it before the trailer.
  ASSERT_EQ(st.st_size, static_cast<off_t>(startpic.size()) + kScriptSize + 1 + 17);
  int fd = open((dir / "out").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string head(startpic.size() + 14, '\0');
  std::string tail(18, '\0');
  EXPECT_EQ(pread(fd, &head[0], head.size(), 0), static_cast<ssize_t>(head.size()));
  EXPECT_EQ(pread(fd, &tail[0], tail.size(), st.st_size - 18), 18);
  close(fd);
  EXPECT_TRUE(head == startpic + "_SAY_TEXT big\n") << "the program and the script's start";
  EXPECT_EQ(tail, "\n" + trailer(startpic.size()));
}

TEST(StartpicBind, NamesAfterTheEndOfOptionsMayStartWithADash) {
  ScratchDirectory dir;
  write_file(dir / "-program", kProgram, 0755);
  write_file(dir / "-script", kLine);
  BindResult bind = run_bind({"--", "-program", "-script", "-out"}, dir.path);
  ASSERT_EQ(bind.status, 0) << bind.err;
  EXPECT_EQ(read_file(dir / "-out"), kProgram + kLine + trailer(kProgram.size()));
}

TEST(StartpicBind, HelpAndVersion) {
  ScratchDirectory dir;
  BindResult help = run_bind({"--help"}, dir.path);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: startpic-bind [--] PROGRAM SCRIPT OUTPUT\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);

  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"--version"}, {"program", "--version", "-x"}}) {
    BindResult version = run_bind(arguments, dir.path);
    EXPECT_EQ(version.status, 0) << arguments[0];
    EXPECT_EQ(version.err, "");
    std::string first = "startpic-bind (startpic) " STARTPIC_VERSION "\n";
    EXPECT_EQ(version.out.substr(0, first.size()), first) << version.out;
    size_t second_line_end = version.out.find('\n', first.size());
    EXPECT_EQ(second_line_end, version.out.size() - 1) << "a short second line: " << version.out;
    EXPECT_GT(second_line_end, first.size());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

}  // namespace
