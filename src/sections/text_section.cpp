// The text section: prints the "_SAY_TEXT" lines that follow one another from where the picture
// section left the position, each preceded by a line break.
#include "base/bytes.h"
#include "base/search.h"
#include "platform/platform.h"
#include "script/keywords.h"
#include "script/reader.h"
#include "script/text.h"
#include "sections/sections.h"

namespace {

const Keyword &kText = kKeywords[kSayTextKeyword];

}  // namespace

void run_text_section(ScriptFile *script) {
  char line[kLineHolderSize];
  char text[kSayTextLength + 1];
  int16_t handle = script->handle;
  // Ends at the first line that is not a text line; the end of the script reads as an empty line.
  for (;;) {
    read_line(handle, line);
    if (find_exact(kText.text, line) < 0) {
      back_line(handle);
      return;
    }
    stdout_write("\n", 1);
    sub_text(line, kText.value_offset, kSayTextLength, text);
    stdout_write(text, text_length(text));
  }
}
