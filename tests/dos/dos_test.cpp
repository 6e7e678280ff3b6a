// STARTPIC.EXE in DOSBox: frames compared pixel for pixel with the reference run of the same core
// on the virtual VGA, the three script places, the launch (arguments, PATH, environment, batch
// files), key waits on both keyboard paths, Esc before a keyword search, and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dosbox_run.h"
#include "fixtures/png_writer.h"
#include "pcx_fixtures.h"
#include "reference_platform.h"

namespace dostest {
namespace {

// Keystrokes as KEYS.EXE takes them: scan code, character.
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kLetterA = 0x1E61;
constexpr uint16_t kF1 = 0x3B00;

std::string hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string keys_command(const std::vector<uint16_t> &keys) {
  std::string command = "KEYS";
  for (uint16_t key : keys)
    command += " " + hex4(key);
  return command;
}

std::string crlf_lines(const std::vector<std::string> &lines) {
  std::string text;
  for (const auto &line : lines)
    text += line + "\r\n";
  return text;
}

// ---------------------------------------------------------------------------------------------
// Frames.

struct FrameCase {
  const char *name;
  uint8_t depth;
  uint16_t width, height;
  const char *placement;  // @row@column@colour
  bool script_mode;       // shown by a script with a stay line and dumped by a launched VGADUMP
};

std::ostream &operator<<(std::ostream &out, const FrameCase &c) {
  return out << c.name;
}

class DosFrame : public ::testing::TestWithParam<FrameCase> {};

// Pixel value (planes, or the byte in mode 19) at (x, y) of a frame.
uint8_t pixel_value(const VgaState &vga, uint16_t x, uint16_t y) {
  if (vga.mode == 19) return vga.linear[y * 320 + x];
  uint8_t value = 0;
  for (int p = 0; p < 4; ++p)
    value |= ((vga.planes[p][y * 80 + x / 8] >> (7 - x % 8)) & 1) << p;
  return value;
}

// Pixels of the picture's visible rectangle that do not hold the fixture's value: depth 1 sets
// all four planes, depths 2 and 3 keep the background's higher planes. Sets *checked.
size_t pixels_unlike_the_fixture(const VgaState &vga, const FrameCase &c, const PcxFixture &fixture,
                                 size_t *checked) {
  int row = 0, column = 0, colour = 0;
  std::sscanf(c.placement, "@%d@%d@%d", &row, &column, &colour);
  const bool linear = c.depth == 8;
  const int divisor = linear ? 255 : 15;
  int background = colour % divisor;
  if (background < 0) background = linear ? 255 : 15;
  const int left = linear ? column : column / 8 * 8;
  const int screen_width = linear ? 320 : 640, screen_height = linear ? 200 : 480;
  size_t unlike = 0;
  *checked = 0;
  for (int y = row; y < row + c.height && y < screen_height; ++y) {
    for (int x = left; x < left + c.width && x < screen_width; ++x) {
      uint8_t value =
          fixture.pixel(static_cast<uint16_t>(x - left), static_cast<uint16_t>(y - row));
      if (c.depth == 1) value = value & 1 ? 15 : 0;
      if (c.depth == 2 || c.depth == 3) {
        const int low = (1 << c.depth) - 1;
        value = static_cast<uint8_t>((value & low) | (background & ~low & 15));
      }
      ++*checked;
      if (pixel_value(vga, static_cast<uint16_t>(x), static_cast<uint16_t>(y)) != value) ++unlike;
    }
  }
  return unlike;
}

TEST_P(DosFrame, MatchesTheReferenceRendering) {
  const FrameCase &c = GetParam();
  DosFolder folder;
  const PcxFixture fixture = fixture_of_depth(c.depth, c.width, c.height);
  folder.write("PIC.PCX", make_pcx(fixture));
  const std::string picture_spec = std::string("PIC.PCX") + c.placement;

  ReferenceSetup setup;
  setup.drive = folder.drive();
  ReferenceResult reference;
  int expected_status = 25;
  if (c.script_mode) {
    folder.write("STARTUP.INF", crlf_lines({"_SHOW_FILE " + picture_spec, "_WAIT_SECONDS -1",
                                            "_STAY_GRAPHIC", "_RUN_FILE VGADUMP.EXE|FRAME.BIN"}));
    ASSERT_TRUE(folder.run({"STARTPIC", record_status("RC.TXT")})) << folder.failure();
    reference = run_reference(setup, {});
    EXPECT_EQ(reference.started_path, "VGADUMP.EXE");
    EXPECT_EQ(reference.started_tail, " FRAME.BIN");
    expected_status = 0;  // VGADUMP's, passed on
  } else {
    ASSERT_TRUE(folder.run(
        {"HOOK10 FRAME.BIN STARTPIC.EXE " + picture_spec + " -1", record_status("RC.TXT")}))
        << folder.failure();
    reference = run_reference(setup, {picture_spec, "-1"});
    EXPECT_EQ(reference.status, 25);
  }
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), expected_status);
  ASSERT_TRUE(reference.frame) << "the reference run never left its graphics mode";
  size_t checked = 0;
  EXPECT_EQ(pixels_unlike_the_fixture(*reference.frame, c, fixture, &checked), 0u);
  EXPECT_GT(checked, 0u) << "no part of the picture is on the screen";
  ASSERT_TRUE(folder.exists("FRAME.BIN")) << "no frame was dumped in DOS";
  auto dos = std::make_unique<VgaState>();
  std::string why;
  ASSERT_TRUE(read_frame_file(folder.read("FRAME.BIN"), dos.get(), &why)) << why;
  EXPECT_EQ(dos->mode, c.depth == 8 ? 19 : 18);
  EXPECT_EQ(compare_frames(*dos, *reference.frame), "");
}

// clang-format off
const FrameCase kFrameCases[] = {
  // 100 pixels wide: 13 plane bytes in BytesPerLine 14; column 100 puts planar pictures at 96.
  {"Colours2",  1, 100, 60, "@37@100@16", false},
  {"Colours4",  2, 100, 60, "@100@13@-1", false},  // background 15 shows in the unwritten planes
  {"Colours8",  3, 100, 60, "@5@200@12",  true},
  {"Colours16", 4, 100, 60, "@37@100@16", false},
  {"Colours256", 8, 100, 60, "@10@7@300", false},  // background 300 rem 255 = 45
  {"Colours256Script", 8, 90, 50, "@170@250@-1", true},  // cut at the right and the bottom
  {"Colours16CutAtTheEdges", 4, 120, 40, "@460@560@3", false},
  // The whole screen: no background is left to fill, and every row decodes far from its ends.
  {"Colours16WholeScreen", 4, 640, 480, "@0@0@9", false},
  {"Colours256WholeScreen", 8, 320, 200, "@0@0@9", false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Dos, DosFrame, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

// The comparison itself: one changed pixel or one changed DAC entry in use is seen.
TEST(FrameComparison, SeesASinglePixelAndAPaletteChange) {
  auto a = std::make_unique<VgaState>();
  vga_reset(a.get());
  vga_set_mode(a.get(), 18);
  vga_fill(a.get(), 3);
  auto b = std::make_unique<VgaState>(*a);
  EXPECT_EQ(compare_frames(*a, *b), "");
  b->planes[2][80 * 7 + 1] ^= 0x10;  // pixel (11, 7)
  EXPECT_NE(compare_frames(*a, *b).find("pixel (11, 7)"), std::string::npos);
  *b = *a;
  b->dac[a->palette_registers[3]][1] ^= 1;
  EXPECT_NE(compare_frames(*a, *b).find("307200 of 307200 pixels differ"), std::string::npos);
}

// The palette registers and DAC that the BIOS loads at a mode switch, against the model's
// defaults. A difference here shows in every entry a picture does not load itself. In modes 3
// and 18 the palette registers reach DAC entries 0 to 63 only, and those are all the BIOS
// loads there; entries 64 to 255 keep what the previous mode left, so mode 18 is recorded
// right after mode 19 to see that entries 0 to 63 are loaded all the same.
TEST(DosModeDefaults, AgreeWithTheVgaModel) {
  DosFolder folder;
  ASSERT_TRUE(folder.run({"VGADUMP D19.BIN 19", "VGADUMP D18.BIN 18", "VGADUMP D3.BIN 3"}))
      << folder.failure();
  const int16_t modes[] = {18, 19, 3};
  for (int16_t mode : modes) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    auto dos = std::make_unique<VgaState>();
    std::string why;
    ASSERT_TRUE(read_frame_file(folder.read("D" + std::to_string(mode) + ".BIN"), dos.get(), &why))
        << why;
    EXPECT_EQ(dos->mode, mode);
    EXPECT_EQ(dos->dac_mask, 0xFF);
    std::ostringstream registers, dac;
    const uint8_t *model_registers = vga_default_palette_registers(mode);
    for (int i = 0; i < 16; ++i) {
      if (dos->palette_registers[i] != model_registers[i]) {
        registers << " register " << i << ": DOSBox " << int(dos->palette_registers[i])
                  << ", model " << int(model_registers[i]) << ";";
      }
    }
    const uint8_t *model_dac = vga_default_dac(mode);
    const int shown_entries = mode == 19 ? 256 : 64;
    for (int i = 0; i < shown_entries; ++i) {
      if (std::memcmp(dos->dac[i], model_dac + 3 * i, 3) != 0) {
        dac << " entry " << i << ": DOSBox " << int(dos->dac[i][0]) << "," << int(dos->dac[i][1])
            << "," << int(dos->dac[i][2]) << ", model " << int(model_dac[3 * i]) << ","
            << int(model_dac[3 * i + 1]) << "," << int(model_dac[3 * i + 2]) << ";";
      }
    }
    EXPECT_EQ(registers.str(), "") << "palette registers differ";
    EXPECT_EQ(dac.str(), "") << "DAC entries differ";
  }
}

// ---------------------------------------------------------------------------------------------
// Script places.

std::string appended_script(const std::string &program, const std::string &script) {
  char trailer[32];
  std::snprintf(trailer, sizeof trailer, "ZAKCOMPINF:%06zu", program.size());
  return program + script + trailer;
}

std::string startpic_bytes() {
  std::ifstream in(STARTPIC_DOS_EXE, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PlaceCase {
  const char *name;
  const char *program;                  // where STARTPIC.EXE is copied (a copy with a
  bool appended;                        //  script appended when set)
  std::vector<const char *> inf_files;  // further script files, each saying its own name
  const char *command;
  const char *expected_output;  // the text of the script that ran
  int expected_status;
};

std::ostream &operator<<(std::ostream &out, const PlaceCase &c) {
  return out << c.name;
}

class DosScriptPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(DosScriptPlace, FindsTheRightScript) {
  const PlaceCase &c = GetParam();
  DosFolder folder;
  if (c.appended) {
    folder.write(c.program, appended_script(startpic_bytes(), "_SAY_TEXT appended\r\n"));
  } else {
    folder.copy_startpic(c.program);
  }
  for (const char *name : c.inf_files)
    folder.write(name, crlf_lines({std::string("_SAY_TEXT ") + name}));
  ASSERT_TRUE(folder.run({std::string(c.command) + " > OUT.TXT", record_status("RC.TXT")}))
      << folder.failure();
  EXPECT_EQ(folder.read("OUT.TXT"), c.expected_output);
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), c.expected_status);
}

// clang-format off
const PlaceCase kPlaceCases[] = {
  {"AppendedBeforeTheOthers", "TOOLS\\SHOW.EXE", true, {"TOOLS\\SHOW.INF", "STARTUP.INF"},
   "TOOLS\\SHOW", "\r\nappended", 25},
  {"BesideTheProgram", "TOOLS\\SHOW.EXE", false, {"TOOLS\\SHOW.INF", "STARTUP.INF"},
   "tools\\show", "\r\nTOOLS\\SHOW.INF", 25},
  {"EightCharacterName", "TOOLS\\STARTPIC.EXE", false, {"TOOLS\\STARTPIC.INF", "STARTUP.INF"},
   "TOOLS\\STARTPIC", "\r\nTOOLS\\STARTPIC.INF", 25},
  {"BesideInTheRootDirectory", "SHOW.EXE", false, {"SHOW.INF", "STARTUP.INF"},
   "SHOW", "\r\nSHOW.INF", 25},
  {"CurrentDirectory", "TOOLS\\SHOW.EXE", false, {"STARTUP.INF"},
   "TOOLS\\SHOW", "\r\nSTARTUP.INF", 25},
  {"StartupInfNeverBesideTheProgram", "TOOLS\\SHOW.EXE", false, {"TOOLS\\STARTUP.INF"},
   "TOOLS\\SHOW", "", 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Dos, DosScriptPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Launch.

std::string upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

std::string name_of(const std::string &assignment) {
  return assignment.substr(0, assignment.find('='));
}

TEST(DosLaunch, PassesArgumentsSearchesPathAndChangesTheEnvironment) {
  DosFolder folder;
  folder.write("BIN\\ENVDUMP.EXE", folder.read("ENVDUMP.EXE"));
  std::filesystem::remove(folder.drive() / "ENVDUMP.EXE");
  folder.write("STARTUP.INF",
               crlf_lines({"_RUN_FILE ENVDUMP|alpha|/b||c d",
                           "_CHANGE_ENV PROMPT=[x]|NEWVAR=hello world|path=C:\\ELSEWHERE|"}));
  // The first run of ENVDUMP records the environment STARTPIC inherits.
  ASSERT_TRUE(
      folder.run({"set PATH=Z:\\;C:\\NOPE;C:\\BIN", "set PROMPT=$P$G", "C:\\BIN\\ENVDUMP",
                  "copy ENV.OUT INHERIT.OUT", "del ENV.OUT", "STARTPIC", record_status("RC.TXT")}))
      << folder.failure();
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), 42) << "ENVDUMP's status passed on";
  ASSERT_TRUE(folder.exists("ENV.OUT")) << "ENVDUMP was not started";
  EnvDump inherited = read_env_dump(folder.read("INHERIT.OUT"));
  EnvDump started = read_env_dump(folder.read("ENV.OUT"));
  EXPECT_EQ(started.tail, " alpha /b c d");
  EXPECT_EQ(started.fcb1_name, "ALPHA      ");
  EXPECT_EQ(upper(started.program), "C:\\BIN\\ENVDUMP.EXE");

  // PROMPT and PATH (matched ignoring case) replaced in place under their inherited names; the
  // new variable and the lower-case assignment, which the exact removal does not cut, appended.
  std::vector<std::string> expected;
  for (const auto &string : inherited.strings) {
    const std::string name = name_of(string);
    if (name == "PROMPT") {
      expected.push_back("PROMPT=[x]");
    } else if (name == "PATH") {
      expected.push_back("PATH=C:\\ELSEWHERE");
    } else {
      expected.push_back(string);
    }
  }
  expected.push_back("NEWVAR=hello world");
  expected.push_back("path=C:\\ELSEWHERE");
  ASSERT_NE(std::find(inherited.strings.begin(), inherited.strings.end(), "PROMPT=$P$G"),
            inherited.strings.end());
  EXPECT_EQ(started.strings, expected);
}

TEST(DosLaunch, InheritsTheEnvironmentWithoutAChangeLine) {
  DosFolder folder;
  folder.write("STARTUP.INF", crlf_lines({"_RUN_FILE ENVDUMP.EXE"}));
  ASSERT_TRUE(folder.run({"set MARK=kept as it was", "ENVDUMP", "copy ENV.OUT INHERIT.OUT",
                          "del ENV.OUT", "STARTPIC", record_status("RC.TXT")}))
      << folder.failure();
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), 42);
  EnvDump inherited = read_env_dump(folder.read("INHERIT.OUT"));
  EnvDump started = read_env_dump(folder.read("ENV.OUT"));
  EXPECT_EQ(started.strings, inherited.strings);
  EXPECT_EQ(started.tail, "");
  EXPECT_EQ(started.fcb1_name, "           ");
}

struct BatchCase {
  const char *name;
  std::vector<const char *> programs;  // RUNME.EXE is a copy of ENVDUMP, RUNME.BAT a batch file
  const char *launch;
  bool expect_batch;
  bool expect_program;
  int expected_status;
};

std::ostream &operator<<(std::ostream &out, const BatchCase &c) {
  return out << c.name;
}

class DosProgramSearch : public ::testing::TestWithParam<BatchCase> {};

TEST_P(DosProgramSearch, StartsTheRightFile) {
  const BatchCase &c = GetParam();
  DosFolder folder;
  for (const char *name : c.programs) {
    if (std::string(name).find(".BAT") != std::string::npos) {
      folder.write(name, "@echo off\r\necho %0 %1 %2> BAT.OUT\r\n");
    } else {
      folder.write(name, folder.read("ENVDUMP.EXE"));
    }
  }
  folder.write("STARTUP.INF", crlf_lines({std::string("_RUN_FILE ") + c.launch}));
  ASSERT_TRUE(folder.run({"STARTPIC", record_status("RC.TXT")})) << folder.failure();
  EXPECT_EQ(folder.exists("BAT.OUT"), c.expect_batch);
  EXPECT_EQ(folder.exists("ENV.OUT"), c.expect_program);
  if (c.expect_batch && folder.exists("BAT.OUT")) {
    std::string text = folder.read("BAT.OUT");
    EXPECT_EQ(upper(text.substr(0, text.find_last_not_of("\r\n ") + 1)), "RUNME.BAT ONE TWO");
  }
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), c.expected_status);
}

// clang-format off
const BatchCase kBatchCases[] = {
  {"BatchFileThroughComspec", {"RUNME.BAT"}, "RUNME|one|two", true, false, 0},
  {"ExeBeforeBat", {"RUNME.EXE", "RUNME.BAT"}, "RUNME|one|two", false, true, 42},
  {"BatchFileNamedWithItsExtension", {"RUNME.BAT", "RUNME.EXE"}, "RUNME.BAT|one|two", true, false, 0},
  {"NoSuchProgram", {}, "RUNME|one|two", false, false, 25},
  {"TailLongerThan125Characters", {"RUNME.EXE"},
   "RUNME|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb|"
   "cccccccccccccccccccccccccccccccccccccccc|dd", false, false, 25},
  {"TailOf125Characters", {"RUNME.EXE"},
   "RUNME|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb|"
   "cccccccccccccccccccccccccccccccccccccccc|d", false, true, 42},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Dos, DosProgramSearch, ::testing::ValuesIn(kBatchCases),
                         [](const ::testing::TestParamInfo<BatchCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Keys: a key waiting before the wait ends it and is taken; Esc before a keyword search.
// Every case runs on both keyboard paths: the enhanced BIOS service and DOS console input.

struct KeyCase {
  const char *name;
  std::vector<uint16_t> keys;
  const char *script;  // STARTUP.INF lines separated by "|", or null for picture mode
  const char *arguments;
  const char *expected_output;
  bool expect_launch;
  int expected_status;
  std::vector<uint16_t> keys_left;
};

struct KeyPath {
  const char *name;
  bool enhanced;
};

std::ostream &operator<<(std::ostream &out, const KeyCase &c) {
  return out << c.name;
}
std::ostream &operator<<(std::ostream &out, const KeyPath &c) {
  return out << c.name;
}

class DosKeys : public ::testing::TestWithParam<std::tuple<KeyCase, KeyPath>> {};

TEST_P(DosKeys, EndWaitsAndStopSearches) {
  const KeyCase &c = std::get<0>(GetParam());
  const KeyPath &path = std::get<1>(GetParam());
  DosFolder folder;
  PcxFixture picture = fixture_of_depth(1, 32, 16);
  folder.write("PIC.PCX", make_pcx(picture));
  std::string command = "STARTPIC";
  if (c.script != nullptr) {
    std::vector<std::string> lines;
    std::stringstream in(c.script);
    for (std::string line; std::getline(in, line, '|');)
      lines.push_back(line);
    folder.write("STARTUP.INF", crlf_lines(lines));
  } else {
    command += std::string(" ") + c.arguments;
  }
  std::vector<std::string> commands;
  if (!path.enhanced) commands.push_back("KBDFLAG 0");
  commands.push_back(keys_command(c.keys));
  commands.push_back(command + " > OUT.TXT");
  commands.push_back(record_status("RC.TXT"));
  if (!path.enhanced) commands.push_back("KBDFLAG 1");
  commands.push_back("KEYS /D LEFT.TXT");
  ASSERT_TRUE(folder.run(commands)) << folder.failure();
  EXPECT_EQ(folder.read("OUT.TXT"), c.expected_output);
  EXPECT_EQ(folder.exists("ENV.OUT"), c.expect_launch);
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), c.expected_status);
  std::string left;
  for (uint16_t key : c.keys_left)
    left += hex4(key) + "\r\n";
  EXPECT_EQ(folder.read("LEFT.TXT"), left);
}

const char kEscScript[] =
    "_SAY_TEXT before the picture|_SHOW_FILE PIC.PCX|_WAIT_SECONDS -1|_RUN_FILE ENVDUMP.EXE";

// clang-format off
const KeyCase kKeyCases[] = {
  // Without a time limit only the waiting key can end the wait; one key is taken, the next stays.
  {"KeyWaitingEndsTheWait", {kEnter, kLetterA}, nullptr, "PIC.PCX", "", false, 25, {kLetterA}},
  {"ExtendedKeyEndsTheWait", {kF1, kLetterA}, nullptr, "PIC.PCX@8@8@2 0", "", false, 25, {kLetterA}},
  {"PollOnceTakesOneKey", {kLetterA, kEnter}, nullptr, "PIC.PCX -3", "", false, 25, {kEnter}},
  // Script mode polls first in the trailer search of open_script, which takes the first key.
  // No key: the section runs, the text section starts after it, the launch follows.
  {"NoEscShowsThePicture", {}, kEscScript, nullptr, "", true, 42, {}},
  // Esc taken by the trailer search: the .inf files are tried, everything else runs as usual.
  {"EscStopsOnlyTheTrailerSearch", {kEsc}, kEscScript, nullptr, "", true, 42, {}},
  // Esc taken by the picture search: no picture, the text section reads from the first line.
  {"EscSkipsThePictureSection", {kLetterA, kEsc}, kEscScript, nullptr, "\r\nbefore the picture",
   true, 42, {}},
  // A second Esc stops the launch search as well.
  {"SecondEscSkipsTheLaunch", {kLetterA, kEsc, kEsc}, kEscScript, nullptr,
   "\r\nbefore the picture", false, 25, {}},
  // A key other than Esc is taken by the picture search and does nothing; the Esc behind it is
  // then taken by the wait's one poll, so that the launch search finds no key.
  {"OtherKeyIsTakenBySearch", {kLetterA, kLetterA, kEsc}, kEscScript, nullptr, "", true, 42, {}},
};
const KeyPath kKeyPaths[] = {{"Enhanced", true}, {"DosConsole", false}};
// clang-format on

INSTANTIATE_TEST_SUITE_P(
    Dos, DosKeys,
    ::testing::Combine(::testing::ValuesIn(kKeyCases), ::testing::ValuesIn(kKeyPaths)),
    [](const ::testing::TestParamInfo<std::tuple<KeyCase, KeyPath>> &case_info) {
      return std::string(std::get<0>(case_info.param).name) + "_" +
             std::get<1>(case_info.param).name;
    });

// A timed wait ends by itself: without a key, STARTPIC PIC.PCX 1 returns once the seconds of the
// time of day have changed.
TEST(DosWait, TimedWaitEndsWithoutAKey) {
  DosFolder folder;
  folder.write("PIC.PCX", make_pcx(fixture_of_depth(4, 16, 16)));
  ASSERT_TRUE(folder.run({"STARTPIC PIC.PCX 1", record_status("RC.TXT")})) << folder.failure();
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), 25);
}

// The command line a DOS user tries first: "/?" alone prints a short usage in text mode and ends
// with ERRORLEVEL 0, at once (no key is typed: a wait would never end); with seconds after it,
// "/?" is a picture name like any other. A run without a script says nothing, as callers
// expect, and ends with ERRORLEVEL 1.
TEST(DosCommandLine, SlashQuestionMarkAloneAsksForUsageAndNoScriptIsSilent) {
  struct {
    const char *command;
    int status;
    bool usage;
  } cases[] = {
      {"STARTPIC /?", 0, true},
      {"STARTPIC /? -1", 25, false},
      {"STARTPIC", 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    DosFolder folder;
    ASSERT_TRUE(folder.run(
        {std::string(c.command) + " > OUT.TXT", record_status("RC.TXT"), "VGADUMP AFTER.BIN"}))
        << folder.failure();
    EXPECT_EQ(recorded_status(folder, "RC.TXT"), c.status);
    const std::string output = folder.read("OUT.TXT");
    if (!c.usage) {
      EXPECT_EQ(output, "");
    } else {
      EXPECT_EQ(output.rfind("STARTPIC PICTURE[@ROW[@COLUMN[@COLOUR]]] [SECONDS]\r\n", 0), 0u)
          << output;
      EXPECT_NE(output.find("ERRORLEVEL 25"), std::string::npos) << output;
      EXPECT_NE(output.find("README.TXT"), std::string::npos) << output;
      std::istringstream lines(output);
      size_t count = 0;
      for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        EXPECT_LE(line.size() - 1, 79u) << line;
      }
      EXPECT_LE(count, 24u) << "more than a screen";
    }
    auto after = std::make_unique<VgaState>();
    std::string why;
    ASSERT_TRUE(read_frame_file(folder.read("AFTER.BIN"), after.get(), &why)) << why;
    EXPECT_EQ(after->mode, 3);
  }
}

// A stay line keeps the picture for the started program; without it the program finds text mode.
TEST(DosLaunch, StartedProgramFindsTextModeWithoutAStayLine) {
  DosFolder folder;
  folder.write("PIC.PCX", make_pcx(fixture_of_depth(8, 16, 16)));
  folder.write("STARTUP.INF", crlf_lines({"_SHOW_FILE PIC.PCX", "_WAIT_SECONDS -1",
                                          "_RUN_FILE VGADUMP.EXE|FRAME.BIN"}));
  ASSERT_TRUE(folder.run({"STARTPIC", record_status("RC.TXT")})) << folder.failure();
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), 0);
  auto dos = std::make_unique<VgaState>();
  std::string why;
  ASSERT_TRUE(read_frame_file(folder.read("FRAME.BIN"), dos.get(), &why)) << why;
  EXPECT_EQ(dos->mode, 3);
}

// A PNG is no PCX file on DOS, whatever the Linux program makes of it: in picture mode nothing
// is shown (no graphics mode is ever left, so HOOK10 dumps nothing) and the run ends as after any
// picture not shown; in a script with a stay line the started program finds text mode.
TEST(DosPicture, APngIsNoPcxFile) {
  DosFolder folder;
  png::Picture picture = png::make(64, 48, 8, png::kRgba, [](uint32_t x, uint32_t y, int channel) {
    return static_cast<uint16_t>((x * 5 + y * 3 + static_cast<uint32_t>(channel) * 60) & 255);
  });
  folder.write("LOGO.PNG", png::write(picture));
  ASSERT_TRUE(
      folder.run({"HOOK10 FRAME.BIN STARTPIC.EXE LOGO.PNG@0@0@1 -1", record_status("RC.TXT")}))
      << folder.failure();
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), 25);
  EXPECT_FALSE(folder.exists("FRAME.BIN")) << "a graphics mode was shown";

  folder.write("STARTUP.INF", crlf_lines({"_SHOW_FILE LOGO.PNG@0@0@1", "_WAIT_SECONDS -1",
                                          "_STAY_GRAPHIC", "_RUN_FILE VGADUMP.EXE|FRAME.BIN"}));
  ASSERT_TRUE(folder.run({"STARTPIC", record_status("RC.TXT")})) << folder.failure();
  EXPECT_EQ(recorded_status(folder, "RC.TXT"), 0);
  auto dos = std::make_unique<VgaState>();
  std::string why;
  ASSERT_TRUE(read_frame_file(folder.read("FRAME.BIN"), dos.get(), &why)) << why;
  EXPECT_EQ(dos->mode, 3);
  ReferenceSetup setup;
  setup.drive = folder.drive();
  ReferenceResult reference = run_reference(setup, {});
  EXPECT_EQ(reference.started_path, "VGADUMP.EXE");
  ASSERT_TRUE(reference.frame);
  EXPECT_EQ(reference.frame->mode, 3);
}

// ---------------------------------------------------------------------------------------------
// The executable itself.

TEST(DosExecutable, IsATinyModelMzWithinItsSizeGoal) {
  const std::string exe = startpic_bytes();
  ASSERT_GE(exe.size(), 32u);
  auto word = [&exe](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(exe[at]) | static_cast<uint8_t>(exe[at + 1])
                                                                     << 8);
  };
  EXPECT_EQ(exe.substr(0, 2), "MZ");
  EXPECT_EQ(word(6), 0) << "relocations";
  EXPECT_EQ(word(0x0E), 0xFFF0) << "SS is the PSP's segment";
  EXPECT_EQ(word(0x16), 0xFFF0) << "CS is the PSP's segment";
  const size_t pages = word(4), last = word(2);
  EXPECT_EQ((pages - 1) * 512 + (last == 0 ? 512 : last), exe.size());
  EXPECT_LE(exe.size(), 32u * 1024u) << "STARTPIC.EXE has grown past 32 KiB";
}

}  // namespace
}  // namespace dostest
