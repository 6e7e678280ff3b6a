// The report's part on the launch section: the launch line's program and arguments, the change
// list, and the program search.

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/fields.h"
#include "base/search.h"
#include "platform/platform.h"
#include "sections/sections.h"
#include "tools/check/report_parts.h"

namespace {

// --- launch section -----------------------------------------------------------------------------

std::string directory_of(const std::string &path) {
  // On DOS a backslash and a slash both end a directory, on the host only "/" does. The separator
  // stays in the result, so cutting here.size() characters off a candidate leaves its bare name:
  // "C:\DOS\EDIT.COM" gives "C:\DOS\". A name without a separator gives an empty directory, told
  // later as the current one.
  size_t slash = path.find_last_of(dos_root().empty() ? "/" : "\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Works in two passes: neighbouring candidates of one directory are gathered into a Place, then
// neighbouring places with the same names are joined into one line of the report. The order of the
// search is kept throughout.
void report_search(Writer *w, const Record &record) {
  // The candidates of one directory, in the order they were tried.
  struct Place {
    std::string directory;
    std::string names;
    std::string found;
  };
  std::vector<Place> places;
  for (const Candidate &candidate : record.candidates) {
    // The interpreter is no result of the search for the program; report_launch tells of it
    // separately.
    if (candidate.kind == CandidateKind::interpreter) continue;
    std::string here = directory_of(candidate.name);
    // The quotes are part of what is compared, so names.find matches whole names only: "ls" in its
    // quotes is not found inside "lsof".
    std::string name = quoted(candidate.name.substr(here.size()));
    // A directory named twice in PATH is a place of its own each time.
    if (places.empty() || places.back().directory != here ||
        places.back().names.find(name) != std::string::npos) {
      places.push_back({here, name, ""});
    } else {
      places.back().names += ", " + name;
    }
    // Only the place being filled can receive the find, as the candidates come in search order.
    if (!candidate.found_as.empty()) places.back().found = candidate.found_as;
  }
  // Directories searched for the same names are told on one line.
  for (size_t i = 0; i < places.size();) {
    size_t j = i + 1;
    // Places are joined only while the first of them found nothing, so a find there gets a line to
    // itself. With "ls" missing in /usr/bin/ and found in /bin/, both share one line that ends in
    // the find.
    while (j < places.size() && places[j].names == places[i].names && places[i].found.empty())
      ++j;
    std::string where;
    for (size_t k = i; k < j; ++k) {
      std::string directory =
          places[k].directory.empty() ? "the current directory" : places[k].directory;
      where += (k > i ? ", " : "") + directory;
    }
    // The joined line's outcome is that of its last place.
    const std::string &found = places[j - 1].found;
    w->say("looked for " + places[i].names + " in " + where +
           (found.empty() ? ": none there" : ": found " + found));
    i = j;
  }
}

// A program name with blanks inside that names no program: most likely its arguments were
// written after it with blanks, as on a command line, where the launch line wants "|".
void warn_blanks_for_bars(Writer *w, const std::string &name) {
  size_t first = name.find_first_not_of(" \t");
  size_t last = name.find_last_not_of(" \t");
  // A name without inner blanks needs no hint. npos is larger than any last, so one comparison
  // covers both no blank at all and blanks only after the last visible character.
  if (first == std::string::npos || name.find_first_of(" \t", first) > last) return;
  std::string with_bars;
  bool in_blanks = false;
  for (size_t i = first; i <= last; ++i) {
    bool blank = name[i] == ' ' || name[i] == '\t';
    // A run of blanks becomes a single separator, written at its first blank: "ls  -l /tmp" turns
    // into "ls|-l|/tmp". Blanks around the whole name are left out by the loop's bounds.
    if (blank && !in_blanks) with_bars += kLaunchFieldSeparators;
    if (!blank) with_bars += name[i];
    in_blanks = blank;
  }
  w->warn("no program of the whole name " + quoted(name) +
          " exists: the launch line's fields are separated by \"" + kLaunchFieldSeparators +
          "\", not by blanks, so a program with arguments is written " + quoted(with_bars) + ".");
}

// Compares the recorded environment with the inherited one, then looks through the change list for
// entries that do something other than they seem to.
void report_environment(Writer *w, const Record &record, const ScriptText &script) {
  if (record.change_keyword < 0) {
    w->say("no " + named(kChangeEnvKeyword) +
           " line below the launch line: the environment is handed on unchanged");
    return;
  }
  say_keyword_line(w, script, record.change_keyword, kKeywords[kChangeEnvKeyword].text,
                   "taken as the change list");
  if (record.environment_missing) {
    w->say("there is no room for the changed environment: the start is not made");
    return;
  }
  int32_t count = env_count();
  std::vector<std::string> inherited;
  for (int32_t k = 1; k <= count; ++k) {
    // The first call, without a buffer, asks for the length; the second fills the text. The buffer
    // has one character more for the terminating zero, which the resize then cuts off. The strings
    // are numbered from 1.
    uint32_t length = env_string(k, nullptr, 0);
    std::string text(length + 1, '\0');
    env_string(k, &text[0], length + 1);
    text.resize(length);
    inherited.push_back(text);
  }
  bool changed = false;
  // The two environments are compared by position: a differing string at an inherited position is
  // a replacement, and whatever stands beyond the inherited count was added.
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
  // Steps through the entries between bars. After the last entry at passes the list's size, which
  // ends the loop. Blank entries are passed over silently: "A=1||B" warns of B alone.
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
    // The name is at most as long as the whole string, so this size holds it with its terminating
    // zero.
    std::string name(text.size() + 1, '\0');
    token_at(text.c_str(), "=", 1, &name[0]);
    name.resize(text_length_long(name.c_str()));
    // find_folded gives its position as an int16_t, so a list of 32767 characters or more is not
    // searched.
    if (name.empty() || list.size() >= 32767) continue;
    int16_t at = find_folded(name.c_str(), list.c_str());
    if (at < 0) continue;
    size_t position = static_cast<size_t>(at);
    // The match is a proper assignment only if it begins an entry and "=" follows it at once. For
    // the inherited PATH and the list "MYPATH=x" the match is at position 2, inside the entry, and
    // the first warning is given.
    bool starts_assignment = position == 0 || list[position - 1] == '|';
    bool whole_name = position + name.size() < list.size() && list[position + name.size()] == '=';
    size_t end = list.find('|', position);
    // Cuts out the whole entry around the match: up to the next bar, and from behind the last bar
    // before it.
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

}  // namespace

// Follows the run in order: keyword lines, fields, environment, search, and last the reason for a
// failed start. The record's flags end the report where the run itself went no further.
void report_launch(Writer *w, const Record &record, const ScriptText &script) {
  w->heading("Launch");
  std::vector<int32_t> changes = occurrences(script, kKeywords[kChangeEnvKeyword].text);
  if (record.launch_keyword < 0) {
    w->say("no " + named(kRunFileKeyword) + " line: nothing is started");
    for (int32_t at : changes) {
      w->warn(line_name(line_of(script, at)) + " holds " + named(kChangeEnvKeyword) +
              " but is not used: there is no launch line.");
    }
    return;
  }
  say_keyword_line(w, script, record.launch_keyword, kKeywords[kRunFileKeyword].text,
                   "taken as the launch line");
  std::vector<int32_t> launches = occurrences(script, kKeywords[kRunFileKeyword].text);
  // The first occurrence is the launch line already told above, so the count begins with the
  // second.
  for (size_t i = 1; i < launches.size(); ++i) {
    w->warn(line_name(line_of(script, launches[i])) + " holds " + named(kRunFileKeyword) +
            " again: only the first one counts.");
  }
  for (int32_t at : changes) {
    if (at == record.change_keyword) continue;
    w->warn(line_name(line_of(script, at)) + " holds " + named(kChangeEnvKeyword) +
            " but is not used: " +
            (at < record.launch_keyword ? "a change line counts only below the launch line."
                                        : "only the first one below the launch line counts."));
  }

  // The fields as the launch section split them.
  const std::string &line = record.launch_line;
  std::vector<std::string> fields;
  // No field is longer than the line, so one buffer of this size serves all of them.
  std::vector<char> field(line.size() + 1);
  // An empty field marks the end of the line. A field of blanks is not empty here and stays in the
  // list, which the check for dropped arguments below relies on.
  for (int16_t i = 1;; ++i) {
    token_at(line.c_str(), kLaunchFieldSeparators, i, field.data());
    if (field[0] == '\0') break;
    fields.push_back(field.data());
  }
  if (record.name_missing || fields.empty()) {
    w->say("the launch line names no program (its first field is blank): nothing is started");
  } else {
    w->say("program " + quoted(record.program_name));
    const std::string &name = record.program_name;
    // A blank at the end is warned of on the host only, a leading one on DOS as well.
    bool blank_at_end = dos_root().empty() && name.find_last_of(" \t") == name.size() - 1;
    if (name.find_first_of(" \t") == 0 || blank_at_end) {
      w->warn("the program name begins or ends in a blank, which belongs to the name.");
    }
    for (size_t i = 0; i < record.arguments.size(); ++i) {
      w->say("argument " + number(static_cast<long long>(i + 1)) + " " +
             quoted(record.arguments[i]));
    }
    // The program and its arguments are counted together, so this is also the index of the first
    // field not handed on. For the fields "ls", " " and "-l" without recorded arguments it is 1:
    // field 2 is the blank one and "-l" is told as dropped.
    size_t handed = record.arguments.size() + 1;
    std::string dropped;
    // Stops at the tenth field, because later ones have their own warning below.
    for (size_t i = handed + 1; i < fields.size() && i < kLaunchFieldCount; ++i) {
      dropped += (dropped.empty() ? "" : ", ") + quoted(fields[i]);
    }
    if (!dropped.empty()) {
      w->warn("field " + number(static_cast<long long>(handed + 1)) +
              " of the launch line is blank: it ends the argument list, so " + dropped +
              " is not handed on.");
    }
    static_assert(kLaunchFieldCount == 10, "the words below name the last field");
    if (fields.size() > kLaunchFieldCount) {
      w->warn("the launch line has " + number(static_cast<long long>(fields.size())) +
              " fields: those after the tenth are ignored.");
    }
  }
  report_environment(w, record, script);
  if (!record.start_called) return;
  report_search(w, record);
  if (record.launched) return;
  if (record.name_missing) return;
  // What follows explains a start that was tried and failed; a found batch file and a tried
  // interpreter decide which reason applies.
  const Candidate *batch = nullptr;
  const Candidate *interpreter = nullptr;
  for (const Candidate &candidate : record.candidates) {
    if (candidate.kind == CandidateKind::batch_file && !candidate.found_as.empty())
      batch = &candidate;
    if (candidate.kind == CandidateKind::interpreter) interpreter = &candidate;
  }
  // The tail as the start builds it: a batch file's begins with the interpreter's switch and
  // the batch file.
  std::vector<const char *> slots = {record.program_name.c_str()};
  // The slots only point into the record's strings, and the list must end in a null pointer.
  for (const std::string &argument : record.arguments)
    slots.push_back(argument.c_str());
  slots.push_back(nullptr);
  std::string prefix = batch != nullptr ? kBatchTailPrefix + batch->name : "";
  uint32_t tail = tail_length(prefix.c_str(), slots.data());
  std::string too_long = "the command tail takes " + number(tail) + " characters, more than " +
                         number(kTailLimit) + ": the start fails";
  // The order of the cases matters. An interpreter among the candidates was tried and failed,
  // since nothing was launched. A batch file without one failed earlier, for want of COMSPEC or
  // through its tail. An empty candidate list means that the start ended before it tried a file.
  if (interpreter != nullptr) {
    w->say("the command interpreter " + quoted(interpreter->name) +
           " that COMSPEC names is not there: the start fails");
  } else if (batch != nullptr) {
    char *comspec = inherited_value("COMSPEC");
    w->say(comspec == nullptr ? "the batch file would run through COMSPEC, which is not set: the "
                                "start fails"
                              : too_long);
    // The value is released only after the null test has chosen the words; the report keeps none
    // of it.
    heap_free(comspec);
  } else if (record.candidates.empty()) {
    w->say(tail > kTailLimit ? too_long : "no file is tried: the start fails");
  } else {
    w->say("no such program file: the start fails");
    // The hint belongs to this case alone, where candidates were tried and neither a batch file
    // nor an interpreter explains the failure.
    warn_blanks_for_bars(w, record.program_name);
  }
}
