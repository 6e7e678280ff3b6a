// The Debian package as a user has it: dpkg -x of the built package into a scratch folder (the
// environment variable STARTPIC_INSTALLED_ROOT names it; scripts/test-package sets it), with the
// installed programs run from there: a picture in a window under Xvfb, a script that starts a
// program, a script bound into a copy of the program, and startpic-check on an installed example.
// Also the package's own build as a packager meets it: its log (STARTPIC_PACKAGE_BUILD_LOG)
// shows the unit and host tests run by dh_auto_test, and debian/rules builds no test under
// nocheck.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "display_support.h"
#include "host_test_support.h"
#include "x11_session.h"

namespace {

using display_test::Child;
using display_test::Image;
using display_test::XServer;
using host_test::read_file;
using host_test::RunOptions;
using host_test::RunResult;
using host_test::ScratchDirectory;
using host_test::write_file;

constexpr double kTimeLimitSeconds = 20;

std::string environment_value(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? "" : value;
}

std::string installed_root() {
  return environment_value("STARTPIC_INSTALLED_ROOT");
}

// The text of a manual page as the package holds it (compressed by dh_compress).
std::string gunzipped(const std::string &file) {
  RunOptions options;
  options.program = "/bin/gzip";
  options.argv = {"gzip", "-dc", file};
  options.env = {"PATH=/usr/bin:/bin"};
  options.directory = "/";
  RunResult result = host_test::run_program(options);
  EXPECT_EQ(result.exit_code(), 0) << file;
  return result.output;
}

class InstalledPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty()) << "STARTPIC_INSTALLED_ROOT names no unpacked package";
    ASSERT_TRUE(std::filesystem::is_directory(root_ + "/usr")) << root_;
    server_ = std::make_unique<XServer>(1024, 768);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }

  std::string program(const std::string &name) const { return root_ + "/usr/bin/" + name; }
  std::string examples() const { return root_ + "/usr/share/doc/startpic/examples"; }

  // STARTPIC_WINDOW=1: a 640 x 480 window, not the whole screen.
  std::vector<std::string> environment() const {
    return {"PATH=/usr/bin:/bin", "HOME=/", "DISPLAY=" + server_->display(), "SDL_VIDEODRIVER=x11",
            "STARTPIC_WINDOW=1"};
  }

  RunResult run(const std::string &file, const std::vector<std::string> &arguments,
                const std::vector<std::string> &extra_environment = {}) const {
    RunOptions options;
    options.program = file;
    options.argv = {file};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.env = environment();
    options.env.insert(options.env.end(), extra_environment.begin(), extra_environment.end());
    options.directory = work_.path;
    return host_test::run_program(options);
  }

  const std::string root_ = installed_root();
  ScratchDirectory work_;
  std::unique_ptr<XServer> server_;
};

TEST_F(InstalledPackage, HoldsTheProgramsManualPagesExamplesAndTheDosProgram) {
  for (const char *name : {"startpic", "startpic-bind", "startpic-check"}) {
    SCOPED_TRACE(name);
    struct stat info = {};
    ASSERT_EQ(stat(program(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0111u);
    EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/usr/share/man/man1/" + name + ".1.gz"));
  }
  // Every example picture, script and unit, as it stands in the sources (not compressed).
  size_t examples_seen = 0;
  for (const auto &entry : std::filesystem::directory_iterator(SOURCE_DIR "/examples")) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".pcx" && extension != ".inf" && extension != ".INF" &&
        extension != ".service")
      continue;
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(read_file(examples() + "/" + name), read_file(entry.path().string())) << name;
    ++examples_seen;
  }
  EXPECT_GT(examples_seen, 0u);
  const std::string copyright = read_file(root_ + "/usr/share/doc/startpic/copyright");
  EXPECT_NE(copyright.find("Copyright: 2026 the startpic developers"), std::string::npos);
  EXPECT_NE(copyright.find("Permission is hereby granted, free of charge"), std::string::npos);
  const std::string dos = root_ + "/usr/share/startpic/dos/STARTPIC.EXE";
  if (std::string(DOS_PROGRAM).empty()) {
    EXPECT_FALSE(std::filesystem::exists(dos)) << "this build makes no DOS program";
  } else {
    EXPECT_EQ(read_file(dos), read_file(DOS_PROGRAM)) << "not the DOS program of these sources";
    // Beside it, the DOS user's manual of the archive, with DOS line ends and uncompressed.
    const std::string readme = read_file(root_ + "/usr/share/startpic/dos/README.TXT");
    EXPECT_EQ(readme.rfind("STARTPIC - a start-up screen for DOS\r\n", 0), 0u);
    for (const char *name : {"MENU.INF", "MENU.BAT", "LOGO256.PCX"}) {
      EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/usr/share/startpic/dos/" + name))
          << name;
    }
  }
}

// The systemd unit is installed as a template whose instance names the script's folder, and
// README.Debian tells how to enable it. No instance is enabled by the package.
TEST_F(InstalledPackage, HoldsTheUnitTemplateAndReadmeDebian) {
  const std::string source = read_file(SOURCE_DIR "/examples/startpic@.service");
  std::string unit;
  for (const char *dir : {"/lib/systemd/system/", "/usr/lib/systemd/system/"}) {
    if (std::filesystem::exists(root_ + dir + "startpic@.service")) {
      unit = read_file(root_ + dir + "startpic@.service");
    }
  }
  EXPECT_EQ(unit, source) << "startpic@.service is not installed as a unit";
  EXPECT_NE(unit.find("WorkingDirectory=%f"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/etc/systemd/system/multi-user.target.wants"));
  const std::string readme = read_file(root_ + "/usr/share/doc/startpic/README.Debian");
  EXPECT_NE(
      readme.find("systemctl enable \"startpic@$(systemd-escape --path /opt/kiosk).service\""),
      std::string::npos)
      << readme;
}

// The manual pages name the package's own paths, and the files they name there exist.
TEST_F(InstalledPackage, ManualPagesNameThePackagesPaths) {
  for (const char *name : {"startpic", "startpic-bind", "startpic-check"}) {
    SCOPED_TRACE(name);
    std::string page = gunzipped(root_ + "/usr/share/man/man1/" + name + ".1.gz");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.find("/usr/local/"), std::string::npos);
    size_t named = 0;
    for (size_t at = page.find("/usr/share/"); at != std::string::npos;
         at = page.find("/usr/share/", at + 1)) {
      std::string path = page.substr(at, page.find_first_of(" \n@", at) - at);
      for (size_t dash = path.find("\\-"); dash != std::string::npos; dash = path.find("\\-"))
        path.erase(dash, 1);
      while (!path.empty() && (path.back() == '.' || path.back() == ','))
        path.pop_back();
      EXPECT_TRUE(std::filesystem::exists(root_ + path)) << path;
      ++named;
    }
    EXPECT_GT(named, 0u) << "the page names no installed file";
  }
}

// The package's build ran the unit and host tests in dh_auto_test, and they passed.
TEST(PackageBuild, RanTheUnitAndHostTestsInDhAutoTest) {
  const std::string log_file = environment_value("STARTPIC_PACKAGE_BUILD_LOG");
  ASSERT_FALSE(log_file.empty()) << "STARTPIC_PACKAGE_BUILD_LOG names no build log";
  const std::string log = read_file(log_file);
  const size_t test_step = log.find("debian/rules override_dh_auto_test");
  ASSERT_NE(test_step, std::string::npos) << "no test step in the build";
  const size_t summary = log.find("tests passed, 0 tests failed out of ", test_step);
  ASSERT_NE(summary, std::string::npos) << "dh_auto_test ran no test, or one failed";
  const size_t count_at = summary + std::strlen("tests passed, 0 tests failed out of ");
  EXPECT_GT(std::atoi(log.c_str() + count_at), 0);
  // Each label the run covered is one line of ctest's label summary: unit and host only.
  const size_t labels = log.find("Label Time Summary:", summary);
  ASSERT_NE(labels, std::string::npos);
  const size_t labels_end = log.find("\n\n", labels);
  std::string seen;
  std::istringstream lines(log.substr(labels, labels_end - labels));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    seen += line.substr(0, line.find(' ')) + ";";
  }
  EXPECT_EQ(seen, "host;unit;");
}

// debian/rules configures the tests only without nocheck (DEB_BUILD_OPTIONS or the build
// profile), as packagers expect.
TEST(PackageBuild, NocheckBuildsNoTest) {
  struct {
    std::vector<std::string> env;
    const char *expected;
  } cases[] = {
      {{}, "-DSTARTPIC_TESTS=ON"},
      {{"DEB_BUILD_OPTIONS=nocheck"}, "-DSTARTPIC_TESTS=OFF"},
      {{"DEB_BUILD_PROFILES=nocheck"}, "-DSTARTPIC_TESTS=OFF"},
  };
  for (const auto &c : cases) {
    RunOptions options;
    options.program = "/usr/bin/make";
    options.argv = {"make", "-s", "-n", "-f", "debian/rules", "override_dh_auto_configure"};
    options.env = {"PATH=/usr/bin:/bin"};
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    options.directory = SOURCE_DIR;
    RunResult result = host_test::run_program(options);
    EXPECT_EQ(result.exit_code(), 0) << result.output;
    EXPECT_NE(result.output.find(c.expected), std::string::npos)
        << (c.env.empty() ? "no option" : c.env[0]) << ": " << result.output;
  }
}

// The installed startpic shows an installed example picture in a window, pixel for pixel as the
// virtual VGA shows it, until a key is typed.
TEST_F(InstalledPackage, ShowsAPictureInAWindow) {
  // The reference run reads its drive with DOS names in capitals.
  write_file(work_ / "STARTPIC.PCX", read_file(examples() + "/startpic-16.pcx"));
  const Image expected = display_test::reference_frame(work_.path, "STARTPIC.PCX");
  ASSERT_EQ(expected.width, 640);
  Child startpic;
  startpic.start(program("startpic"), {program("startpic"), "STARTPIC.PCX"}, environment(),
                 work_.path);
  const unsigned long window = server_->wait_for_window("startpic", kTimeLimitSeconds);
  ASSERT_NE(window, 0u) << "no window";
  long differing = -1;
  int x = 0, y = 0;
  const double deadline = host_test::seconds_now() + kTimeLimitSeconds;
  while (host_test::seconds_now() < deadline) {
    differing = display_test::differing_pixels(server_->capture(window), expected, &x, &y);
    if (differing == 0) break;
    usleep(50000);
  }
  EXPECT_EQ(differing, 0) << "the first difference at (" << x << ", " << y << ")";
  ASSERT_TRUE(server_->type_key(window, "space"));
  const int status = startpic.wait(kTimeLimitSeconds);
  ASSERT_NE(status, -1) << "still waiting";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 25);
}

// A script run from the current directory and the same script bound into a copy of the installed
// program: the picture, the text, then the program started with a variable added.
TEST_F(InstalledPackage, RunsAScriptAndTheSameScriptBound) {
  const std::string script = "_SHOW_FILE " + examples() +
                             "/startpic-256.pcx\n"
                             "_WAIT_SECONDS -1\n"
                             "_SAY_TEXT from the package\n"
                             "_SAY_TEXT\n"
                             "_RUN_FILE /bin/sh|-c|echo started with PKGMARK=$PKGMARK\n"
                             "_CHANGE_ENV PKGMARK=yes|\n";
  const std::string expected = "\nfrom the package\nstarted with PKGMARK=yes\n";
  write_file(work_ / "STARTUP.INF", script);
  RunResult from_file = run(program("startpic"), {});
  EXPECT_EQ(from_file.exit_code(), 0) << from_file.output;
  EXPECT_EQ(from_file.output, expected);

  write_file(work_ / "show.txt", script);
  RunResult bind = run(program("startpic-bind"), {program("startpic"), "show.txt", "show"});
  ASSERT_EQ(bind.exit_code(), 0) << bind.output;
  std::filesystem::remove(work_ / "STARTUP.INF");
  RunResult bound = run(work_ / "show", {});
  EXPECT_EQ(bound.exit_code(), 0) << bound.output;
  EXPECT_EQ(bound.output, expected);
}

// The programs report the package's version (STARTPIC_PACKAGE_VERSION, from the package's
// control file, which debian/changelog gives): the build takes theirs from the project, so the
// two cannot drift apart.
TEST_F(InstalledPackage, ToolsReportThePackageVersion) {
  const char *version = std::getenv("STARTPIC_PACKAGE_VERSION");
  ASSERT_NE(version, nullptr) << "STARTPIC_PACKAGE_VERSION is not set";
  RunResult startpic = run(program("startpic"), {"--version"});
  EXPECT_EQ(startpic.exit_code(), 0);
  EXPECT_EQ(startpic.output, std::string("startpic ") + version + "\n");
  for (const char *name : {"startpic-bind", "startpic-check"}) {
    RunResult result = run(program(name), {"--version"});
    EXPECT_EQ(result.exit_code(), 0) << name;
    const std::string first_line = result.output.substr(0, result.output.find('\n'));
    EXPECT_EQ(first_line, std::string(name) + " (startpic) " + version);
  }
}

// startpic-check on an installed example script, from the examples' folder as its comment says:
// the picture opens and the shell command would start.
TEST_F(InstalledPackage, ChecksAnInstalledExample) {
  RunOptions options;
  options.program = program("startpic-check");
  options.argv = {options.program, "STARTUP.INF"};
  options.env = environment();
  options.directory = examples();
  RunResult check = host_test::run_program(options);
  EXPECT_EQ(check.exit_code(), 0) << check.output;
  EXPECT_NE(check.output.find("startpic-16.pcx"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("/bin/sh"), std::string::npos) << check.output;
  EXPECT_EQ(check.output.find("warning:"), std::string::npos) << check.output;
}

}  // namespace
