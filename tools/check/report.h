// The report of startpic-check: the record of one run in plain words.
#ifndef STARTPIC_TOOLS_CHECK_REPORT_H
#define STARTPIC_TOOLS_CHECK_REPORT_H

#include <stdint.h>

#include <string>

#include "tools/check/record.h"

struct ReportOptions {
  std::string given_script;  // the script named on the command line, empty for startpic's own
  std::string program;       // the startpic whose script is looked for
  std::string dos_root;      // as given with --dos, empty for the host
};

// Writes the report into out. The exit status: 0 when a program would start, 1 when there is no
// script, 2 when the script starts nothing. final_status is what startpic's run ended with.
int write_report(const Record &record, const ReportOptions &options, int16_t final_status,
                 std::string *out);

#endif
