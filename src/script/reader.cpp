// The script reader: read_line, back_line and the chunked keyword search on the script handle's
// own position. All work areas are local and of fixed size; nothing is allocated and the script
// is never held whole.
#include "script/reader.h"

#include "base/code_page_437.h"
#include "base/search.h"
#include "keyboard/keyboard.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr int16_t kAbortKey = 27;

uint16_t line_buffer_size = 1024;

uint16_t line_window() {
  return line_buffer_size < kReadAreaSize ? line_buffer_size : kReadAreaSize;
}

}  // namespace

int32_t file_size(int16_t handle) {
  int32_t position = file_tell(handle);
  if (position < 0) return -1;
  int32_t size = file_seek(handle, 0, kSeekEnd);
  file_seek(handle, position, kSeekStart);
  return size;
}

int16_t set_line_buffer_size(int16_t size) {
  int16_t previous = static_cast<int16_t>(line_buffer_size);
  if (size < 0) return previous;
  if (size == 0) {
    line_buffer_size = 1;
  } else if (size > static_cast<int16_t>(kReadAreaSize)) {
    line_buffer_size = kReadAreaSize;
  } else {
    line_buffer_size = static_cast<uint16_t>(size);
  }
  return previous;
}

char *read_line(int16_t handle, char *dest) {
  uint16_t window = line_window();
  // The bytes are read straight into dest and compacted in place: dropping carriage returns only
  // ever moves a byte towards the front.
  int32_t got = file_read(handle, dest, window);
  if (got <= 0) {
    dest[0] = '\0';
    return dest;
  }
  int32_t line_feed_at = -1;
  int32_t kept = 0;
  for (int32_t i = 0; i < got; ++i) {
    uint8_t byte = static_cast<uint8_t>(dest[i]);
    if (byte == kLineFeed) {
      line_feed_at = i;
      break;
    }
    if (byte == kCarriageReturn) continue;
    dest[kept++] = byte == 0 ? ' ' : static_cast<char>(byte);
  }
  dest[kept] = '\0';
  if (line_feed_at >= 0 && got - line_feed_at - 1 > 0) {
    file_seek(handle, -(got - line_feed_at - 1), kSeekCurrent);
  }
  return dest;
}

int32_t back_line(int16_t handle) {
  uint8_t window[kReadAreaSize];
  int32_t position = file_tell(handle);
  if (position < 0) return -1;
  if (position == 0 || position == 1) return position;
  int32_t span = line_window();
  if (span > position) span = position;
  if (file_seek(handle, -span, kSeekCurrent) < 0) return -1;
  int32_t got = file_read(handle, window, static_cast<uint16_t>(span));
  if (got < 0) return -1;
  // w[0] is never examined by the search: a line feed there only counts through the step below.
  int32_t start = 0;
  int32_t first = -1;
  for (int32_t j = got - 1; j >= 1; --j) {
    if (window[j] == kLineFeed) {
      first = j;
      break;
    }
  }
  if (first >= 0) {
    for (int32_t k = first - 1; k >= 1; --k) {
      if (window[k] == kLineFeed) {
        start = k + 1;
        break;
      }
    }
  }
  if (got > 0 && window[start] == kLineFeed) ++start;
  return file_seek(handle, -(got - start), kSeekCurrent);
}

int16_t abortable_compare(const char *keyword, uint16_t keyword_length, const char *chunk,
                          uint16_t chunk_length, const uint8_t *table) {
  int16_t key = read_key();
  if (key != 0 && key == kAbortKey) return -2;
  return find_bytes_through(table, keyword, keyword_length, chunk, chunk_length);
}

int32_t search_file(int16_t handle, const char *keyword, int16_t mode, CompareHook hook) {
  char area[kReadAreaSize + 1];
  int32_t keyword_length = 0;
  while (keyword[keyword_length] != '\0' && keyword_length < kReadAreaSize)
    ++keyword_length;
  int32_t end = file_size(handle);
  int32_t start = file_tell(handle);
  if (end < 0 || start < 0) return -1;
  // A keyword of a whole chunk or more could never advance the search; it counts as not found.
  if (end - start < 1 || keyword_length < 1 || keyword_length >= kReadAreaSize) return -2;
  const uint8_t *table = mode == 0 ? nullptr : mode == 1 ? upper_table : lower_table;
  int32_t current = start;
  int32_t chunk = end - start < kReadAreaSize ? end - start : kReadAreaSize;
  while (chunk > 0) {
    int32_t got = file_read(handle, area, static_cast<uint16_t>(chunk));
    if (got != chunk) return -1;
    area[chunk] = '\0';
    // The chunk is compared through the mode's case table rather than translated first: the
    // match is the same, and only the bytes where a keyword could start are looked at.
    int16_t found = hook == nullptr
                        ? find_bytes_through(table, keyword, static_cast<uint16_t>(keyword_length),
                                             area, static_cast<uint16_t>(chunk))
                        : hook(keyword, static_cast<uint16_t>(keyword_length), area,
                               static_cast<uint16_t>(chunk), table);
    if (found == -2) {
      file_seek(handle, start, kSeekStart);
      return -3;
    }
    if (found >= 0) {
      current += found;
      file_seek(handle, current, kSeekStart);
      return current;
    }
    // The read ended where the file ends exactly when current + chunk reaches the size taken at
    // the start; the position is not asked again for every chunk.
    if (current + chunk >= end) break;
    current = current + chunk - keyword_length;
    file_seek(handle, current, kSeekStart);
    if (end - current < chunk) chunk = end - current;
  }
  file_seek(handle, start, kSeekStart);
  return -2;
}

int32_t find_text(int16_t handle, const char *keyword, int16_t mode) {
  return search_file(handle, keyword, mode, abortable_compare);
}
