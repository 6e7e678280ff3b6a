// The report's part on the script's location: where startpic looks for its script, and what it
// finds there.

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "startup/startup.h"
#include "tools/check/report_parts.h"

// --- script location ----------------------------------------------------------------------------

void report_location(Writer *w, const Record &record, const ReportOptions &options) {
  w->heading("Script");
  if (!options.dos_root.empty()) {
    w->say("as STARTPIC.EXE on DOS, with drive C: at " + options.dos_root +
           " and its root directory current");
  }
  const std::vector<OpenAttempt> &opens = record.location_opens;
  // The first recorded open is startpic's own program when no script was given; its name in the
  // record goes before the one from the options.
  const std::string program = opens.empty() ? options.program : opens[0].name;
  // With a script named on the command line the opens are attempts at that script, so the last one
  // holds the reason for a failure.
  if (!options.given_script.empty()) {
    if (!record.script_found) {
      std::string why = opens.empty() ? "" : ": " + open_failure(opens.back());
      w->say(options.given_script + " cannot be opened" + why + ".");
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
  // Without its own file opened startpic goes no further, so no later place is told.
  if (opens.empty() || !opens[0].opened) {
    w->say("it cannot be opened, so startpic ends at once with exit status 1; the .inf file and " +
           std::string(kCurrentDirectoryScript) + " are not tried");
    return;
  }
  if (record.script_found && record.script.script_start > 0) {
    w->say("it carries its script: appended from byte " + number(record.script.script_start));
    return;
  }
  // A marker at 0 or above means that a trailer was found, though it led to no script.
  w->say(record.trailer_marker >= 0 ? "its trailer gives no offset above 0: no script inside it"
                                    : "it carries no script of its own (no trailer)");
  // Entry 0 is the program itself, so the places tried after it begin at 1.
  for (size_t i = 1; i < opens.size(); ++i) {
    bool current_directory = opens[i].name == kCurrentDirectoryScript;
    std::string place = current_directory
                            ? std::string(kCurrentDirectoryScript) + " in the current directory"
                            : opens[i].name + " (beside the program)";
    // A file that is there but cannot be read is told with the reason, as startpic tells it.
    std::string why = opens[i].opened ? "" : open_failure(opens[i]);
    // Absence is recognised by the words open_failure returns. If its wording for a missing file
    // or for a path outside drive C: changes, these comparisons must change too, or a missing file
    // is told as one that cannot be opened.
    bool absent = why == strerror(ENOENT) || why == "it is not on drive C:";
    w->say(place + (opens[i].opened ? ": found, this is the script"
                    : absent        ? ": not there"
                                    : ": cannot be opened: " + why));
  }
}
