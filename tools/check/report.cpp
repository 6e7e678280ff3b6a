// The report of startpic-check: what the record of one run says startpic would do, in the order
// it would do it, in plain words, with a warning wherever the script falls into one of the
// format's traps. Every decision is the core's own (taken from the record); the report only
// describes them, and looks at the script's lines with the core's text operations to say why.
// This file holds what the parts share and the report's end; each step has a file of its own.
#include "tools/check/report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/search.h"
#include "platform/host/process/failure_words.h"
#include "platform/platform.h"
#include "tools/check/report_parts.h"

namespace {

constexpr size_t kShownTextLimit = 160;  // longer texts are shown cut, with "..."

}  // namespace

// --- the script's text -------------------------------------------------------------------------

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
  if (text.size() > kReadAreaSize) text.resize(kReadAreaSize);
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

std::string named(KeywordId keyword) {
  return std::string("\"") + kKeywords[keyword].text + "\"";
}

std::string line_name(int n) {
  return n > 0 ? "line " + number(n) : "the end of the script";
}

std::string open_failure(const OpenAttempt &attempt) {
  if (attempt.host_name.empty()) return "it is not on drive C:";
  return open_failure_reason(attempt.host_name.c_str());
}

namespace {

// "inside line N" when something other than blanks stands before the keyword in its line.
bool found_inside_line(const ScriptText &script, int32_t at, std::string *before) {
  int n = line_of(script, at);
  if (n == 0) return false;
  int32_t begin = script.line_starts[static_cast<size_t>(n) - 1];
  *before = script.bytes.substr(static_cast<size_t>(begin), static_cast<size_t>(at - begin));
  return before->find_first_not_of(" \t") != std::string::npos;
}

}  // namespace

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

namespace {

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
            : dos_root().empty() ? ", the picture kept on screen (a Wayland window closes)"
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
    warn_byte_order_mark(&w, script);
    report_picture(&w, record, script);
    warn_keyword_lookalikes(&w, script,
                            {kShowFileKeyword, kWaitSecondsKeyword, kStayGraphicKeyword});
    report_text(&w, record, script);
    warn_keyword_lookalikes(&w, script, {kSayTextKeyword});
    if (record.mode_after_picture != kModeText && !record.printed.empty()) {
      if (record.text_not_drawn.empty()) {
        w.say("(the text is written over the picture, which stays on screen)");
      } else {
        w.warn(record.text_not_drawn + ".");
      }
    }
    report_launch(&w, record, script);
    warn_keyword_lookalikes(&w, script, {kRunFileKeyword, kChangeEnvKeyword});
  }
  report_result(&w, record, final_status);
  *out = w.out.substr(1);  // no empty line before the first heading
  if (record.launched) return 0;
  return record.ended_by_exit ? 1 : 2;
}
