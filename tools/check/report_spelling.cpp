// The report's warnings about how the script is written rather than what it does: a UTF-8 byte
// order mark in front of line 1, and lines that begin with something close to a keyword (a letter
// or two off, an underscore missing or doubled, a tested keyword not in capitals) that startpic
// takes for no keyword at all. A typo there makes startpic wait for a key without time limit, or
// start nothing, without a word.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/search.h"
#include "tools/check/report_parts.h"

namespace {

constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkLength = 3;
// The most single-character edits (a letter added, dropped, changed, or two swapped) by which a
// written word still counts as meaning a keyword; two only when the word holds an underscore,
// so that plain words of a comment ("Show file") are not taken for one.
constexpr size_t kNearestEdits = 2;

char upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_word_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool begins_with_mark(const ScriptText &script) {
  return script.bytes.compare(static_cast<size_t>(script.start), kByteOrderMarkLength,
                              kByteOrderMark) == 0;
}

// Single-character edits from a to b, letters compared in upper case (an adjacent swap counts
// as one edit). Both are short: a keyword and a word of about its length.
size_t edits_between(const std::string &a, const std::string &b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= m; ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = upper_ascii(a[i - 1]) == upper_ascii(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && upper_ascii(a[i - 1]) == upper_ascii(b[j - 2]) &&
          upper_ascii(a[i - 2]) == upper_ascii(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

struct Lookalike {
  bool found = false;
  KeywordId keyword = kShowFileKeyword;
  std::string written;  // the beginning of the line that looks like the keyword
  size_t edits = 0;
};

// The keyword that line n's beginning looks like without being it. None when the line holds a
// keyword's letters in any case (that line is the keyword's, and the other warnings tell what
// it does) or begins with nothing close to one.
Lookalike lookalike_of_line(const ScriptText &script, int n) {
  Lookalike best;
  std::string text = looked_at(script, n);
  if (n == 1 && begins_with_mark(script)) text.erase(0, kByteOrderMarkLength);
  for (const Keyword &keyword : kKeywords) {
    if (find_folded(keyword.text, text.c_str()) >= 0) return best;
  }
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return best;
  for (uint16_t id = 0; id < kKeywordCount; ++id) {
    const Keyword &keyword = kKeywords[id];
    size_t shortest = keyword.length > kNearestEdits ? keyword.length - kNearestEdits : 1;
    for (size_t length = shortest; length <= keyword.length + kNearestEdits; ++length) {
      if (begin + length > text.size()) break;
      // The word ends where the line does or before a byte that cannot continue it.
      if (begin + length < text.size() && is_word_byte(text[begin + length])) continue;
      std::string written = text.substr(begin, length);
      size_t edits = edits_between(written, keyword.text);
      bool underscore = written.find('_') != std::string::npos;
      if (edits == 0 || edits > kNearestEdits || (edits == kNearestEdits && !underscore)) continue;
      if (!best.found || edits < best.edits) {
        best = {true, static_cast<KeywordId>(id), written, edits};
      }
    }
  }
  return best;
}

bool has_small_letters(const std::string &text) {
  return text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
}

}  // namespace

void warn_byte_order_mark(Writer *w, const ScriptText &script) {
  if (!begins_with_mark(script)) return;
  w->warn(
      "the script begins with a UTF-8 byte order mark (the bytes EF BB BF), which startpic reads "
      "as three characters at the start of line 1: that line's fixed offsets count them, so a "
      "text line there prints its text three characters to the left of where it is written, and "
      "a keyword there does not begin its line. Save the script without a byte order mark.");
}

void warn_keyword_lookalikes(Writer *w, const ScriptText &script,
                             std::initializer_list<KeywordId> section_keywords) {
  for (size_t n = 1; n <= script.line_starts.size(); ++n) {
    Lookalike lookalike = lookalike_of_line(script, static_cast<int>(n));
    if (!lookalike.found) continue;
    bool of_this_section = false;
    for (KeywordId id : section_keywords)
      of_this_section = of_this_section || id == lookalike.keyword;
    if (!of_this_section) continue;
    const Keyword &keyword = kKeywords[lookalike.keyword];
    std::string capitals =
        keyword.match == kTestedInCapitals && has_small_letters(lookalike.written)
            ? " (which counts only in capitals)"
            : "";
    w->warn(line_name(static_cast<int>(n)) + " begins with " + quoted(lookalike.written) +
            ", which is no keyword but looks like " + named(lookalike.keyword) + capitals +
            ": startpic takes no keyword from this line.");
  }
}
