// The seams through which startpic-check watches the core: the link gives each of these core
// functions (and the file open of the host layer) to the observer of the same signature, which
// records what it sees and calls the real function. The core itself is linked unchanged; a
// signature that changes makes the link fail rather than the check go blind.
#include <string>

#include "keyboard/keyboard.h"
#include "picture/picture.h"
#include "platform/platform.h"
#include "script/reader.h"
#include "sections/sections.h"
#include "tools/check/record.h"

// The real functions, under the names the link gives them.
void real_run_picture_section(ScriptFile *script) __asm__(
    "__real__Z19run_picture_sectionP10ScriptFile");
// The linker's wrap option sends a call of a wrapped symbol to its __wrap_ name and resolves the
// __real_ name to the original. It acts on references left undefined in an object file, so a call
// compiled together with the function's own definition can bypass the observer.
void real_run_text_section(ScriptFile *script) __asm__("__real__Z16run_text_sectionP10ScriptFile");
void real_run_launch_section(ScriptFile *script) __asm__(
    "__real__Z18run_launch_sectionP10ScriptFile");
int16_t real_show_picture(const char *picture_spec) __asm__("__real__Z12show_picturePKc");
int16_t real_wait_seconds(int16_t seconds) __asm__("__real__Z12wait_secondss");
// The labels are mangled C++ names and must spell the parameter types exactly: here 9 is the
// length of read_line, s is the int16_t handle and Pc the char pointer. A changed parameter list
// needs a new label in both the __real_ and the __wrap_ declaration.
char *real_read_line(int16_t handle, char *dest) __asm__("__real__Z9read_linesPc");
int32_t real_back_line(int16_t handle) __asm__("__real__Z9back_lines");
int32_t real_find_text(int16_t handle, const char *keyword,
                       int16_t mode) __asm__("__real__Z9find_textsPKcs");
// As a parameter the slot array decays to a pointer, the same type as environment, which is why
// the label ends in S2_, a back reference to the parameter before it.
void real_start_program(
    const char *name, const ArgSlots slots,
    const char *const *environment) __asm__("__real__Z13start_programPKcPKS0_S2_");
const char *const *real_build_env_table(int16_t handle,
                                        char *line) __asm__("__real__Z15build_env_tablesPc");
int16_t real_file_open(const char *name) __asm__("__real__Z9file_openPKc");
void real_set_name_matching(int16_t ways) __asm__("__real__Z17set_name_matchings");

// The observers, under the names the core's calls are given to.
void observe_picture_section(ScriptFile *script) __asm__(
    "__wrap__Z19run_picture_sectionP10ScriptFile");
void observe_text_section(ScriptFile *script) __asm__("__wrap__Z16run_text_sectionP10ScriptFile");
void observe_launch_section(ScriptFile *script) __asm__(
    "__wrap__Z18run_launch_sectionP10ScriptFile");
int16_t observe_show_picture(const char *picture_spec) __asm__("__wrap__Z12show_picturePKc");
int16_t observe_wait_seconds(int16_t seconds) __asm__("__wrap__Z12wait_secondss");
char *observe_read_line(int16_t handle, char *dest) __asm__("__wrap__Z9read_linesPc");
int32_t observe_back_line(int16_t handle) __asm__("__wrap__Z9back_lines");
int32_t observe_find_text(int16_t handle, const char *keyword,
                          int16_t mode) __asm__("__wrap__Z9find_textsPKcs");
void observe_start_program(
    const char *name, const ArgSlots slots,
    const char *const *environment) __asm__("__wrap__Z13start_programPKcPKS0_S2_");
const char *const *observe_build_env_table(int16_t handle,
                                           char *line) __asm__("__wrap__Z15build_env_tablesPc");
int16_t observe_file_open(const char *name) __asm__("__wrap__Z9file_openPKc");
void observe_set_name_matching(int16_t ways) __asm__("__wrap__Z17set_name_matchings");

namespace {

// Picks the list that line reads of the current phase go to. In the other phases, showing and
// launch among them, it returns null, which callers must test for.
std::vector<LineRead> *reads_of_phase(Record &record) {
  switch (record.phase) {
    case Phase::picture:
      return &record.picture_reads;
    case Phase::text:
      return &record.text_reads;
    default:
      return nullptr;
  }
}

}  // namespace

void observe_picture_section(ScriptFile *script) {
  Record &record = check_record();
  record.script_found = true;
  record.script = *script;
  // The phase has to be set before the real section runs, because the observers called from inside
  // it sort what they see by phase alone.
  record.phase = Phase::picture;
  real_run_picture_section(script);
  // Taken only once the section has returned, so it is the mode that the section leaves behind.
  record.mode_after_picture = current_video_mode();
}

void observe_text_section(ScriptFile *script) {
  check_record().phase = Phase::text;
  real_run_text_section(script);
}

void observe_launch_section(ScriptFile *script) {
  check_record().phase = Phase::launch;
  real_run_launch_section(script);
  // Reached only when the section returns; a run that ends inside a program start keeps the phase
  // set there.
  check_record().phase = Phase::finished;
}

int16_t observe_show_picture(const char *picture_spec) {
  Record &record = check_record();
  record.shown = true;
  record.picture_spec = picture_spec;
  // While the picture is being shown, file opens count as picture opens and line reads are not
  // recorded. Afterwards the phase goes back to picture, so that the wait and the reads that
  // follow are recorded again.
  record.phase = Phase::showing;
  int16_t result = real_show_picture(picture_spec);
  record.phase = Phase::picture;
  return result;
}

int16_t observe_wait_seconds(int16_t seconds) {
  Record &record = check_record();
  // Waits in other phases are passed on unrecorded. In the picture phase everything is noted
  // before the real wait, so the captured screen is the one on display as the wait begins, and the
  // read count separates the lines read before it from those read after.
  if (record.phase == Phase::picture) {
    record.waited = true;
    record.wait_seconds = seconds;
    record.reads_before_wait = record.picture_reads.size();
    capture_screen(&record.screen_rgb);
  }
  return real_wait_seconds(seconds);
}

char *observe_read_line(int16_t handle, char *dest) {
  Record &record = check_record();
  // The position must be asked for before the real read, which moves it past the line.
  int32_t position = file_tell(handle);
  char *result = real_read_line(handle, dest);
  if (std::vector<LineRead> *reads = reads_of_phase(record)) {
    // Entered as not stepped back; observe_back_line changes that if the core then returns the
    // line.
    reads->push_back({position, dest, false});
  } else if (record.phase == Phase::launch) {
    // The launch line, then (inside the environment build) the change list.
    if (record.change_keyword >= 0) {
      record.change_list = dest;
    } else {
      record.launch_line = dest;
    }
  }
  return result;
}

int32_t observe_back_line(int16_t handle) {
  if (std::vector<LineRead> *reads = reads_of_phase(check_record())) {
    // Stepping back concerns the latest read, so only the last entry is marked. The test for an
    // empty list is needed because back() on an empty vector is undefined.
    if (!reads->empty()) reads->back().stepped_back = true;
  }
  return real_back_line(handle);
}

int32_t observe_find_text(int16_t handle, const char *keyword, int16_t mode) {
  Record &record = check_record();
  int32_t found = real_find_text(handle, keyword, mode);
  switch (record.phase) {
    case Phase::locating:
      record.trailer_marker = found;
      break;
    case Phase::picture:
      record.picture_keyword = found;
      break;
    case Phase::launch:
      // The searches of the launch phase are told apart by their order, not by the keyword: the
      // first result goes to launch_keyword, a later one to change_keyword. Another search added
      // ahead of these would shift both.
      if (record.launch_keyword == kNotSearched) {
        record.launch_keyword = found;
      } else {
        record.change_keyword = found;
      }
      break;
    default:
      break;
  }
  return found;
}

void observe_start_program(const char *name, const ArgSlots slots, const char *const *environment) {
  Record &record = check_record();
  // All is recorded before the real call, since a start may leave by a jump and never return here.
  // That jump runs no destructors, so no local that owns memory should be alive across the call.
  record.start_called = true;
  record.name_missing = name == nullptr;
  if (name != nullptr) record.program_name = name;
  // Slot 0 is left out of the arguments, and the list ends at the first null: slots "P", "a", "b",
  // null record "a" and "b".
  for (uint16_t i = 1; i < kArgSlotCount && slots[i] != nullptr; ++i) {
    record.arguments.push_back(slots[i]);
  }
  // From here on, file opens are recorded as candidates of the program search.
  record.phase = Phase::starting;
  real_start_program(name, slots, environment);
  record.phase = Phase::launch;
}

const char *const *observe_build_env_table(int16_t handle, char *line) {
  Record &record = check_record();
  const char *const *table = real_build_env_table(handle, line);
  record.environment_built = true;
  record.environment_missing = table == nullptr;
  // A null table counts as missing and adds no entries; otherwise a null pointer ends the table.
  for (uint16_t k = 0; table != nullptr && table[k] != nullptr; ++k) {
    record.environment.push_back(table[k]);
  }
  return table;
}

void observe_set_name_matching(int16_t ways) {
  check_record().name_ways = ways;
  real_set_name_matching(ways);
}

int16_t observe_file_open(const char *name) {
  Record &record = check_record();
  std::string opened_name;
  if (record.phase == Phase::locating && !given_script().empty()) {
    // A given script is the program itself, and stands in for every file the location tries
    // after it.
    opened_name = given_script();
  } else {
    opened_name = host_name_of(name);
  }
  // An empty host name never reaches the real open and counts as a failed attempt.
  int16_t handle = opened_name.empty() ? -1 : real_file_open(opened_name.c_str());
  bool opened = handle >= 0;
  // Failed tries of other letter cases are left out of the record, while a successful one goes on
  // and is recorded.
  if (!opened && record.trying_other_letter_cases()) return handle;
  OpenAttempt attempt = {name, opened_name, opened};
  switch (record.phase) {
    case Phase::locating:
      record.location_opens.push_back(attempt);
      // A later successful open while locating overwrites this name, so the last one stays.
      if (opened) record.script_name = opened_name;
      break;
    case Phase::showing:
      record.picture_opens.push_back(attempt);
      break;
    case Phase::starting:
      // The search opens a batch file to see that it exists.
      record.candidates.push_back({CandidateKind::batch_file, name, opened ? name : ""});
      break;
    default:
      break;
  }
  return handle;
}

// Lets the report read files through the host's open (letter-case fallback included) without
// being recorded.
int16_t open_unrecorded(const char *name) {
  // Calling the real open directly also bypasses the given script and host_name_of: the name is
  // passed on as it stands.
  return real_file_open(name);
}
