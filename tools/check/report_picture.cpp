// The report's part on the picture section: the picture line, the picture as the display shows
// it, the wait line and the stay line.

#include <stdio.h>

#include <string>
#include <vector>

#include "base/search.h"
#include "picture/picture.h"
#include "platform/host/display/shown_image.h"
#include "platform/platform.h"
#include "tools/check/report_parts.h"

namespace {

// --- picture section ----------------------------------------------------------------------------

struct PictureLook {
  // The header and the geometry mean something only once this is true.
  bool header_read = false;
  PcxHeader header;
  PcxGeometry geometry;
};

// Reads the header from the file anew and works out the geometry. Every failure leaves header_read
// false, which is all the caller looks at.
void look_at_picture(const std::string &name, PictureLook *look) {
  int16_t handle = open_unrecorded(name.c_str());
  if (handle < 0) return;
  uint8_t raw[kPcxHeaderSize];
  int32_t got = file_read(handle, raw, sizeof raw);
  file_close(handle);
  // A file shorter than the header is not parsed, because part of raw would be uninitialised.
  if (got != kPcxHeaderSize) return;
  look->header_read = true;
  parse_pcx_header(raw, &look->header);
  pcx_geometry(&look->header, &look->geometry);
}

// The cases go from the special to the general: several planes of 8 bits must be tested before
// plain depth 8, or a picture with 3 planes would be called 256 colours instead of 24-bit colour.
std::string kind_of(const PcxGeometry &g, const PcxHeader &h) {
  if (g.depth == 1) return "2 colours (one bit plane)";
  if (g.depth >= 2 && g.depth <= 4) {
    // The same depth can be stored in two ways: depth 4 gives 16 colours either as 4 bit planes or
    // as one plane of 4 bits.
    std::string layout = h.bits_per_pixel == 1 ? number(g.depth) + " bit planes"
                                               : "one plane of " + number(g.depth) + " bits";
    return number(1 << g.depth) + " colours (" + layout + ")";
  }
  if (g.depth == 8 && h.planes > 1) {
    return number(8 * h.planes) + "-bit colour (" + number(h.planes) + " planes of 8 bits)";
  }
  if (g.depth == 8) return "256 colours (8 bits per pixel)";
  return "depth " + number(g.depth) + ", drawn as one byte per pixel with the 256-colour palette";
}

// What startpic says of a picture it does not show, in the words of its failure line;
// STARTPIC.EXE says nothing, for the same reason.
void say_refusal(Writer *w, const Record &record) {
  if (record.picture_refusal.empty()) return;
  if (dos_root().empty()) {
    w->say("startpic says: " + record.picture_refusal);
  } else {
    w->say("STARTPIC.EXE says nothing (startpic on Linux says: " + record.picture_refusal + ")");
  }
}

// Refused before the display is touched.
bool refused_early(const Record &record) {
  // The two kinds left out come up when the display is already in use, so for them the caller goes
  // on to describe the mode and the placing.
  return !record.picture_refusal.empty() &&
         record.picture_refusal_kind != kFailurePictureScanLine &&
         record.picture_refusal_kind != kFailurePicturePackedPixels;
}

// A PNG: what startpic on Linux makes of it, and that STARTPIC.EXE cannot show it.
void report_png(Writer *w, const Record &record, const PictureFields &fields) {
  w->say("the file is a PNG picture, " + number(record.png_width) + " x " +
         number(record.png_height) + " pixels");
  bool dos = !dos_root().empty();
  // A refusal replaces the description of the shown picture, but the line on STARTPIC.EXE follows
  // in both cases.
  if (!record.png_refusal.empty()) {
    w->say("startpic on Linux refuses it: " + record.png_refusal +
           "; nothing is shown, the display is not touched");
  } else {
    // Room for six hexadecimal digits and the terminating zero.
    char colour[8];
    snprintf(colour, sizeof colour, "%06X",
             static_cast<unsigned>(
                 picture_background_colour(background_index(fields.colour, kModePlanar640))));
    w->say(std::string(dos ? "startpic on Linux would show it" : "shown") +
           " at the screen's own resolution: fitted to the whole screen keeping its aspect, "
           "centred, never cut (black around it); row and column are not used");
    w->say("its transparent parts over colour " + number(fields.colour) +
           " of the 16-colour "
           "default palette (index " +
           number(background_index(fields.colour, kModePlanar640)) + ", #" + colour + ")");
    if (!dos) {
      w->say(
          "mode 18 for the rest of the run: text after a stay line is drawn over the picture "
          "in mode 18's 80 x 30 grid, placed as the 640 x 480 screen would be");
    }
  }
  if (dos) {
    w->say("STARTPIC.EXE cannot show it: a PNG is no PCX file there; nothing is shown");
  } else {
    w->say("STARTPIC.EXE cannot show it (on DOS a PNG is no PCX file)");
  }
  // On DOS the core's own words stand for Linux's no more: the refusal above is Linux's.
  if (!dos) say_refusal(w, record);
}

// Tests the picture in steps: its text, its name, the open, the format, the header. A step that
// fails gives its reason and startpic's own words, then returns, so the placing below is worked
// out only for a PCX picture whose mode is known.
void report_picture_display(Writer *w, const Record &record) {
  PictureFields fields;
  const char *picture_text = record.picture_spec.c_str();
  if (!picture_fields(picture_text, &fields)) {
    w->say("the picture text " + quoted(record.picture_spec) + " names no file: nothing is shown");
    say_refusal(w, record);
    return;
  }
  // The fields give the name as a position and a length within the picture text, so it is cut from
  // the same string that was parsed.
  std::string file = record.picture_spec.substr(fields.file_start, fields.file_length);
  w->say("picture file " + quoted(file) + ", row " + number(fields.row) + ", column " +
         number(fields.column) + ", colour " + number(fields.colour));
  // DOS drops blanks at the end of a name; elsewhere they belong to it.
  if (dos_root().empty() && file.find_last_not_of(" \t") != file.size() - 1) {
    w->warn("the picture's file name ends in a blank, which belongs to the name.");
  }
  // The name was parsed, yet no open was recorded: it never got as far as the file.
  if (record.picture_opens.empty()) {
    w->say("the file name is too long to hold: nothing is shown");
    say_refusal(w, record);
    return;
  }
  if (!record.picture_opens[0].opened) {
    w->say("the file cannot be opened (" + open_failure(record.picture_opens[0]) +
           "): nothing is shown (the wait and the mode handling follow)");
    say_refusal(w, record);
    return;
  }
  if (record.png) {
    report_png(w, record, fields);
    return;
  }
  PictureLook look;
  // Uses the host's name from the recorded open, so that with a DOS root the same file is read
  // again.
  look_at_picture(record.picture_opens[0].host_name, &look);
  if (!look.header_read) {
    w->say("the file is too short for a PCX header: nothing is shown");
    say_refusal(w, record);
    return;
  }
  if (look.header.manufacturer != kPcxManufacturer) {
    w->say("the file is no PCX picture (its first byte is " + number(look.header.manufacturer) +
           ", not " + number(kPcxManufacturer) + "): nothing is shown");
    say_refusal(w, record);
    return;
  }
  const PcxGeometry &g = look.geometry;
  w->say("the file opens: " + kind_of(g, look.header) + ", " + number(g.width) + " x " +
         number(g.height) + " pixels");
  // Mode 0 in the record stands for no mode set, which is told like an early refusal.
  if (refused_early(record) || record.picture_mode == 0) {
    say_refusal(w, record);
    w->say("nothing is shown, the display is not touched");
    return;
  }
  if (g.depth == 8 && look.header.planes > 1) {
    w->say(
        "it has a 256-colour palette block at its end: its scan lines are read as one plane "
        "of 256 colours");
  }
  bool planar = record.picture_mode == kModePlanar640;
  VideoModeShape shape = video_mode_shape(record.picture_mode);
  int32_t screen_width = shape.width;
  int32_t screen_height = shape.height;
  // In mode 18 a byte covers 8 pixels, so the byte column is turned back into pixels: byte column
  // 1 is pixel 8. In the other modes a byte is one pixel.
  int32_t left = picture_byte_column(fields.column, g.depth) * (planar ? 8 : 1);
  w->say("shown in mode " + number(record.picture_mode) + " (" + number(screen_width) + " x " +
         number(screen_height) + ") on a screen cleared to colour index " +
         number(record.background));
  // The index differs from the written colour when that lies outside the mode's range. With a
  // modulus of 16, colour 18 gives index 2.
  if (record.background != fields.colour) {
    w->say(std::string("(colour ") + number(fields.colour) + " gives index " +
           number(record.background) + ": colours count modulo " +
           number(background_modulus(record.picture_mode)) +
           ", a negative one gives the highest index)");
  }
  std::string placed =
      "its top left corner at row " + number(fields.row) + ", column " + number(left);
  // The column written in the script and the one drawn at can differ, so both are told.
  if (left != fields.column) {
    placed += " (column " + number(fields.column) + " is drawn at " + number(left) +
              (planar ? ": in mode 18 the left edge moves in steps of 8 pixels)" : ")");
  }
  w->say(placed);
  // The row is taken as unsigned: -1 becomes 65535 and lies below every screen, so a negative row
  // shows nothing. The column stays signed, and a picture can hang over the left edge.
  uint16_t first_row = static_cast<uint16_t>(fields.row);
  // The last test is for a picture that ends at or before the left edge, such as one 100 pixels
  // wide at column -100.
  if (first_row >= screen_height || left >= screen_width || left + g.width <= 0) {
    w->say("it lies outside the screen: only the background shows");
  } else {
    // Only the rows from first_row down to the screen's end fit: 480 rows placed at row 400 of a
    // 480-row screen leave 80.
    int32_t rows = std::min<int32_t>(g.height, screen_height - first_row);
    if (rows < g.height) {
      w->say("cut at the bottom edge: " + number(rows) + " of its " + number(g.height) +
             " rows are shown");
    }
    if (left < 0) w->say("cut at the left edge: " + number(-left) + " pixel columns are left off");
    // A picture 100 pixels wide at column 600 of a 640-pixel screen shows 40 of its columns.
    if (left + g.width > screen_width) {
      w->say("cut at the right edge: " + number(screen_width - left) + " of its " +
             number(g.width) + " pixel columns are shown");
    }
  }
  // Several bits per pixel at a depth of 4 or less; pictures of 8 bits per pixel are not meant.
  bool packed = look.header.bits_per_pixel > 1 && g.depth <= 4;
  if (packed) {
    w->warn("the picture's pixels are packed (one plane of " + number(g.depth) +
            " bits), but startpic reads such a picture as " + number(g.depth) +
            " bit planes: it cannot show as drawn; write it with one bit per plane.");
  }
  // The failure came after the mode was set, so startpic's words are told here, behind the mode
  // and the placing. The packed layout changes the reason given, since then the file itself need
  // not be damaged.
  if (record.forced_text) {
    say_refusal(w, record);
    w->say(std::string(packed ? "its scan lines, read as planes, do not decode to their size"
                              : "its data is damaged: a scan line does not decode to its size") +
           ", and startpic switches back to text mode at once");
  }
}

// Judges the line read after the picture line. A read that was stepped back from was no wait line;
// otherwise it was taken as one. Line numbers told here go into used_wait_lines, so that the later
// search for unused lines passes over them.
void report_wait(Writer *w, const Record &record, const ScriptText &script,
                 std::vector<int> *used_wait_lines) {
  const std::vector<LineRead> &reads = record.picture_reads;
  // With fewer than two reads there was no line after the picture line to judge.
  if (reads.size() < 2) return;
  // Stepping back from the end of a script whose last line has no line feed leads to the line
  // above it.
  for (size_t i = 1; i < reads.size(); ++i) {
    if (reads[i].position < record.picture_keyword) {
      w->warn(
          "the picture line is the script's last line and has no line feed: stepping back "
          "from the end leads to " +
          line_name(line_of(script, reads[i].position)) +
          ", which is read again after the picture line.");
      // One warning is enough, even if several reads went back above the picture line.
      break;
    }
  }
  const LineRead &candidate = reads[1];
  int n = line_of(script, candidate.position);
  std::string text = candidate.text;
  if (!candidate.stepped_back) {
    used_wait_lines->push_back(n);
    w->say("wait line: " + line_name(n) + ": " + quoted(text));
    const Keyword &wait = kKeywords[kWaitSecondsKeyword];
    int16_t at = find_exact(wait.text, text.c_str());
    // The zeroed buffer has one character more than the value, so it stays terminated when the
    // line is too short to fill it.
    char value[kWaitValueLength + 1] = {};
    // string::copy throws when the start lies beyond the text. The minimum keeps it at the end,
    // and a short line gives an empty value.
    text.copy(value, kWaitValueLength, std::min<size_t>(wait.value_offset, text.size()));
    size_t after_value = wait.value_offset + kWaitValueLength;
    // A number is cut off only if digits stand on both sides of the value's end. "1200" is read as
    // 120 and warned of, while "12 0" is not, as its third character is a blank.
    bool digit_last = value[kWaitValueLength - 1] >= '0' && value[kWaitValueLength - 1] <= '9';
    // The value's offset counts from the line's start, not from the keyword, so a keyword further
    // in makes other characters count as the value.
    if (at != 0) {
      w->warn("the wait keyword does not start " + line_name(n) +
              ", yet the value is still read at offsets " + number(wait.value_offset) + " to " +
              number(after_value - 1) + ", which hold " + quoted(value) + ".");
    } else if (text.size() > after_value && text[after_value] >= '0' && text[after_value] <= '9' &&
               digit_last) {
      static_assert(kWaitValueLength == 3, "the words below name the value's length");
      w->warn("only three characters are read from offset " + number(wait.value_offset) + ": " +
              quoted(text.substr(wait.value_offset)) + " counts as " + number(record.wait_seconds) +
              " seconds.");
    }
  } else {
    // line_of gives 0 for a position at or past the script's end, and then there is no line to
    // name.
    w->say("no wait line directly after the picture line (" +
           (n > 0 ? line_name(n) + " is none" : std::string("the script ends there")) + ")");
    if (has_only_folded(looked_at(script, n), kKeywords[kWaitSecondsKeyword].text)) {
      w->warn(line_name(n) + " writes the wait keyword in other letters than capitals: only " +
              named(kWaitSecondsKeyword) + " in capitals makes a wait line.");
      used_wait_lines->push_back(n);  // warned about here already
    }
  }
  // Without a recorded wait the number of seconds says nothing, so it is not told.
  if (!record.waited) return;
  if (record.wait_seconds > 0) {
    w->say("waits " + number(record.wait_seconds) + " seconds or until a key is pressed");
  } else if (record.wait_seconds == 0) {
    w->say("waits for a key without time limit");
  } else {
    w->say("does not wait (a negative number of seconds)");
  }
}

// Must come after the wait line is dealt with in the record: reads_before_wait counts the reads
// made until then, so it is also the index of the first read after the wait.
void report_stay(Writer *w, const Record &record, const ScriptText &script,
                 std::vector<int> *used_stay_lines) {
  const std::vector<LineRead> &reads = record.picture_reads;
  // Nothing was read after the wait, so there is no line to judge.
  if (record.reads_before_wait >= reads.size()) return;
  const LineRead &candidate = reads[record.reads_before_wait];
  int n = line_of(script, candidate.position);
  if (!candidate.stepped_back) {
    used_stay_lines->push_back(n);
    // A DOS program, a terminal and the console find the picture on screen, and under X11 it
    // stays until the program's own window comes; a Wayland window closes at the start.
    w->say("stay line: " + line_name(n) + ": the picture stays on screen for the text and " +
           (dos_root().empty() ? "then, in a terminal, on the console and under X11, for the "
                                 "started program (a Wayland window closes when it starts)"
                               : "the started program"));
    return;
  }
  w->say("then back to text mode (" + line_name(n) + " is no stay line)");
  // The line is warned of here with the exact reason, and noting it as used keeps the general
  // warning from repeating it.
  if (has_only_folded(looked_at(script, n), kKeywords[kStayGraphicKeyword].text)) {
    w->warn(line_name(n) + " writes the stay keyword in other letters than capitals: only " +
            named(kStayGraphicKeyword) + " in capitals keeps the picture.");
    used_stay_lines->push_back(n);
  }
}

}  // namespace

// The two lists are filled by report_wait and report_stay and read by warn_unused_lines, so the
// warnings have to come last. Without a picture line both lists stay empty, and no wait or stay
// line counts as used.
void report_picture(Writer *w, const Record &record, const ScriptText &script) {
  w->heading("Picture");
  std::vector<int> used_wait_lines;
  std::vector<int> used_stay_lines;
  if (record.picture_keyword < 0) {
    w->say("no " + named(kShowFileKeyword) +
           " line: no picture, no wait, the display is left as it is");
  } else {
    say_keyword_line(w, script, record.picture_keyword, kKeywords[kShowFileKeyword].text,
                     "taken as the picture text");
    report_picture_display(w, record);
    report_wait(w, record, script, &used_wait_lines);
    report_stay(w, record, script, &used_stay_lines);
  }
  // The first occurrence is the picture line told above; the warnings begin with the second.
  std::vector<int32_t> pictures = occurrences(script, kKeywords[kShowFileKeyword].text);
  for (size_t i = 1; i < pictures.size(); ++i) {
    w->warn(line_name(line_of(script, pictures[i])) + " holds " + named(kShowFileKeyword) +
            " again: only the first one counts.");
  }
  warn_unused_lines(w, script, kKeywords[kWaitSecondsKeyword].text, used_wait_lines,
                    "a wait line must directly follow the picture line.");
  warn_unused_lines(w, script, kKeywords[kStayGraphicKeyword].text, used_stay_lines,
                    "a stay line must directly follow the wait line, or the picture line when "
                    "there is no wait line.");
}
