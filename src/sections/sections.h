// The three script sections (picture, text, launch), the program start with its search rules,
// and the environment handed to the started program.
//
// Each section is read, then performed: a read takes lines from the script into a plan (where
// each keyword was found, the lines and values), and a perform shows, waits, prints or starts
// from the plan. The reads are lazy, one step ahead of the perform that needs them, so that the
// script is read and the keyboard polled in the order the format prescribes: the wait line is
// read after the picture is shown, the stay line after the wait. run_*_section is each section's
// order of reads and performs; startpic-check calls the same steps to describe them.
#ifndef STARTPIC_SECTIONS_SECTIONS_H
#define STARTPIC_SECTIONS_SECTIONS_H

#include "platform/portab.h"
#include "script/keywords.h"
#include "script/reader.h"

// --- picture section ---------------------------------------------------------------------------

struct PicturePlan {
  int32_t keyword_at;  // where "_SHOW_FILE" was found (find_text's result; negative: no line)
  // The line the last read took: first the picture text (the value of the picture line), then
  // the line read as the wait line, then the one read as the stay line.
  int32_t line_at;  // where that line began
  char line[kLineHolderSize];
  int16_t has_wait_line;  // the line after the picture line holds "_WAIT_SECONDS"
  int16_t seconds;        // of the wait line, 0 without one
  int16_t has_stay_line;  // the line after those holds "_STAY_GRAPHIC"
};

// From the script's position: finds the picture line and reads its value into plan->line. 0 when
// the script has none (the section does nothing then).
int16_t read_picture_line(const ScriptFile *script, PicturePlan *plan);
// Reads the next line as the wait line; when it is none, steps back over it.
void read_wait_line(const ScriptFile *script, PicturePlan *plan);
// Reads the next line as the stay line; when it is none, steps back over it.
void read_stay_line(const ScriptFile *script, PicturePlan *plan);
// The performs: the picture of plan->line, the wait of plan->seconds, and text mode unless the
// stay line keeps the picture.
void show_planned_picture(const PicturePlan *plan);
void wait_planned_seconds(const PicturePlan *plan);
void leave_planned_graphics(const PicturePlan *plan);
void run_picture_section(ScriptFile *script);

// --- text section ------------------------------------------------------------------------------

struct TextLine {
  int32_t line_at;  // where the line began
  char line[kLineHolderSize];
  char text[kSayTextLength + 1];  // what is printed: 80 characters from the value's offset
};

// Reads the next line: 1 when it is a text line (text holds what it prints), 0 when it is not,
// after stepping back over it (the end of the script reads as an empty line).
int16_t read_text_line(const ScriptFile *script, TextLine *line);
// A line break, then the text.
void print_text_line(const TextLine *line);
void run_text_section(ScriptFile *script);

// --- launch section ----------------------------------------------------------------------------

// The argument vector: entry 0 the program name, 1 to 9 its arguments, entry 10 always null.
constexpr uint16_t kArgSlotCount = kLaunchFieldCount + 1;
typedef const char *ArgSlots[kArgSlotCount];

struct LaunchPlan {
  int32_t keyword_at;  // where "_RUN_FILE" was found from the script's start (negative: none)
  // The launch line's value; after read_change_list, the change list when there is one.
  char line[kLineHolderSize];
  // The fields: copies that live for the whole run, null from the first blank one on.
  ArgSlots slots;
  int32_t change_at;  // where "_CHANGE_ENV" was found below the launch line (negative: none)
  // What the program receives: null for the inherited environment, else the changed table.
  const char *const *environment;
};

// From the script's start: finds the launch line and splits its fields into plan->slots. 0 when
// the script has none (the section does nothing then).
int16_t read_launch_line(const ScriptFile *script, LaunchPlan *plan);
// Below the launch line: finds the change line and reads its list into plan->line; then closes
// the script, which the started program must not inherit.
void read_change_list(const ScriptFile *script, LaunchPlan *plan);
// Builds the changed environment when there is a change list. 0 when the heap has no room for
// it (told as a failure; the start is then not made).
int16_t build_planned_environment(LaunchPlan *plan);
// Starts the program of the fields (returns only when the start failed).
void start_planned_program(const LaunchPlan *plan);
void run_launch_section(ScriptFile *script);

// --- the program start and its environment -----------------------------------------------------

// The environment of the started program: at most 1023 strings and a closing null. A platform
// whose env_table_limit is higher gets a larger table from the heap when this one is too small.
constexpr uint16_t kEnvTableEntries = 1024;
typedef const char *EnvTable[kEnvTableEntries];

// The command tail's length: prefix, then a blank and each argument of slots (from entry 1 up to
// the first null); one longer than kTailLimit (platform.h) is refused. A batch file's tail has
// the prefix kBatchTailPrefix and its path.
uint32_t tail_length(const char *prefix, const char *const *slots);
inline constexpr char kBatchTailPrefix[] = "/c ";

// Finds the program file for name and starts it with the arguments of slots and environment
// (null: inherited). Returns only when the start failed.
void start_program(const char *name, const ArgSlots slots, const char *const *environment);

// The environment for the change list: the inherited strings, each one whose name occurs in the
// list replaced by name=value, then the list's other assignments. The list is used up. Null when
// the heap ran out.
const char *const *build_env_table(char *change_list);

// The value of an inherited variable NAME (matched exactly, up to its "="), as a heap copy; null
// when it is not inherited or the heap has no room.
char *inherited_value(const char *name);

#endif
