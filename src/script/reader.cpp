// The script reader: read_line, back_line and the chunked keyword search on the script handle's
// own position, plus the byte-block search and the table translation beneath them. All work
// areas are local and of fixed size; nothing is allocated and the script is never held whole.
#include "script/reader.h"

#include "platform/platform.h"
#include "startup/startup.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr int16_t kAbortKey = 27;

uint16_t line_buffer_size = 1024;

// A machine word for the byte search: 64 bits on the host, 32 on DOS.
typedef unsigned long SearchWord;

uint16_t line_window() {
  return line_buffer_size < kReadAreaSize ? line_buffer_size : kReadAreaSize;
}

}  // namespace

// clang-format off
const uint8_t upper_table[256] = {
  0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
  0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
  0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
  0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
  0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
  0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
  0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
  0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
  0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
  0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
  0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
  0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
  0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
  0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
  0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

const uint8_t lower_table[256] = {
  0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
  0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
  0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
  0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
  0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
  0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
  0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
  0x87, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x84, 0x86,
  0x90, 0x91, 0x91, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x94, 0x81, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
  0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA4, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
  0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
  0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
  0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
  0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
  0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// clang-format on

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

int16_t find_bytes(const char *needle, uint16_t needle_length, const char *block,
                   uint16_t block_length) {
  if (block_length == 0 || needle_length == 0 || needle_length > block_length) return -1;
  const uint8_t *n = reinterpret_cast<const uint8_t *>(needle);
  const uint8_t *b = reinterpret_cast<const uint8_t *>(block);
  uint8_t first = n[0];
  uint32_t last_start = static_cast<uint32_t>(block_length - needle_length);
  // Positions past 32767 have no signed 16-bit form; blocks of the system are far shorter.
  if (last_start > 32767) last_start = 32767;
  // The first byte is looked for a machine word at a time: a word holds it when one of its bytes
  // XORed with it is zero.
  const SearchWord ones = static_cast<SearchWord>(-1) / 255u;
  const SearchWord highs = ones << 7;
  const SearchWord pattern = ones * first;
  uint32_t p = 0;
  while (p <= last_start) {
    if (last_start - p >= sizeof(SearchWord)) {
      SearchWord word;
      __builtin_memcpy(&word, b + p, sizeof word);
      SearchWord x = word ^ pattern;
      if (((x - ones) & ~x & highs) == 0) {
        p += sizeof(SearchWord);
        continue;
      }
    }
    if (b[p] == first) {
      uint32_t i = 1;
      while (i < needle_length && b[p + i] == n[i])
        ++i;
      if (i == needle_length) return static_cast<int16_t>(p);
    }
    ++p;
  }
  return -1;
}

// Letters of a word of ASCII bytes turned to the other case: the bytes from low to high get their
// 20h bit flipped. Each byte is below 80h, so adding to it never carries into the next byte.
static SearchWord flip_ascii_case(SearchWord word, uint8_t low, uint8_t high) {
  const SearchWord ones = static_cast<SearchWord>(-1) / 255u;
  const SearchWord highs = ones << 7;
  SearchWord at_least_low = (word + ones * static_cast<uint8_t>(0x80 - low)) & highs;
  SearchWord above_high = (word + ones * static_cast<uint8_t>(0x7F - high)) & highs;
  return word ^ ((at_least_low & ~above_high) >> 2);
}

void translate_bytes(char *block, uint16_t length, const uint8_t *table) {
  uint16_t i = 0;
  // The case tables change no ASCII byte but the letters, so a word of ASCII bytes is converted
  // at once; any other byte goes through the table.
  if (table == upper_table || table == lower_table) {
    const SearchWord highs = (static_cast<SearchWord>(-1) / 255u) << 7;
    uint8_t low = table == upper_table ? 'a' : 'A';
    uint8_t high = table == upper_table ? 'z' : 'Z';
    while (length - i >= static_cast<int32_t>(sizeof(SearchWord))) {
      SearchWord word;
      __builtin_memcpy(&word, block + i, sizeof word);
      if (word & highs) {
        for (uint16_t end = static_cast<uint16_t>(i + sizeof word); i < end; ++i) {
          block[i] = static_cast<char>(table[static_cast<uint8_t>(block[i])]);
        }
        continue;
      }
      word = flip_ascii_case(word, low, high);
      __builtin_memcpy(block + i, &word, sizeof word);
      i = static_cast<uint16_t>(i + sizeof word);
    }
  }
  for (; i < length; ++i)
    block[i] = static_cast<char>(table[static_cast<uint8_t>(block[i])]);
}

int16_t abortable_compare(const char *keyword, uint16_t keyword_length, const char *chunk,
                          uint16_t chunk_length) {
  int16_t key = read_key();
  if (key != 0 && key == kAbortKey) return -2;
  return find_bytes(keyword, keyword_length, chunk, chunk_length);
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
  int32_t current = start;
  int32_t chunk = end - start < kReadAreaSize ? end - start : kReadAreaSize;
  while (chunk > 0) {
    int32_t got = file_read(handle, area, static_cast<uint16_t>(chunk));
    if (got != chunk) return -1;
    area[chunk] = '\0';
    if (mode == 1) {
      translate_bytes(area, static_cast<uint16_t>(chunk), upper_table);
    } else if (mode != 0) {
      translate_bytes(area, static_cast<uint16_t>(chunk), lower_table);
    }
    int16_t found = hook == nullptr ? find_bytes(keyword, static_cast<uint16_t>(keyword_length),
                                                 area, static_cast<uint16_t>(chunk))
                                    : hook(keyword, static_cast<uint16_t>(keyword_length), area,
                                           static_cast<uint16_t>(chunk));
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
