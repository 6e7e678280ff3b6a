// The display tests' fixtures, reference frames and background runs; see display_support.h.
#include "display_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dos/pcx_fixtures.h"
#include "dos/reference_platform.h"
#include "host_test_support.h"
#include "platform/vga/vga.h"

namespace display_test {

using host_test::seconds_now;

FixturePicture sixteen_colour_picture() {
  dostest::PcxFixture fixture;
  fixture.depth = 4;
  fixture.width = 400;
  fixture.height = 300;
  // Stripes and checks that change every few pixels, so that a pixel out of place shows.
  fixture.pixel = [](uint16_t x, uint16_t y) {
    // The mask keeps the index within the 16 values that 4 bits hold. At x 7, y 4 the parts are 1,
    // 3 and 1, so the pixel is 5.
    return static_cast<uint8_t>(((x / 5) + (y / 3) * 3 + ((x ^ y) & 1)) & 15);
  };
  // For indices up to 15 red climbs to 240 and green falls to 75 without wrapping; blue wraps, so
  // index 3 gives 291, kept as 35.
  fixture.colour = [](uint16_t i, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(i * 16);
    rgb[1] = static_cast<uint8_t>(255 - i * 12);
    rgb[2] = static_cast<uint8_t>((i * 97) & 0xFF);
  };
  return {"PIC16.PCX", dostest::make_pcx(fixture), "PIC16.PCX@40@96@3"};
}

FixturePicture two_fifty_six_colour_picture() {
  dostest::PcxFixture fixture;
  fixture.depth = 8;
  fixture.width = 320;
  fixture.height = 200;
  // The cast wraps modulo 256, so the 320 pixels of row 0 alone reach every index, and each row
  // starts 7 further on.
  fixture.pixel = [](uint16_t x, uint16_t y) { return static_cast<uint8_t>(x + y * 7); };
  fixture.colour = [](uint16_t i, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(i);
    rgb[1] = static_cast<uint8_t>((i * 5) & 0xFF);
    rgb[2] = static_cast<uint8_t>(255 - i);
  };
  return {"PIC256.PCX", dostest::make_pcx(fixture), "PIC256.PCX"};
}

Image reference_frame(const std::string &directory, const std::string &picture_spec) {
  dostest::ReferenceSetup setup;
  setup.drive = directory;
  // No keys: the wait without limit ends at once, and the frame is the one the switch to text
  // mode finds.
  dostest::ReferenceResult result = dostest::run_reference(setup, {picture_spec});
  Image image;
  if (!result.frame) return image;
  image.width = 640;
  image.height = 480;
  // The renderer gets only a bare pointer, so the three bytes per pixel must exist before the
  // call.
  image.rgb.resize(640 * 480 * 3);
  vga_render_rgb_640x480(result.frame.get(), image.rgb.data());
  return image;
}

Image checked_screen(const std::string &directory, const std::string &script,
                     const std::vector<std::string> &env, int width, int height) {
  std::string path = directory + "/.checked.ppm";
  // A file left by an earlier call would otherwise pass for this run's screen when the check
  // writes none.
  unlink(path.c_str());
  host_test::RunOptions options;
  options.program = STARTPIC_CHECK_PROGRAM;
  options.argv = {options.program, "--screen", path};
  if (width > 0) {
    options.argv.push_back("--size");
    options.argv.push_back(std::to_string(width) + "x" + std::to_string(height));
  }
  options.argv.push_back(script);
  options.env = env;
  options.directory = directory;
  host_test::run_program(options);
  Image image;
  std::string ppm = host_test::read_file(path);
  // "P6", the width, the height and 255, each ended by one newline, as vga_write_ppm writes them.
  std::istringstream header(ppm);
  std::string magic;
  int maximum = 0;
  header >> magic >> image.width >> image.height >> maximum;
  size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3;
  // The size test also keeps the subtraction below inside the string; a 640 x 480 screen needs
  // 921600 bytes after the header.
  if (magic != "P6" || maximum != 255 || !header || ppm.size() < count) return Image();
  // Counting back from the end finds the pixels without knowing the header's length.
  image.rgb.assign(ppm.end() - static_cast<std::ptrdiff_t>(count), ppm.end());
  return image;
}

// Rows are scanned from the top and each from the left, which decides the pixel reported as first.
// first_x and first_y stay unwritten when the result is 0 or -1.
long differing_pixels(const Image &a, const Image &b, int *first_x, int *first_y) {
  if (a.width != b.width || a.height != b.height) return -1;
  long count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      size_t at = (static_cast<size_t>(y) * a.width + x) * 3;
      if (a.rgb[at] == b.rgb[at] && a.rgb[at + 1] == b.rgb[at + 1] &&
          a.rgb[at + 2] == b.rgb[at + 2]) {
        continue;
      }
      if (count == 0) {
        *first_x = x;
        *first_y = y;
      }
      ++count;
    }
  }
  return count;
}

Child::~Child() {
  // The test matters: with -1, kill would address every process the user may signal.
  if (pid_ > 0) {
    // The group takes the child's own descendants along; the second kill covers a child that has
    // not yet reached setpgid and so has no group.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Child::start(const std::string &program, const std::vector<std::string> &argv,
                  const std::vector<std::string> &env, const std::string &directory) {
  directory_ = directory;
  // execve wants writable char pointers, hence the copies. They must not change once the pointers
  // are taken.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = env;
  std::vector<char *> argv_pointers;
  for (std::string &s : arguments)
    argv_pointers.push_back(&s[0]);
  argv_pointers.push_back(nullptr);
  std::vector<char *> env_pointers;
  for (std::string &s : environment)
    env_pointers.push_back(&s[0]);
  env_pointers.push_back(nullptr);
  std::string out_path = directory + "/.stdout";
  std::string err_path = directory + "/.stderr";
  pid_ = fork();
  // The parent leaves here. After a failed fork pid_ is -1, which running() treats as ended.
  if (pid_ != 0) return;
  int input = open("/dev/null", O_RDONLY);
  dup2(input, STDIN_FILENO);
  // Both files are opened before chdir, so a relative directory still resolves from the caller's
  // own.
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, STDOUT_FILENO);
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(err, STDERR_FILENO);
  setpgid(0, 0);
  if (chdir(directory.c_str()) != 0) _exit(126);
  execve(program.c_str(), argv_pointers.data(), env_pointers.data());
  // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
  // the parent.
  _exit(127);
}

// Polls every 5 ms and returns the raw status, to be read with WIFEXITED and its kin. Later calls
// return the same stored status.
int Child::wait(double seconds) {
  double deadline = seconds_now() + seconds;
  while (running()) {
    if (seconds_now() > deadline) return -1;
    usleep(5000);
  }
  return status_;
}

bool Child::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
  // Once reaped, the number may go to another process, so it is forgotten and no later kill can
  // use it.
  pid_ = -1;
  return false;
}

bool Child::send_signal(int signal_number) {
  // A child that ends after running() stays a zombie until reaped, so its number cannot pass to
  // another process before the kill.
  return running() && kill(pid_, signal_number) == 0;
}

// Reads the file afresh each time, so during the run it gives what has been written so far.
std::string Child::output() const {
  std::ifstream in(directory_ + "/.stdout", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace display_test
