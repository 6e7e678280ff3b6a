// The whole platform boundary: every operation the portable core may call.
//
// Each platform (dos/, host/, and the fake of the unit tests) defines every function declared
// here; the build links exactly one of them. Nothing else of the outside world reaches the core.
// Results follow the core's conventions: sentinels, never exceptions or messages.
#ifndef STARTPIC_PLATFORM_PLATFORM_H
#define STARTPIC_PLATFORM_PLATFORM_H

#include "platform/portab.h"

// ---------------------------------------------------------------------------------------------
// Files by handle, read-only. Positions and offsets are signed 32-bit byte counts.

enum SeekOrigin : int16_t { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// Opens an existing file for reading only. -1 when it cannot be opened; never retried.
int16_t file_open(const char *name);
// Reads up to count bytes at the handle's position: bytes read, 0 at the end of the file, -1 on
// failure. A short count is only ever given at the end of the file.
int32_t file_read(int16_t handle, void *buffer, uint16_t count);
// Moves the position; origin is a SeekOrigin. The new position, or -1 (a negative result position
// fails and leaves the position unchanged).
int32_t file_seek(int16_t handle, int32_t offset, int16_t origin);
// The current position, or -1.
int32_t file_tell(int16_t handle);
// 1 when closed, 0 on failure.
int16_t file_close(int16_t handle);

// ---------------------------------------------------------------------------------------------
// Heap.

// A block of size bytes, or null when there is no room (sizes the platform cannot serve fail).
void *heap_alloc(uint32_t size);
// Gives a block from heap_alloc back; null is ignored.
void heap_free(void *block);

// ---------------------------------------------------------------------------------------------
// Keyboard and clock.

// One keystroke as a PC keyboard reports it: a character (0 for extended keys) and a scan code.
// e0_prefix is 1 when a character of E0h marks an extended key (the enhanced keyboard service),
// 0 when E0h is an ordinary character (direct console input).
struct KeyStroke {
  uint8_t character;
  uint8_t scan;
  uint8_t e0_prefix;
};

// Takes the oldest waiting keystroke out of the keyboard buffer; 0 when none is waiting.
// Never waits.
int16_t keyboard_take(KeyStroke *key);
// 1 when some key source exists that could ever deliver a key, else 0 (a wait without time limit
// then ends at once instead of waiting for ever).
int16_t keyboard_attached(void);
// What a wait loop does between two polls: nothing on DOS; on the host, block until input arrives
// or the time of day's reading can next change (it steps once a second there).
void keyboard_idle(void);

struct TimeOfDay {
  uint8_t hours;
  uint8_t minutes;
  uint8_t seconds;
  uint8_t hundredths;
};

// The system's local time of day.
void clock_time_of_day(TimeOfDay *time);

// ---------------------------------------------------------------------------------------------
// Display: BIOS modes 3 (80 x 25 text), 18 (640 x 480, 16 colours, four planes) and 19
// (320 x 200, 256 colours).

enum VideoMode : int16_t { kModeText = 3, kModePlanar640 = 18, kModeLinear320 = 19 };

// The screen of a video mode: pixels across and down (0 x 0 in text mode, which shows no picture)
// and rows of text.
struct VideoModeShape {
  uint16_t width;
  uint16_t height;
  int16_t text_rows;
};

// The one table of the modes' screens, for every platform and the virtual VGA: all 0 for a mode
// other than 3, 18 and 19.
constexpr VideoModeShape video_mode_shape(int16_t mode) {
  if (mode == kModeText) return {0, 0, 25};
  if (mode == kModePlanar640) return {640, 480, 30};
  if (mode == kModeLinear320) return {320, 200, 25};
  return {0, 0, 0};
}

// Switches mode, clears the screen, loads the mode's default palette. The new mode's text rows
// (video_mode_shape), or 0 when the display lacks the mode (nothing changes).
int16_t set_video_mode(int16_t mode);
// Fills the screen of the current graphics mode with a colour index; afterwards, in mode 18, the
// map mask enables all four planes and processor writes reach them unchanged (write mode 0, no
// set/reset, all bits).
void fill_screen(int16_t colour);
// Mode 3 through the BIOS directly (the screen is cleared), bypassing set_video_mode.
void force_text_mode(void);
// Palette register index (0 to 15) selects colour-table entry value.
void set_palette_register(uint8_t index, uint8_t value);
// DAC pixel mask.
void set_dac_mask(uint8_t mask);
// DAC entry index takes red, green, blue (each 0 to 63).
void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Sequencer map mask: bit p enables plane p for processor writes.
void set_map_mask(uint8_t mask);
// Processor write of count bytes into display memory (segment A000h) at offset. The caller keeps
// offset + count within 65536.
void display_write(uint16_t offset, const uint8_t *bytes, uint16_t count);
// One plane's part of a row of mode 18: count bytes from bytes into the plane at offset.
struct PlaneRow {
  const uint8_t *bytes;
  uint16_t offset;
  uint16_t count;
};
// A row of mode 18 plane by plane in one call: for each plane p below plane_count,
// set_map_mask(1 << p) and display_write of rows[p] (a count of 0 writes nothing); then
// set_map_mask(15).
void display_write_planes(const PlaneRow *rows, uint16_t plane_count);

// A picture file that is no PCX file (too short for the header, or no PCX marker), offered to
// the platform before the core calls it no PCX file. handle is the open picture, at any position
// (the platform reads it from its start and may leave the position anywhere; the core closes
// it); row and column are the picture text's fields, colour the background index its colour
// gives in mode 18 (0 to 15, by the rule of the 16-colour modes). kOtherPictureNotMine when it is
// no picture the platform shows (DOS: never one), kOtherPictureShown when it is on the display in a
// graphics mode, kOtherPictureNoMode when the display lacks the mode for it (set_video_mode's
// failure, said by the display), else the FailureKind that the core reports, with *detail, the
// display unchanged.
constexpr int16_t kOtherPictureNotMine = -1;
constexpr int16_t kOtherPictureNoMode = -2;
constexpr int16_t kOtherPictureShown = 0;
int16_t picture_show_other(int16_t handle, const char *name, int16_t row, int16_t column,
                           int16_t colour, int32_t *detail);

// ---------------------------------------------------------------------------------------------
// Process.

// The full path of the running executable, as the platform records it, into dest (size bytes
// with the terminator). The path's length, or 0 with dest empty when the platform cannot tell it
// or it does not fit.
uint16_t program_path(char *dest, uint16_t size);

// Number of inherited environment strings.
int32_t env_count(void);
// Copies inherited string k (from 1) into dest, cut to size - 1 bytes and always terminated
// (size 0 writes nothing). Returns the string's whole length, 0 for k out of range.
uint32_t env_string(int32_t k, char *dest, uint32_t size);
// The most strings that the environment built for a started program may hold: 1023 on DOS,
// where the table is a fixed one; no limit but memory on the host, which hands on every
// inherited string and every addition.
uint32_t env_table_limit(void);

enum StartResult : int16_t { kStartNoSuchFile = 0, kStartFailed = 1 };

// The longest command tail handed to a program, on every platform (the core refuses a longer
// one before program_start is called).
constexpr uint16_t kTailLimit = 125;

// Replaces the running program by the program file at path. arguments is the argument vector
// (arguments[0] the name as written in the script), ended by null; tail is the same arguments as
// the DOS command tail (at most kTailLimit characters); environment is a null-ended list of
// strings, or null for the inherited environment. Returns only on failure: kStartNoSuchFile when
// there is no such program file (the search goes on), kStartFailed for any other failure.
int16_t program_start(const char *path, const char *tail, const char *const *arguments,
                      const char *const *environment);

// Ends the run with an exit status.
[[noreturn]] void process_exit(int16_t status);

// Writes bytes to standard output in text mode: "\n" reaches a console as a new line. Text written
// to a console is on screen when the call returns; other output is flushed before a program start
// and at the end of the run.
void stdout_write(const char *bytes, uint16_t count);

// ---------------------------------------------------------------------------------------------
// Failures. Where a step fails, the core does what it always does (the step does nothing and the
// run goes on, or the run ends with status 1) and, besides, names the failure here. The platform
// may tell the user: the host writes one line on standard error; DOS says nothing.

enum FailureKind : int16_t {
  kFailureProgramUnreadable = 1,  // thing: the program's own path (empty when unknown); ends 1
  kFailureNoScript,               // thing: the beside-script name tried (empty: none); ends 1
  kFailurePictureNotOpened,       // thing: the file name; detail -1: the whole picture text, whose
                                  // file field is missing or too long to hold
  kFailurePictureNotPcx,          // thing: the file; too short for a header, or no PCX marker
  kFailurePictureNoPalette,     // thing: the file; detail: bits per pixel (planes x bits, 24: RGB)
  kFailurePictureNoMemory,      // thing: the file; detail: the bytes of one scan line
  kFailurePictureScanLine,      // thing: the file; detail: the damaged scan line, from 1
  kFailurePicturePackedPixels,  // as the last, for a one-plane picture of 2 or 4 bits a pixel
  // Pictures of another format that the platform shows (picture_show_other); thing: the file,
  // detail: the platform's own reason, which its line words.
  kFailurePictureDamaged,      // damaged or cut short
  kFailurePictureTooLarge,     // over the platform's bounds of size or memory
  kFailurePictureNoDecoder,    // the platform's decoder of the format cannot be loaded
  kFailureNoDisplay,           // thing: the ways of showing tried; detail: the video mode
  kFailureProgramFileMissing,  // thing: one file name that the program search tried in vain
  kFailureProgramNotFound,     // thing: the program name (empty: the launch line names none)
  kFailureTailTooLong,         // thing: the program file; detail: the command tail's length
  kFailureNoComspec,           // thing: the batch file, which needs COMSPEC
  kFailureStartFailed,         // thing: the program file (the platform knows the reason)
  kFailureEnvironmentNoRoom,   // thing: the program name; no memory for its environment
};

// Names a failure of kind (a FailureKind) with the thing it concerns and a number that the kind
// gives meaning to (0 when it gives none). Never fails, never changes what the core does.
void report_failure(int16_t kind, const char *thing, int32_t detail);

// How names and search lists are spelled on this platform.
struct PlatformRules {
  char path_list_separator;  // between the directories of PATH
  char directory_separator;  // appended to a PATH directory, and between directory and name
  // 1: the beside-script name is drive, directory, "\", the 8-character name and ".inf" (DOS).
  // 0: it is the directory, "/", the name up to its first "." and ".inf" (POSIX).
  uint8_t beside_name_by_drive;
  // 1: a program name without any directory is tried in the current directory before PATH.
  uint8_t plain_name_in_current_directory;
  // 1: after .com, .exe and .bat, the name without extension is tried too.
  uint8_t bare_name_candidate;
  // 1: file names have a letter case, which the platform matches one way of NameMatching at a
  // time: a look-up of several candidates (the script's places, the program search) tries all
  // of them as written before any in another letter case. 0: names match whatever their case.
  uint8_t letter_case_ways;
};

const PlatformRules *platform_rules(void);
// The two spellings the system knows: DOS ("C:\DIR\NAME.inf", PATH split at ";", a plain name
// tried in the current directory first) and POSIX ("/dir/name.inf", PATH split at ":", the bare
// name tried after .com, .exe and .bat).
constexpr PlatformRules kDosNamingRules = {';', '\\', 1, 1, 0, 0};
constexpr PlatformRules kPosixNamingRules = {':', '/', 0, 0, 1, 1};

// The ways a name given to file_open or program_start may match a file on a platform whose names
// have a letter case: always as written; then, as allowed, in the spellings people write (all
// capitals, a capital and small letters, all small letters, the first that exists), and as the
// first name of its directory in byte order that differs from it only in ASCII letter case.
enum NameMatching : int16_t {
  kNamesAsWritten = 0,
  kNamesInCommonSpellings = 1,
  kNamesInAnyLetterCase = 2,
  kNamesEveryWay = 3,  // what every open outside such a look-up gets
};
// Sets the ways for the opens and starts that follow (kNamesEveryWay until set otherwise). A
// platform whose names match whatever their case ignores it.
void set_name_matching(int16_t ways);

#endif
