// startpic-check: shows in plain words what startpic would do with a script, without showing,
// waiting for or starting anything. startpic's own core runs the script on a quiet platform that
// records each step (run.cpp, check_platform.cpp); the report describes the record.
#include <limits.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/display/frame_scale.h"
#include "platform/host/display/shown_image.h"
#include "platform/host/files/files.h"
#include "platform/host/host.h"
#include "platform/vga/vga.h"
#include "startup/startup.h"
#include "tools/check/record.h"
#include "tools/check/report.h"

extern char **environ;

namespace {

constexpr int kUsageStatus = 64;
constexpr const char *kDosDefaultProgram = "C:\\STARTPIC.EXE";
std::string given_script_path;

void print_usage(std::ostream &out) {
  out << "usage: startpic-check [--dos DIR] [--env NAME=VALUE]... [--program PROGRAM]\n"
         "                      [--screen FILE.ppm [--size WIDTHxHEIGHT]] [SCRIPT]\n"
         "\n"
         "Tells in plain words what startpic would do with a script: the picture, the wait, the\n"
         "text lines, the program it would start with its arguments and environment, and\n"
         "warnings where the script falls into a trap of the format. Nothing is shown, waited\n"
         "for or started.\n"
         "\n"
         "SCRIPT is a script file, or a program that carries a script bound into it. Without\n"
         "SCRIPT, the script that startpic would find from the current directory is checked:\n"
         "appended to PROGRAM (default: the startpic beside this program, else the one on\n"
         "PATH), then PROGRAM's name with .inf beside it, then " STARTPIC_CURRENT_DIRECTORY_SCRIPT
         " here.\n"
         "\n"
         "  --dos DIR          as STARTPIC.EXE on DOS would, with drive C: at DIR (as\n"
         "                     DOSBox's mount c DIR), its root the current directory;\n"
         "                     PROGRAM is then a DOS name (default C:\\STARTPIC.EXE)\n"
         "  --env NAME=VALUE   the environment startpic inherits is these strings alone, in\n"
         "                     order (default: this program's own; none with --dos)\n"
         "  --program PROGRAM  the startpic whose script is looked for\n"
         "  --screen FILE      write the screen as the wait shows it (640 x 480 PPM)\n"
         "  --size WxH         with --screen: a whole screen of W x H pixels instead, the\n"
         "                     frame (or a PNG picture, with the text over it) on it at\n"
         "                     the largest size that fits, centred (with STARTPIC_SCALE=whole,\n"
         "                     whole multiples only)\n"
         "  -h, --help         show this text\n"
         "  --version          show the version\n"
         "\n"
         "Exit status: 0 a program would start, 1 no script, 2 nothing would start,\n"
         "64 wrong usage.\n";
}

int usage_error(const std::string &message) {
  std::cerr << "startpic-check: " << message << "\n";
  print_usage(std::cerr);
  return kUsageStatus;
}

// path made absolute against the current directory, symlinks kept as named.
std::string absolute(const std::string &path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string rest = path;
  while (rest.compare(0, 2, "./") == 0)
    rest.erase(0, 2);
  std::string base = cwd;
  return base == "/" ? "/" + rest : base + "/" + rest;
}

// The startpic a user of this check would run: the one installed beside it, else the first on
// PATH. Empty when there is none.
std::string default_program(void) {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    std::string beside = self;
    beside.replace(beside.find_last_of('/') + 1, std::string::npos, "startpic");
    if (is_executable_file(beside.c_str())) return beside;
  }
  const char *search = getenv("PATH");
  std::string list = search != nullptr ? search : "";
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    std::string directory = end > at ? list.substr(at, end - at) : ".";
    std::string candidate = absolute(directory + "/startpic");
    if (is_executable_file(candidate.c_str())) return candidate;
    at = end + 1;
  }
  return "";
}

// The largest screen --size takes: as large as DRM's buffers get.
constexpr int kLargestScreenSide = 16384;

// One side of --size: 1 to kLargestScreenSide in decimal digits. 1 when text is one.
int read_screen_side(const std::string &text, int *side) {
  if (text.empty() || text.size() > 5) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kLargestScreenSide) return 0;
  *side = value;
  return 1;
}

// WIDTHxHEIGHT. 1 when size is one.
int read_screen_size(const std::string &size, int *width, int *height) {
  size_t cross = size.find_first_of("xX");
  return cross != std::string::npos && read_screen_side(size.substr(0, cross), width) &&
         read_screen_side(size.substr(cross + 1), height);
}

// The 640 x 480 screen of rgb placed on a whole screen of width x height in mode, written as a
// PPM file; with a picture of the record, the picture fitted to that screen and the frame's text
// over it, as the presenters draw it. 1, or 0 when there is no memory for it or the file cannot
// be written.
int write_whole_screen(const char *path, const Record &record, ScaleMode mode, int width,
                       int height) {
  const std::vector<uint8_t> &rgb = record.screen_rgb;
  std::unique_ptr<Frame> frame(new Frame{});
  for (size_t i = 0; i < size_t{640} * 480; ++i) {
    frame->pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  }
  frame->changed = {0, 0, kFrameWidth, kFrameHeight};
  ImageView picture = {record.png_pixels.data(), static_cast<int>(record.png_width),
                       static_cast<int>(record.png_height), record.png_width};
  ShownImage shown = {frame.get(), record.png_pixels.empty() ? nullptr : &picture};
  ScreenPainter painter;
  int resized = 0;
  if (!screen_painter_prepare(&painter, mode, width, height) ||
      !screen_painter_fit(&painter, shown, &resized)) {
    screen_painter_release(&painter);
    return 0;
  }
  size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  uint32_t *screen = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * pixels));
  if (screen == nullptr) {
    screen_painter_release(&painter);
    return 0;
  }
  screen_painter_draw(&painter, shown, {0, 0, width, height}, reinterpret_cast<uint8_t *>(screen),
                      sizeof(uint32_t) * static_cast<size_t>(width));
  screen_painter_release(&painter);
  // Packed to RGB triples in place: the triple of pixel i ends before pixel i + 1 begins.
  uint8_t *triples = reinterpret_cast<uint8_t *>(screen);
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t pixel = screen[i];
    triples[3 * i] = static_cast<uint8_t>(pixel >> 16);
    triples[3 * i + 1] = static_cast<uint8_t>(pixel >> 8);
    triples[3 * i + 2] = static_cast<uint8_t>(pixel);
  }
  int written =
      vga_write_ppm(path, triples, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  free(screen);
  return written;
}

}  // namespace

const std::string &given_script(void) {
  return given_script_path;
}

int main(int argc, char **argv) {
  keep_standard_descriptors();
  std::string program;
  std::string screen;
  std::string size;
  std::string script;
  std::string dos;
  std::vector<std::string> environment;
  bool environment_given = false;
  int operands = 0;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (!options_done && (argument == "-h" || argument == "--help")) {
      print_usage(std::cout);
      return 0;
    }
    if (!options_done && argument == "--version") {
      std::cout << "startpic-check (startpic) " << STARTPIC_VERSION << "\n";
      return 0;
    }
    if (!options_done &&
        (argument == "--program" || argument == "--screen" || argument == "--dos")) {
      if (i + 1 >= argc) return usage_error(argument + " needs a file name");
      (argument == "--program" ? program : argument == "--screen" ? screen : dos) = argv[++i];
      continue;
    }
    if (!options_done && argument == "--size") {
      if (i + 1 >= argc) return usage_error("--size needs WIDTHxHEIGHT");
      size = argv[++i];
      continue;
    }
    if (!options_done && argument == "--env") {
      if (i + 1 >= argc || strchr(argv[i + 1], '=') == nullptr) {
        return usage_error("--env needs NAME=VALUE");
      }
      environment.push_back(argv[++i]);
      environment_given = true;
      continue;
    }
    if (!options_done && argument == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && argument.size() > 1 && argument[0] == '-') {
      return usage_error("unknown option " + argument);
    }
    script = argument;
    ++operands;
  }
  if (operands > 1) return usage_error("at most one SCRIPT");
  if (operands == 1 && !program.empty()) return usage_error("--program or SCRIPT, not both");
  // Static, as everything the run's end (a longjmp) must find as it was set.
  static int screen_width = 640, screen_height = 480;
  if (!size.empty() && screen.empty()) return usage_error("--size is the size of --screen's file");
  if (!size.empty() && !read_screen_size(size, &screen_width, &screen_height)) {
    return usage_error("--size needs WIDTHxHEIGHT, each from 1 to " +
                       std::to_string(kLargestScreenSide) + ": " + size);
  }

  ReportOptions options;
  if (!dos.empty()) {
    struct stat st;
    if (stat(dos.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return usage_error("--dos needs a directory: " + dos);
    }
    set_dos_root(absolute(dos));
    options.dos_root = dos;
  }
  // The inherited environment: the strings given, in order.
  static std::vector<char *> inherited;
  if (environment_given || !dos.empty()) {
    for (std::string &text : environment)
      inherited.push_back(&text[0]);
    inherited.push_back(nullptr);
    environ = inherited.data();
  }
  if (operands == 1) {
    given_script_path = absolute(script);
    options.given_script = script;
    program = given_script_path;
  } else if (!dos.empty()) {
    // DOS records the program's path in capitals.
    if (program.empty()) program = kDosDefaultProgram;
    for (char &c : program) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  } else {
    program = program.empty() ? default_program() : absolute(program);
    if (program.empty()) {
      std::cerr << "startpic-check: no startpic beside this program or on PATH; name it with "
                   "--program\n";
      return 1;
    }
  }
  options.program = program;
  set_checked_program(program);
  // The mode of the environment that startpic would have.
  static ScaleMode scale_mode = scale_mode_from_environment();

  static jmp_buf run_end;
  set_run_end(&run_end);
  volatile int16_t final_status = 0;
  if (setjmp(run_end) == 0) final_status = run_checked_script();
  release_run_heap();

  std::string report;
  int status = write_report(check_record(), options, final_status, &report);
  std::cout << report << std::flush;
  if (!screen.empty()) {
    const Record &record = check_record();
    if (record.screen_rgb.empty()) {
      std::cerr << "startpic-check: no picture section waits, so " << screen << " is not written\n";
    } else if (size.empty() && record.png_pixels.empty()
                   ? !vga_write_ppm(screen.c_str(), record.screen_rgb.data(), 640, 480)
                   : !write_whole_screen(screen.c_str(), record, scale_mode, screen_width,
                                         screen_height)) {
      std::cerr << "startpic-check: cannot write " << screen << "\n";
    }
  }
  return status;
}
