// The installation: cmake --install into a prefix and, as package builds do, into a staging
// directory through DESTDIR. Every program, manual page, example and the DOS program must be where
// the layout puts it, with the content of the build, and the installed programs must run from
// there. The manual pages must format without a warning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using host_test::read_file;
using host_test::RunOptions;
using host_test::RunResult;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kCmake = CMAKE_PROGRAM;
const std::string kGroff = GROFF_PROGRAM;
const std::string kBuildDir = BUILD_DIR;
const std::string kSourceDir = SOURCE_DIR;
const std::string kBinDir = INSTALL_BINDIR;
const std::string kManDir = INSTALL_MANDIR;
const std::string kDataDir = INSTALL_DATADIR;
const std::string kExamplesDir = INSTALL_EXAMPLESDIR;
const std::string kDosProgram = DOS_PROGRAM;
const std::string kDosStage = DOS_STAGE;

std::vector<std::string> comma_list(const std::string &text) {
  std::vector<std::string> names;
  std::istringstream list(text);
  std::string name;
  while (std::getline(list, name, ','))
    names.push_back(name);
  return names;
}

std::vector<std::string> installed_programs() {
  return comma_list(INSTALLED_PROGRAMS);
}

// The files of examples/ that are installed: the pictures, the scripts and the systemd unit, not
// the sources.
std::set<std::string> shipped_examples() {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(kSourceDir + "/examples")) {
    std::string extension = entry.path().extension().string();
    if (extension == ".pcx" || extension == ".inf" || extension == ".INF" ||
        extension == ".service") {
      names.insert(entry.path().filename().string());
    }
  }
  return names;
}

// A small environment: the programs run as a user would run them, with no display to show on.
std::vector<std::string> plain_environment() {
  return {"PATH=/usr/bin:/bin", "HOME=/", "SDL_VIDEODRIVER=dummy"};
}

RunResult run(const std::string &program, const std::vector<std::string> &arguments,
              const std::string &directory, std::vector<std::string> env = plain_environment()) {
  RunOptions options;
  options.program = program;
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = std::move(env);
  options.directory = directory;
  options.merge_stderr = true;
  options.timeout_seconds = 120;
  return host_test::run_program(options);
}

// cmake --install of the build tree, with DESTDIR set when destdir is not empty (and unset
// otherwise, whatever the test's own environment holds).
void install(const std::string &prefix, const std::string &destdir, const std::string &directory) {
  std::vector<std::string> env;
  for (const std::string &entry : host_test::environment_with({})) {
    if (entry.compare(0, 8, "DESTDIR=") != 0) env.push_back(entry);
  }
  if (!destdir.empty()) env.push_back("DESTDIR=" + destdir);
  RunResult result = run(kCmake, {"--install", kBuildDir, "--prefix", prefix}, directory, env);
  ASSERT_EQ(result.exit_code(), 0) << result.output;
}

bool is_regular(const std::string &path, mode_t *mode = nullptr) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (mode != nullptr) *mode = status.st_mode;
  return true;
}

void expect_same_file(const std::string &installed, const std::string &original) {
  ASSERT_TRUE(is_regular(installed)) << installed << " is not installed";
  EXPECT_TRUE(read_file(installed) == read_file(original))
      << installed << " differs from " << original;
}

// The picture that a script's picture line names, as the program finds the line: the first
// "_SHOW_FILE" in any letter case, then the rest of its line after one more character, up to
// the first "@". Empty when the script has no picture line.
std::string picture_of_script(const std::string &script) {
  std::string upper = script;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(toupper(c)); });
  const std::string keyword = "_SHOW_FILE";
  size_t at = upper.find(keyword);
  if (at == std::string::npos) return "";
  size_t from = at + keyword.size() + 1;
  size_t end = script.find_first_of("\r\n", from);
  std::string picture = script.substr(from, end == std::string::npos ? end : end - from);
  size_t start = picture.find_first_not_of('@');
  if (start == std::string::npos) return "";
  return picture.substr(start, picture.find('@', start) - start);
}

// A manual page as man shows its text: roff's escapes for a minus and a backslash undone.
std::string page_text(const std::string &page) {
  std::string text;
  for (size_t at = 0; at < page.size(); ++at) {
    if (page.compare(at, 2, "\\-") == 0 || page.compare(at, 2, "\\e") == 0) {
      text += page[at + 1] == '-' ? '-' : '\\';
      ++at;
    } else {
      text += page[at];
    }
  }
  return text;
}

// The installed manual pages name the files of this installation: no path of another prefix, and
// every file named under the prefix's share/ exists (paths under bin/ may be links an example
// makes).
void check_manual_page_paths(const std::string &root, const std::string &prefix,
                             const std::string &page) {
  SCOPED_TRACE(page);
  const std::string text = page_text(read_file(page));
  if (prefix != "/usr/local") {
    EXPECT_EQ(text.find("/usr/local/"), std::string::npos) << "a path of another prefix";
  }
  const std::string share = prefix + "/share/";
  size_t named = 0;
  for (size_t at = text.find(share); at != std::string::npos; at = text.find(share, at + 1)) {
    size_t end = text.find_first_of(" \t\n\"'()`@", at);
    std::string path = text.substr(at, end == std::string::npos ? end : end - at);
    while (!path.empty() && (path.back() == '.' || path.back() == ',' || path.back() == '/'))
      path.pop_back();
    ++named;
    // The DOS program is there only where it is built.
    if (kDosProgram.empty() && path.find("/startpic/dos") != std::string::npos) continue;
    EXPECT_TRUE(std::filesystem::exists(root + path.substr(prefix.size()))) << path;
  }
  if (page.size() > 11 && page.compare(page.size() - 11, 11, "/startpic.1") == 0) {
    EXPECT_GT(named, 0u) << "startpic(1) names no installed file";
  }
}

// Everything that root (the prefix, or the staged prefix) must hold, and the installed programs
// running from there.
void check_installation(const std::string &root, const std::string &prefix,
                        const std::string &work) {
  const std::string bin = root + "/" + kBinDir;
  const std::string examples = root + "/" + kExamplesDir;
  for (const std::string &program : installed_programs()) {
    SCOPED_TRACE(program);
    mode_t mode = 0;
    ASSERT_TRUE(is_regular(bin + "/" + program, &mode)) << bin << "/" << program;
    EXPECT_EQ(mode & 0111, 0111u) << program << " is not executable for everyone";
    check_manual_page_paths(root, prefix, root + "/" + kManDir + "/man1/" + program + ".1");
  }

  std::set<std::string> shipped = shipped_examples();
  std::set<std::string> installed;
  for (const auto &entry : std::filesystem::directory_iterator(examples)) {
    installed.insert(entry.path().filename().string());
  }
  EXPECT_EQ(installed, shipped);
  for (const std::string &name : shipped) {
    expect_same_file(examples + "/" + name, kSourceDir + "/examples/" + name);
    std::string extension = std::filesystem::path(name).extension().string();
    if (extension == ".pcx" || extension == ".service") continue;
    // The scripts name their pictures relative to their own folder; DOS paths are left alone.
    std::string picture = picture_of_script(read_file(examples + "/" + name));
    if (picture.find_first_of(":\\") != std::string::npos) continue;
    EXPECT_FALSE(picture.empty()) << name << " names no picture";
    EXPECT_TRUE(is_regular(examples + "/" + picture)) << name << " names " << picture;
  }

  if (!kDosProgram.empty()) {
    const std::string dos = root + "/" + kDataDir + "/startpic/dos/STARTPIC.EXE";
    expect_same_file(dos, kDosProgram);
    EXPECT_EQ(read_file(dos).substr(0, 2), "MZ");
    // Beside it, the DOS archive's other files as the archive holds them (CR LF text).
    std::set<std::string> beside;
    for (const auto &entry :
         std::filesystem::directory_iterator(root + "/" + kDataDir + "/startpic/dos")) {
      beside.insert(entry.path().filename().string());
    }
    const std::vector<std::string> files = comma_list(DOS_FILES);
    EXPECT_EQ(beside, std::set<std::string>(files.begin(), files.end()));
    for (const std::string &name : files) {
      if (name == "STARTPIC.EXE") continue;
      expect_same_file(root + "/" + kDataDir + "/startpic/dos/" + name, kDosStage + "/" + name);
    }
    EXPECT_NE(read_file(root + "/" + kDataDir + "/startpic/dos/README.TXT").find("\r\n"),
              std::string::npos);
  }

  // Picture mode with a picture that is not there and no wait: straight to text mode.
  RunResult picture_mode = run(bin + "/startpic", {"missing.pcx", "-1"}, work);
  EXPECT_EQ(picture_mode.exit_code(), 25) << picture_mode.output;
  // Script mode: an installed example picture, no wait, then the installed startpic-bind in
  // startpic's place, whose status and output come back.
  write_file(work + "/STARTUP.INF", "_SHOW_FILE " + examples + "/startpic-16.pcx\n" +
                                        "_WAIT_SECONDS -1\n" + "_RUN_FILE " + bin +
                                        "/startpic-bind|--help\n");
  RunResult script_mode = run(bin + "/startpic", {}, work);
  EXPECT_EQ(script_mode.exit_code(), 0) << script_mode.output;
  EXPECT_NE(script_mode.output.find("usage: startpic-bind"), std::string::npos)
      << script_mode.output;
  for (const std::string &program : installed_programs()) {
    if (program == "startpic") continue;
    RunResult help = run(bin + "/" + program, {"--help"}, work);
    EXPECT_EQ(help.exit_code(), 0) << program << ": " << help.output;
    EXPECT_NE(help.output.find("usage"), std::string::npos) << program << ": " << help.output;
  }
}

TEST(Install, IntoAPrefix) {
  ScratchDirectory scratch;
  const std::string prefix = scratch / "prefix";
  install(prefix, "", scratch.path);
  check_installation(prefix, prefix, scratch.path);
}

TEST(Install, IntoAStagingDirectoryThroughDestdir) {
  ScratchDirectory scratch;
  const std::string stage = scratch / "stage";
  // A prefix that nothing else uses, so that a DESTDIR that is not honoured shows.
  const std::string prefix = "/startpic-staged-" + std::to_string(getpid());
  install(prefix, stage, scratch.path);
  bool outside = std::filesystem::exists(prefix);
  if (outside) std::filesystem::remove_all(prefix);
  EXPECT_FALSE(outside) << "installed outside DESTDIR";
  check_installation(stage + prefix, prefix, scratch.path);
}

TEST(ManualPages, FormatWithoutWarnings) {
  ASSERT_EQ(kGroff.find("NOTFOUND"), std::string::npos) << "groff is needed (Debian: groff-base)";
  ScratchDirectory scratch;
  int pages = 0;
  for (const auto &entry : std::filesystem::directory_iterator(kSourceDir + "/man")) {
    if (entry.path().extension() != ".1") continue;
    ++pages;
    std::string page = entry.path().string();
    RunResult result = run(kGroff, {"-man", "-Tutf8", "-ww", "-z", page}, scratch.path,
                           host_test::environment_with({}));
    EXPECT_EQ(result.exit_code(), 0) << page;
    EXPECT_EQ(result.output, "") << page;
  }
  EXPECT_GT(pages, 0);
}

}  // namespace
