// make_screenshots: the README's two screenshots, taken the way the display tests look at the
// program, on an X server of its own: startpic's window showing the shipped 16-colour example
// (taken once it shows exactly what the virtual VGA shows), and xterm in its VT340 mode, which
// draws sixel images, with the picture kept by a stay line and the script's text below it.
//   make_screenshots EXAMPLES_DIR OUTPUT_DIR
// writes OUTPUT_DIR/window.png and OUTPUT_DIR/terminal.png. xterm must be installed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "display_support.h"
#include "x11_session.h"

namespace {

using display_test::Child;
using display_test::Image;

const std::string kStartpic = STARTPIC_PROGRAM;

bool copy_file(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in.good() && out.good();
}

int fail(const char *what) {
  fprintf(stderr, "make_screenshots: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return fail("usage: make_screenshots EXAMPLES_DIR OUTPUT_DIR");
  std::string examples = argv[1];
  std::string output = argv[2];
  std::string xterm = display_test::find_program("xterm");
  if (xterm.empty()) return fail("xterm is not installed (Debian package xterm)");
  char work_template[] = "/tmp/startpic-screenshots-XXXXXX";
  if (mkdtemp(work_template) == nullptr) return fail("no scratch directory");
  std::string work = work_template;
  // The reference run reads its drive with DOS names in capitals.
  if (!copy_file(examples + "/startpic-16.pcx", work + "/STARTPIC.PCX")) {
    return fail("cannot copy the example picture");
  }

  display_test::XServer server(1024, 768);
  if (server.display().empty()) return fail("Xvfb did not start");
  std::string display = "DISPLAY=" + server.display();

  {
    Image expected = display_test::reference_frame(work, "STARTPIC.PCX");
    Child startpic;
    startpic.start(
        kStartpic, {kStartpic, "STARTPIC.PCX"},
        {"PATH=/usr/bin:/bin", "HOME=/", display, "SDL_VIDEODRIVER=x11", "STARTPIC_WINDOW=1"},
        work);
    unsigned long window = server.wait_for_window("startpic", 20);
    if (window == 0) return fail("no startpic window");
    Image shown;
    int x = 0, y = 0;
    for (int tries = 0; tries < 200; ++tries) {
      shown = server.capture(window);
      if (display_test::differing_pixels(shown, expected, &x, &y) == 0) break;
      usleep(50000);
    }
    if (display_test::differing_pixels(shown, expected, &x, &y) != 0) {
      return fail("the window never showed the picture");
    }
    if (!display_test::write_png(output + "/window.png", shown)) return fail("window.png");
    server.type_key(window, "space");
    startpic.wait(20);
  }

  {
    std::ofstream script(work + "/STARTUP.INF");
    script << "_SHOW_FILE STARTPIC.PCX\n_WAIT_SECONDS 1\n_STAY_GRAPHIC\n"
              "_SAY_TEXT Loading the menu, please wait ...\n_RUN_FILE /bin/sleep|10\n";
    script.close();
    // Chafa's terminal database knows sixel terminals by TERM; xterm -ti vt340 is one, under a
    // name the database does not list, so the script names a sixel terminal it lists.
    Child terminal;
    terminal.start(
        xterm,
        {xterm, "-ti", "vt340", "-geometry", "80x26", "-fn", "10x20", "-T", "startpic-terminal",
         "-e", "env", "TERM=mlterm", "SDL_VIDEODRIVER=dummy", kStartpic},
        {"PATH=/usr/bin:/bin", "HOME=/", display}, work);
    unsigned long window = server.wait_for_window("startpic-terminal", 20);
    if (window == 0) return fail("no xterm window");
    sleep(4);  // the one-second wait, the text, and sleep started in startpic's place
    if (!display_test::write_png(output + "/terminal.png", server.capture(window))) {
      return fail("terminal.png");
    }
  }
  std::string remove = "rm -rf '" + work + "'";
  if (system(remove.c_str()) != 0) return fail("cannot remove the scratch directory");
  return 0;
}
