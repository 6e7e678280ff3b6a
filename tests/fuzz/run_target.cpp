// The whole run, script mode and picture mode, on the fake platform: arbitrary scripts (appended
// behind the executable with a trailer, beside it, or in the current directory), trailers,
// inherited environments, program paths, arguments, keys with a key source attached or not, and
// clocks near midnight.
//
// Input: eight header bytes, then parts separated by 01h bytes: the script, the program path,
// the inherited strings (one a line), the arguments (one a line), the keys (pairs of character
// and scan code), the picture P.PCX, a trailer written as it stands.
// Header: 0 flags (bit 0 picture mode, 1 a key source is attached, 2 POSIX naming, 3-4 where the
// script lies: appended, beside, current directory, nowhere; 5 the heap fills after the count in
// byte 5, 6 graphics modes fail, 7 the trailer part replaces the one the script would get);
// 1 hundredths before midnight / 47; 2 the clock step of an idle (1 + 5 x b x b hundredths);
// 3 the clock step of a reading; 4 the program start that succeeds (15: none); 5 the heap count;
// 6 how often the user types a key while the program waits (every 64 x (b + 1) idles).
//
// Checked: the run ends; every command tail holds at most 125 characters; no file is open at a
// start; each inherited string reaches the started program whole or replaced under its own
// name, in its place; every display write lies inside the screen and one row; a picture file is
// closed again (only the script may stay open).
#include <cstdio>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "fake/fake_platform.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "startup/startup.h"

namespace {

using fuzz::check;

constexpr size_t kMostInheritedStrings = 64;  // far below the table's 1,023 entries
constexpr size_t kMostArguments = 12;

std::string name_of(const std::string &inherited) {
  size_t start = inherited.find_first_not_of('=');
  if (start == std::string::npos) return std::string();
  size_t end = inherited.find('=', start);
  return inherited.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void check_environment(const std::vector<std::string> &inherited, const fake::StartRecord &start) {
  if (start.inherited_environment) return;
  check(start.environment.size() >= inherited.size(), "inherited strings were lost");
  for (size_t k = 0; k < inherited.size(); ++k) {
    const std::string &given = start.environment[k];
    if (given == inherited[k]) continue;
    std::string name = name_of(inherited[k]);
    check(!name.empty() && given.compare(0, name.size() + 1, name + "=") == 0,
          "inherited string " + std::to_string(k + 1) + " (" + inherited[k].substr(0, 60) +
              ") became " + given.substr(0, 60));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader input{data, size};
  uint8_t flags = input.byte();
  uint8_t before_midnight = input.byte();
  uint8_t idle_step = input.byte();
  uint8_t clock_step = input.byte();
  uint8_t start_that_succeeds = input.byte();
  uint8_t heap_count = input.byte();
  uint8_t typing = input.byte();
  input.byte();  // kept for later use
  std::vector<std::string> parts = fuzz::split(input.rest(), '\x01', 7);
  parts.resize(7);
  const std::string &script = parts[0];
  std::string program = parts[1];
  std::vector<std::string> inherited = fuzz::split(parts[2], '\n', kMostInheritedStrings);
  // Inherited strings are never empty and hold no NUL, on any platform.
  std::vector<std::string> given_strings;
  for (const std::string &text : inherited) {
    std::string cut = text.substr(0, text.find('\0'));
    if (!cut.empty()) given_strings.push_back(cut);
  }
  inherited = given_strings;
  std::vector<std::string> arguments = fuzz::split(parts[3], '\n', kMostArguments);
  const std::string &keys = parts[4];

  fake::reset();
  bool posix = (flags & 4) != 0;
  if (posix) fake::use_posix_rules();
  if (program.empty()) program = posix ? "/usr/bin/startpic" : "C:\\TOOLS\\STARTPIC.EXE";
  program = program.substr(0, program.find('\0'));
  fake::set_program_path(program);
  fake::set_environment(inherited);
  fake::set_keyboard_attached((flags & 2) != 0);
  int32_t now = 24L * 3600 * 100 - 1 - before_midnight * 47;
  fake::set_time(now / 360000, now / 6000 % 60, now / 100 % 60, now % 100);
  fake::set_idle_step(1 + 5 * idle_step * idle_step);
  fake::set_clock_step(clock_step % 8);
  fake::set_start_succeeds_at(start_that_succeeds % 16 == 15 ? -1 : start_that_succeeds % 16);
  if (flags & 0x20) fake::faults().heap_fails_after = heap_count;
  fake::faults().graphics_fail = (flags & 0x40) != 0;
  for (size_t i = 0; i + 1 < keys.size(); i += 2)
    fake::push_key({static_cast<uint8_t>(keys[i]), static_cast<uint8_t>(keys[i + 1]), 1});
  // A user at an attached keyboard types a key now and then, so that a wait without time limit
  // ends as it would at a real keyboard.
  int idles_between_keys = 64 * (typing + 1);
  int idles = 0;
  if (flags & 2) {
    fake::set_idle_hook([&] {
      if (++idles % idles_between_keys == 0) fake::push_character('\r', 0x1C);
    });
  }
  fake::add_file("P.PCX", parts[5]);

  std::string executable = "MZ";
  switch ((flags >> 3) & 3) {
    case 0: {
      std::string trailer = parts[6];
      if (!(flags & 0x80)) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06zu", executable.size());
        trailer = std::string("ZAKCOMPINF:") + digits;
      }
      executable += script + trailer;
      break;
    }
    case 1: {
      char beside[kPathHolderSize];
      beside_script_name(program.c_str(), beside, sizeof beside);
      if (beside[0] != '\0') fake::add_file(beside, script);
      break;
    }
    case 2:
      fake::add_file("STARTUP.INF", script);
      break;
  }
  fake::add_file(program, executable);

  std::vector<std::string> command_line = {program};
  if (flags & 1) {
    for (const std::string &argument : arguments)
      command_line.push_back(argument.substr(0, argument.find('\0')));
  }
  fake::RunResult result = fake::run_main(command_line);

  switch (result.ending) {
    case fake::Ending::kReturned:
      check(result.status == 25, "the run returned " + std::to_string(result.status));
      break;
    case fake::Ending::kExited:
      check(result.status == 1 && command_line.size() == 1,
            "the run exited with " + std::to_string(result.status));
      break;
    case fake::Ending::kStarted:
      check(fake::started() != nullptr, "a start without its record");
      break;
  }
  for (const fake::StartRecord &start : fake::start_attempts())
    check(start.tail.size() <= 125, "a command tail of " + std::to_string(start.tail.size()));
  if (const fake::StartRecord *start = fake::started()) {
    check(start->open_files == 0, "a file was open at the start");
    check_environment(inherited, *start);
  }
  check(fake::open_handles() <= (command_line.size() == 1 ? 1 : 0), "a file was left open");
  fuzz::check_display_writes();
  return 0;
}
