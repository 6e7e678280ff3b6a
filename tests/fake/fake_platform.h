// The fake platform of the unit tests: files in memory, scripted keys, a clock that moves only
// when the test (or an idle wait) moves it, the virtual VGA with graphics modes that succeed, a
// recorded program start, and faults that a test can switch on. Text on standard output is
// recorded, and drawn by the teletype in a graphics mode once the test gives it glyphs.
#ifndef STARTPIC_TESTS_FAKE_FAKE_PLATFORM_H
#define STARTPIC_TESTS_FAKE_FAKE_PLATFORM_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace fake {

struct Faults {
  bool open_fails = false;
  int read_fails_after = -1;  // reads that still succeed before every read fails; -1 never
  bool tell_fails = false;
  bool seek_fails = false;
  bool close_fails = false;
  int heap_fails_after = -1;     // allocations that still succeed; -1 never
  bool graphics_fail = false;    // set_video_mode(18 / 19) gives 0
  bool text_mode_fails = false;  // set_video_mode(3) gives 0
};

// One report_failure call.
struct Failure {
  int kind = 0;
  std::string thing;
  int32_t detail = 0;
  bool operator==(const Failure &other) const {
    return kind == other.kind && thing == other.thing && detail == other.detail;
  }
};

struct StartRecord {
  std::string path;
  std::string tail;
  std::vector<std::string> arguments;
  bool inherited_environment = true;
  std::vector<std::string> environment;
  int open_files = 0;  // files still open when the start was made
};

// One display call, in order: "mode 18", "force 3", "fill 5", "mask 3" (map mask), ...
using DisplayLog = std::vector<std::string>;

// One display_write call and the mode it was made in.
struct DisplayWrite {
  int16_t mode;
  uint16_t offset;
  uint16_t count;
};

enum class Ending { kReturned, kExited, kStarted };
struct RunResult {
  Ending ending = Ending::kReturned;
  int status = 0;  // the exit status, or what the function returned
};

// Everything back to its initial state: no files, no keys, 12:00:00, mode 3, DOS naming rules.
void reset();

// Files.
void add_file(const std::string &name, const std::string &bytes);
bool has_file(const std::string &name);
int open_handles();
int reads();  // file_read calls so far

// Keys and clock.
void push_character(uint8_t character, uint8_t scan = 0);
void push_extended(uint8_t scan, uint8_t prefix = 0);  // prefix 0 or E0h
void push_key(KeyStroke key);
size_t keys_waiting();
void set_keyboard_attached(bool attached);
void set_time(int hours, int minutes, int seconds, int hundredths = 0);
int32_t time_hundredths();
void set_idle_step(int32_t hundredths);   // how far each idle moves the clock (default 1)
void set_clock_step(int32_t hundredths);  // how far each clock reading moves it (default 0)
// Called at every idle after the clock moved (a user who types while the program waits).
void set_idle_hook(const std::function<void()> &hook);
int clock_readings();
int key_polls();
int idles();

// Display.
VgaState &vga();
DisplayLog &display_log();
std::vector<DisplayWrite> &display_writes();

// Process.
void set_program_path(const std::string &path);
void set_environment(const std::vector<std::string> &strings);
void set_env_table_limit(uint32_t limit);           // 1023 (as on DOS) until changed
void add_program(const std::string &path);          // a program file that program_start can start
void add_failing_program(const std::string &path);  // exists, but its start fails
// The program_start call (counted from 0) that finds its program and replaces this one, whatever
// its path; -1 (the default) leaves that to the programs added.
void set_start_succeeds_at(int attempt);
std::vector<StartRecord> &start_attempts();  // every program_start call, in order
const StartRecord *started();                // the start that replaced the program, or null
std::string stdout_text();
// The glyphs that text written in a graphics mode is drawn with, as the host draws it over the
// picture (null, the default after reset: not drawn). Kept by the test.
void set_teletype_fonts(const VgaFonts *fonts);
PlatformRules &rules();
void use_posix_rules();
// Every set_name_matching call, in order.
std::vector<int16_t> &name_matchings();

// Every report_failure call, in order.
std::vector<Failure> &failures();

// A picture that is no PCX file, as picture_show_other is offered it. By default the fake shows
// no other format (kOtherPictureNotMine, as DOS); a test may make it answer otherwise.
struct OtherPicture {
  int16_t answer = kOtherPictureNotMine;
  int32_t detail = 0;
  // The offers, in order: the name, the fields, and the file's bytes as read from its start
  // through the handle (empty when the handle was not open).
  struct Offer {
    std::string name;
    int16_t row, column, colour;
    std::string bytes;
  };
  std::vector<Offer> offers;
};
OtherPicture &other_picture();

// Heap.
int live_blocks();
uint32_t last_allocation_size();

Faults &faults();

// Runs body; process_exit and a successful program start end it like the real ones end the
// process.
RunResult run(const std::function<int()> &body);
RunResult run_main(const std::vector<std::string> &arguments);

}  // namespace fake

#endif
