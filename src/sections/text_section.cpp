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
static_assert(kKeywords[kSayTextKeyword].match == kTestedInCapitals, "text lines are tested");

}  // namespace

int16_t read_text_line(const ScriptFile *script, TextLine *line) {
  int16_t handle = script->handle;
  line->line_at = file_tell(handle);
  read_line(handle, line->line);
  if (find_exact(kText.text, line->line) < 0) {
    line->text[0] = '\0';
    back_line(handle);
    return 0;
  }
  sub_text(line->line, static_cast<int16_t>(kText.value_offset), kSayTextLength, line->text);
  return 1;
}

void print_text_line(const TextLine *line) {
  stdout_write("\n", 1);
  stdout_write(line->text, text_length(line->text));
}

// Ends at the first line that is not a text line.
void run_text_section(ScriptFile *script) {
  TextLine line;
  while (read_text_line(script, &line))
    print_text_line(&line);
}
