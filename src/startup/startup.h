// Start-up: the entry, picture mode, the keyboard and clock services with the timed key wait,
// finding the script and running its three sections in order.
#ifndef STARTPIC_STARTUP_STARTUP_H
#define STARTPIC_STARTUP_STARTUP_H

#include "platform/portab.h"

// The open script: a read-only handle and the offset at which the script begins in that file
// (0 for a separate script file, the trailer's value for a script appended to the executable).
struct ScriptFile {
  int16_t handle;
  int32_t script_start;
};

// The whole run: picture mode with arguments, script mode without. The exit status (25 after the
// final switch to text mode, 0 when that switch failed; script mode may end the run itself).
int16_t startpic_main(int16_t argument_count, const char *const *arguments);

// --- keys and waits ---------------------------------------------------------------------------

struct KeyCodePair {
  int16_t extended;  // 256 + scan code
  int16_t result;
};
constexpr uint16_t kKeyCodePairs = 64;
extern const KeyCodePair key_code_table[kKeyCodePairs];

// A waiting key's code (character 1 to 255, or the translated extended code), 0 when none waits.
int16_t read_key(void);
// 100 x the whole seconds since midnight.
int32_t clock_hundredths(void);
// Waits for a key at most n hundredths (n > 0), without limit (n == 0), or polls once (n < 0).
// The key's code, or 0 when the time ran out or no key was waiting.
int16_t wait_key(int16_t hundredths);
// wait_key with a 32-bit count, so that waits of more than 327 seconds keep their length.
int16_t wait_key_long(int32_t hundredths);
// Waits of whole seconds as picture mode and the picture section write them.
int16_t wait_seconds(int16_t seconds);

// --- script location --------------------------------------------------------------------------

// Pieces of a path as split_path cuts them.
constexpr uint16_t kPathHolderSize = 1024;  // longest path the core holds, with its terminator
constexpr uint16_t kNameHolderSize = 9;     // 8-character name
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
constexpr int32_t kTrailerMarkerLength = 11;
// The script start that the trailer of the open file gives (above 0), or 0 when the file carries
// no usable trailer. marker_offset receives where the marker begins, -1 when there is none. The
// position is left behind the trailer's number.
int32_t read_trailer(int16_t handle, int32_t *marker_offset);
// Finds and opens the script, positioned at script_start; ends the run with status 1 when there
// is none.
ScriptFile open_script(void);
void run_script_mode(void);

#endif
