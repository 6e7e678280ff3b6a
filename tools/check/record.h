// What startpic-check records while the core runs a script on its quiet platform: the places the
// script was looked for, every line each section read (and whether it stepped back over it), the
// picture's display, the wait, the printed text, the launch line, the program search and the
// environment built. The report turns this record into plain words.
#ifndef STARTPIC_TOOLS_CHECK_RECORD_H
#define STARTPIC_TOOLS_CHECK_RECORD_H

#include <setjmp.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "script/reader.h"

enum class Phase { locating, picture, showing, text, launch, starting, finished };

struct LineRead {
  int32_t position;  // of the line's first byte
  std::string text;
  bool stepped_back;
};

struct OpenAttempt {
  std::string name;       // as the core asked for it
  std::string host_name;  // the file that was opened for it (a DOS name mapped onto the host)
  bool opened;
};

enum class CandidateKind { program, batch_file, interpreter };

struct Candidate {
  CandidateKind kind;
  std::string name;
  std::string found_as;  // the file a start would run, empty when there is none
};

constexpr int32_t kNotSearched = -100;

struct Record {
  Phase phase = Phase::locating;
  // The ways names match now (NameMatching): a look-up's tries in another letter case that find
  // nothing repeat the names already told, so they are not recorded.
  int16_t name_ways = kNamesEveryWay;
  bool trying_other_letter_cases() const {
    return name_ways == kNamesInCommonSpellings || name_ways == kNamesInAnyLetterCase;
  }

  // Script location.
  std::vector<OpenAttempt> location_opens;
  int32_t trailer_marker = -1;
  bool script_found = false;
  ScriptFile script = {-1, 0};
  std::string script_name;  // the name the script handle was opened by

  // Picture section.
  int32_t picture_keyword = kNotSearched;
  std::vector<LineRead> picture_reads;
  bool shown = false;
  std::string picture_spec;
  std::vector<OpenAttempt> picture_opens;
  int16_t picture_mode = 0;  // the mode show_picture switched to, 0 for none
  int16_t background = -1;
  int dac_entries = 0;
  bool forced_text = false;
  // The words of startpic's failure line for a picture it does not show (without "startpic: "),
  // and that failure's kind; empty and 0 when the picture is shown.
  std::string picture_refusal;
  int16_t picture_refusal_kind = 0;
  // A PNG picture (told by its signature): its size, the words of its refusal when the Linux
  // program refuses it, and, when shown, its pixels (0x00RRGGBB) for the screens --screen writes.
  bool png = false;
  uint32_t png_width = 0, png_height = 0;
  std::string png_refusal;
  std::vector<uint32_t> png_pixels;
  bool waited = false;
  int16_t wait_seconds = 0;
  size_t reads_before_wait = 0;
  int16_t mode_after_picture = 3;
  // 640 x 480, as shown during the wait, and after it with the text drawn over it (a stay line).
  std::vector<uint8_t> screen_rgb;

  // Text section.
  std::vector<LineRead> text_reads;
  std::string printed;
  // Why the text is not drawn over the picture (startpic's line, without "startpic: "), or empty.
  std::string text_not_drawn;

  // Launch section.
  int32_t launch_keyword = kNotSearched;
  std::string launch_line;
  int32_t change_keyword = kNotSearched;
  std::string change_list;
  bool start_called = false;
  bool name_missing = false;
  std::string program_name;
  std::vector<std::string> arguments;
  bool environment_built = false;
  bool environment_missing = false;  // no room for it: the start is not made
  std::vector<std::string> environment;
  std::vector<Candidate> candidates;
  bool launched = false;
  std::string launched_file;
  std::string tail;
  std::vector<std::string> launched_arguments;

  // The end of the run.
  bool ended_by_exit = false;
  int16_t exit_status = 0;
};

// The one record of the run.
Record &check_record(void);

// --- what the check's files share ---------------------------------------------------------------

// The quiet platform (check_platform.cpp): the program path the core is given, where a start or
// an exit ends the run, the screen as it is now, the current video mode.
void set_checked_program(const std::string &path);
// DOS mode: names are DOS names on root, which stands for drive C:, and the DOS naming rules
// hold. An empty root is the host's own files and rules.
void set_dos_root(const std::string &root);
const std::string &dos_root(void);
// The host file that a name of the core means: the name itself, or in DOS mode the DOS name
// mapped onto the root ("" when it cannot be there).
std::string host_name_of(const char *name);
void set_run_end(jmp_buf *target);
// Gives back every block the core took from the heap during the run and did not free (the
// environment of a start, and what a start or exit left behind).
void release_run_heap(void);
void capture_screen(std::vector<uint8_t> *rgb);
int16_t current_video_mode(void);
// The script named on the command line (check_main.cpp): while the script is located, every open
// after the program's own opens it instead. Empty when startpic's own script is checked.
const std::string &given_script(void);
// An open through the host's files that the record does not see (check_platform.cpp).
int16_t open_unrecorded(const char *name);
// Script mode as startpic runs it, recorded step by step (run.cpp); the final switch to text
// mode's result. Ends by the jump of set_run_end when the run starts a program or exits.
int16_t run_checked_script(void);

#endif
