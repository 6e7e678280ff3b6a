// The reference run: the same portable core as STARTPIC.EXE, linked with the virtual VGA and a
// small in-memory platform of the DOS tests, so that a frame from DOSBox can be compared with
// what the core draws on the model of the display.
#ifndef STARTPIC_TESTS_DOS_REFERENCE_PLATFORM_H
#define STARTPIC_TESTS_DOS_REFERENCE_PLATFORM_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/vga/vga.h"

namespace dostest {

struct ReferenceSetup {
  std::filesystem::path drive;  // what C:\ and the current directory hold
  std::string program_path = "C:\\STARTPIC.EXE";
  std::vector<std::string> environment = {"PATH=Z:\\", "COMSPEC=Z:\\COMMAND.COM"};
  // Keystrokes waiting in the buffer, scan code << 8 | character, as KEYS.EXE takes them.
  std::vector<uint16_t> keys;
  // Glyphs of the teletype: when set, standard output in a graphics mode is drawn into the
  // frame as DOS's console draws it (vga_console_write); when null it is only recorded.
  const VgaFonts *fonts = nullptr;
};

struct ReferenceResult {
  // The display just before the first mode set that left mode 18 or 19 (what HOOK10.EXE dumps),
  // or at the start of another program (what a launched VGADUMP.EXE dumps); null when neither.
  std::unique_ptr<VgaState> frame;
  int status = -1;  // the exit status of the run; -1 when another program was started
  std::string started_path;
  std::string started_tail;
  std::string output;
};

// Runs the core's entry with the arguments (argument 0 is added).
ReferenceResult run_reference(const ReferenceSetup &setup,
                              const std::vector<std::string> &arguments);

}  // namespace dostest

#endif
