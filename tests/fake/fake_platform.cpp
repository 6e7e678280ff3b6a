// The fake platform: every operation of the platform boundary over in-memory state that the
// tests arrange and inspect. The end of the run (process_exit, a successful program start) is
// thrown as an exception that run() catches, so a test goes on after it.
#include "fake/fake_platform.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "startup/startup.h"

namespace fake {
namespace {

// Thrown by program_start and process_exit and caught only in run(), so code that may end the
// process has to be called inside run().
struct ProcessEnded {
  Ending ending;
  int status;
};

// The handle is the index of this entry in State::handles. Each open gets its own entry and
// position, while the bytes stay in State::files under the name.
struct OpenFile {
  std::string name;
  int32_t position = 0;
  bool open = false;
};

struct State {
  std::map<std::string, std::string> files;
  std::vector<OpenFile> handles;
  int reads = 0;
  std::deque<KeyStroke> keys;
  bool keyboard_attached = true;
  // Hundredths of a second since midnight: 12 * 3600 * 100 = 4320000 is 12:00:00.
  int32_t clock = 12L * 3600 * 100;
  int32_t idle_step = 1;
  int32_t clock_step = 0;
  int clock_readings = 0;
  int key_polls = 0;
  int idles = 0;
  std::function<void()> idle_hook;
  DisplayLog display_log;
  std::vector<DisplayWrite> display_writes;
  std::string program_path = "C:\\TOOLS\\STARTPIC.EXE";
  std::vector<std::string> environment;
  uint32_t env_table_limit = 1023;  // as on DOS
  std::vector<fake::Failure> failures;
  std::set<std::string> programs;
  std::set<std::string> failing_programs;
  std::vector<StartRecord> starts;
  // An index into starts, counted from 0; -1 equals no index and so picks no attempt.
  int start_succeeds_at = -1;
  bool started = false;
  std::string stdout_text;
  const VgaFonts *fonts = nullptr;  // the teletype's glyphs; none: text is not drawn
  PlatformRules rules = kDosNamingRules;
  std::vector<int16_t> name_matchings;
  // Blocks handed out by heap_alloc and not yet freed. heap_free checks against this set, and
  // reset() frees what is left in it.
  std::set<void *> blocks;
  uint32_t last_allocation = 0;
  int allocations = 0;
  Faults faults;
  OtherPicture other_picture;
};

// Never destroyed, so that blocks a started program took with it stay reachable to the leak check
// at exit, as they would in the replaced process image.
State &state = *new State;
// Kept apart from State, so that reset() can replace State and reuse this block. It is null until
// the first reset(), which therefore has to come before any display call.
VgaState *vga_state = nullptr;

constexpr int32_t kDay = 24L * 3600 * 100;

// Gives null for a handle that is negative, past the table or closed, and for a file no longer in
// the map. The pointer goes into a vector that file_open grows, so it must not be kept across an
// open.
OpenFile *file_of(int16_t handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= state.handles.size()) return nullptr;
  OpenFile &file = state.handles[handle];
  if (!file.open || state.files.count(file.name) == 0) return nullptr;
  return &file;
}

void log_display(const std::string &entry) {
  state.display_log.push_back(entry);
}

}  // namespace

// The leftover blocks are freed first, because replacing the state drops the only list of them.
// Afterwards handles count from 0 again, and pointers to recorded entries, such as the one from
// started(), are no longer valid.
void reset() {
  for (void *block : state.blocks)
    std::free(block);
  state = State();
  if (vga_state == nullptr) vga_state = new VgaState;
  vga_reset(vga_state);
}

void add_file(const std::string &name, const std::string &bytes) {
  state.files[name] = bytes;
}
bool has_file(const std::string &name) {
  return state.files.count(name) != 0;
}

int open_handles() {
  int count = 0;
  for (const OpenFile &file : state.handles)
    count += file.open ? 1 : 0;
  return count;
}

int reads() {
  return state.reads;
}

void push_character(uint8_t character, uint8_t scan) {
  state.keys.push_back({character, scan, 1});
}
// The prefix takes the place that push_character gives to the character.
void push_extended(uint8_t scan, uint8_t prefix) {
  state.keys.push_back({prefix, scan, 1});
}
void push_key(KeyStroke key) {
  state.keys.push_back(key);
}
size_t keys_waiting() {
  return state.keys.size();
}
void set_keyboard_attached(bool attached) {
  state.keyboard_attached = attached;
}

// The parts are folded into hundredths since midnight: 12:34:56.78 becomes ((12 * 60 + 34) * 60 +
// 56) * 100 + 78 = 4529678. The range is not checked here, so the caller passes a valid time of
// day.
void set_time(int hours, int minutes, int seconds, int hundredths) {
  state.clock = ((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths;
}

int32_t time_hundredths() {
  return state.clock;
}
void set_idle_step(int32_t hundredths) {
  state.idle_step = hundredths;
}
void set_clock_step(int32_t hundredths) {
  state.clock_step = hundredths;
}
void set_idle_hook(const std::function<void()> &hook) {
  state.idle_hook = hook;
}
int clock_readings() {
  return state.clock_readings;
}
int key_polls() {
  return state.key_polls;
}
int idles() {
  return state.idles;
}

VgaState &vga() {
  return *vga_state;
}
DisplayLog &display_log() {
  return state.display_log;
}
std::vector<DisplayWrite> &display_writes() {
  return state.display_writes;
}

void set_program_path(const std::string &path) {
  state.program_path = path;
}
void set_environment(const std::vector<std::string> &strings) {
  state.environment = strings;
}
void set_env_table_limit(uint32_t limit) {
  state.env_table_limit = limit;
}
std::vector<Failure> &failures() {
  return state.failures;
}
void add_program(const std::string &path) {
  state.programs.insert(path);
}
void add_failing_program(const std::string &path) {
  state.failing_programs.insert(path);
}
void set_start_succeeds_at(int attempt) {
  state.start_succeeds_at = attempt;
}
std::vector<StartRecord> &start_attempts() {
  return state.starts;
}
// The last record is the successful one, since program_start throws as soon as it sets the flag.
// The pointer holds until the next program_start or reset().
const StartRecord *started() {
  return state.started ? &state.starts.back() : nullptr;
}
void set_teletype_fonts(const VgaFonts *fonts) {
  state.fonts = fonts;
}

std::string stdout_text() {
  return state.stdout_text;
}
PlatformRules &rules() {
  return state.rules;
}
void use_posix_rules() {
  state.rules = {':', '/', 0, 0, 1, 0};  // names in one letter case only, unless a test says so
}
std::vector<int16_t> &name_matchings() {
  return state.name_matchings;
}

int live_blocks() {
  return static_cast<int>(state.blocks.size());
}
uint32_t last_allocation_size() {
  return state.last_allocation;
}

OtherPicture &other_picture() {
  return state.other_picture;
}

Faults &faults() {
  return state.faults;
}

// Only ProcessEnded is turned into a result; any other exception passes through to the test. The
// state is left as the body made it, so it can be inspected, and a second run without reset() adds
// to the same records.
RunResult run(const std::function<int()> &body) {
  try {
    return {Ending::kReturned, body()};
  } catch (const ProcessEnded &end) {
    return {end.ending, end.status};
  }
}

// The arguments are passed exactly as given, with a null pointer after the last that the count
// leaves out. The pointers lead into the caller's strings, which outlive the call.
RunResult run_main(const std::vector<std::string> &arguments) {
  std::vector<const char *> pointers;
  for (const std::string &argument : arguments)
    pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return run(
      [&] { return startpic_main(static_cast<int16_t>(arguments.size()), pointers.data()); });
}

}  // namespace fake

using fake::state;

// --- files ------------------------------------------------------------------------------------

int16_t file_open(const char *name) {
  // The name has to match the one given to add_file exactly, letter case included.
  if (state.faults.open_fails || state.files.count(name) == 0) return -1;
  fake::OpenFile file;
  file.name = name;
  file.open = true;
  state.handles.push_back(file);
  // A closed entry is not used again, so a stale handle keeps failing instead of reaching a file
  // opened later.
  return static_cast<int16_t>(state.handles.size() - 1);
}

int32_t file_read(int16_t handle, void *buffer, uint16_t count) {
  fake::OpenFile *file = fake::file_of(handle);
  if (file == nullptr) return -1;
  ++state.reads;
  // The count runs down to 0 and stays there: with 2, two reads succeed and all later ones fail. A
  // read that only finds the end of the file uses up one of them too, and a failing read still
  // counts in reads().
  if (state.faults.read_fails_after == 0) return -1;
  if (state.faults.read_fails_after > 0) --state.faults.read_fails_after;
  const std::string &bytes = state.files[file->name];
  int32_t size = static_cast<int32_t>(bytes.size());
  // file_seek may leave the position beyond the end; without this test the size below would come
  // out negative.
  if (file->position >= size) return 0;
  // A read near the end is cut short: with 300 bytes, position 256 and a count of 256, it gives
  // 44.
  int32_t got = std::min<int32_t>(count, size - file->position);
  std::memcpy(buffer, bytes.data() + file->position, static_cast<size_t>(got));
  file->position += got;
  return got;
}

// A target past the end is accepted, as is one at the end; one before the start or above INT32_MAX
// gives -1 and leaves the position alone. The sum is made in 64 bits so that it cannot overflow
// before that check.
int32_t file_seek(int16_t handle, int32_t offset, int16_t origin) {
  fake::OpenFile *file = fake::file_of(handle);
  if (file == nullptr || state.faults.seek_fails) return -1;
  int64_t base = 0;
  if (origin == kSeekCurrent) base = file->position;
  if (origin == kSeekEnd) base = static_cast<int64_t>(state.files[file->name].size());
  if (origin < kSeekStart || origin > kSeekEnd) return -1;
  int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return -1;
  file->position = static_cast<int32_t>(target);
  return file->position;
}

int32_t file_tell(int16_t handle) {
  fake::OpenFile *file = fake::file_of(handle);
  if (file == nullptr || state.faults.tell_fails) return -1;
  return file->position;
}

// Success is 1 and failure 0, unlike the -1 of the other file calls. With close_fails set the file
// stays open and still counts in open_handles(). Closing a handle twice gives 0 the second time.
int16_t file_close(int16_t handle) {
  fake::OpenFile *file = fake::file_of(handle);
  if (file == nullptr || state.faults.close_fails) return 0;
  file->open = false;
  return 1;
}

// --- heap -------------------------------------------------------------------------------------

void *heap_alloc(uint32_t size) {
  // Noted before the fault is looked at, so a test can see the size of a refused request as well.
  state.last_allocation = size;
  ++state.allocations;
  if (state.faults.heap_fails_after == 0) return nullptr;
  if (state.faults.heap_fails_after > 0) --state.faults.heap_fails_after;
  // malloc may return null for size 0, which the caller would take for a full heap, so at least
  // one byte is asked for.
  void *block = std::malloc(size == 0 ? 1 : size);
  state.blocks.insert(block);
  return block;
}

void heap_free(void *block) {
  if (block == nullptr) return;
  // Freeing a block twice also ends here, because the first free took it out of the set.
  if (state.blocks.erase(block) == 0) std::abort();  // a block the heap never gave out
  std::free(block);
}

// --- keyboard and clock -----------------------------------------------------------------------

int16_t keyboard_take(KeyStroke *key) {
  ++state.key_polls;
  if (state.keys.empty()) return 0;
  *key = state.keys.front();
  state.keys.pop_front();
  return 1;
}

int16_t keyboard_attached(void) {
  return state.keyboard_attached ? 1 : 0;
}

// The clock moves before the hook runs, so the hook sees the new time, and keys it pushes are
// there for the next keyboard_take. Past midnight the clock wraps: 8639999 plus a step of 1 is 0.
void keyboard_idle(void) {
  ++state.idles;
  state.clock = (state.clock + state.idle_step) % fake::kDay;
  if (state.idle_hook) state.idle_hook();
}

// The reading is the time before the clock step is added. 4529678 splits into 4529678 / 360000 =
// 12 hours, 754 % 60 = 34 minutes, 45296 % 60 = 56 seconds and 78 hundredths.
void clock_time_of_day(TimeOfDay *time) {
  ++state.clock_readings;
  int32_t now = state.clock;
  time->hours = static_cast<uint8_t>(now / 360000);
  time->minutes = static_cast<uint8_t>(now / 6000 % 60);
  time->seconds = static_cast<uint8_t>(now / 100 % 60);
  time->hundredths = static_cast<uint8_t>(now % 100);
  state.clock = (state.clock + state.clock_step) % fake::kDay;
}

// --- display ----------------------------------------------------------------------------------

int16_t set_video_mode(int16_t mode) {
  // Logged before the faults are tested, so a failed mode set appears in the log too, while the
  // display keeps its old mode.
  fake::log_display("mode " + std::to_string(mode));
  if (mode != kModeText && state.faults.graphics_fail) return 0;
  if (mode == kModeText && state.faults.text_mode_fails) return 0;
  return vga_set_mode(fake::vga_state, mode);
}

void fill_screen(int16_t colour) {
  fake::log_display("fill " + std::to_string(colour));
  vga_fill(fake::vga_state, colour);
}

// The text_mode_fails fault has no effect here, so a test can make set_video_mode(3) fail and
// still see the display return to text.
void force_text_mode(void) {
  fake::log_display("force 3");
  vga_set_mode(fake::vga_state, kModeText);
}

void set_palette_register(uint8_t index, uint8_t value) {
  vga_set_palette_register(fake::vga_state, index, value);
}

void set_dac_mask(uint8_t mask) {
  vga_set_dac_mask(fake::vga_state, mask);
}

void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  vga_set_dac_entry(fake::vga_state, index, red, green, blue);
}

void set_map_mask(uint8_t mask) {
  fake::log_display("mask " + std::to_string(mask));
  vga_set_map_mask(fake::vga_state, mask);
}

void display_write(uint16_t offset, const uint8_t *bytes, uint16_t count) {
  // The core promises never to pass the end of display memory.
  if (static_cast<uint32_t>(offset) + count > kVgaPlaneSize) std::abort();
  // The mode is stored with each write because it may change later, and the screen's size and row
  // length depend on it.
  state.display_writes.push_back({fake::vga_state->mode, offset, count});
  vga_write(fake::vga_state, offset, bytes, count);
}

// Recorded as the calls it stands for, so that a row written plane by plane reads the same.
void display_write_planes(const PlaneRow *rows, uint16_t plane_count) {
  for (uint16_t p = 0; p < plane_count; ++p) {
    // Row p goes to plane p alone, with masks 1, 2, 4 and 8 for planes 0 to 3. The mask is set
    // even for an empty row, whose write is left out.
    set_map_mask(static_cast<uint8_t>(1u << p));
    if (rows[p].count > 0) display_write(rows[p].offset, rows[p].bytes, rows[p].count);
  }
  // Opens all four planes again, so that a later write is not confined to the last plane of this
  // row.
  set_map_mask(15);
}

// --- process ----------------------------------------------------------------------------------

uint16_t program_path(char *dest, uint16_t size) {
  if (size == 0) return 0;
  // The path is given whole or not at all: the default one has 21 characters and needs a size of
  // 22; with 21 the result is an empty string and 0.
  if (state.program_path.size() + 1 > size) {
    dest[0] = '\0';
    return 0;
  }
  std::memcpy(dest, state.program_path.c_str(), state.program_path.size() + 1);
  return static_cast<uint16_t>(state.program_path.size());
}

int32_t env_count(void) {
  return static_cast<int32_t>(state.environment.size());
}

// Strings are numbered from 1. The result is the full length even when the copy is cut, so the
// caller can tell: "PATH=C:\" with size 5 stores "PATH" and returns 8. With size 0 dest is not
// touched.
uint32_t env_string(int32_t k, char *dest, uint32_t size) {
  if (k < 1 || static_cast<size_t>(k) > state.environment.size()) {
    if (size > 0) dest[0] = '\0';
    return 0;
  }
  const std::string &text = state.environment[static_cast<size_t>(k - 1)];
  if (size > 0) {
    size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(dest, text.data(), count);
    dest[count] = '\0';
  }
  return static_cast<uint32_t>(text.size());
}

uint32_t env_table_limit(void) {
  return state.env_table_limit;
}

void report_failure(int16_t kind, const char *thing, int32_t detail) {
  fake::Failure failure;
  failure.kind = kind;
  // A std::string cannot be built from a null pointer, so null is recorded as a visible text.
  failure.thing = thing != nullptr ? thing : "<null>";
  failure.detail = detail;
  state.failures.push_back(failure);
}

int16_t picture_show_other(int16_t handle, const char *name, int16_t row, int16_t column,
                           int16_t colour, int32_t *detail) {
  fake::OtherPicture::Offer offer = {name, row, column, colour, ""};
  // Rewinds first, since the caller may have read part of the file already. Going through
  // file_seek and file_read means that their faults apply here and that these reads count in
  // reads().
  if (fake::file_of(handle) != nullptr && file_seek(handle, 0, kSeekStart) == 0) {
    char chunk[256];
    int32_t got;
    while ((got = file_read(handle, chunk, sizeof chunk)) > 0)
      offer.bytes.append(chunk, static_cast<size_t>(got));
  }
  state.other_picture.offers.push_back(offer);
  if (state.other_picture.answer == kOtherPictureShown) set_video_mode(kModePlanar640);
  *detail = state.other_picture.detail;
  return state.other_picture.answer;
}

// Records the attempt before deciding its outcome, so failed starts are listed too. The strings
// are copied, as the caller's pointers need not outlive the call. It returns only on failure;
// success leaves by the exception.
int16_t program_start(const char *path, const char *tail, const char *const *arguments,
                      const char *const *environment) {
  fake::StartRecord record;
  record.path = path;
  record.tail = tail;
  for (const char *const *a = arguments; *a != nullptr; ++a)
    record.arguments.push_back(*a);
  record.inherited_environment = environment == nullptr;
  if (environment != nullptr) {
    for (const char *const *e = environment; *e != nullptr; ++e)
      record.environment.push_back(*e);
  }
  record.open_files = fake::open_handles();
  state.starts.push_back(record);
  // The record was just added, so size - 1 is this attempt's index. The chosen attempt skips both
  // path checks; for the others a path added as failing gives kStartFailed even if it was also
  // added as a program.
  bool chosen = static_cast<int>(state.starts.size()) - 1 == state.start_succeeds_at;
  if (!chosen && state.failing_programs.count(path) != 0) return kStartFailed;
  if (!chosen && state.programs.count(path) == 0) return kStartNoSuchFile;
  state.started = true;
  throw fake::ProcessEnded{fake::Ending::kStarted, 0};
}

void process_exit(int16_t status) {
  throw fake::ProcessEnded{fake::Ending::kExited, status};
}

void stdout_write(const char *bytes, uint16_t count) {
  state.stdout_text.append(bytes, count);
  // As the host draws it: in a graphics mode through the teletype as well.
  if (state.fonts != nullptr) vga_console_write(fake::vga_state, state.fonts, bytes, count);
}

const PlatformRules *platform_rules(void) {
  // Points to the live rules, so a change a test makes through rules() shows through a pointer
  // fetched earlier.
  return &state.rules;
}

void set_name_matching(int16_t ways) {
  state.name_matchings.push_back(ways);
}
