// Tests of the built startpic-check: what it says on the format's trap cases, its exit statuses,
// the three script places and an appended script, the screen it writes, and that what it says a
// run would print and start is what the built startpic then prints and starts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "check/check_output.h"
#include "fixtures/pcx_writer.h"
#include "fixtures/png_cases.h"
#include "host/host_test_support.h"
#include "platform/host/display/frame_scale.h"

namespace {

using check_test::quoted_after;

using host_test::read_file;
using host_test::RunOptions;
using host_test::RunResult;
using host_test::ScratchDirectory;
using host_test::write_file;

// The check run in directory on its own environment (env), with arguments after its name.
RunResult run_check(const std::string &directory, const std::vector<std::string> &arguments,
                    const std::vector<std::string> &env) {
  // The child gets its program by path but "startpic-check" as its own name, and its working
  // directory is the scratch folder, so relative names such as "test.inf" in the arguments are
  // looked up there.
  RunOptions options;
  options.program = STARTPIC_CHECK_PROGRAM;
  options.argv = {"startpic-check"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = env;
  options.directory = directory;
  return host_test::run_program(options);
}

// The expected texts quote these values, for example (was "HOME=/home/kiosk") and (was "LANG=C"),
// and the search case for "true" counts on /usr/bin standing before /bin. A changed value or order
// here therefore has to be followed in the cases.
const std::vector<std::string> kPlainEnvironment = {"PATH=/usr/bin:/bin", "HOME=/home/kiosk",
                                                    "LANG=C"};

// This is a plain substring test that minds letter case. A short text is thus a broad one:
// "warning" in a list of unwanted texts rules out any warning in lower-case letters, whatever its
// wording.
bool holds(const std::string &output, const std::string &text) {
  return output.find(text) != std::string::npos;
}

// One script with what the report must and must not contain. The fields are filled by position, so
// their order is part of each case. In the cases below, status 0 goes with a script whose program
// would start, and 2 with one that starts nothing, be it for want of a launch line or because the
// start fails. The name becomes part of the test's name, so it has to be unique within its suite
// and made of letters, digits and underscores.
struct TrapCase {
  const char *name;
  const char *script;
  int status;
  std::vector<std::string> said;  // each must appear in the output
  // These are the texts a wrong reading of the script would produce, such as "waits 5 seconds"
  // when the wait keyword in small letters does not count.
  std::vector<std::string> not_said;
};

// GoogleTest finds this function by its argument's type and uses it to print the parameter.
// Without it a failure would show the structure as raw bytes.
void PrintTo(const TrapCase &c, std::ostream *out) {
  *out << c.name;
}

// The fixture holds no state of its own. Both suites of cases, Format and Spelling, run through
// the one test body below.
class CheckTraps : public testing::TestWithParam<TrapCase> {};

// Many expected texts follow from fixed offsets in a line. Printed text begins at offset 10, the
// length of "_SAY_TEXT ", even when the keyword stands further in: "ABCD_SAY_TEXT hi" gives "EXT
// hi", and three bytes before the keyword turn "hello" into "XT hello". The wait value is three
// characters from offset 14: "1234" counts as 123, and a line indented by two blanks yields "S 9".
TEST_P(CheckTraps, SaysWhatStartpicWouldDoAndWarns) {
  const TrapCase &c = GetParam();
  ScratchDirectory dir;
  // The script is handed over by name, so the search for startpic's own script plays no part in
  // these cases.
  write_file(dir / "test.inf", c.script);
  std::vector<std::string> env = kPlainEnvironment;
  // An inherited variable named "_" is needed by the case on names matched inside others, where it
  // is found within "MENU_MODE=full". In the same case "HOME" is found in "MYHOMEDIR=/srv"; the
  // name and one more character are skipped, which leaves "IR=/srv" as the new value of HOME.
  env.push_back("_=/usr/bin/startpic");
  RunResult result = run_check(dir.path, {"test.inf"}, env);
  EXPECT_EQ(result.exit_code(), c.status) << result.output;
  // These are expectations and not assertions, so one run names each missing or unwanted text,
  // every time with the whole report beside it.
  for (const std::string &text : c.said)
    EXPECT_TRUE(holds(result.output, text)) << text << "\n" << result.output;
  for (const std::string &text : c.not_said)
    EXPECT_FALSE(holds(result.output, text)) << text << "\n" << result.output;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Format, CheckTraps, testing::Values(
  TrapCase{"KeywordInsideAnotherLine",
    "_SAY_TEXT start with _RUN_FILE /bin/true|x\n_RUN_FILE /bin/false\n", 0,
    {"warning: \"_RUN_FILE\" is found inside line 1, after \"_SAY_TEXT start with \"",
     "warning: line 2 holds \"_RUN_FILE\" again: only the first one counts.",
     "program \"/bin/true\"", "argument 1 \"x\"", "startpic starts /bin/true with \"x\""}, {}},
  TrapCase{"WaitKeywordInSmallLetters",
    "_SHOW_FILE missing.pcx\n_wait_seconds 5\n", 2,
    {"the file cannot be opened", "no wait line directly after the picture line (line 2 is none)",
     "warning: line 2 writes the wait keyword in other letters than capitals",
     "waits for a key without time limit", "then back to text mode (line 2 is no stay line)"},
    {"waits 5 seconds"}},
  TrapCase{"WaitValueOfFourDigitsAndAStay",
    "_SHOW_FILE missing.pcx\n_WAIT_SECONDS 1234\n_STAY_GRAPHIC\n", 2,
    {"wait line: line 2", "counts as 123 seconds", "waits 123 seconds or until a key",
     "stay line: line 3"}, {}},
  TrapCase{"IndentedWaitLineReadsTheWrongOffsets",
    "_SHOW_FILE missing.pcx\n  _WAIT_SECONDS 9\n", 2,
    {"warning: the wait keyword does not start line 2", "hold \"S 9\"",
     "waits for a key without time limit"}, {}},
  TrapCase{"StayLineBeforeTheWaitLine",
    "_SHOW_FILE missing.pcx\n_STAY_GRAPHIC\n_WAIT_SECONDS 3\n", 2,
    {"stay line: line 2", "waits for a key without time limit",
     "warning: line 3 holds \"_WAIT_SECONDS\" but is not used"}, {}},
  TrapCase{"TextLinesThatWillNotPrint",
    "_SAY_TEXT above the picture\n_SHOW_FILE missing.pcx\n_WAIT_SECONDS -1\n_SAY_TEXT one\n"
    "REM a break\n_SAY_TEXT two\n_say_text three\n", 2,
    {"does not wait (a negative number of seconds)", "line 4 prints \"one\"",
     "line 5 ends the text lines",
     "warning: line 1 holds \"_SAY_TEXT\" but is not used",
     "warning: line 6 holds \"_SAY_TEXT\" but is not used",
     "warning: line 7 writes \"_SAY_TEXT\" in other letters than capitals"},
    {"prints \"two\"", "prints \"above"}},
  TrapCase{"TextFromTheFirstLineWithoutAPictureLine",
    "_SAY_TEXT 100% done %s\nABCD_SAY_TEXT hi\n", 2,
    {"line 1 prints \"100% done %s\"", "line 2 prints \"EXT hi\"",
     "warning: the text keyword stands inside line 2", "the end of the script ends the text lines"},
    {}},
  TrapCase{"BlankFieldEndsTheArguments",
    "_RUN_FILE /bin/true |a|   |b|c\n", 2,
    {"program \"/bin/true \"", "warning: the program name begins or ends in a blank",
     "warning: field 3 of the launch line is blank: it ends the argument list, so \"b\", \"c\" is "
     "not handed on.", "no such program file: the start fails", "exit status 25"}, {"argument 2"}},
  TrapCase{"ChangeLineAboveTheLaunchLine",
    "_CHANGE_ENV HOME=/x|\n_RUN_FILE /bin/true\n", 0,
    {"warning: line 1 holds \"_CHANGE_ENV\" but is not used: a change line counts only below the "
     "launch line.", "no \"_CHANGE_ENV\" line below the launch line"}, {"replaced"}},
  TrapCase{"InheritedNamesMatchedInsideOthers",
    "_RUN_FILE /bin/true\n_CHANGE_ENV MYHOMEDIR=/srv|LANG=C.UTF-8|MENU_MODE=full|\n", 0,
    {"replaced: \"HOME=IR=/srv\" (was \"HOME=/home/kiosk\")",
     "replaced: \"LANG=C.UTF-8\" (was \"LANG=C\")", "added: \"MYHOMEDIR=/srv\"",
     "added: \"MENU_MODE=full\"",
     "warning: the inherited name \"HOME\" is matched inside \"MYHOMEDIR=/srv\"",
     "warning: the inherited name \"_\" is matched inside \"MENU_MODE=full\""},
    {"warning: the inherited name \"LANG\""}},
  TrapCase{"InheritedNameInOtherLetters",
    "_RUN_FILE /bin/true\n_CHANGE_ENV lang=C|\n", 0,
    {"added: \"lang=C\"",
     "warning: the change list writes the inherited \"LANG\" as \"lang\""}, {}},
  TrapCase{"ArgumentsLongerThanTheTail",
    "_RUN_FILE /bin/true|" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", 2,
    {"the command tail takes 135 characters, more than 125: the start fails"}, {"startpic starts"}},
  TrapCase{"ThePathSearchOfAPlainName",
    "_RUN_FILE true|--x\n", 0,
    {"looked for \"true.com\", \"true.exe\", \"true.bat\", \"true\" in /usr/bin/: found /usr/bin/true",
     "startpic starts /usr/bin/true with \"--x\""}, {"/usr/bin/, /bin/"}},
  TrapCase{"KeywordEndsItsLine",
    "_RUN_FILE\n/bin/true\n_CHANGE_ENV A=1|JUNK|\n", 0,
    {"warning: line 1 ends right after \"_RUN_FILE\": the character after the keyword is "
     "skipped, which is the line feed here, so line 2 is taken as the launch line.",
     "program \"/bin/true\"", "warning: the change list's entry \"JUNK\" has no \"=\": it is dropped."},
    {}},
  TrapCase{"PictureLineLastWithoutALineFeed",
    "_SAY_TEXT a\n_SHOW_FILE missing.pcx", 2,
    {"warning: the picture line is the script's last line and has no line feed: stepping back "
     "from the end leads to line 1", "line 1 prints \"a\""}, {}},
  TrapCase{"NoKeywordsAtAll", "REM nothing here\n", 2,
    {"no \"_SHOW_FILE\" line", "line 1 is no text line", "no \"_RUN_FILE\" line: nothing is started",
     "exit status 25"}, {"warning"}}),
  [](const testing::TestParamInfo<TrapCase> &case_info) { return std::string(case_info.param.name); });
// clang-format on

// Scripts with a keyword misspelled: startpic takes no keyword from such a line (a wait for a
// key without time limit, nothing started), and the check names the keyword the line looks like.
// Lines close to no keyword, and keywords that count as written, draw no such warning.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Spelling, CheckTraps, testing::Values(
  TrapCase{"WaitKeywordOneLetterShort",
    "_SHOW_FILE missing.pcx\n_WAIT_SECOND 1\n", 2,
    {"warning: line 2 begins with \"_WAIT_SECOND\", which is no keyword but looks like "
     "\"_WAIT_SECONDS\": startpic takes no keyword from this line.",
     "waits for a key without time limit"}, {"waits 1 seconds"}},
  TrapCase{"LaunchKeywordLettersSwapped",
    "_RUN_FLIE /bin/true\n", 2,
    {"no \"_RUN_FILE\" line: nothing is started",
     "warning: line 1 begins with \"_RUN_FLIE\", which is no keyword but looks like \"_RUN_FILE\""},
    {"startpic starts"}},
  TrapCase{"LaunchKeywordTwoLettersShort",
    "_RUNFIL /bin/true\n", 2, {"begins with \"_RUNFIL\", which is no keyword but looks like \"_RUN_FILE\""}, {}},
  TrapCase{"PictureKeywordWithoutItsFirstUnderscore",
    "SHOW_FILE missing.pcx\n_WAIT_SECONDS 2\n", 2,
    {"no \"_SHOW_FILE\" line",
     "warning: line 1 begins with \"SHOW_FILE\", which is no keyword but looks like \"_SHOW_FILE\"",
     "warning: line 2 holds \"_WAIT_SECONDS\" but is not used"}, {}},
  TrapCase{"TextKeywordWithoutItsInnerUnderscore",
    "_SAYTEXT hello\n", 2,
    {"line 1 is no text line", "begins with \"_SAYTEXT\", which is no keyword but looks like "
     "\"_SAY_TEXT\""}, {"prints"}},
  TrapCase{"StayKeywordWithADoubledUnderscore",
    "_SHOW_FILE missing.pcx\n_WAIT_SECONDS -1\n_STAY__GRAPHIC\n", 2,
    {"then back to text mode (line 3 is no stay line)",
     "begins with \"_STAY__GRAPHIC\", which is no keyword but looks like \"_STAY_GRAPHIC\""}, {}},
  TrapCase{"ChangeKeywordWithABlankForAnUnderscore",
    "_RUN_FILE /bin/true\n_CHANGE ENV KIOSKMODE=1|\n", 0,
    {"no \"_CHANGE_ENV\" line below the launch line",
     "warning: line 2 begins with \"_CHANGE ENV\", which is no keyword but looks like \"_CHANGE_ENV\""},
    {"added"}},
  TrapCase{"TestedKeywordMisspelledInSmallLetters",
    "_SHOW_FILE missing.pcx\n_WAIT_SECONDS 1\n_Stay_Graphik\n", 2,
    {"looks like \"_STAY_GRAPHIC\" (which counts only in capitals)"}, {}},
  TrapCase{"SearchedKeywordInSmallLettersCounts",
    "_run_file /bin/true\n", 0, {"startpic starts /bin/true"}, {"warning"}},
  TrapCase{"DoubledFirstUnderscoreStillHoldsTheKeyword",
    "__RUN_FILE /bin/true\n", 0, {"startpic starts /bin/true"}, {"looks like"}},
  TrapCase{"WordsFarFromAnyKeyword",
    "REM Show file and run file\nShow file names\n_RUN_F x\nRUNFILE x\n_SAY hello world\n", 2,
    {"no \"_RUN_FILE\" line"}, {"warning"}},
  TrapCase{"ByteOrderMarkBeforeLineOne",
    "\xEF\xBB\xBF_SAY_TEXT hello\n", 2,
    {"warning: the script begins with a UTF-8 byte order mark (the bytes EF BB BF), which startpic "
     "reads as three characters at the start of line 1", "line 1 prints \"XT hello\""}, {}},
  TrapCase{"LaunchFieldsSeparatedByBlanks",
    "_RUN_FILE true --kiosk http://localhost/\n", 2,
    {"no such program file: the start fails",
     "warning: no program of the whole name \"true --kiosk http://localhost/\" exists: the launch "
     "line's fields are separated by \"|\", not by blanks, so a program with arguments is written "
     "\"true|--kiosk|http://localhost/\"."}, {}},
  TrapCase{"BlanksInsideAnArgumentAreNoTrap",
    "_RUN_FILE true|--title|a b c\n", 0, {"startpic starts /usr/bin/true"}, {"warning"}}),
  [](const testing::TestParamInfo<TrapCase> &case_info) { return std::string(case_info.param.name); });
// clang-format on

// A file that cannot be opened is told with the reason, in the words of startpic's own line.
TEST(CheckFiles, NameTheReasonAFileCannotBeOpened) {
  ScratchDirectory dir;
  // Folders bearing the names of files exist but cannot be read as files, which brings out a
  // reason other than "No such file or directory".
  mkdir((dir / "folder.pcx").c_str(), 0755);
  mkdir((dir / "folder.inf").c_str(), 0755);
  // A copy of startpic under another name moves the place of its beside-script to kiosk.inf in the
  // scratch folder, where the next line puts a folder.
  write_file(dir / "kiosk", read_file(STARTPIC_PROGRAM), 0755);
  mkdir((dir / "kiosk.inf").c_str(), 0755);
  struct {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"absent.inf"}, "absent.inf cannot be opened: No such file or directory."},
      {{"folder.inf"}, "folder.inf cannot be opened: Is a directory."},
      {{"--program", dir / "kiosk"},
       dir / "kiosk.inf (beside the program): cannot be opened: Is a directory"},
  };
  for (const auto &c : cases) {
    RunResult result = run_check(dir.path, c.arguments, kPlainEnvironment);
    // A script that cannot be opened ends the check with status 1. A picture that cannot be opened
    // does not, since the rest of the script can still be told; the loop further down therefore
    // leaves the status alone.
    EXPECT_EQ(result.exit_code(), 1) << c.arguments[0];
    EXPECT_TRUE(holds(result.output, c.said)) << c.said << "\n" << result.output;
  }

  // A picture: the check and startpic's line on standard error give the same reason.
  for (const char *picture : {"absent.pcx", "folder.pcx"}) {
    // The negative number of seconds means no wait. The script for the check and the arguments for
    // startpic below both carry it, so the two describe the same run and startpic does not stop
    // for a key.
    write_file(dir / "test.inf", std::string("_SHOW_FILE ") + picture + "\n_WAIT_SECONDS -1\n");
    RunResult check = run_check(dir.path, {"test.inf"}, kPlainEnvironment);
    RunOptions options;
    options.program = STARTPIC_PROGRAM;
    // With arguments startpic runs in picture mode: the picture text and the seconds come straight
    // from the command line, and no script is looked for.
    options.argv = {"startpic", picture, "-1"};
    options.env = kPlainEnvironment;
    options.directory = dir.path;
    options.catch_stderr = true;
    RunResult run = host_test::run_program(options);
    const std::string lead = std::string("startpic: cannot open picture ") + picture + ": ";
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    // It has to be an assertion, because the next line cuts the reason out by the length of the
    // lead and would otherwise take it from some other message.
    ASSERT_EQ(run.errors.rfind(lead, 0), 0u) << run.errors;
    // The reason runs from the end of the lead to the line feed, for example "Is a directory". It
    // is taken from startpic's output and not spelled out here, so the test holds the two programs
    // to each other's words.
    std::string reason = run.errors.substr(lead.size(), run.errors.find('\n') - lead.size());
    EXPECT_TRUE(holds(check.output, "the file cannot be opened (" + reason + "): nothing is shown"))
        << reason << "\n"
        << check.output;
  }
}

// A picture written by the tests' PCX writer: width x 2 pixels, two colours, first row set.
std::string two_colour_picture(uint16_t width) {
  pcx::Picture p;
  // The header stores the last column and row, both inclusive: a width of 64 gives 63, and a ymax
  // of 1 means two rows. The width must be at least 1, as 0 would wrap round to 65535.
  p.xmax = static_cast<uint16_t>(width - 1);
  p.ymax = 1;
  // One bit per pixel, rounded up to whole bytes: 64 pixels take (64 + 7) / 8 = 8 bytes, and 16
  // pixels take 2.
  p.bytes_per_line = static_cast<uint16_t>((width + 7) / 8);
  p.lines = {std::vector<uint8_t>(p.bytes_per_line, 0xFF),
             std::vector<uint8_t>(p.bytes_per_line, 0)};
  return pcx::write(p);
}

// The picture line is chosen so that each of its numbers is bent by a rule. Row 479 is the last of
// 480, so one of the two rows is cut off; column 13 is drawn at 8, the multiple of 8 below it;
// colour 17 counts modulo 15 and gives 2. The report is tested first, then the pixels written for
// the same script.
TEST(CheckPicture, TellsPlacementColourAndCutAndWritesTheScreen) {
  ScratchDirectory dir;
  write_file(dir / "logo.pcx", two_colour_picture(64));
  write_file(dir / "test.inf",
             "_SHOW_FILE logo.pcx@479@13@17\n_WAIT_SECONDS 2\n_STAY_GRAPHIC\n"
             "_SAY_TEXT over the picture\n");
  RunResult result =
      run_check(dir.path, {"--screen", dir / "screen.ppm", "test.inf"}, kPlainEnvironment);
  // The script has no launch line, so the status is 2 although the picture is shown as asked.
  EXPECT_EQ(result.exit_code(), 2);
  for (const char *text :
       {"the file opens: 2 colours (one bit plane), 64 x 2 pixels",
        "shown in mode 18 (640 x 480) on a screen cleared to colour index 2",
        "(colour 17 gives index 2: colours count modulo 15",
        "its top left corner at row 479, column 8 (column 13 is drawn at 8",
        "cut at the bottom edge: 1 of its 2 rows are shown", "waits 2 seconds or until a key",
        "stay line: line 3", "line 4 prints \"over the picture\"",
        "the text is written over the picture"}) {
    EXPECT_TRUE(holds(result.output, text)) << text << "\n" << result.output;
  }
  // The screen as the wait shows it: the background in the mode's default colour 2 (green),
  // the picture's white first row from pixel column 8 on screen row 479.
  std::string ppm = read_file(dir / "screen.ppm");
  // The header is 15 bytes long, so the whole file has 15 + 640 * 480 * 3 = 921615 bytes. Both
  // assertions must hold before the pixel lookup below may index into the text.
  const std::string header = "P6\n640 480\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 640u * 480u * 3u);
  ASSERT_EQ(ppm.substr(0, header.size()), header);
  // Rows follow each other without padding, three bytes a pixel: pixel (8, 479) starts at 15 +
  // (479 * 640 + 8) * 3 = 919719. The bytes pass through uint8_t because char may be signed, in
  // which case 255 would come out as -1.
  auto pixel = [&](int x, int y) {
    size_t at = header.size() + (static_cast<size_t>(y) * 640 + x) * 3;
    return std::vector<int>{static_cast<uint8_t>(ppm[at]), static_cast<uint8_t>(ppm[at + 1]),
                            static_cast<uint8_t>(ppm[at + 2])};
  };
  // The picture is 64 pixels wide and starts at column 8, so it covers columns 8 to 71. The points
  // tested are the screen's first pixel and, on the last row, the pixels on either side of both
  // edges; a shift by a single column fails one of them.
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 170, 0}));
  EXPECT_EQ(pixel(7, 479), (std::vector<int>{0, 170, 0}));
  EXPECT_EQ(pixel(8, 479), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(pixel(71, 479), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(pixel(72, 479), (std::vector<int>{0, 170, 0}));
}

// A PPM file's pixels as 0x00RRGGBB, and its size; empty when it is not a P6 file of 8-bit
// channels.
std::vector<uint32_t> ppm_pixels(const std::string &ppm, int *width, int *height) {
  // The header: "P6", the width, the height and 255, each line ended by one newline (a blank
  // before the binary part would be a pixel's byte, so the header is not read by sscanf alone).
  size_t read = 0;  // past the header's last newline
  // Three line feeds are counted off, which leaves read on the first pixel byte, 15 for a 640 x
  // 480 file. With fewer than three the result is empty, and width and height keep what the caller
  // put there.
  for (int line = 0; line < 3; ++line) {
    read = ppm.find('\n', read);
    if (read == std::string::npos) return {};
    ++read;
  }
  int maximum = 0;
  // Only the header part is given to sscanf, so pixel bytes that look like digits or blanks cannot
  // run into the numbers.
  if (sscanf(ppm.substr(0, read).c_str(), "P6\n%d %d\n%d", width, height, &maximum) != 3 ||
      maximum != 255) {
    return {};
  }
  size_t count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
  // The size must match exactly. This makes the loop below stay inside the file, and it also turns
  // away a file with missing or surplus bytes.
  if (ppm.size() != read + 3 * count) return {};
  std::vector<uint32_t> pixels(count);
  const uint8_t *rgb = reinterpret_cast<const uint8_t *>(ppm.data()) + read;
  // The bytes come as red, green, blue and are packed with red highest: C0 80 40 becomes
  // 0x00C08040. The top byte stays 0, which the comparisons with the scaler's output count on.
  for (size_t i = 0; i < count; ++i)
    pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  return pixels;
}

// With --size the screen is the check's 640 x 480 screen put on a whole screen of that size by
// the scaler in the mode of STARTPIC_SCALE of the environment the check is given: pixel for pixel
// what the scaler draws of it, on the screens the frame is most often shown on. In mode 18 (the
// 16-colour picture) and in mode 19 (the 256-colour one, its rows grown 2.4 times in the frame).
TEST(CheckPicture, WritesTheScreenAtAGivenSizeAsTheScalerDrawsIt) {
  ScratchDirectory dir;
  for (const char *picture : {"startpic-16.pcx", "startpic-256.pcx"}) {
    write_file(dir / "test.inf", std::string("_SHOW_FILE ") + STARTPIC_EXAMPLES_DIR + "/" +
                                     picture + "\n_WAIT_SECONDS 1\n");
    // The run without --size supplies both references for the cases below: its screen is the frame
    // given to the scaler, and its report must come back unchanged at each size.
    RunResult plain =
        run_check(dir.path, {"--screen", dir / "frame.ppm", "test.inf"}, kPlainEnvironment);
    ASSERT_EQ(plain.exit_code(), 2) << plain.output;
    int frame_width = 0, frame_height = 0;
    std::vector<uint32_t> frame =
        ppm_pixels(read_file(dir / "frame.ppm"), &frame_width, &frame_height);
    ASSERT_EQ(frame_width, 640);
    ASSERT_EQ(frame_height, 480);
    ASSERT_EQ(frame.size(), 640u * 480u);
    // The sizes cover a plain enlargement, one that is no whole multiple (1366 x 768) and a screen
    // smaller than the frame (320 x 200). Without the variable the sharp mode is expected, and
    // "WHOLE" shows that the mode's letter case does not matter.
    const struct {
      int width, height;
      const char *mode;  // STARTPIC_SCALE, or null for none
      ScaleMode expected;
    } cases[] = {
        {1280, 800, nullptr, kScaleSharp}, {1920, 1080, nullptr, kScaleSharp},
        {1366, 768, nullptr, kScaleSharp}, {1366, 768, "sharp", kScaleSharp},
        {1280, 800, "whole", kScaleWhole}, {1920, 1080, "whole", kScaleWhole},
        {1366, 768, "WHOLE", kScaleWhole}, {320, 200, nullptr, kScaleSharp},
    };
    for (const auto &c : cases) {
      std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
      std::string what = std::string(picture) + " at " + size + " " + (c.mode ? c.mode : "");
      std::vector<std::string> env = kPlainEnvironment;
      // The variable is added to the check's environment for this one case. A null mode leaves it
      // out altogether, which differs from setting it to an empty text.
      if (c.mode != nullptr) env.push_back(std::string("STARTPIC_SCALE=") + c.mode);
      RunResult result =
          run_check(dir.path, {"--screen", dir / "screen.ppm", "--size", size, "test.inf"}, env);
      EXPECT_EQ(result.exit_code(), 2) << what;
      EXPECT_EQ(result.output, plain.output) << what;  // the report is the same
      int width = 0, height = 0;
      std::vector<uint32_t> screen = ppm_pixels(read_file(dir / "screen.ppm"), &width, &height);
      ASSERT_EQ(width, c.width) << what;
      ASSERT_EQ(height, c.height) << what;
      ASSERT_EQ(screen.size(), static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
      ScreenScale scale{};
      ASSERT_EQ(screen_scale_prepare(&scale, c.expected, 640, 480, c.width, c.height), 1);
      // The buffer starts with a pattern whose top byte is not 0, while pixels read from a PPM
      // file have a top byte of 0. A pixel the scaler left untouched, at a border for instance,
      // would thus make the comparison fail instead of passing by chance.
      std::vector<uint32_t> expected(screen.size(), 0xABABABABu);
      // The last argument is the length of a target row in bytes: for a width of 1366 that is 4 *
      // 1366 = 5464.
      screen_scale_draw(&scale, {frame.data(), 640, 480, 640},
                        reinterpret_cast<uint8_t *>(expected.data()),
                        sizeof(uint32_t) * static_cast<size_t>(c.width));
      screen_scale_release(&scale);
      EXPECT_TRUE(screen == expected) << what;
    }
  }
}

// Each file fails for a different reason, and the report has to name that reason. The wait line
// must still be told in every case, since a picture that is not shown does not cancel the wait
// after it.
TEST(CheckPicture, TellsWhyNothingIsShown) {
  ScratchDirectory dir;
  // The first byte is the 10 that a PCX file begins with, so this file fails on its length and not
  // on its first byte.
  write_file(dir / "short.pcx", "\x0a\x05");
  // At 200 bytes the file is longer than the 128 bytes of a PCX header, so the length test passes
  // and the first byte, 'x' or 120, decides.
  write_file(dir / "text.pcx", std::string(200, 'x'));
  pcx::Picture deep;  // 8 bits per pixel without the palette block
  deep.bits_per_pixel = 8;
  deep.xmax = 3;
  deep.bytes_per_line = 4;
  deep.lines = {std::vector<uint8_t>(4, 1)};
  write_file(dir / "deep.pcx", pcx::write(deep));
  pcx::Picture packed;  // one plane of 4 bits, which is read as 4 planes
  packed.bits_per_pixel = 4;
  packed.xmax = 7;
  packed.ymax = 1;
  // Eight pixels of 4 bits fill 4 bytes in each of the two rows.
  packed.bytes_per_line = 4;
  packed.lines = {std::vector<uint8_t>(4, 0x12), std::vector<uint8_t>(4, 0x34)};
  write_file(dir / "packed.pcx", pcx::write(packed));
  // The copy keeps the 8 bits per pixel, the width of 4 pixels and the 4 bytes per line. With
  // three planes a scan line then holds 3 * 4 = 12 bytes.
  pcx::Picture rgb = deep;  // 24-bit colour: three planes of 8 bits, no palette block
  rgb.planes = 3;
  rgb.lines = {std::vector<uint8_t>(12, 1)};
  write_file(dir / "rgb.pcx", pcx::write(rgb));
  struct {
    const char *picture;
    const char *said;
  } cases[] = {
      {"short.pcx", "too short for a PCX header: nothing is shown"},
      {"text.pcx", "no PCX picture (its first byte is 120, not 10)"},
      {"deep.pcx", "startpic says: deep.pcx cannot be shown: no 256-colour palette at its end"},
      {"absent.pcx", "the file cannot be opened (No such file or directory)"},
      {"short.pcx @0", "warning: the picture's file name ends in a blank"},
      {"packed.pcx", "warning: the picture's pixels are packed (one plane of 4 bits)"},
      {"rgb.pcx", "24-bit colour (3 planes of 8 bits)"},
  };
  for (const auto &c : cases) {
    // The case's text is the whole rest of the picture line, so it can carry more than a name:
    // "short.pcx @0" has a blank before the "@", and that blank belongs to the file name.
    write_file(dir / "test.inf", std::string("_SHOW_FILE ") + c.picture + "\n_WAIT_SECONDS 1\n");
    RunResult result = run_check(dir.path, {"test.inf"}, kPlainEnvironment);
    EXPECT_EQ(result.exit_code(), 2);
    EXPECT_TRUE(holds(result.output, c.said)) << c.picture << "\n" << result.output;
    EXPECT_TRUE(holds(result.output, "waits 1 seconds")) << result.output;
  }
}

// A PNG, told by its signature: the check says what startpic on Linux does with it (its size,
// fitted to the screen, the colour its transparent parts show) and that STARTPIC.EXE cannot show
// it; a refused one in startpic's words. --screen --size writes the picture fitted to that
// screen: a 40 x 30 picture of one colour is 133 x 100 on a screen of 200 x 100, centred on black.
TEST(CheckPicture, TellsWhatBecomesOfAPngOnLinuxAndOnDos) {
  ScratchDirectory dir;
  // The picture has the same colour all over, 0xC08040, so scaling cannot mix in other values and
  // the screen test below can compare exact pixels.
  png::Picture solid = png::make(40, 30, 8, png::kRgb, [](uint32_t, uint32_t, int channel) {
    return static_cast<uint16_t>(channel == 0 ? 0xC0 : channel == 1 ? 0x80 : 0x40);
  });
  write_file(dir / "logo.png", png::write(solid));
  // The header alone declares 100000 x 100000 pixels. The refusal has to come from these numbers,
  // being above 16384 on a side, without any pixel data to read.
  write_file(dir / "big.png", png::header_only_file(100000, 100000, 8, png::kRgba));
  struct {
    const char *picture;
    bool dos;
    std::vector<std::string> said;
  } cases[] = {
      {"logo.png@0@0@1",
       false,
       {"the file is a PNG picture, 40 x 30 pixels",
        "shown at the screen's own resolution: fitted to the whole screen keeping its aspect",
        "row and column are not used", "(index 1, #0000AA)", "mode 18 for the rest of the run",
        "STARTPIC.EXE cannot show it (on DOS a PNG is no PCX file)"}},
      {"LOGO.PNG@0@0@1",
       true,
       {"the file is a PNG picture, 40 x 30 pixels", "startpic on Linux would show it",
        "STARTPIC.EXE cannot show it: a PNG is no PCX file there; nothing is shown"}},
      {"big.png",
       false,
       {"startpic on Linux refuses it: too large: 100000 x 100000 pixels, more than 16384 on a "
        "side",
        "startpic says: PNG picture big.png cannot be shown: too large: 100000 x 100000 pixels"}},
  };
  for (const auto &c : cases) {
    write_file(dir / "test.inf", std::string("_SHOW_FILE ") + c.picture + "\n_WAIT_SECONDS 1\n");
    std::vector<std::string> args = {"test.inf"};
    // The option and its folder go before the script's name. The folder then stands for drive C:,
    // and the name LOGO.PNG in capitals has to find the file logo.png.
    if (c.dos) args.insert(args.begin(), {"--dos", dir.path});
    RunResult result = run_check(dir.path, args, kPlainEnvironment);
    for (const std::string &said : c.said)
      EXPECT_TRUE(holds(result.output, said)) << c.picture << ": " << said << "\n" << result.output;
  }
  write_file(dir / "test.inf", "_SHOW_FILE logo.png\n_WAIT_SECONDS 1\n");
  // The report was tested above, so the result is dropped here and the written screen alone is
  // judged. If the run failed to write it, the size assertions below would stop the test.
  run_check(dir.path, {"--screen", dir / "screen.ppm", "--size", "200x100", "test.inf"},
            kPlainEnvironment);
  int width = 0, height = 0;
  std::vector<uint32_t> screen = ppm_pixels(read_file(dir / "screen.ppm"), &width, &height);
  ASSERT_EQ(width, 200);
  ASSERT_EQ(height, 100);
  // Height is the tighter limit: 100 / 30 is less than 200 / 40. The width becomes 40 * 100 / 30 =
  // 133, rounded down, and the left border (200 - 133) / 2 = 33, so columns 33 to 165 carry the
  // picture. Row 50 crosses the middle of the screen.
  for (int x = 0; x < 200; ++x) {
    uint32_t expected = x >= 33 && x < 33 + 133 ? 0xC08040 : 0;
    EXPECT_EQ(screen[50 * 200 + static_cast<size_t>(x)], expected) << "column " << x;
  }
}

// The three places of startpic's own script, found in its order from the current directory.
TEST(CheckLocation, FollowsStartpicsOrderAndEndsWithoutAScript) {
  // The steps go from the weakest place to the strongest, and no earlier script is removed. Each
  // new one must therefore win over those already there, which proves the order; creating them the
  // other way round would prove nothing after the first.
  ScratchDirectory dir;
  write_file(dir / "kiosk", read_file(STARTPIC_PROGRAM), 0755);
  std::string program = dir / "kiosk";
  std::vector<std::string> args = {"--program", program};

  // With no script anywhere, the report must list all three places as tried and the status is 1.
  RunResult none = run_check(dir.path, args, kPlainEnvironment);
  EXPECT_EQ(none.exit_code(), 1) << none.output;
  EXPECT_TRUE(holds(none.output, "it carries no script of its own (no trailer)"));
  EXPECT_TRUE(holds(none.output, program + ".inf (beside the program): not there"));
  EXPECT_TRUE(holds(none.output, "STARTUP.INF in the current directory: not there"));
  EXPECT_TRUE(holds(none.output, "no script: startpic shows nothing and ends with exit status 1"));

  write_file(dir / "STARTUP.INF", "_SAY_TEXT from the current directory\n");
  RunResult current = run_check(dir.path, args, kPlainEnvironment);
  EXPECT_EQ(current.exit_code(), 2);
  EXPECT_TRUE(holds(current.output, "STARTUP.INF in the current directory: found"));
  EXPECT_TRUE(holds(current.output, "prints \"from the current directory\""));

  write_file(dir / "kiosk.inf", "_SAY_TEXT from beside\n");
  RunResult beside = run_check(dir.path, args, kPlainEnvironment);
  EXPECT_TRUE(holds(beside.output, program + ".inf (beside the program): found"));
  EXPECT_TRUE(holds(beside.output, "prints \"from beside\"")) << beside.output;

  // An appended script comes first; it is checked also when the bound program is named.
  std::string script = "_SAY_TEXT from inside\n_RUN_FILE /bin/true\n";
  // The bound program is laid out as startpic's own bytes, then the script, then the trailer. The
  // script therefore starts at the byte given by the size of the program, and that number goes
  // into the trailer.
  std::string bound = read_file(STARTPIC_PROGRAM);
  char trailer[32];
  // The marker's 11 characters and six digits make the 17 bytes that read_trailer steps back from
  // the end, which holds for a program below 1000000 bytes. Nothing may follow the trailer in the
  // file.
  snprintf(trailer, sizeof trailer, "ZAKCOMPINF:%06zu", bound.size());
  write_file(dir / "kiosk", bound + script + trailer, 0755);
  // The bound file is named once as the program to look from and once as the script itself; both
  // ways must lead to the script inside. STARTUP.INF and kiosk.inf are still in the folder and
  // must lose.
  for (const std::vector<std::string> &how : {args, std::vector<std::string>{program}}) {
    RunResult inside = run_check(dir.path, how, kPlainEnvironment);
    EXPECT_EQ(inside.exit_code(), 0) << inside.output;
    EXPECT_TRUE(holds(inside.output, "from byte " + std::to_string(bound.size())));
    EXPECT_TRUE(holds(inside.output, "line 1 prints \"from inside\"")) << inside.output;
    EXPECT_TRUE(holds(inside.output, "line 2: \"_RUN_FILE /bin/true\""));
  }
}

// DOS mode: DOS names on a folder that stands for drive C:, matched ignoring letter case, the
// DOS naming rules, and the environment given on the command line.
TEST(CheckDos, TellsWhatStartpicExeWouldDoOnAFolderForDriveC) {
  ScratchDirectory dir;
  // The folders and files are created in mixed letter case while the script writes its paths in
  // capitals, so the picture is found only if names are matched ignoring case.
  mkdir((dir / "pics").c_str(), 0755);
  mkdir((dir / "MENU").c_str(), 0755);
  write_file(dir / "pics/logo.pcx", two_colour_picture(16));
  write_file(dir / "MENU/MENU.EXE", "MZ");
  write_file(dir / "SETUP.BAT", "@echo off\r\n");
  write_file(dir / "COMMAND.COM", "");
  // The text has 19 bytes, enough for the 17-byte look back from the end, but no marker. The
  // search for a script therefore goes on to STARTPIC.INF beside the program.
  write_file(dir / "STARTPIC.EXE", "MZ no script inside");
  write_file(dir / "STARTPIC.INF",
             "_SHOW_FILE C:\\PICS\\LOGO.PCX@8\r\n_WAIT_SECONDS 2\r\n_RUN_FILE MENU|/Q\r\n"
             "_CHANGE_ENV PROMPT=$P$G|\r\n");
  // The search path leads through two places without the program before C:\MENU, so the report has
  // to show the order of the search as well as its end. PROMPT is given so that the script's
  // change line has something to replace.
  std::vector<std::string> args = {"--dos", dir.path,     "--env", "PATH=Z:\\;C:\\DOS;C:\\MENU",
                                   "--env", "PROMPT=$N$G"};
  RunResult menu = run_check(dir.path, args, kPlainEnvironment);
  EXPECT_EQ(menu.exit_code(), 0) << menu.output;
  // The elements are written as std::string because a loop over a braced list needs one common
  // type, and the one joined with the folder's path is a std::string already.
  for (const std::string &text :
       {std::string("C:\\\\STARTPIC.inf (beside the program): found"),
        std::string("the file opens: 2 colours (one bit plane), 16 x 2 pixels"),
        std::string("looked for \"MENU.com\", \"MENU.exe\", \"MENU.bat\" in the current directory, "
                    "Z:\\, C:\\DOS\\: none there"),
        "looked for \"MENU.com\", \"MENU.exe\" in C:\\MENU\\: found C:\\MENU\\MENU.exe (" +
            dir.path + "/MENU/MENU.EXE)",
        std::string("replaced: \"PROMPT=$P$G\" (was \"PROMPT=$N$G\")")}) {
    EXPECT_TRUE(holds(menu.output, text)) << text << "\n" << menu.output;
  }

  // DOS compares names in 8.3 form: blanks before the extension or at the end do not count.
  write_file(dir / "blank.inf", "_RUN_FILE C:\\MENU\\MENU .EXE |/Q\r\n");
  RunResult blank = run_check(dir.path, {"--dos", dir.path, "blank.inf"}, kPlainEnvironment);
  EXPECT_EQ(blank.exit_code(), 0) << blank.output;
  EXPECT_TRUE(holds(blank.output, "(" + dir.path + "/MENU/MENU.EXE) with \"/Q\"")) << blank.output;
  // A blank at the end of a program name draws a warning on Linux, as in the case
  // BlankFieldEndsTheArguments. Here the 8.3 comparison drops it, so a warning would be wrong.
  EXPECT_FALSE(holds(blank.output, "warning:")) << blank.output;

  // A batch file runs through COMSPEC; without COMSPEC the start fails.
  write_file(dir / "test.inf", "_RUN_FILE setup|x\r\n");
  // The name "setup" is found as setup.bat. The program started is then the one COMSPEC names,
  // with "/c" and the batch file put before the script's own argument "x".
  args = {"--dos", dir.path, "--env", "COMSPEC=C:\\COMMAND.COM", "test.inf"};
  RunResult batch = run_check(dir.path, args, kPlainEnvironment);
  EXPECT_EQ(batch.exit_code(), 0) << batch.output;
  EXPECT_TRUE(holds(batch.output, "startpic starts C:\\COMMAND.COM (" + dir.path +
                                      "/COMMAND.COM) with \"/c\" \"setup.bat\" \"x\""))
      << batch.output;
  // The same script is run again with no --env at all. COMSPEC counts as unset, so the start fails
  // and the status changes from 0 to 2.
  RunResult no_interpreter =
      run_check(dir.path, {"--dos", dir.path, "test.inf"}, kPlainEnvironment);
  EXPECT_EQ(no_interpreter.exit_code(), 2);
  EXPECT_TRUE(holds(no_interpreter.output, "COMSPEC, which is not set: the start fails"))
      << no_interpreter.output;
}

// The shipped example scripts fall into none of the traps; their pictures open.
TEST(CheckExamples, ShippedScriptsDrawNoWarning) {
  for (const char *name : {"STARTUP.INF", "DOS.INF", "splash.inf", "welcome.inf", "kiosk.inf"}) {
    RunResult result = run_check(STARTPIC_EXAMPLES_DIR, {name}, kPlainEnvironment);
    // Status 1 would mean that the script could not be opened. Both 0 and 2 are accepted, as
    // whether a program starts depends on the example and on the machine.
    EXPECT_NE(result.exit_code(), 1) << name;
    EXPECT_FALSE(holds(result.output, "warning:")) << name << "\n" << result.output;
    bool names_a_picture = holds(result.output, "picture file ");
    bool dos_picture = holds(result.output, "picture file \"C:\\");  // opens only on DOS
    EXPECT_TRUE(!names_a_picture || dos_picture || holds(result.output, "the file opens"))
        << name << "\n"
        << result.output;
  }
}

// The refused lines include an unknown option, two scripts, a script beside --program, --size
// without --screen, options without their value, and sizes that are incomplete, zero, negative,
// too large or followed by more text. They share status 64, which keeps them apart from the 0, 1
// and 2 of a check that ran.
TEST(CheckUsage, RefusesWrongCommandLines) {
  ScratchDirectory dir;
  for (const std::vector<std::string> &args : {std::vector<std::string>{"--bogus"},
                                               {"a.inf", "b.inf"},
                                               {"--program"},
                                               {"--program", "x", "a.inf"},
                                               {"--size", "640x480", "a.inf"},
                                               {"--screen", "s.ppm", "--size"},
                                               {"--screen", "s.ppm", "--size", "640"},
                                               {"--screen", "s.ppm", "--size", "0x480"},
                                               {"--screen", "s.ppm", "--size", "640x-480"},
                                               {"--screen", "s.ppm", "--size", "16385x10"},
                                               {"--screen", "s.ppm", "--size", "640x480x2"}}) {
    RunResult result = run_check(dir.path, args, kPlainEnvironment);
    EXPECT_EQ(result.exit_code(), 64) << args[0] << " " << args.back();
  }
  // The scratch folder holds no script, which would otherwise give status 1. Status 0 shows that
  // these options are answered without looking for one.
  RunResult help = run_check(dir.path, {"--help"}, kPlainEnvironment);
  EXPECT_EQ(help.exit_code(), 0);
  EXPECT_TRUE(holds(help.output, "usage: startpic-check"));
  RunResult version = run_check(dir.path, {"--version"}, kPlainEnvironment);
  EXPECT_EQ(version.exit_code(), 0);
  EXPECT_TRUE(holds(version.output, "startpic-check (startpic) "));
}

// What the check says a run prints and starts, and what the built startpic then does, for the
// same script in the same environment.

TEST(CheckAgreesWithStartpic, OnTextLaunchArgumentsAndEnvironment) {
  ScratchDirectory dir;
  std::string launcher = dir / "record-launch";
  // The program to be started is a copy in the scratch folder, marked executable. It records the
  // arguments and environment it received in launch-record.txt, which is read at the end.
  write_file(launcher, read_file(RECORD_LAUNCH_PROGRAM), 0755);
  // The script covers a percent sign that has to be printed as it stands, a blank field that ends
  // the argument list before "dropped", and a change list with two inherited names and a new one.
  std::string script = "_SAY_TEXT first line\n_SAY_TEXT second, 50%\n_RUN_FILE " + launcher +
                       "|--kiosk|--url=http://localhost/|   |dropped\n"
                       "_CHANGE_ENV LANG=de_DE.UTF-8|KIOSKMODE=1|HOME=/srv/kiosk|\n";
  write_file(dir / "STARTUP.INF", script);
  // The order matters, since the recorded environment is compared as one text. The dummy SDL
  // driver and the dumb terminal let startpic run without a real display.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/home/kiosk", "LANG=C",
                                  "SDL_VIDEODRIVER=dummy", "TERM=dumb"};

  RunResult check = run_check(dir.path, {"STARTUP.INF"}, env);
  ASSERT_EQ(check.exit_code(), 0) << check.output;

  RunOptions options;
  options.program = STARTPIC_PROGRAM;
  options.argv = {STARTPIC_PROGRAM};
  options.env = env;
  options.directory = dir.path;
  RunResult run = host_test::run_program(options);
  ASSERT_EQ(run.exit_code(), 0) << run.output;

  // Text: each printed text after a line break, then the started program's own line.
  std::string printed;
  // The expected output is built from the check's report and not from the script. The line break
  // stands before each text, so the started program's line follows the last one directly: "\nfirst
  // line\nsecond, 50%record-launch ran\n".
  for (const std::string &text : quoted_after(check.output, " prints "))
    printed += "\n" + text;
  EXPECT_EQ(run.output, printed + "record-launch ran\n");

  // Arguments and environment, in order.
  std::string expected;
  expected += "arg " + launcher + "\n";
  // The path of the launcher comes first as argument 0, and the report's numbered arguments follow
  // in their order. The report quotes "dropped" as well, but not after this lead, so it does not
  // get in here.
  for (const std::string &argument : quoted_after(check.output, "  argument ")) {
    expected += "arg " + argument + "\n";
  }
  std::vector<std::string> environment = env;
  // A replaced string keeps its place in the list. The comparison includes the "=", so a name that
  // is merely the beginning of a longer one does not match. Here HOME stays second with
  // /srv/kiosk, and LANG third with de_DE.UTF-8.
  for (size_t k = 0; k < environment.size(); ++k) {
    std::string name = environment[k].substr(0, environment[k].find('='));
    for (const std::string &replaced : quoted_after(check.output, "replaced: ")) {
      if (replaced.compare(0, name.size() + 1, name + "=") == 0) environment[k] = replaced;
    }
  }
  // New names go behind the inherited ones, so KIOSKMODE=1 is expected last, after TERM=dumb.
  for (const std::string &added : quoted_after(check.output, "added: "))
    environment.push_back(added);
  for (const std::string &text : environment)
    expected += "env " + text + "\n";
  // The record is compared whole, so an extra, missing or misplaced argument or variable fails the
  // test, even one that the check's report does not mention.
  EXPECT_EQ(read_file(dir / "launch-record.txt"), expected) << check.output;
  EXPECT_TRUE(holds(check.output, "\"dropped\" is not handed on"));
}

}  // namespace
