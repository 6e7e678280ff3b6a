// What the parts of startpic-check's report share: the script's text with its lines, the words
// the report is written in, and one part per step of the run (the script's location and the
// three sections, like src/sections/), each in a file of its own.
#ifndef STARTPIC_TOOLS_CHECK_REPORT_PARTS_H
#define STARTPIC_TOOLS_CHECK_REPORT_PARTS_H

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "script/keywords.h"
#include "tools/check/record.h"
#include "tools/check/report.h"

// --- the script's text -------------------------------------------------------------------------

struct ScriptText {
  std::string name;
  std::string bytes;  // the whole file
  int32_t start = 0;  // the script is bytes[start, end)
  int32_t end = 0;
  std::vector<int32_t> line_starts;
};

void load_script(const Record &record, ScriptText *script);
// Line number (from 1) of a position in the script; 0 at or past its end.
int line_of(const ScriptText &script, int32_t position);
// The text of line n (from 1) without its line feed and carriage returns.
std::string line_text(const ScriptText &script, int n);
// The part of line n the warnings look at, as a text the core's operations take.
std::string looked_at(const ScriptText &script, int n);
bool has_exact(const std::string &text, const char *keyword);
// Written in other letters than capitals: found folded, but not exactly.
bool has_only_folded(const std::string &text, const char *keyword);
// Where the core's own keyword search finds keyword, from the script's start to its end.
std::vector<int32_t> occurrences(const ScriptText &script, const char *keyword);

// --- words ------------------------------------------------------------------------------------

// The text between double quotes as it stands; a tab and other control bytes are shown as \t and
// \xNN, so that nothing invisible hides in it.
std::string quoted(const std::string &text);
std::string number(long long value);
std::string line_name(int n);
// A keyword of the format in double quotes, as the report names it.
std::string named(KeywordId keyword);

struct Writer {
  std::string out;
  void heading(const std::string &text) { out += "\n" + text + "\n"; }
  void say(const std::string &text) { out += "  " + text + "\n"; }
  void warn(const std::string &text) { out += "warning: " + text + "\n"; }
};

// The keyword line at at: its text, and warnings where the keyword stands inside the line or
// ends it, so that what_is_taken (the value) is not what the writer meant.
void say_keyword_line(Writer *w, const ScriptText &script, int32_t at, const char *keyword,
                      const std::string &what_is_taken);
// Lines holding keyword that the run did not use: in small letters, or in capitals elsewhere.
void warn_unused_lines(Writer *w, const ScriptText &script, const char *keyword,
                       const std::vector<int> &used, const std::string &why_unused);

// Why an open that the record holds failed, in the words startpic's own line about it uses.
std::string open_failure(const OpenAttempt &attempt);

// --- how the script is written (report_spelling.cpp) ---------------------------------------------

// A UTF-8 byte order mark in front of line 1.
void warn_byte_order_mark(Writer *w, const ScriptText &script);
// Lines that begin with something close to a keyword but hold none: each is told with the
// keyword it looks like, when that keyword is one of section_keywords.
void warn_keyword_lookalikes(Writer *w, const ScriptText &script,
                             std::initializer_list<KeywordId> section_keywords);

// --- the parts ---------------------------------------------------------------------------------

void report_location(Writer *w, const Record &record, const ReportOptions &options);
void report_picture(Writer *w, const Record &record, const ScriptText &script);
void report_text(Writer *w, const Record &record, const ScriptText &script);
void report_launch(Writer *w, const Record &record, const ScriptText &script);

#endif
