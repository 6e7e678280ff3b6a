// Start-up: the entry, picture mode, finding the script and running its three sections in order.
#ifndef STARTPIC_STARTUP_STARTUP_H
#define STARTPIC_STARTUP_STARTUP_H

#include "base/bytes.h"
#include "platform/portab.h"
#include "script/keywords.h"
#include "script/reader.h"

// The whole run: picture mode with arguments, script mode without. The exit status (25 after the
// final switch to text mode, 0 when that switch failed; script mode may end the run itself).
int16_t startpic_main(int16_t argument_count, const char *const *arguments);
// The most bytes the reader takes per line during a run.
constexpr int16_t kRunLineBufferSize = 1024;

// --- script location --------------------------------------------------------------------------

// The script looked for in the current directory when none is appended to the program and none
// stands beside it; the macro spells it in texts written whole at build time (the usage lines).
#define STARTPIC_CURRENT_DIRECTORY_SCRIPT "STARTUP.INF"
inline constexpr char kCurrentDirectoryScript[] = STARTPIC_CURRENT_DIRECTORY_SCRIPT;

// Pieces of a path as split_path cuts them.
constexpr uint16_t kNameHolderSize = 9;  // 8-character name
struct PathPieces {
  char drive[kPathHolderSize];
  char directory[kPathHolderSize];
  char name[kNameHolderSize];
};

void split_path(const char *path, PathPieces *pieces);
// The beside-script name for an executable path, by the platform's naming rule; empty when it
// would not fit.
void beside_script_name(const char *program, char *dest, uint16_t size);

// The trailer that marks a script appended to an executable: the marker in any letter case
// within the file's last 17 bytes, then a number up to the line's end.
constexpr const char *kTrailerMarker = "ZAKCOMPINF:";
constexpr int32_t kTrailerSize = 17;
constexpr int32_t kTrailerMarkerLength = literal_length(kTrailerMarker);
// The script start that the trailer of the open file gives (above 0), or 0 when the file carries
// no usable trailer. marker_offset receives where the marker begins, -1 when there is none. The
// position is left behind the trailer's number.
int32_t read_trailer(int16_t handle, int32_t *marker_offset);
// Finds and opens the script, positioned at script_start; ends the run with status 1 when there
// is none. trailer_marker receives where the program's trailer marker begins, -1 without one.
ScriptFile open_script(int32_t *trailer_marker);
void run_script_mode(void);

#endif
