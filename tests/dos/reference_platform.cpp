// The platform of the reference run: files of a host folder under DOS names, the virtual VGA,
// keys from a list, a clock that moves on with every reading, and a program start that only
// records what would have been started. One run at a time.
#include "reference_platform.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/platform.h"
#include "startup/startup.h"

namespace dostest {
namespace {

// Everything the platform functions below share during one run. setup and result point at objects
// that run_reference keeps alive; the screen and the open files belong to the run itself.
struct RunState {
  const ReferenceSetup *setup = nullptr;
  ReferenceResult *result = nullptr;
  std::unique_ptr<VgaState> vga;
  std::map<int16_t, std::FILE *> files;
  // DOS gives handles 0 to 4 to the standard devices, so files start at 5. The number only counts
  // up, so a closed handle is not given out again within a run.
  int16_t next_handle = 5;
  size_t next_key = 0;
  int32_t clock = 12L * 3600L * 100L;  // noon, in hundredths
  std::jmp_buf end_of_run;
};

// Set only while run_reference is at work. The functions that use it do not test for null, so they
// may be called only from within a run.
RunState *state = nullptr;

// C:\DIR\NAME.EXT or DIR\NAME.EXT to a path in the drive folder; names of other drives to an
// empty path.
std::filesystem::path host_path(const char *name) {
  std::string text = name;
  if (text.size() >= 2 && text[1] == ':') {
    if (text[0] != 'C' && text[0] != 'c') return {};
    text = text.substr(2);
  }
  std::filesystem::path path = state->setup->drive;
  std::string part;
  // The added backslash closes the last part, so it needs no code after the loop. Empty parts are
  // skipped, which makes "\DIR" and "DIR" the same path. Letters become capitals, so on a
  // case-sensitive host the files must have upper-case names: "c:\dir\a.pcx" becomes DIR/A.PCX in
  // the drive folder.
  for (char c : text + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty()) path /= part;
      part.clear();
    } else {
      part.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
  }
  return path;
}

// Copies the whole VGA state, since the run goes on changing the original. The first frame wins;
// later calls leave it alone.
void take_frame_once() {
  if (state->result->frame) return;
  state->result->frame = std::make_unique<VgaState>(*state->vga);
}

// Stands in for the end of the process: control jumps back to the setjmp in run_reference, so
// nothing after a call to this runs. Results must be stored before it is called.
[[noreturn]] void end_run(int status) {
  state->result->status = status;
  std::longjmp(state->end_of_run, 1);
}

}  // namespace

ReferenceResult run_reference(const ReferenceSetup &setup,
                              const std::vector<std::string> &arguments) {
  ReferenceResult result;
  RunState run;
  run.setup = &setup;
  run.result = &result;
  run.vga = std::make_unique<VgaState>();
  vga_reset(run.vga.get());
  state = &run;
  std::vector<const char *> vector = {setup.program_path.c_str()};
  for (const auto &argument : arguments)
    vector.push_back(argument.c_str());
  // startpic_main gets an argv-style list: the program path first, a null pointer last. The null
  // is not counted, so two arguments give a count of 3.
  vector.push_back(nullptr);
  // setjmp returns 0 at first and 1 after end_run, so a plain return and an exit from deep inside
  // the program both reach the clean-up below.
  if (setjmp(run.end_of_run) == 0) {
    int16_t status = startpic_main(static_cast<int16_t>(vector.size() - 1), vector.data());
    result.status = static_cast<uint8_t>(status);
  }
  // Closes what the program left open. file_close removes its entry from the map, so no file is
  // closed twice.
  for (auto &file : run.files)
    std::fclose(file.second);
  state = nullptr;
  return result;
}

}  // namespace dostest

using dostest::state;

int16_t file_open(const char *name) {
  std::filesystem::path path = dostest::host_path(name);
  if (path.empty() || !std::filesystem::is_regular_file(path)) return -1;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  int16_t handle = state->next_handle++;
  state->files[handle] = file;
  return handle;
}

// At the end of the file the count comes back short, down to 0; -1 means that the handle is not
// open.
int32_t file_read(int16_t handle, void *buffer, uint16_t count) {
  auto it = state->files.find(handle);
  if (it == state->files.end()) return -1;
  return static_cast<int32_t>(std::fread(buffer, 1, count, it->second));
}

int32_t file_seek(int16_t handle, int32_t offset, int16_t origin) {
  auto it = state->files.find(handle);
  if (it == state->files.end()) return -1;
  long here = std::ftell(it->second);
  int whence = origin == kSeekStart ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : SEEK_END;
  // A failed seek puts the old position back, so the caller can go on reading where it was.
  if (std::fseek(it->second, offset, whence) != 0 || std::ftell(it->second) < 0) {
    std::fseek(it->second, here, SEEK_SET);
    return -1;
  }
  return static_cast<int32_t>(std::ftell(it->second));
}

int32_t file_tell(int16_t handle) {
  auto it = state->files.find(handle);
  return it == state->files.end() ? -1 : static_cast<int32_t>(std::ftell(it->second));
}

int16_t file_close(int16_t handle) {
  auto it = state->files.find(handle);
  if (it == state->files.end()) return 0;
  std::fclose(it->second);
  state->files.erase(it);
  return 1;
}

void *heap_alloc(uint32_t size) {
  // malloc(0) may return null, which would look like a lack of memory, so an empty request asks
  // for one byte.
  return std::malloc(size > 0 ? size : 1);
}
void heap_free(void *block) {
  std::free(block);
}

int16_t keyboard_take(KeyStroke *key) {
  if (state->next_key >= state->setup->keys.size()) return 0;
  // The high byte is the scan code and the low byte the character: 1C0Dh gives scan 1Ch and
  // character 0Dh.
  uint16_t stroke = state->setup->keys[state->next_key++];
  key->character = static_cast<uint8_t>(stroke);
  key->scan = static_cast<uint8_t>(stroke >> 8);
  key->e0_prefix = 1;
  return 1;
}

// Once the listed keys are used up no key can come any more.
int16_t keyboard_attached(void) {
  return state->next_key < state->setup->keys.size();
}
void keyboard_idle(void) {}

void clock_time_of_day(TimeOfDay *time) {
  // Each reading moves the clock on by half a second, so a program that waits by polling the time
  // comes to an end without real waiting, and runs are repeatable. The first reading is
  // 12:00:00.50.
  state->clock += 50;
  int32_t seconds = state->clock / 100;
  time->hours = static_cast<uint8_t>(seconds / 3600 % 24);
  time->minutes = static_cast<uint8_t>(seconds / 60 % 60);
  time->seconds = static_cast<uint8_t>(seconds % 60);
  time->hundredths = static_cast<uint8_t>(state->clock % 100);
}

int16_t set_video_mode(int16_t mode) {
  // The frame has to be copied before the mode changes. A switch from one graphics mode to another
  // counts as leaving it too.
  if (state->vga->mode == kModePlanar640 || state->vga->mode == kModeLinear320) {
    dostest::take_frame_once();
  }
  return vga_set_mode(state->vga.get(), mode);
}

void fill_screen(int16_t colour) {
  vga_fill(state->vga.get(), colour);
}

void force_text_mode(void) {
  // Same rule as in set_video_mode, so the picture is caught whichever of the two ends graphics
  // mode.
  if (state->vga->mode == kModePlanar640 || state->vga->mode == kModeLinear320) {
    dostest::take_frame_once();
  }
  vga_set_mode(state->vga.get(), kModeText);
}

void set_palette_register(uint8_t index, uint8_t value) {
  vga_set_palette_register(state->vga.get(), index, value);
}
void set_dac_mask(uint8_t mask) {
  vga_set_dac_mask(state->vga.get(), mask);
}
void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  vga_set_dac_entry(state->vga.get(), index, red, green, blue);
}
void set_map_mask(uint8_t mask) {
  vga_set_map_mask(state->vga.get(), mask);
}
void display_write(uint16_t offset, const uint8_t *bytes, uint16_t count) {
  vga_write(state->vga.get(), offset, bytes, count);
}

void display_write_planes(const PlaneRow *rows, uint16_t plane_count) {
  for (uint16_t p = 0; p < plane_count; ++p) {
    // Row p goes to plane p alone, through masks 1, 2, 4 and 8. The mask ends at 15, so that later
    // writes reach all four planes again.
    vga_set_map_mask(state->vga.get(), static_cast<uint8_t>(1u << p));
    vga_write(state->vga.get(), rows[p].offset, rows[p].bytes, rows[p].count);
  }
  vga_set_map_mask(state->vga.get(), 15);
}

uint16_t program_path(char *dest, uint16_t size) {
  const std::string &path = state->setup->program_path;
  if (size == 0) return 0;
  // size has to cover the closing NUL: a path of 11 characters needs 12. A path that does not fit
  // is not cut short but reported as empty.
  if (path.size() + 1 > size) {
    dest[0] = '\0';
    return 0;
  }
  std::memcpy(dest, path.c_str(), path.size() + 1);
  return static_cast<uint16_t>(path.size());
}

int32_t env_count(void) {
  return static_cast<int32_t>(state->setup->environment.size());
}

// k counts from 1. The return value is the full length even when the copy is cut: "PATH=C:\" with
// size 5 stores "PATH" and returns 8, so a call with size 0 measures the string. A k out of range
// returns 0.
uint32_t env_string(int32_t k, char *dest, uint32_t size) {
  if (size > 0) dest[0] = '\0';
  if (k < 1 || static_cast<size_t>(k) > state->setup->environment.size()) return 0;
  const std::string &text = state->setup->environment[static_cast<size_t>(k - 1)];
  if (size > 0) {
    size_t copied = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(dest, text.data(), copied);
    dest[copied] = '\0';
  }
  return static_cast<uint32_t>(text.size());
}

int16_t program_start(const char *path, const char *tail, const char *const *arguments,
                      const char *const *environment) {
  (void)arguments;
  (void)environment;
  std::string name = path;
  // Names on Z: count as existing without a look at the host, because host_path knows only drive
  // C: and would give an empty path for them.
  bool exists = (name.size() >= 2 && (name[0] == 'Z' || name[0] == 'z') && name[1] == ':') ||
                std::filesystem::is_regular_file(dostest::host_path(path));
  if (!exists) return kStartNoSuchFile;
  // A start ends the run, so the frame is taken here in whatever mode the screen is, unless one
  // was caught earlier. Status -1 tells a start from an exit, whose status is 0 to 255.
  dostest::take_frame_once();
  state->result->started_path = path;
  state->result->started_tail = tail;
  dostest::end_run(-1);
}

// Takes no frame: a program that exits without having left graphics mode or started another
// program leaves result.frame empty.
void process_exit(int16_t status) {
  dostest::end_run(static_cast<uint8_t>(status));
}

void stdout_write(const char *bytes, uint16_t count) {
  // The screen gets the bytes as they are, and only when the setup supplies fonts. The recorded
  // output gets a carriage return before each line feed, so "A\n" is kept as "A\r\n".
  if (state->setup->fonts != nullptr) {
    vga_console_write(state->vga.get(), state->setup->fonts, bytes, count);
  }
  for (uint16_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') state->result->output += '\r';
    state->result->output += bytes[i];
  }
}

const PlatformRules *platform_rules(void) {
  return &kDosNamingRules;
}

uint32_t env_table_limit(void) {
  return 1023;
}

void report_failure(int16_t kind, const char *thing, int32_t detail) {
  (void)kind;
  (void)thing;
  (void)detail;
}

// As the DOS program: PCX pictures only.
int16_t picture_show_other(int16_t, const char *, int16_t, int16_t, int16_t, int32_t *) {
  return kOtherPictureNotMine;
}

void set_name_matching(int16_t) {}
