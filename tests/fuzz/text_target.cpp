// The text and field operations and the script reader against small reference models written
// from their rules. Input: an operation byte, a few argument bytes, then texts separated by NUL
// bytes (or, for the reader, the file's bytes).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fields.h"
#include "base/search.h"
#include "fake/fake_platform.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "script/reader.h"
#include "script/text.h"

namespace {

using fuzz::check;

// --- reference models ---------------------------------------------------------------------

uint8_t model_fold(uint8_t byte) {
  struct Group {
    const char *bytes;
    char target;
  };
  static const Group groups[] = {
      {"\x83\x84\x85\x86\x8E\x8F\x91\x92\xA0", 'A'},
      {"\x80\x87", 'C'},
      {"\x82\x88\x89\x8A\x90", 'E'},
      {"\x8B\x8C\x8D\xA1", 'I'},
      {"\xA4\xA5", 'N'},
      {"\x93\x94\x95\x99\xA2", 'O'},
      {"\xE1", 'S'},
      {"\x81\x96\x97\x9A\xA3", 'U'},
      {"\x98", 'Y'},
      {"\x9B\x9C\x9D\x9E\x9F", '$'},
      {"\xA8", '?'},
      {"\xAD", '!'},
      {"\xAE\xAF", '"'},
  };
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a' + 'A');
  for (const Group &group : groups) {
    if (std::strchr(group.bytes, byte) != nullptr && byte != 0) {
      return static_cast<uint8_t>(group.target);
    }
  }
  return byte;
}

uint8_t model_upper(uint8_t byte) {
  struct Pair {
    uint8_t from, to;
  };
  static const Pair pairs[] = {
      {0x83, 'A'},  {0x85, 'A'},  {0xA0, 'A'},  {0x82, 'E'},  {0x88, 'E'},
      {0x89, 'E'},  {0x8A, 'E'},  {0x8B, 'I'},  {0x8C, 'I'},  {0x8D, 'I'},
      {0xA1, 'I'},  {0x93, 'O'},  {0x95, 'O'},  {0xA2, 'O'},  {0x96, 'U'},
      {0x97, 'U'},  {0xA3, 'U'},  {0x98, 'Y'},  {0x81, 0x9A}, {0x84, 0x8E},
      {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
  };
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a' + 'A');
  for (const Pair &pair : pairs) {
    if (pair.from == byte) return pair.to;
  }
  return byte;
}

uint8_t model_lower(uint8_t byte) {
  static const uint8_t capitals[] = {0x80, 0x8E, 0x8F, 0x92, 0x99, 0x9A, 0xA5};
  static const uint8_t smalls[] = {0x87, 0x84, 0x86, 0x91, 0x94, 0x81, 0xA4};
  if (byte >= 'A' && byte <= 'Z') return static_cast<uint8_t>(byte - 'A' + 'a');
  for (size_t i = 0; i < sizeof capitals; ++i) {
    if (capitals[i] == byte) return smalls[i];
  }
  return byte;
}

int model_find(const std::string &needle, const std::string &text, bool folded) {
  if (needle.empty() || text.empty() || needle.size() > text.size()) return -1;
  for (size_t p = 0; p + needle.size() <= text.size() && p <= 32767; ++p) {
    size_t i = 0;
    while (i < needle.size()) {
      uint8_t a = static_cast<uint8_t>(needle[i]);
      uint8_t b = static_cast<uint8_t>(text[p + i]);
      if (folded ? model_fold(a) != model_fold(b) : a != b) break;
      ++i;
    }
    if (i == needle.size()) return static_cast<int>(p);
  }
  return -1;
}

std::string model_sub(const std::string &text, int start, int length) {
  int size = static_cast<int>(text.size());
  int from = start < 0 ? 0 : (start > size ? size : start);
  int count = length < 0 ? 0 : length;
  if (from + count > size) count = size - from;
  return text.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}

std::string model_remove(const std::string &text, const std::string &search) {
  if (search.empty()) return text;
  std::string kept;
  size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, search.size(), search) == 0) {
      at += search.size();
    } else {
      kept += text[at++];
    }
  }
  return kept;
}

std::vector<std::string> model_tokens(const std::string &text, const std::string &set) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    if (set.find(c) != std::string::npos) {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

int32_t model_parse(const std::string &text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  uint32_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9')
    value = value * 10u + static_cast<uint32_t>(text[at++] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// A heap buffer of exactly size bytes, so that the address sanitizer sees any write past it.
std::unique_ptr<char[]> buffer_of(size_t size, const std::string &text = std::string()) {
  std::unique_ptr<char[]> buffer(new char[size]);
  std::memset(buffer.get(), '#', size);
  std::memcpy(buffer.get(), text.c_str(), std::min(size, text.size() + 1));
  return buffer;
}

std::string part(const std::vector<std::string> &parts, size_t i) {
  return i < parts.size() ? parts[i] : std::string();
}

// --- the operations -----------------------------------------------------------------------

void search_operations(const std::vector<std::string> &parts) {
  std::string needle = part(parts, 0);
  std::string text = part(parts, 1);
  check(find_exact(needle.c_str(), text.c_str()) == model_find(needle, text, false), "find_exact");
  check(find_folded(needle.c_str(), text.c_str()) == model_find(needle, text, true), "find_folded");
  check(find_bytes(needle.data(), static_cast<uint16_t>(needle.size()), text.data(),
                   static_cast<uint16_t>(text.size())) == model_find(needle, text, false),
        "find_bytes");
}

void editing_operations(fuzz::Reader &input, const std::vector<std::string> &parts) {
  int16_t start = input.word();
  int16_t length = input.word();
  std::string text = part(parts, 0);
  std::string search = part(parts, 1);

  std::string expected = model_sub(text, start, length);
  auto source = buffer_of(text.size() + 1, text);
  auto dest = buffer_of(expected.size() + 1);
  check(sub_text(source.get(), start, length, dest.get()) == dest.get(), "sub_text result");
  check(dest.get() == expected && source.get() == text, "sub_text into a destination");
  check(sub_text(source.get(), start, length, nullptr) == source.get(), "sub_text in place");
  check(source.get() == expected, "sub_text in place");

  expected = model_sub(text, 0, start < 0 ? 0 : start);
  source = buffer_of(text.size() + 1, text);
  dest = buffer_of(expected.size() + 1);
  check(cut_at(source.get(), start, dest.get()) == dest.get() && dest.get() == expected,
        "cut_at into a destination");
  check(cut_at(source.get(), start, nullptr) == source.get() && source.get() == expected,
        "cut_at in place");

  source = buffer_of(text.size() + 1, text);
  check(remove_all(source.get(), search.c_str()) == source.get() &&
            source.get() == model_remove(text, search),
        "remove_all");

  std::string joined;
  for (size_t i = 0; i < 4 && i < parts.size(); ++i)
    joined += parts[i];
  dest = buffer_of(joined.size() + 1);
  const char *pieces[4];
  for (size_t i = 0; i < 4; ++i)
    pieces[i] = i < parts.size() ? parts[i].c_str() : nullptr;
  char *result =
      parts.size() >= 4
          ? join_texts(dest.get(), pieces[0], pieces[1], pieces[2], pieces[3], kEndOfTexts)
      : parts.size() == 3 ? join_texts(dest.get(), pieces[0], pieces[1], pieces[2], kEndOfTexts)
      : parts.size() == 2 ? join_texts(dest.get(), pieces[0], pieces[1], kEndOfTexts)
                          : join_texts(dest.get(), pieces[0], kEndOfTexts);
  check(result == dest.get() && joined == dest.get(), "join_texts");

  char *copy = dup_text(text.c_str());
  check(copy != nullptr && copy == text && fake::last_allocation_size() == text.size() + 1,
        "dup_text");
  heap_free(copy);
}

void field_operations(fuzz::Reader &input, const std::vector<std::string> &parts) {
  int16_t n = input.word();
  std::string text = part(parts, 0);
  std::string set = part(parts, 1);
  std::vector<std::string> tokens = model_tokens(text, set);
  std::string expected =
      n >= 1 && static_cast<size_t>(n) <= tokens.size() ? tokens[static_cast<size_t>(n - 1)] : "";
  auto dest = buffer_of(text.size() + 1);
  check(token_at(text.c_str(), set.c_str(), n, dest.get()) == dest.get() && dest.get() == expected,
        "token_at");
  uint16_t start = 0;
  uint16_t length = 0;
  int16_t found = token_span(text.c_str(), set.c_str(), n, &start, &length);
  check(found == (expected.empty() ? 0 : 1), "token_span found");
  if (found) check(text.substr(start, length) == expected, "token_span place");

  bool blank = text.find_first_not_of(" \t") == std::string::npos;
  check(is_blank(text.c_str()) == (blank ? 1 : 0), "is_blank");
  int32_t number = model_parse(text);
  check(parse_long(text.c_str()) == number, "parse_long");
  check(parse_int(text.c_str()) == static_cast<int16_t>(static_cast<uint16_t>(number)),
        "parse_int");
}

// The reader on a file of arbitrary bytes: a list of (operation, argument) pairs run against a
// model position.
void reader_operations(fuzz::Reader &input) {
  int16_t size_setting = input.word();
  uint8_t operation_count = input.byte() % 24;
  std::vector<std::pair<uint8_t, uint8_t>> operations;
  for (uint8_t i = 0; i < operation_count; ++i) {
    uint8_t op = input.byte();
    operations.push_back({op, input.byte()});
  }
  std::string file = input.rest();
  fake::add_file("S.INF", file);
  int16_t handle = file_open("S.INF");
  check(handle >= 0, "open");

  int16_t before = set_line_buffer_size(size_setting);
  int line_size =
      size_setting < 0 ? before : (size_setting == 0 ? 1 : std::min<int>(size_setting, 2048));
  check(set_line_buffer_size(-1) == line_size, "set_line_buffer_size");
  const int window = std::min(line_size, 2048);
  int end = static_cast<int>(file.size());
  int position = 0;

  static const char *const keywords[] = {
      "_SHOW_FILE", "_RUN_FILE", "_CHANGE_ENV", "ZAKCOMPINF:", "_SAY_TEXT", "\n", "a", "_run_file"};
  for (const auto &[op, argument] : operations) {
    switch (op % 6) {
      case 0: {  // read_line
        int count = std::min(window, std::max(0, end - position));
        std::string expected;
        int consumed = count;
        for (int i = 0; i < count; ++i) {
          char c = file[static_cast<size_t>(position + i)];
          if (c == '\n') {
            consumed = i + 1;
            break;
          }
          if (c == '\r') continue;
          expected += c == '\0' ? ' ' : c;
        }
        auto dest = buffer_of(static_cast<size_t>(window) + 1);
        check(read_line(handle, dest.get()) == dest.get() && dest.get() == expected, "read_line");
        position += consumed;
        break;
      }
      case 1: {  // back_line
        int result = position;
        if (position > 1) {
          int m = std::min(window, position);
          int w = position - m;
          // The window is shorter when the file was cut below the position.
          int got = std::max(0, std::min(m, end - w));
          int i = 0;
          int j = -1;
          for (int x = got - 1; x >= 1 && j < 0; --x)
            if (file[static_cast<size_t>(w + x)] == '\n') j = x;
          if (j >= 0) {
            for (int x = j - 1; x >= 1; --x) {
              if (file[static_cast<size_t>(w + x)] == '\n') {
                i = x + 1;
                break;
              }
            }
          }
          if (got > 0 && file[static_cast<size_t>(w + i)] == '\n') ++i;
          result = w + i;
        }
        check(back_line(handle) == result, "back_line");
        position = result;
        break;
      }
      case 2:
      case 3: {  // search_file / find_text, with a keyword or a piece of the file
        std::string keyword = keywords[argument % 8];
        if ((argument & 0x80) && end > 0) {
          size_t from = (static_cast<size_t>(argument) * 37) % file.size();
          keyword = file.substr(from, 1 + argument % 13);
          keyword = keyword.substr(0, keyword.find('\0'));
        }
        int16_t mode = static_cast<int16_t>((argument >> 3) % 3);
        std::string translated = file.substr(static_cast<size_t>(std::min(position, end)));
        for (char &c : translated) {
          uint8_t b = static_cast<uint8_t>(c);
          c = static_cast<char>(mode == 0 ? b : mode == 1 ? model_upper(b) : model_lower(b));
        }
        int expected = -2;
        if (!keyword.empty() && end - position >= 1) {
          size_t at = translated.find(keyword);
          if (at != std::string::npos) expected = position + static_cast<int>(at);
        }
        int32_t found = op % 5 == 2 ? search_file(handle, keyword.c_str(), mode, nullptr)
                                    : find_text(handle, keyword.c_str(), mode);
        check(found == expected, "search for a keyword");
        if (found >= 0) position = found;
        break;
      }
      case 4: {  // seek somewhere in the file (or just past it)
        position = end == 0 ? 0 : static_cast<int>(argument * (end + 1) / 256);
        check(file_seek(handle, position, kSeekStart) == position, "seek");
        break;
      }
      case 5: {  // the file changes under the open handle: cut short, or lines appended
        if (argument & 0x80) {
          file.resize(static_cast<size_t>((argument & 0x7F) * (end + 1) / 128));
        } else {
          file += std::string(keywords[argument % 8]) + " X|Y\r\n";
        }
        end = static_cast<int>(file.size());
        fake::add_file("S.INF", file);
        break;
      }
    }
    check(file_tell(handle) == position, "position after operation " + std::to_string(op % 6));
  }
  check(file_size(handle) == end && file_tell(handle) == position, "file_size");
  file_close(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader input{data, size};
  uint8_t operation = input.byte();
  fake::reset();
  if (operation % 4 == 3) {
    reader_operations(input);
    return 0;
  }
  uint8_t arguments[4] = {input.byte(), input.byte(), input.byte(), input.byte()};
  std::vector<std::string> parts = fuzz::split(input.rest(), '\0', 8);
  fuzz::Reader argument_reader{arguments, sizeof arguments};
  if (operation % 4 == 0) search_operations(parts);
  if (operation % 4 == 1) editing_operations(argument_reader, parts);
  if (operation % 4 == 2) field_operations(argument_reader, parts);
  return 0;
}
