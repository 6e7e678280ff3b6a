// The three script sections (picture, text, launch), the program start with its search rules,
// and the environment handed to the started program.
#ifndef STARTPIC_SECTIONS_SECTIONS_H
#define STARTPIC_SECTIONS_SECTIONS_H

#include "platform/portab.h"
#include "script/reader.h"

void run_picture_section(ScriptFile *script);
void run_text_section(ScriptFile *script);
void run_launch_section(ScriptFile *script);

// The argument vector: entry 0 the program name, 1 to 9 its arguments, entry 10 always null.
constexpr uint16_t kArgSlotCount = 11;
typedef const char *ArgSlots[kArgSlotCount];

// The environment of the started program: at most 1023 strings and a closing null. A platform
// whose env_table_limit is higher gets a larger table from the heap when this one is too small.
constexpr uint16_t kEnvTableEntries = 1024;
typedef const char *EnvTable[kEnvTableEntries];

// The longest command tail handed to a program.
constexpr uint16_t kTailLimit = 125;
// The command tail's length: prefix, then a blank and each argument of slots (from entry 1 up to
// the first null). A batch file's tail has the prefix kBatchTailPrefix and its path.
uint32_t tail_length(const char *prefix, const char *const *slots);
inline constexpr char kBatchTailPrefix[] = "/c ";

// Finds the program file for name and starts it with the arguments of slots and environment
// (null: inherited). Returns only when the start failed.
void start_program(const char *name, const ArgSlots slots, const char *const *environment);

// Reads the change list behind the keyword at the handle's position into line (a buffer of
// kLineHolderSize bytes), closes the handle and builds the environment. Null when the heap ran
// out (the start is then not made).
const char *const *build_env_table(int16_t handle, char *line);

// The value of an inherited variable NAME (matched exactly, up to its "="), as a heap copy; null
// when it is not inherited or the heap has no room.
char *inherited_value(const char *name);

#endif
