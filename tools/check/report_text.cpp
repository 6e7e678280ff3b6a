// The report's part on the text section: the text lines printed, and where they end.

#include <string>
#include <vector>

#include "base/search.h"
#include "tools/check/report_parts.h"

// --- text section -------------------------------------------------------------------------------

void report_text(Writer *w, const Record &record, const ScriptText &script) {
  w->heading("Text");
  std::vector<int> printed_lines;
  std::vector<std::string> texts;
  // Each text is written after a line break; no text holds one.
  for (size_t at = 0; at < record.printed.size();) {
    // The position at is that of the line break before a text, so the search begins one byte
    // later. With "\nAB\nCD" the first pass has at 0 and next 3 and takes "AB"; the second has at
    // 3, finds no further break, uses the size 6 and takes "CD".
    size_t next = record.printed.find('\n', at + 1);
    if (next == std::string::npos) next = record.printed.size();
    texts.push_back(record.printed.substr(at + 1, next - at - 1));
    at = next;
  }
  size_t text_index = 0;
  for (const LineRead &read : record.text_reads) {
    int n = line_of(script, read.position);
    // A stepped-back read is the line that stopped the printing: it gets no text, and the loop
    // ends with it.
    if (read.stepped_back) {
      if (printed_lines.empty()) {
        w->say(line_name(n) + " is no text line, so nothing is printed");
      } else {
        w->say(line_name(n) + " ends the text lines");
      }
      break;
    }
    printed_lines.push_back(n);
    // Reads and texts are paired by order alone; a read left without a text is reported with an
    // empty one.
    std::string text = text_index < texts.size() ? texts[text_index++] : "";
    w->say(line_name(n) + " prints " + quoted(text));
    const Keyword &say = kKeywords[kSayTextKeyword];
    int16_t at = find_exact(say.text, read.text.c_str());
    // At offset 0 the keyword begins the line as it should, so only a later offset is worth a
    // warning.
    if (at > 0) {
      w->warn("the text keyword stands inside " + line_name(n) +
              ": the text is still taken from offset " + number(say.value_offset) +
              " of the line.");
    }
    // A text that fills its room exactly loses nothing, hence the strict comparison.
    if (read.text.size() > static_cast<size_t>(say.value_offset + kSayTextLength)) {
      w->warn("the text of " + line_name(n) + " is cut after its " + number(kSayTextLength) +
              "th character.");
    }
  }
  warn_unused_lines(w, script, kKeywords[kSayTextKeyword].text, printed_lines,
                    "text lines print only one after the other where the picture lines end (from "
                    "the first line when there is no picture line).");
}
