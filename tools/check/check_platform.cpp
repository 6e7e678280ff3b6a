// The quiet platform of startpic-check: the display is the virtual VGA and nothing else, the
// program path is the one the check was asked about, standard output is recorded (and in a
// graphics mode drawn over the screen as startpic draws it, with the same fonts), and a program
// start records the file a start would run instead of running it. Files, names and the
// environment are the host's own, so the core meets the same files startpic would; the file open
// and the name matching stand in front of the host's, recording each open the core makes.
#include <setjmp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/display/console_font.h"
#include "platform/host/display/shown_image.h"
#include "platform/host/files/files.h"
#include "platform/host/picture/png_picture.h"
#include "platform/host/process/failure_words.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"
#include "tools/check/dos_names.h"
#include "tools/check/record.h"

namespace {

VgaState vga;
bool vga_ready = false;
VgaFonts fonts;
bool fonts_read = false;
std::string checked_program;
std::string dos_root_directory;
jmp_buf *run_end = nullptr;
std::vector<void *> heap_blocks;

VgaState *display(void) {
  if (!vga_ready) {
    vga_reset(&vga);
    vga_ready = true;
  }
  return &vga;
}

[[noreturn]] void end_run(void) {
  check_record().phase = Phase::finished;
  longjmp(*run_end, 1);
}

}  // namespace

Record &check_record(void) {
  static Record record;
  return record;
}

void set_checked_program(const std::string &path) {
  checked_program = path;
}

void set_dos_root(const std::string &root) {
  dos_root_directory = root;
}

const std::string &dos_root(void) {
  return dos_root_directory;
}

std::string host_name_of(const char *name) {
  if (dos_root_directory.empty()) return name;
  return dos_host_path(dos_root_directory, name);
}

const PlatformRules *platform_rules(void) {
  return dos_root_directory.empty() ? &kPosixNamingRules : &kDosNamingRules;
}

// As the program of the platform checked for: DOS keeps 1023 strings, the host every one.
uint32_t env_table_limit(void) {
  return dos_root_directory.empty() ? 0xFFFFFFFFu : 1023u;
}

// Every open of the core is recorded by the step of the run that made it; a look-up's tries in
// another letter case that find nothing repeat names already recorded, so they are left out.
int16_t file_open(const char *name) {
  Record &record = check_record();
  std::string opened_name;
  if (record.phase == Phase::locating && !given_script().empty()) {
    // A given script is the program itself, and stands in for every file the location tries
    // after it.
    opened_name = given_script();
  } else {
    opened_name = host_name_of(name);
  }
  int16_t handle = opened_name.empty() ? -1 : host_file_open(opened_name.c_str());
  bool opened = handle >= 0;
  if (!opened && record.trying_other_letter_cases()) return handle;
  OpenAttempt attempt = {name, opened_name, opened};
  switch (record.phase) {
    case Phase::locating:
      record.location_opens.push_back(attempt);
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
  return host_file_open(name);
}

void set_name_matching(int16_t ways) {
  check_record().name_ways = ways;
  host_set_name_matching(ways);
}

void set_run_end(jmp_buf *target) {
  run_end = target;
}

void release_run_heap(void) {
  for (void *block : heap_blocks)
    free(block);
  heap_blocks.clear();
}

// A size of 0 still gives a block of its own (one byte), so that null always means no room.
void *heap_alloc(uint32_t size) {
  void *block = malloc(size == 0 ? 1 : size);
  if (block != nullptr) heap_blocks.push_back(block);
  return block;
}

void heap_free(void *block) {
  if (block == nullptr) return;
  auto found = std::find(heap_blocks.begin(), heap_blocks.end(), block);
  if (found != heap_blocks.end()) heap_blocks.erase(found);
  free(block);
}

void capture_screen(std::vector<uint8_t> *rgb) {
  // The screen of the largest graphics mode, 3 bytes a pixel.
  rgb->assign(size_t{video_mode_shape(kModePlanar640).width} *
                  size_t{video_mode_shape(kModePlanar640).height} * 3u,
              0);
  vga_render_rgb_640x480(display(), rgb->data());
}

int16_t current_video_mode(void) {
  return display()->mode;
}

int16_t set_video_mode(int16_t mode) {
  int16_t rows = vga_set_mode(display(), mode);
  Record &record = check_record();
  if (record.phase == Phase::showing && rows != 0) record.picture_mode = mode;
  return rows;
}

void fill_screen(int16_t colour) {
  vga_fill(display(), colour);
  Record &record = check_record();
  if (record.phase == Phase::showing) record.background = colour;
}

void force_text_mode(void) {
  vga_set_mode(display(), kModeText);
  check_record().forced_text = true;
}

void set_palette_register(uint8_t index, uint8_t value) {
  vga_set_palette_register(display(), index, value);
}

void set_dac_mask(uint8_t mask) {
  vga_set_dac_mask(display(), mask);
}

void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  vga_set_dac_entry(display(), index, red, green, blue);
  Record &record = check_record();
  if (record.phase == Phase::showing) ++record.dac_entries;
}

// The core's failures are told in the report's own words; of a picture that is not shown, the
// report also gives startpic's words, made here while the files are as the core found them.
void report_failure(int16_t kind, const char *thing, int32_t detail) {
  Record &record = check_record();
  if (record.phase != Phase::showing || !record.picture_refusal.empty()) return;
  if (kind < kFailurePictureNotOpened || kind > kFailurePictureNoDecoder) return;
  if (thing == nullptr) thing = "";
  char shown[2048];
  printable_text(thing, shown, sizeof shown);
  // A name that cannot be on the DOS drive at all is missing there.
  std::string file = detail >= 0 ? host_name_of(thing) : thing;
  char words[4096];
  picture_failure_words(kind, file.c_str(), shown, detail, words, sizeof words);
  record.picture_refusal = words;
  record.picture_refusal_kind = kind;
}

// A PNG as the Linux program takes it (decoded, its alpha over the background colour), the
// display in mode 18 for the text over it; as the DOS program, no PCX file, but what the Linux
// program would make of it is recorded for the report all the same.
int16_t picture_show_other(int16_t handle, const char *name, int16_t row, int16_t column,
                           int16_t colour, int32_t *detail) {
  (void)name;
  (void)row;
  (void)column;
  int fd = host_file_descriptor(handle);
  if (!png_file_has_signature(fd)) return kOtherPictureNotMine;
  Record &record = check_record();
  record.png = true;
  PngPicture picture;
  int16_t failure = png_picture_decode(fd, picture_background_colour(colour), kPngXrgb, &picture);
  record.png_width = picture.header.width;
  record.png_height = picture.header.height;
  if (failure != kPngDecoded) {
    char reason[256];
    png_failure_reason(failure, &picture.header, reason, sizeof reason);
    record.png_refusal = reason;
  } else {
    const uint32_t *pixels = reinterpret_cast<const uint32_t *>(picture.pixels);
    size_t stride = picture.stride / 4;
    record.png_pixels.resize(size_t{picture.header.width} * picture.header.height);
    for (uint32_t y = 0; y < picture.header.height; ++y) {
      std::copy(pixels + y * stride, pixels + y * stride + picture.header.width,
                record.png_pixels.begin() + static_cast<std::ptrdiff_t>(y * picture.header.width));
    }
    png_picture_free(&picture);
  }
  if (!dos_root_directory.empty()) {
    record.png_pixels.clear();  // the DOS program shows nothing of it
    return kOtherPictureNotMine;
  }
  if (failure != kPngDecoded) {
    *detail = failure;
    return png_failure_kind(failure);
  }
  if (set_video_mode(kModePlanar640) == 0) return kOtherPictureNoMode;
  return kOtherPictureShown;
}

void set_map_mask(uint8_t mask) {
  vga_set_map_mask(display(), mask);
}

void display_write(uint16_t offset, const uint8_t *bytes, uint16_t count) {
  vga_write(display(), offset, bytes, count);
}

void display_write_planes(const PlaneRow *rows, uint16_t plane_count) {
  for (uint16_t p = 0; p < plane_count; ++p) {
    vga_set_map_mask(display(), static_cast<uint8_t>(1u << p));
    vga_write(display(), rows[p].offset, rows[p].bytes, rows[p].count);
  }
  vga_set_map_mask(display(), 15);
}

uint16_t program_path(char *dest, uint16_t size) {
  if (size == 0) return 0;
  dest[0] = '\0';
  if (checked_program.size() + 1 > size) return 0;
  checked_program.copy(dest, checked_program.size());
  dest[checked_program.size()] = '\0';
  return static_cast<uint16_t>(checked_program.size());
}

namespace {

// Records a candidate of the program search; true when a start would run it (the launch is then
// recorded too). Kept apart from program_start, so that no object with a destructor is alive
// when the run ends by the jump back.
bool record_candidate(const char *path, const char *tail, const char *const *arguments) {
  Record &record = check_record();
  bool interpreter = !record.candidates.empty() &&
                     record.candidates.back().kind == CandidateKind::batch_file &&
                     !record.candidates.back().found_as.empty();
  std::string found_as;
  if (path != nullptr && !dos_root_directory.empty()) {
    // DOS starts any file of the name; the host path is told beside the DOS name.
    std::string host = host_name_of(path);
    struct stat st;
    if (!host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found_as = std::string(path) + " (" + host + ")";
    } else if (host.empty() && interpreter) {
      // The interpreter on a drive of its own (DOSBox's Z:) cannot be looked at: DOS would
      // start what COMSPEC names, so the check takes it as there.
      found_as = std::string(path) + " (not on drive C:, taken as there)";
    }
  } else if (path != nullptr) {
    char resolved[4096];
    if (find_program_file(path, resolved, sizeof resolved)) found_as = resolved;
  }
  if (found_as.empty() && record.trying_other_letter_cases()) return false;
  record.candidates.push_back({interpreter ? CandidateKind::interpreter : CandidateKind::program,
                               path != nullptr ? path : "", found_as});
  if (found_as.empty()) return false;
  record.launched = true;
  record.launched_file = found_as;
  record.tail = tail;
  for (uint16_t i = 0; arguments != nullptr && arguments[i] != nullptr; ++i) {
    record.launched_arguments.push_back(arguments[i]);
  }
  return true;
}

}  // namespace

int16_t program_start(const char *path, const char *tail, const char *const *arguments,
                      const char *const *environment) {
  (void)environment;  // recorded where it is built
  if (!record_candidate(path, tail, arguments)) return kStartNoSuchFile;
  end_run();
}

void process_exit(int16_t status) {
  Record &record = check_record();
  record.ended_by_exit = true;
  record.exit_status = status;
  end_run();
}

// In a graphics mode the text goes over the screen as startpic's teletype draws it, and the
// screen that --screen writes is the one with the text; a mode without glyphs draws none, as
// startpic's does, and the report says why.
void stdout_write(const char *bytes, uint16_t count) {
  Record &record = check_record();
  record.printed.append(bytes, count);
  int16_t mode = display()->mode;
  if (mode != kModePlanar640 && mode != kModeLinear320) return;
  if (!fonts_read) {
    console_fonts_load(&fonts);
    fonts_read = true;
  }
  if (!(mode == kModePlanar640 ? fonts.has_8x16 : fonts.has_8x8)) {
    char line[512];
    console_fonts_describe_missing(mode, getenv("STARTPIC_FONT"), line, sizeof line);
    record.text_not_drawn = line;
    return;
  }
  vga_console_write(display(), &fonts, bytes, count);
  if (!record.screen_rgb.empty()) capture_screen(&record.screen_rgb);
}
