// DOSBox as a test bench: a configuration of our own (no sound, S3 SVGA, fastest cycles), the
// SDL dummy drivers so that no display is needed, commands through -c, a time limit on every run.
#include "dosbox_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

namespace dostest {
namespace {

// Wall-clock limit for one run() call; when it is exceeded, run() kills DOSBox and returns false.
constexpr int kRunSeconds = 60;

const char kConfig[] =
    "[sdl]\nfullscreen=false\noutput=surface\n"
    "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
    "[render]\nframeskip=0\naspect=false\n"
    "[cpu]\ncore=auto\ncputype=auto\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[sblaster]\nsbtype=none\noplmode=none\n"
    "[gus]\ngus=false\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
    "[autoexec]\n";

std::string slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns a DOS-style name into a host path below the drive folder, so "SUB\A.TXT" becomes
// drive/SUB/A.TXT. Either slash separates parts, and the case of letters is kept.
std::filesystem::path dos_name(const std::filesystem::path &drive, const std::string &name) {
  std::filesystem::path path = drive;
  std::string part;
  // The added backslash flushes the last part, which would otherwise be lost. Empty parts are
  // skipped, so a leading or doubled slash changes nothing.
  for (char c : name + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty()) path /= part;
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  return path;
}

// The exit-status batch file: the first "if errorlevel" from 255 down that holds names the status.
std::string status_batch() {
  std::string text = "@echo off\r\n";
  // "if errorlevel n" holds for any status of n or more, so the order must descend. Status 3 fails
  // the tests from 255 to 4 and jumps to e3; ascending tests would report 1 for every nonzero
  // status.
  for (int n = 255; n > 0; --n)
    text += "if errorlevel " + std::to_string(n) + " goto e" + std::to_string(n) + "\r\n";
  text += "echo 0 > %1\r\ngoto end\r\n";
  for (int n = 255; n > 0; --n) {
    // Without its own "goto end" a label would fall through to the next ones, and each would
    // overwrite the file with a lower number.
    text += ":e" + std::to_string(n) + "\r\necho " + std::to_string(n) + " > %1\r\ngoto end\r\n";
  }
  return text + ":end\r\n";
}

}  // namespace

DosFolder::DosFolder() {
  std::random_device device;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
    auto candidate = base / ("startpic-dos-" + std::to_string(device()));
    // create_directory returns false when the folder already exists, so only a newly made folder
    // is adopted. That matters because the destructor removes root_ with all its contents.
    if (std::filesystem::create_directory(candidate)) root_ = candidate;
  }
  if (root_.empty()) throw std::runtime_error("cannot make a temporary folder");
  // The DOS drive is a subfolder, which keeps the configuration, the log and the home folder out
  // of what DOS programs see on C:.
  drive_ = root_ / "c";
  std::filesystem::create_directory(drive_);
  std::filesystem::create_directory(root_ / "home");
  // The temporary stream closes at the end of the statement, so the file is complete before any
  // run() reads it.
  std::ofstream(root_ / "dosbox.conf") << kConfig;
  copy_startpic("STARTPIC.EXE");
  for (const char *helper :
       {"VGADUMP.EXE", "ENVDUMP.EXE", "KEYS.EXE", "KBDFLAG.EXE", "HOOK10.EXE", "TTYDUMP.EXE"}) {
    std::filesystem::copy_file(std::filesystem::path(STARTPIC_DOS_HELPER_DIR) / helper,
                               drive_ / helper);
  }
  write("STATUS.BAT", status_batch());
}

// After a failed test the folder stays, since the failure messages of run() point to the log
// inside it.
DosFolder::~DosFolder() {
  if (::testing::Test::HasFailure()) {
    std::printf("DOS test folder kept: %s\n", root_.c_str());
    return;
  }
  std::error_code ignored;
  // The error_code overload reports no exception for file system errors; one escaping a destructor
  // would end the whole test program.
  std::filesystem::remove_all(root_, ignored);
}

// Content is written byte for byte, so callers supply the "\r\n" line ends of batch files
// themselves. Missing subfolders are created.
void DosFolder::write(const std::string &name, const std::string &content) const {
  auto path = dos_name(drive_, name);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void DosFolder::copy_startpic(const std::string &name) const {
  auto path = dos_name(drive_, name);
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(STARTPIC_DOS_EXE, path,
                             std::filesystem::copy_options::overwrite_existing);
}

// A missing file reads as an empty string; use exists() to tell the two apart.
std::string DosFolder::read(const std::string &name) const {
  return slurp(dos_name(drive_, name));
}

bool DosFolder::exists(const std::string &name) const {
  return std::filesystem::exists(dos_name(drive_, name));
}

// Runs the commands in order on drive C: of a new DOSBox process and waits for it. False means
// that DOSBox itself could not be run, failed or timed out, with the reason in failure_; the exit
// status of a DOS program has to be fetched through record_status().
bool DosFolder::run(const std::vector<std::string> &commands) {
  failure_.clear();
  std::vector<std::string> words = {STARTPIC_DOSBOX, "-conf", (root_ / "dosbox.conf").string()};
  std::vector<std::string> all = {"mount c \"" + drive_.string() + "\"", "c:"};
  all.insert(all.end(), commands.begin(), commands.end());
  // Without this DOSBox would stay at its prompt until the time limit.
  all.push_back("exit");
  for (const auto &command : all) {
    words.push_back("-c");
    words.push_back(command);
  }
  const std::string log = (root_ / "dosbox.log").string();
  const std::string home = (root_ / "home").string();
  pid_t child = fork();
  if (child < 0) {
    failure_ = "fork failed";
    return false;
  }
  if (child == 0) {
    // Append mode keeps the output of earlier runs from the same folder.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    // A process group of its own lets the parent kill DOSBox together with any children it starts.
    setpgid(0, 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", home.c_str(), 1);  // DOSBox writes its own settings there
    // The pointers refer into words, which must not change before execv; the list must end with a
    // null pointer.
    std::vector<char *> argv;
    for (auto &word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream flushing inherited
    // from the test program.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
  int status = 0;
  for (;;) {
    // WNOHANG makes this a poll: 0 means that the child is still running.
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      // Reaps the killed child so that no zombie is left.
      waitpid(child, &status, 0);
      failure_ = "DOSBox did not finish within " + std::to_string(kRunSeconds) +
                 " s (a program waiting for a key?); log: " + log;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status, not the exit code: on Linux a failed execv, exit code 127,
    // shows as 32512 (127 * 256).
    failure_ = "DOSBox failed (status " + std::to_string(status) + "); log: " + log;
    return false;
  }
  return true;
}

// Place this command directly after the program of interest, as later commands can change the
// errorlevel. "call" is needed for control to come back to the commands that follow.
std::string record_status(const std::string &file) {
  return "call STATUS.BAT " + file;
}

// Returns -1, which STATUS.BAT never writes, when the file is missing or holds no number.
int recorded_status(const DosFolder &folder, const std::string &file) {
  if (!folder.exists(file)) return -1;
  std::istringstream in(folder.read(file));
  int value = -1;
  if (!(in >> value)) return -1;
  return value;
}

bool read_frame_file(const std::string &bytes, VgaState *vga, std::string *why) {
  // Signature, mode byte, DAC mask, 16 palette registers and 768 DAC bytes: the frame starts at
  // offset 794.
  constexpr size_t kHead = 8 + 2 + 16 + 768;
  if (bytes.size() < kHead || bytes.compare(0, 8, "VGADUMP1") != 0) {
    *why = "not a frame file (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  std::memset(vga, 0, sizeof *vga);
  const auto *raw = reinterpret_cast<const uint8_t *>(bytes.data());
  vga->mode = raw[8];
  vga->dac_mask = raw[9];
  vga->map_mask = 15;
  std::memcpy(vga->palette_registers, raw + 10, 16);
  std::memcpy(vga->dac, raw + 26, 768);
  const size_t frame = bytes.size() - kHead;
  // Mode 18 holds four planes of 640 * 480 / 8 = 38400 bytes one after the other, mode 19 holds
  // 320 * 200 bytes. For other modes the header alone is accepted and the picture memory stays
  // zero.
  if (vga->mode == 18) {
    if (frame != 4 * 38400) {
      *why = "mode 18 frame of " + std::to_string(frame) + " bytes";
      return false;
    }
    for (int p = 0; p < 4; ++p)
      std::memcpy(vga->planes[p], raw + kHead + p * 38400, 38400);
  } else if (vga->mode == 19) {
    if (frame != 64000) {
      *why = "mode 19 frame of " + std::to_string(frame) + " bytes";
      return false;
    }
    std::memcpy(vga->linear, raw + kHead, 64000);
  }
  return true;
}

// Returns an empty string when the frames match. Rendered colours are compared, not indices, so
// two indices that give the same colour count as equal.
std::string compare_frames(const VgaState &dos, const VgaState &reference) {
  std::ostringstream out;
  if (dos.mode != reference.mode) {
    out << "mode " << dos.mode << " in DOS, " << reference.mode << " in the reference";
    return out.str();
  }
  uint16_t width = 0, height = 0;
  vga_screen_size(&reference, &width, &height);
  std::vector<uint8_t> dos_rgb(static_cast<size_t>(width) * height * 3);
  std::vector<uint8_t> reference_rgb(dos_rgb.size());
  vga_render_rgb(&dos, dos_rgb.data());
  vga_render_rgb(&reference, reference_rgb.data());
  size_t differing = 0;
  for (uint16_t y = 0; y < height; ++y) {
    for (uint16_t x = 0; x < width; ++x) {
      const size_t at = (static_cast<size_t>(y) * width + x) * 3;
      if (std::memcmp(&dos_rgb[at], &reference_rgb[at], 3) == 0) continue;
      // Only the first five differences are spelled out, but all are counted for the summary.
      if (++differing <= 5) {
        out << "pixel (" << x << ", " << y << "): DOS index " << int(vga_pixel_index(&dos, x, y))
            << " rgb " << int(dos_rgb[at]) << "," << int(dos_rgb[at + 1]) << ","
            << int(dos_rgb[at + 2]) << "; reference index "
            << int(vga_pixel_index(&reference, x, y)) << " rgb " << int(reference_rgb[at]) << ","
            << int(reference_rgb[at + 1]) << "," << int(reference_rgb[at + 2]) << "\n";
      }
    }
  }
  if (differing > 0) out << differing << " of " << width * height << " pixels differ";
  return out.str();
}

// The dump starts with the 256-byte program segment prefix, followed by the environment. Shorter
// input gives an empty result.
EnvDump read_env_dump(const std::string &bytes) {
  EnvDump dump;
  if (bytes.size() < 256) return dump;
  // The cast keeps a length above 127 from turning negative where char is signed, and then into a
  // huge size_t.
  const size_t count = static_cast<uint8_t>(bytes[0x80]);
  dump.tail = bytes.substr(0x81, count);
  // The first file control block starts at 0x5C with a drive byte; the 8 + 3 name characters
  // follow it.
  dump.fcb1_name = bytes.substr(0x5D, 11);
  size_t at = 256;
  // An empty string, a NUL where the next one would start, ends the environment.
  while (at < bytes.size() && bytes[at] != '\0') {
    size_t end = bytes.find('\0', at);
    if (end == std::string::npos) break;
    dump.strings.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  at += 3;  // the empty string's NUL and the count word
  if (at < bytes.size()) dump.program = bytes.substr(at, bytes.find('\0', at) - at);
  return dump;
}

}  // namespace dostest
