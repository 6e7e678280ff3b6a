// What the display tests share: the two fixture pictures (16 and 256 colours), the frame that the
// virtual VGA shows for a picture (the same core run on the model of the display), and startpic
// run in the background with a time limit, so that a test can look at it and type to it.
#ifndef STARTPIC_TESTS_DISPLAY_DISPLAY_SUPPORT_H
#define STARTPIC_TESTS_DISPLAY_DISPLAY_SUPPORT_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "x11_session.h"

namespace display_test {

// A picture file and the picture text that shows it.
struct FixturePicture {
  std::string file_name;  // upper case, as the reference run's DOS drive names it
  std::string bytes;
  std::string picture_spec;
};

// 4 planes, 400 x 300 at row 40, column 96, on background colour 3, with a palette of its own.
FixturePicture sixteen_colour_picture();
// 8 bits, 320 x 200, every palette entry used, with a palette of its own.
FixturePicture two_fifty_six_colour_picture();

// What the virtual VGA shows at 640 x 480 once picture mode has drawn the picture, whose file
// lies in directory.
Image reference_frame(const std::string &directory, const std::string &picture_spec);

// The screen that startpic-check --screen writes for the script file in directory, run there
// with exactly the environment env: 640 x 480, or with width > 0 a whole screen of width x
// height (--size), placed by the scaler as the presenters place the frame. An empty image when
// the check writes none.
Image checked_screen(const std::string &directory, const std::string &script,
                     const std::vector<std::string> &env, int width = 0, int height = 0);

// The number of pixels in which two images differ, and the first of them; -1 when their sizes
// differ.
long differing_pixels(const Image &a, const Image &b, int *first_x, int *first_y);

// startpic (or another program) running in the background, killed when the test ends.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  // Starts program with argv (argv[0] included) and exactly env in directory; stdin is
  // /dev/null, stdout and stderr go to files in directory.
  void start(const std::string &program, const std::vector<std::string> &argv,
             const std::vector<std::string> &env, const std::string &directory);
  // The wait status, or -1 when it has not ended within seconds (it is killed with the Child).
  int wait(double seconds);
  bool running();
  // Sends signal_number while it runs; false when it has already ended.
  bool send_signal(int signal_number);
  std::string output() const;         // what it wrote to stdout
  pid_t pid() const { return pid_; }  // -1 once it has ended

 private:
  pid_t pid_ = -1;  // -1 once it has ended
  int status_ = -1;
  std::string directory_;
};

}  // namespace display_test

#endif
