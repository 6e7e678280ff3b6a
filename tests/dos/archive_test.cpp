// STARTPIC.ZIP as a DOS user meets it: unpacked into C:\STARTPIC, its pictures and scripts run in
// DOSBox with the commands its README.TXT gives, and its files as DOS wants them (8.3 names in
// capitals, CR LF text of at most 80 columns).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "dosbox_run.h"
#include "host_test_support.h"
#include "reference_platform.h"

namespace dostest {
namespace {

using host_test::read_file;
using host_test::RunOptions;

constexpr uint16_t kEnter = 0x1C0D;
const std::string kArchive = STARTPIC_DOS_ARCHIVE;
const std::string kExamples = STARTPIC_EXAMPLES_DIR;

// What `unzip` prints; the test fails when it does not run.
std::string unzip(const std::vector<std::string> &arguments) {
  RunOptions options;
  options.program = UNZIP_PROGRAM;
  options.argv = {"unzip"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = {"PATH=/usr/bin:/bin"};
  options.directory = "/";
  host_test::RunResult result = host_test::run_program(options);
  EXPECT_EQ(result.exit_code(), 0) << "unzip failed: " << result.output;
  return result.output;
}

std::vector<std::string> archive_names() {
  std::vector<std::string> names;
  std::istringstream listing(unzip({"-Z1", kArchive}));
  for (std::string name; std::getline(listing, name);)
    names.push_back(name);
  return names;
}

// The archive unpacked into C:\STARTPIC, as README.TXT tells.
std::filesystem::path unpack(const DosFolder &folder) {
  const std::filesystem::path directory = folder.drive() / "STARTPIC";
  std::filesystem::create_directory(directory);
  unzip({"-q", kArchive, "-d", directory.string()});
  return directory;
}

// The commands of README.TXT's GETTING STARTED section that run in the unpacked directory: CD,
// STARTPIC and COPY lines, without the comment that follows a command.
std::vector<std::string> getting_started_commands(const std::string &readme) {
  std::vector<std::string> commands;
  std::istringstream in(readme);
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Headings stand at the margin in capitals.
    const bool heading = !line.empty() && line[0] != ' ' &&
                         line.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    if (heading && in_section) break;
    if (heading) in_section = line == "GETTING STARTED";
    if (!in_section || line.compare(0, 2, "  ") != 0) continue;
    line.erase(0, 2);
    line = line.substr(0, line.find("  "));
    if (line.compare(0, 8, "STARTPIC") == 0 || line.compare(0, 5, "COPY ") == 0 ||
        line.compare(0, 3, "CD ") == 0) {
      commands.push_back(line);
    }
  }
  return commands;
}

// What a script's text lines print: each from offset 10 after a line break.
std::string text_of(const std::string &script) {
  std::string text;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, 9, "_SAY_TEXT") == 0)
      text += "\r\n" + line.substr(std::min<size_t>(10, line.size()));
  }
  return text;
}

const char *const kArchiveFiles[] = {"STARTPIC.EXE", "README.TXT", "SPLASH.INF",
                                     "WELCOME.INF",  "MENU.INF",   "MENU.BAT",
                                     "LOGO2.PCX",    "LOGO16.PCX", "LOGO256.PCX"};

TEST(DosArchive, HoldsTheProgramTheReadmeAndTheExamplesUnderDosNames) {
  const std::vector<std::string> names = archive_names();
  EXPECT_EQ(names, std::vector<std::string>(std::begin(kArchiveFiles), std::end(kArchiveFiles)));
  DosFolder folder;
  const std::filesystem::path directory = unpack(folder);
  const std::regex dos_name("[A-Z0-9_]{1,8}(\\.[A-Z0-9_]{1,3})?");
  const std::string readme = read_file((directory / "README.TXT").string());
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::regex_match(name, dos_name)) << "not an 8.3 name in capitals";
    EXPECT_NE(readme.find(name), std::string::npos) << "README.TXT does not name it";
    const std::string extension = name.substr(name.find('.'));
    if (extension == ".EXE" || extension == ".PCX") continue;
    // Text: printable ASCII, every line ended by CR LF, at most 80 columns.
    const std::string text = read_file((directory / name).string());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    size_t line_start = 0, line_number = 1;
    for (size_t at = 0; at < text.size(); ++at) {
      const unsigned char c = static_cast<unsigned char>(text[at]);
      if (c == '\r') {
        EXPECT_EQ(text[at + 1], '\n') << "a bare CR in line " << line_number;
        EXPECT_LE(at - line_start, 80u) << "line " << line_number << " is too long";
      } else if (c == '\n') {
        EXPECT_EQ(text[at - 1], '\r') << "a bare LF ends line " << line_number;
        line_start = at + 1;
        ++line_number;
      } else {
        EXPECT_TRUE(c >= ' ' && c < 127) << "byte " << int(c) << " in line " << line_number;
      }
    }
  }
  EXPECT_EQ(read_file((directory / "STARTPIC.EXE").string()), read_file(STARTPIC_DOS_EXE));
  EXPECT_EQ(read_file((directory / "LOGO2.PCX").string()),
            read_file(kExamples + "/startpic-2.pcx"));
  EXPECT_EQ(read_file((directory / "LOGO16.PCX").string()),
            read_file(kExamples + "/startpic-16.pcx"));
  EXPECT_EQ(read_file((directory / "LOGO256.PCX").string()),
            read_file(kExamples + "/startpic-256.pcx"));
}

// The README's own commands, in its order: the three pictures, then each script copied as
// STARTUP.INF and run.
TEST(DosArchive, ReadmeCommandsShowEachPictureAndRunEachScript) {
  DosFolder folder;
  const std::filesystem::path directory = unpack(folder);
  const std::vector<std::string> commands =
      getting_started_commands(read_file((directory / "README.TXT").string()));
  const std::vector<std::string> expected = {"CD C:\\STARTPIC",
                                             "STARTPIC LOGO16.PCX 5",
                                             "STARTPIC LOGO2.PCX 5",
                                             "STARTPIC LOGO256.PCX 5",
                                             "COPY WELCOME.INF STARTUP.INF",
                                             "STARTPIC",
                                             "COPY MENU.INF STARTUP.INF",
                                             "STARTPIC"};
  ASSERT_EQ(commands, expected);
}

// Picture mode in C:\STARTPIC as README.TXT runs it: the frame that DOS shows is the one the
// reference run of the core draws for the same file. A key typed before ends the wait.
class DosArchivePicture : public ::testing::TestWithParam<const char *> {};

TEST_P(DosArchivePicture, ShowsAsTheReferenceDraws) {
  const std::string picture = GetParam();
  DosFolder folder;
  const std::filesystem::path directory = unpack(folder);
  ASSERT_TRUE(folder.run({"CD C:\\STARTPIC", "C:\\KEYS 1C0D",
                          "C:\\HOOK10 C:\\FRAME.BIN STARTPIC.EXE " + picture + " 5",
                          "call C:\\STATUS.BAT C:\\RC.TXT"}))
      << folder.failure();
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), 25);

  ReferenceSetup setup;
  setup.drive = directory;  // the reference's C:\ and current directory
  setup.keys = {kEnter};
  ReferenceResult reference = run_reference(setup, {picture, "5"});
  EXPECT_EQ(reference.status, 25);
  ASSERT_TRUE(reference.frame) << "the reference run never left its graphics mode";
  ASSERT_TRUE(folder.exists("FRAME.BIN")) << "no frame was dumped in DOS";
  auto dos = std::make_unique<VgaState>();
  std::string why;
  ASSERT_TRUE(read_frame_file(folder.read("FRAME.BIN"), dos.get(), &why)) << why;
  EXPECT_EQ(dos->mode, picture == "LOGO256.PCX" ? 19 : 18);
  EXPECT_EQ(compare_frames(*dos, *reference.frame), "");
}

INSTANTIATE_TEST_SUITE_P(Dos, DosArchivePicture,
                         ::testing::Values("LOGO2.PCX", "LOGO16.PCX", "LOGO256.PCX"),
                         [](const ::testing::TestParamInfo<const char *> &case_info) {
                           std::string name = case_info.param;
                           return name.substr(0, name.find('.'));
                         });

// Each script as README.TXT runs it: copied as STARTUP.INF, STARTPIC without arguments. Its
// waits run their time (three seconds), as no key is typed.
struct ScriptCase {
  const char *script;
  const char *started_output;  // what the started program prints, "" when none is started
  int expected_status;         // -1: the started program's, not checked
};

std::ostream &operator<<(std::ostream &out, const ScriptCase &c) {
  return out << c.script;
}

class DosArchiveScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(DosArchiveScript, RunsAsReadmeSays) {
  const ScriptCase &c = GetParam();
  DosFolder folder;
  const std::filesystem::path directory = unpack(folder);
  ASSERT_TRUE(folder.run({"CD C:\\STARTPIC", std::string("COPY ") + c.script + " STARTUP.INF",
                          "C:\\HOOK10 C:\\FRAME.BIN STARTPIC.EXE > C:\\OUT.TXT",
                          "call C:\\STATUS.BAT C:\\RC.TXT", "C:\\VGADUMP C:\\AFTER.BIN"}))
      << folder.failure();
  const std::string script = read_file((directory / c.script).string());
  EXPECT_EQ(folder.read("OUT.TXT"), text_of(script) + c.started_output);
  if (c.expected_status >= 0) {
    EXPECT_EQ(recorded_status(folder, "RC.TXT"), c.expected_status);
  }
  // Back at DOS's prompt the screen is in text mode, where the prompt can be read (a graphics
  // mode would draw it in the picture's colours).
  auto after = std::make_unique<VgaState>();
  std::string after_why;
  ASSERT_TRUE(read_frame_file(folder.read("AFTER.BIN"), after.get(), &after_why)) << after_why;
  EXPECT_EQ(after->mode, 3) << "DOS's prompt after " << c.script << " is not in text mode";

  if (*c.started_output == '\0') {
    // The picture went back to text mode: HOOK10 caught the frame just before, which must be
    // the one the reference run of the core draws.
    ReferenceSetup setup;
    setup.drive = directory;  // the reference's C:\ and current directory
    ReferenceResult reference = run_reference(setup, {});
    ASSERT_TRUE(reference.frame);
    ASSERT_TRUE(folder.exists("FRAME.BIN")) << "no frame was dumped in DOS";
    auto dos = std::make_unique<VgaState>();
    std::string why;
    ASSERT_TRUE(read_frame_file(folder.read("FRAME.BIN"), dos.get(), &why)) << why;
    EXPECT_EQ(compare_frames(*dos, *reference.frame), "");
  }
}

const ScriptCase kScriptCases[] = {
    {"SPLASH.INF", "", 25},
    {"WELCOME.INF", "", 25},
    {"MENU.INF", "The menu would start here; MENUDIR is C:\\STARTPIC.\r\n", -1},
};

INSTANTIATE_TEST_SUITE_P(Dos, DosArchiveScript, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<ScriptCase> &case_info) {
                           std::string name = case_info.param.script;
                           return name.substr(0, name.find('.'));
                         });

// The DOS example script of the examples folder, as README.md's DOS section sets it up (its
// picture as C:\PICS\LOGO.PCX) but without the menu program it stands for: the start fails and
// the prompt comes back in text mode.
TEST(DosExampleScript, WithoutItsMenuEndsAtAPromptInTextMode) {
  DosFolder folder;
  std::filesystem::create_directory(folder.drive() / "PICS");
  folder.write("PICS\\LOGO.PCX", read_file(kExamples + "/startpic-256.pcx"));
  folder.write("STARTUP.INF", read_file(kExamples + "/DOS.INF"));
  ASSERT_TRUE(
      folder.run({"STARTPIC > OUT.TXT", "call C:\\STATUS.BAT C:\\RC.TXT", "VGADUMP AFTER.BIN"}))
      << folder.failure();
  EXPECT_EQ(folder.read("OUT.TXT"), "");
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), 25);
  auto after = std::make_unique<VgaState>();
  std::string why;
  ASSERT_TRUE(read_frame_file(folder.read("AFTER.BIN"), after.get(), &why)) << why;
  EXPECT_EQ(after->mode, 3);
}

// BINDING's command, run on Linux in the unpacked directory as README.TXT gives it, then the bound
// program run in DOSBox: it runs the script it carries (MENU.INF's), with no STARTUP.INF there.
TEST(DosArchive, BindingAsReadmeSaysCarriesTheScript) {
  DosFolder folder;
  const std::filesystem::path directory = unpack(folder);
  const std::string readme = read_file((directory / "README.TXT").string());
  const size_t at = readme.find("\r\n  startpic-bind ");
  ASSERT_NE(at, std::string::npos) << "README.TXT gives no startpic-bind command";
  std::istringstream command(readme.substr(at + 4, readme.find('\r', at + 4) - at - 4));
  RunOptions options;
  options.program = STARTPIC_BIND_PROGRAM;
  for (std::string word; command >> word;)
    options.argv.push_back(word);
  ASSERT_EQ(options.argv.size(), 4u);
  options.env = {"PATH=/usr/bin:/bin"};
  options.directory = directory.string();
  host_test::RunResult bind = host_test::run_program(options);
  ASSERT_EQ(bind.exit_code(), 0) << bind.output;
  const std::string bound = options.argv[3];
  const std::string script = read_file((directory / options.argv[2]).string());

  ASSERT_TRUE(folder.run({"CD C:\\STARTPIC", bound.substr(0, bound.find('.')) + " > C:\\OUT.TXT"}))
      << folder.failure();
  EXPECT_EQ(folder.read("OUT.TXT"),
            text_of(script) + "The menu would start here; MENUDIR is C:\\STARTPIC.\r\n");
}

}  // namespace
}  // namespace dostest
