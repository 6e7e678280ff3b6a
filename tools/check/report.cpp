// The report of startpic-check: what the record of one run says startpic would do, in the order
// it would do it, in plain words, with a warning wherever the script falls into one of the
// format's traps. Every decision is the core's own (taken from the record); this file only
// describes them, and looks at the script's lines with the core's text operations to say why.
#include "tools/check/report.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/fields.h"
#include "base/search.h"
#include "picture/picture.h"
#include "platform/platform.h"
#include "script/reader.h"
#include "sections/sections.h"
#include "tools/check/record.h"

namespace {

constexpr const char *kPictureKeyword = "_SHOW_FILE";
constexpr const char *kWaitKeyword = "_WAIT_SECONDS";
constexpr const char *kStayKeyword = "_STAY_GRAPHIC";
constexpr const char *kTextKeyword = "_SAY_TEXT";
constexpr const char *kLaunchKeyword = "_RUN_FILE";
constexpr const char *kChangeKeyword = "_CHANGE_ENV";
constexpr size_t kShownTextLimit = 160;   // longer texts are shown cut, with "..."
constexpr size_t kLineLookLimit = 2048;   // bytes of a line the warnings look at
constexpr int16_t kWaitValueOffset = 14;  // where a wait line's three characters are read
constexpr int16_t kTextOffset = 10;
constexpr int16_t kTextLength = 80;
constexpr uint16_t kLaunchFields = 10;

// --- the script's text -------------------------------------------------------------------------

struct ScriptText {
  std::string name;
  std::string bytes;  // the whole file
  int32_t start = 0;  // the script is bytes[start, end)
  int32_t end = 0;
  std::vector<int32_t> line_starts;
};

void load_script(const Record &record, ScriptText *script) {
  script->name = record.script_name;
  int16_t handle = open_unrecorded(record.script_name.c_str());
  if (handle < 0) return;
  char chunk[32768];
  for (;;) {
    int32_t got = file_read(handle, chunk, sizeof chunk);
    if (got <= 0) break;
    script->bytes.append(chunk, static_cast<size_t>(got));
  }
  file_close(handle);
  int32_t size = static_cast<int32_t>(script->bytes.size());
  script->start = std::min(record.script.script_start, size);
  // An appended script ends where the trailer's marker begins.
  script->end = record.script.script_start > 0 && record.trailer_marker >= script->start
                    ? record.trailer_marker
                    : size;
  for (int32_t at = script->start; at < script->end;) {
    script->line_starts.push_back(at);
    size_t feed = script->bytes.find('\n', static_cast<size_t>(at));
    if (feed == std::string::npos || static_cast<int32_t>(feed) >= script->end) break;
    at = static_cast<int32_t>(feed) + 1;
  }
}

// Line number (from 1) of a position in the script; 0 at or past its end.
int line_of(const ScriptText &script, int32_t position) {
  if (position >= script.end || script.line_starts.empty()) return 0;
  auto after = std::upper_bound(script.line_starts.begin(), script.line_starts.end(), position);
  return static_cast<int>(after - script.line_starts.begin());
}

// The text of line n (from 1) without its line feed and carriage returns.
std::string line_text(const ScriptText &script, int n) {
  if (n < 1 || static_cast<size_t>(n) > script.line_starts.size()) return "";
  int32_t begin = script.line_starts[static_cast<size_t>(n) - 1];
  int32_t end = static_cast<size_t>(n) < script.line_starts.size()
                    ? script.line_starts[static_cast<size_t>(n)]
                    : script.end;
  std::string text =
      script.bytes.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The part of line n the warnings look at, as a text the core's operations take.
std::string looked_at(const ScriptText &script, int n) {
  std::string text = line_text(script, n);
  if (text.size() > kLineLookLimit) text.resize(kLineLookLimit);
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

bool has_exact(const std::string &text, const char *keyword) {
  return find_exact(keyword, text.c_str()) >= 0;
}

// Written in other letters than capitals: found folded, but not exactly.
bool has_only_folded(const std::string &text, const char *keyword) {
  return !has_exact(text, keyword) && find_folded(keyword, text.c_str()) >= 0;
}

// Where the core's own keyword search finds keyword, from the script's start to its end.
std::vector<int32_t> occurrences(const ScriptText &script, const char *keyword) {
  std::vector<int32_t> found;
  int16_t handle = open_unrecorded(script.name.c_str());
  if (handle < 0) return found;
  int32_t from = script.start;
  while (file_seek(handle, from, kSeekStart) >= 0) {
    int32_t at = find_text(handle, keyword, 1);
    if (at < 0 || at >= script.end) break;
    found.push_back(at);
    from = at + 1;
  }
  file_close(handle);
  return found;
}

// --- words ------------------------------------------------------------------------------------

// The text between double quotes as it stands; a tab and other control bytes are shown as \t and
// \xNN, so that nothing invisible hides in it.
std::string quoted(const std::string &text) {
  std::string out = "\"";
  size_t shown = 0;
  for (unsigned char c : text) {
    if (shown == kShownTextLimit) {
      out += "...";
      break;
    }
    ++shown;
    if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string number(long long value) {
  return std::to_string(value);
}

std::string line_name(int n) {
  return n > 0 ? "line " + number(n) : "the end of the script";
}

struct Writer {
  std::string out;
  void heading(const std::string &text) { out += "\n" + text + "\n"; }
  void say(const std::string &text) { out += "  " + text + "\n"; }
  void warn(const std::string &text) { out += "warning: " + text + "\n"; }
};

// "inside line N" when something other than blanks stands before the keyword in its line.
bool found_inside_line(const ScriptText &script, int32_t at, std::string *before) {
  int n = line_of(script, at);
  if (n == 0) return false;
  int32_t begin = script.line_starts[static_cast<size_t>(n) - 1];
  *before = script.bytes.substr(static_cast<size_t>(begin), static_cast<size_t>(at - begin));
  return before->find_first_not_of(" \t") != std::string::npos;
}

void say_keyword_line(Writer *w, const ScriptText &script, int32_t at, const char *keyword,
                      const std::string &what_is_taken) {
  int n = line_of(script, at);
  w->say(line_name(n) + ": " + quoted(line_text(script, n)));
  std::string before;
  if (found_inside_line(script, at, &before)) {
    w->warn(std::string("\"") + keyword + "\" is found inside line " + number(n) + ", after " +
            quoted(before) + ": it counts wherever it first occurs, and the rest of that line is " +
            what_is_taken + ".");
  }
  // The value starts one character after the keyword; a line that ends there has none, and the
  // skipped line feed makes the next line the value.
  size_t separator = static_cast<size_t>(at) + text_length(keyword);
  if (separator < static_cast<size_t>(script.end) && script.bytes[separator] == '\n') {
    w->warn(line_name(n) + " ends right after \"" + keyword +
            "\": the character after the keyword is skipped, which is the line feed here, so " +
            line_name(n + 1) + " is " + what_is_taken + ".");
  } else if (separator + 1 < static_cast<size_t>(script.end) && script.bytes[separator] == '\r' &&
             script.bytes[separator + 1] == '\n') {
    w->warn(line_name(n) + " ends right after \"" + keyword + "\": nothing is " + what_is_taken +
            ".");
  }
}

// Lines holding keyword that the run did not use: in small letters, or in capitals elsewhere.
void warn_unused_lines(Writer *w, const ScriptText &script, const char *keyword,
                       const std::vector<int> &used, const std::string &why_unused) {
  for (size_t n = 1; n <= script.line_starts.size(); ++n) {
    std::string text = looked_at(script, static_cast<int>(n));
    if (std::find(used.begin(), used.end(), static_cast<int>(n)) != used.end()) continue;
    if (has_only_folded(text, keyword)) {
      w->warn("line " + number(static_cast<long long>(n)) + " writes \"" + keyword +
              "\" in other letters than capitals: only the capitals count, so it is not used.");
    } else if (has_exact(text, keyword)) {
      w->warn("line " + number(static_cast<long long>(n)) + " holds \"" + keyword +
              "\" but is not used: " + why_unused);
    }
  }
}

// --- script location ----------------------------------------------------------------------------

void report_location(Writer *w, const Record &record, const ReportOptions &options) {
  w->heading("Script");
  if (!options.dos_root.empty()) {
    w->say("as STARTPIC.EXE on DOS, with drive C: at " + options.dos_root +
           " and its root directory current");
  }
  const std::vector<OpenAttempt> &opens = record.location_opens;
  const std::string program = opens.empty() ? options.program : opens[0].name;
  if (!options.given_script.empty()) {
    if (!record.script_found) {
      w->say(options.given_script + " cannot be opened.");
    } else if (record.script.script_start > 0) {
      w->say("appended to " + options.given_script + ", from byte " +
             number(record.script.script_start) +
             " (the trailer's offset); lines count from there");
    } else {
      w->say(options.given_script);
    }
    return;
  }
  w->say("startpic is " + program);
  if (opens.empty() || !opens[0].opened) {
    w->say(
        "it cannot be opened, so startpic ends at once with exit status 1; the .inf file and "
        "STARTUP.INF are not tried");
    return;
  }
  if (record.script_found && record.script.script_start > 0) {
    w->say("it carries its script: appended from byte " + number(record.script.script_start));
    return;
  }
  w->say(record.trailer_marker >= 0 ? "its trailer gives no offset above 0: no script inside it"
                                    : "it carries no script of its own (no trailer)");
  for (size_t i = 1; i < opens.size(); ++i) {
    bool current_directory = opens[i].name == "STARTUP.INF";
    std::string place = current_directory ? "STARTUP.INF in the current directory"
                                          : opens[i].name + " (beside the program)";
    w->say(place + (opens[i].opened ? ": found, this is the script" : ": not there"));
  }
}

// --- picture section ----------------------------------------------------------------------------

struct PictureLook {
  bool header_read = false;
  PcxHeader header;
  PcxGeometry geometry;
};

void look_at_picture(const std::string &name, PictureLook *look) {
  int16_t handle = open_unrecorded(name.c_str());
  if (handle < 0) return;
  uint8_t raw[kPcxHeaderSize];
  int32_t got = file_read(handle, raw, sizeof raw);
  file_close(handle);
  if (got != kPcxHeaderSize) return;
  look->header_read = true;
  parse_pcx_header(raw, &look->header);
  pcx_geometry(&look->header, &look->geometry);
}

std::string kind_of(const PcxGeometry &g, const PcxHeader &h) {
  if (g.depth == 1) return "2 colours (one bit plane)";
  if (g.depth >= 2 && g.depth <= 4) {
    std::string layout = h.bits_per_pixel == 1 ? number(g.depth) + " bit planes"
                                               : "one plane of " + number(g.depth) + " bits";
    return number(1 << g.depth) + " colours (" + layout + ")";
  }
  if (g.depth == 8 && h.planes > 1) {
    return number(h.planes) + " planes of 8 bits (" + number(8 * h.planes) +
           "-bit colour), read as 256 colours of one plane";
  }
  if (g.depth == 8) return "256 colours (8 bits per pixel)";
  return "depth " + number(g.depth) + ", drawn as one byte per pixel with the 256-colour palette";
}

void report_picture_display(Writer *w, const Record &record) {
  PictureFields fields;
  const char *picture_text = record.picture_spec.c_str();
  if (!picture_fields(picture_text, &fields)) {
    w->say("the picture text " + quoted(record.picture_spec) + " names no file: nothing is shown");
    return;
  }
  std::string file = record.picture_spec.substr(fields.file_start, fields.file_length);
  w->say("picture file " + quoted(file) + ", row " + number(fields.row) + ", column " +
         number(fields.column) + ", colour " + number(fields.colour));
  // DOS drops blanks at the end of a name; elsewhere they belong to it.
  if (dos_root().empty() && file.find_last_not_of(" \t") != file.size() - 1) {
    w->warn("the picture's file name ends in a blank, which belongs to the name.");
  }
  if (record.picture_opens.empty()) {
    w->say("the file name is too long to hold: nothing is shown");
    return;
  }
  if (!record.picture_opens[0].opened) {
    w->say("the file cannot be opened: nothing is shown (the wait and the mode handling follow)");
    return;
  }
  PictureLook look;
  look_at_picture(record.picture_opens[0].host_name, &look);
  if (!look.header_read) {
    w->say("the file is too short for a PCX header: nothing is shown");
    return;
  }
  if (look.header.manufacturer != 10) {
    w->say("the file is no PCX picture (its first byte is " + number(look.header.manufacturer) +
           ", not 10): nothing is shown");
    return;
  }
  const PcxGeometry &g = look.geometry;
  w->say("the file opens: " + kind_of(g, look.header) + ", " + number(g.width) + " x " +
         number(g.height) + " pixels");
  if (record.picture_mode == 0) {
    w->say(
        "it has no 256-colour palette block at its end: nothing is shown, the display is not "
        "touched");
    return;
  }
  bool planar = record.picture_mode == kModePlanar640;
  int32_t screen_width = planar ? 640 : 320;
  int32_t screen_height = planar ? 480 : 200;
  int32_t left = picture_byte_column(fields.column, g.depth) * (planar ? 8 : 1);
  w->say("shown in mode " + number(record.picture_mode) + " (" + number(screen_width) + " x " +
         number(screen_height) + ") on a screen cleared to colour index " +
         number(record.background));
  if (record.background != fields.colour) {
    w->say(std::string("(colour ") + number(fields.colour) + " gives index " +
           number(record.background) + ": colours count modulo " + (planar ? "15" : "255") +
           ", a negative one gives the highest index)");
  }
  std::string placed =
      "its top left corner at row " + number(fields.row) + ", column " + number(left);
  if (left != fields.column) {
    placed += " (column " + number(fields.column) + " is drawn at " + number(left) +
              (planar ? ": in mode 18 the left edge moves in steps of 8 pixels)" : ")");
  }
  w->say(placed);
  uint16_t first_row = static_cast<uint16_t>(fields.row);
  if (first_row >= screen_height || left >= screen_width || left + g.width <= 0) {
    w->say("it lies outside the screen: only the background shows");
  } else {
    int32_t rows = std::min<int32_t>(g.height, screen_height - first_row);
    if (rows < g.height) {
      w->say("cut at the bottom edge: " + number(rows) + " of its " + number(g.height) +
             " rows are shown");
    }
    if (left < 0) w->say("cut at the left edge: " + number(-left) + " pixel columns are left off");
    if (left + g.width > screen_width) {
      w->say("cut at the right edge: " + number(screen_width - left) + " of its " +
             number(g.width) + " pixel columns are shown");
    }
  }
  bool packed = look.header.bits_per_pixel > 1 && g.depth <= 4;
  if (packed) {
    w->warn("the picture's pixels are packed (one plane of " + number(g.depth) +
            " bits), but startpic reads such a picture as " + number(g.depth) +
            " bit planes: it cannot show as drawn; write it with one bit per plane.");
  }
  if (record.forced_text) {
    w->say(std::string(packed ? "its scan lines, read as planes, do not decode to their size"
                              : "its data is damaged: a scan line does not decode to its size") +
           ", and startpic switches back to text mode at once");
  }
}

void report_wait(Writer *w, const Record &record, const ScriptText &script,
                 std::vector<int> *used_wait_lines) {
  const std::vector<LineRead> &reads = record.picture_reads;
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
      break;
    }
  }
  const LineRead &candidate = reads[1];
  int n = line_of(script, candidate.position);
  std::string text = candidate.text;
  if (!candidate.stepped_back) {
    used_wait_lines->push_back(n);
    w->say("wait line: " + line_name(n) + ": " + quoted(text));
    int16_t at = find_exact(kWaitKeyword, text.c_str());
    char value[4] = {0, 0, 0, 0};
    text.copy(value, 3, std::min<size_t>(kWaitValueOffset, text.size()));
    if (at != 0) {
      w->warn("the wait keyword does not start " + line_name(n) +
              ", yet the value is still read at offsets 14 to 16, which hold " + quoted(value) +
              ".");
    } else if (text.size() > 17 && text[17] >= '0' && text[17] <= '9' && value[2] >= '0' &&
               value[2] <= '9') {
      w->warn("only three characters are read from offset 14: " +
              quoted(text.substr(kWaitValueOffset)) + " counts as " + number(record.wait_seconds) +
              " seconds.");
    }
  } else {
    w->say("no wait line directly after the picture line (" +
           (n > 0 ? line_name(n) + " is none" : std::string("the script ends there")) + ")");
    if (has_only_folded(looked_at(script, n), kWaitKeyword)) {
      w->warn(line_name(n) + " writes the wait keyword in other letters than capitals: only " +
              "\"_WAIT_SECONDS\" in capitals makes a wait line.");
      used_wait_lines->push_back(n);  // warned about here already
    }
  }
  if (!record.waited) return;
  if (record.wait_seconds > 0) {
    w->say("waits " + number(record.wait_seconds) + " seconds or until a key is pressed");
  } else if (record.wait_seconds == 0) {
    w->say("waits for a key without time limit");
  } else {
    w->say("does not wait (a negative number of seconds)");
  }
}

void report_stay(Writer *w, const Record &record, const ScriptText &script,
                 std::vector<int> *used_stay_lines) {
  const std::vector<LineRead> &reads = record.picture_reads;
  if (record.reads_before_wait >= reads.size()) return;
  const LineRead &candidate = reads[record.reads_before_wait];
  int n = line_of(script, candidate.position);
  if (!candidate.stepped_back) {
    used_stay_lines->push_back(n);
    // A DOS program, a terminal and the console find the picture on screen; a window closes at
    // the start.
    w->say("stay line: " + line_name(n) + ": the picture stays on screen for the text and " +
           (dos_root().empty() ? "then, in a terminal and on the console, for the started "
                                 "program (a window closes when it starts)"
                               : "the started program"));
    return;
  }
  w->say("then back to text mode (" + line_name(n) + " is no stay line)");
  if (has_only_folded(looked_at(script, n), kStayKeyword)) {
    w->warn(line_name(n) + " writes the stay keyword in other letters than capitals: only " +
            "\"_STAY_GRAPHIC\" in capitals keeps the picture.");
    used_stay_lines->push_back(n);
  }
}

void report_picture(Writer *w, const Record &record, const ScriptText &script) {
  w->heading("Picture");
  std::vector<int> used_wait_lines;
  std::vector<int> used_stay_lines;
  if (record.picture_keyword < 0) {
    w->say("no \"_SHOW_FILE\" line: no picture, no wait, the display is left as it is");
  } else {
    say_keyword_line(w, script, record.picture_keyword, kPictureKeyword,
                     "taken as the picture text");
    report_picture_display(w, record);
    report_wait(w, record, script, &used_wait_lines);
    report_stay(w, record, script, &used_stay_lines);
  }
  std::vector<int32_t> pictures = occurrences(script, kPictureKeyword);
  for (size_t i = 1; i < pictures.size(); ++i) {
    w->warn(line_name(line_of(script, pictures[i])) +
            " holds \"_SHOW_FILE\" again: only the first one counts.");
  }
  warn_unused_lines(w, script, kWaitKeyword, used_wait_lines,
                    "a wait line must directly follow the picture line.");
  warn_unused_lines(w, script, kStayKeyword, used_stay_lines,
                    "a stay line must directly follow the wait line, or the picture line when "
                    "there is no wait line.");
}

// --- text section -------------------------------------------------------------------------------

void report_text(Writer *w, const Record &record, const ScriptText &script) {
  w->heading("Text");
  std::vector<int> printed_lines;
  std::vector<std::string> texts;
  // Each text is written after a line break; no text holds one.
  for (size_t at = 0; at < record.printed.size();) {
    size_t next = record.printed.find('\n', at + 1);
    if (next == std::string::npos) next = record.printed.size();
    texts.push_back(record.printed.substr(at + 1, next - at - 1));
    at = next;
  }
  size_t text_index = 0;
  for (const LineRead &read : record.text_reads) {
    int n = line_of(script, read.position);
    if (read.stepped_back) {
      if (printed_lines.empty()) {
        w->say(line_name(n) + " is no text line, so nothing is printed");
      } else {
        w->say(line_name(n) + " ends the text lines");
      }
      break;
    }
    printed_lines.push_back(n);
    std::string text = text_index < texts.size() ? texts[text_index++] : "";
    w->say(line_name(n) + " prints " + quoted(text));
    int16_t at = find_exact(kTextKeyword, read.text.c_str());
    if (at > 0) {
      w->warn("the text keyword stands inside " + line_name(n) +
              ": the text is still taken from offset 10 of the line.");
    }
    if (read.text.size() > static_cast<size_t>(kTextOffset + kTextLength)) {
      w->warn("the text of " + line_name(n) + " is cut after its 80th character.");
    }
  }
  warn_unused_lines(w, script, kTextKeyword, printed_lines,
                    "text lines print only one after the other where the picture lines end (from "
                    "the first line when there is no picture line).");
}

// --- launch section -----------------------------------------------------------------------------

std::string directory_of(const std::string &path) {
  size_t slash = path.find_last_of(dos_root().empty() ? "/" : "\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

void report_search(Writer *w, const Record &record) {
  // The candidates of one directory, in the order they were tried.
  struct Place {
    std::string directory;
    std::string names;
    std::string found;
  };
  std::vector<Place> places;
  for (const Candidate &candidate : record.candidates) {
    if (candidate.kind == CandidateKind::interpreter) continue;
    std::string here = directory_of(candidate.name);
    std::string name = quoted(candidate.name.substr(here.size()));
    // A directory named twice in PATH is a place of its own each time.
    if (places.empty() || places.back().directory != here ||
        places.back().names.find(name) != std::string::npos) {
      places.push_back({here, name, ""});
    } else {
      places.back().names += ", " + name;
    }
    if (!candidate.found_as.empty()) places.back().found = candidate.found_as;
  }
  // Directories searched for the same names are told on one line.
  for (size_t i = 0; i < places.size();) {
    size_t j = i + 1;
    while (j < places.size() && places[j].names == places[i].names && places[i].found.empty())
      ++j;
    std::string where;
    for (size_t k = i; k < j; ++k) {
      std::string directory =
          places[k].directory.empty() ? "the current directory" : places[k].directory;
      where += (k > i ? ", " : "") + directory;
    }
    const std::string &found = places[j - 1].found;
    w->say("looked for " + places[i].names + " in " + where +
           (found.empty() ? ": none there" : ": found " + found));
    i = j;
  }
}

void report_environment(Writer *w, const Record &record, const ScriptText &script) {
  if (record.change_keyword < 0) {
    w->say("no \"_CHANGE_ENV\" line below the launch line: the environment is handed on unchanged");
    return;
  }
  say_keyword_line(w, script, record.change_keyword, kChangeKeyword, "taken as the change list");
  if (record.environment_missing) {
    w->say("there is no room for the changed environment: the start is not made");
    return;
  }
  int32_t count = env_count();
  std::vector<std::string> inherited;
  for (int32_t k = 1; k <= count; ++k) {
    uint32_t length = env_string(k, nullptr, 0);
    std::string text(length + 1, '\0');
    env_string(k, &text[0], length + 1);
    text.resize(length);
    inherited.push_back(text);
  }
  bool changed = false;
  for (size_t k = 0; k < record.environment.size(); ++k) {
    if (k < inherited.size()) {
      if (record.environment[k] == inherited[k]) continue;
      w->say("replaced: " + quoted(record.environment[k]) + " (was " + quoted(inherited[k]) + ")");
    } else {
      w->say("added: " + quoted(record.environment[k]));
    }
    changed = true;
  }
  if (!changed) w->say("the change list changes nothing");

  const std::string &list = record.change_list;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('|', at);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(at, end - at);
    if (entry.find('=') == std::string::npos &&
        entry.find_first_not_of(" \t") != std::string::npos) {
      w->warn("the change list's entry " + quoted(entry) + " has no \"=\": it is dropped.");
    }
    at = end + 1;
  }

  // An inherited name counts wherever the list holds it, ignoring letter case.
  for (const std::string &text : inherited) {
    std::string name(text.size() + 1, '\0');
    token_at(text.c_str(), "=", 1, &name[0]);
    name.resize(text_length_long(name.c_str()));
    if (name.empty() || list.size() >= 32767) continue;
    int16_t at = find_folded(name.c_str(), list.c_str());
    if (at < 0) continue;
    size_t position = static_cast<size_t>(at);
    bool starts_assignment = position == 0 || list[position - 1] == '|';
    bool whole_name = position + name.size() < list.size() && list[position + name.size()] == '=';
    size_t end = list.find('|', position);
    std::string where = list.substr(0, end == std::string::npos ? std::string::npos : end);
    size_t begin = where.find_last_of('|');
    where = where.substr(begin == std::string::npos ? 0 : begin + 1);
    if (!starts_assignment || !whole_name) {
      w->warn("the inherited name " + quoted(name) + " is matched inside " + quoted(where) +
              " of the change list, so " + quoted(name) + " gets the text that follows there.");
    } else if (list.compare(position, name.size(), name) != 0) {
      w->warn("the change list writes the inherited " + quoted(name) + " as " +
              quoted(list.substr(position, name.size())) +
              ": it is replaced in place and also added under the list's spelling.");
    }
  }
}

void report_launch(Writer *w, const Record &record, const ScriptText &script) {
  w->heading("Launch");
  std::vector<int32_t> changes = occurrences(script, kChangeKeyword);
  if (record.launch_keyword < 0) {
    w->say("no \"_RUN_FILE\" line: nothing is started");
    for (int32_t at : changes) {
      w->warn(line_name(line_of(script, at)) +
              " holds \"_CHANGE_ENV\" but is not used: there is no launch line.");
    }
    return;
  }
  say_keyword_line(w, script, record.launch_keyword, kLaunchKeyword, "taken as the launch line");
  std::vector<int32_t> launches = occurrences(script, kLaunchKeyword);
  for (size_t i = 1; i < launches.size(); ++i) {
    w->warn(line_name(line_of(script, launches[i])) +
            " holds \"_RUN_FILE\" again: only the first one counts.");
  }
  for (int32_t at : changes) {
    if (at == record.change_keyword) continue;
    w->warn(line_name(line_of(script, at)) + " holds \"_CHANGE_ENV\" but is not used: " +
            (at < record.launch_keyword ? "a change line counts only below the launch line."
                                        : "only the first one below the launch line counts."));
  }

  // The fields as the launch section split them.
  const std::string &line = record.launch_line;
  std::vector<std::string> fields;
  std::vector<char> field(line.size() + 1);
  for (int16_t i = 1;; ++i) {
    token_at(line.c_str(), "|", i, field.data());
    if (field[0] == '\0') break;
    fields.push_back(field.data());
  }
  if (record.name_missing || fields.empty()) {
    w->say("the launch line names no program (its first field is blank): nothing is started");
  } else {
    w->say("program " + quoted(record.program_name));
    const std::string &name = record.program_name;
    bool blank_at_end = dos_root().empty() && name.find_last_of(" \t") == name.size() - 1;
    if (name.find_first_of(" \t") == 0 || blank_at_end) {
      w->warn("the program name begins or ends in a blank, which belongs to the name.");
    }
    for (size_t i = 0; i < record.arguments.size(); ++i) {
      w->say("argument " + number(static_cast<long long>(i + 1)) + " " +
             quoted(record.arguments[i]));
    }
    size_t handed = record.arguments.size() + 1;
    std::string dropped;
    for (size_t i = handed + 1; i < fields.size() && i < kLaunchFields; ++i) {
      dropped += (dropped.empty() ? "" : ", ") + quoted(fields[i]);
    }
    if (!dropped.empty()) {
      w->warn("field " + number(static_cast<long long>(handed + 1)) +
              " of the launch line is blank: it ends the argument list, so " + dropped +
              " is not handed on.");
    }
    if (fields.size() > kLaunchFields) {
      w->warn("the launch line has " + number(static_cast<long long>(fields.size())) +
              " fields: those after the tenth are ignored.");
    }
  }
  report_environment(w, record, script);
  if (!record.start_called) return;
  report_search(w, record);
  if (record.launched) return;
  if (record.name_missing) return;
  const Candidate *batch = nullptr;
  const Candidate *interpreter = nullptr;
  for (const Candidate &candidate : record.candidates) {
    if (candidate.kind == CandidateKind::batch_file && !candidate.found_as.empty())
      batch = &candidate;
    if (candidate.kind == CandidateKind::interpreter) interpreter = &candidate;
  }
  size_t tail = 0;
  for (const std::string &argument : record.arguments)
    tail += argument.size() + 1;
  if (batch != nullptr) tail += 3 + batch->name.size();  // "/c " and the batch file
  std::string too_long = "the command tail takes " + number(static_cast<long long>(tail)) +
                         " characters, more than 125: the start fails";
  if (interpreter != nullptr) {
    w->say("the command interpreter " + quoted(interpreter->name) +
           " that COMSPEC names is not there: the start fails");
  } else if (batch != nullptr) {
    char *comspec = inherited_value("COMSPEC");
    w->say(comspec == nullptr ? "the batch file would run through COMSPEC, which is not set: the "
                                "start fails"
                              : too_long);
    heap_free(comspec);
  } else if (record.candidates.empty()) {
    w->say(tail > kTailLimit ? too_long : "no file is tried: the start fails");
  } else {
    w->say("no such program file: the start fails");
  }
}

// --- the end ------------------------------------------------------------------------------------

void report_result(Writer *w, const Record &record, int16_t final_status) {
  w->heading("Result");
  if (record.launched) {
    std::string arguments;
    for (size_t i = 1; i < record.launched_arguments.size(); ++i) {
      arguments += " " + quoted(record.launched_arguments[i]);
    }
    w->say("startpic starts " + record.launched_file + (arguments.empty() ? "" : " with") +
           arguments +
           (record.mode_after_picture == kModeText ? ""
            : dos_root().empty()                   ? ", the picture kept in a terminal"
                                                   : ", the picture still on screen"));
    if (record.environment_built) w->say("with the environment changed as above");
    return;
  }
  if (record.ended_by_exit) {
    w->say("no script: startpic shows nothing and ends with exit status " +
           number(record.exit_status));
    return;
  }
  w->say("nothing is started: startpic returns to text mode and ends with exit status " +
         number(final_status));
}

}  // namespace

int write_report(const Record &record, const ReportOptions &options, int16_t final_status,
                 std::string *out) {
  Writer w;
  report_location(&w, record, options);
  if (record.script_found) {
    ScriptText script;
    load_script(record, &script);
    report_picture(&w, record, script);
    report_text(&w, record, script);
    if (record.mode_after_picture != kModeText && !record.printed.empty()) {
      w.say("(the text is written over the picture, which stays on screen)");
    }
    report_launch(&w, record, script);
  }
  report_result(&w, record, final_status);
  *out = w.out.substr(1);  // no empty line before the first heading
  if (record.launched) return 0;
  return record.ended_by_exit ? 1 : 2;
}
