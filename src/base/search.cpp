// Searches in byte blocks and texts: exact, through a case table, and folded through the code
// page 437 folding table. A needle's first byte is looked for a machine word at a time where only
// that byte itself can match it, and the rest is compared only where it stands.
#include "base/search.h"

#include "base/bytes.h"
#include "base/code_page_437.h"

namespace {

// 1 when no byte but first itself becomes first through table. Worked out once for each table and
// first byte in turn (a keyword search asks again for every chunk).
int16_t only_itself_becomes(const uint8_t *table, uint8_t first) {
  static const uint8_t *known_table = nullptr;
  static uint8_t known_first = 0;
  static int16_t known_answer = 0;
  if (table != known_table || first != known_first) {
    int16_t alone = table[first] == first;
    for (uint16_t b = 0; b < 256 && alone; ++b) {
      if (b != first && table[b] == first) alone = 0;
    }
    known_table = table;
    known_first = first;
    known_answer = alone;
  }
  return known_answer;
}

// 1 when the count bytes at block, through table (null: as they are), equal those of needle.
int16_t same_through(const uint8_t *table, const uint8_t *needle, const uint8_t *block,
                     uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t b = table != nullptr ? table[block[i]] : block[i];
    if (b != needle[i]) return 0;
  }
  return 1;
}

}  // namespace

int32_t find_byte(const char *block, uint32_t length, uint8_t byte) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(block);
  // A word holds the byte when one of its bytes XORed with it is zero; four words are tested at
  // once, and the byte itself is then looked for among their bytes.
  constexpr uint32_t kWord = sizeof(MachineWord);
  const MachineWord ones = static_cast<MachineWord>(-1) / 255u;
  const MachineWord highs = ones << 7;
  const MachineWord pattern = ones * byte;
  uint32_t i = 0;
  for (; length - i >= 4 * kWord; i += 4 * kWord) {
    MachineWord w[4];
    __builtin_memcpy(w, b + i, sizeof w);
    MachineWord zeros = 0;
    for (MachineWord word : w) {
      MachineWord x = word ^ pattern;
      zeros |= (x - ones) & ~x;
    }
    if (zeros & highs) break;
  }
  for (; i < length; ++i) {
    if (b[i] == byte) return static_cast<int32_t>(i);
  }
  return -1;
}

int16_t find_bytes_through(const uint8_t *table, const char *needle, uint16_t needle_length,
                           const char *block, uint16_t block_length) {
  if (block_length == 0 || needle_length == 0 || needle_length > block_length) return -1;
  const uint8_t *n = reinterpret_cast<const uint8_t *>(needle);
  const uint8_t *b = reinterpret_cast<const uint8_t *>(block);
  uint8_t first = n[0];
  uint32_t last_start = static_cast<uint32_t>(block_length - needle_length);
  // Positions past 32767 have no signed 16-bit form; blocks of the system are far shorter.
  if (last_start > 32767) last_start = 32767;
  if (table == nullptr || only_itself_becomes(table, first)) {
    // Only the first byte itself can start a match: from one of them to the next.
    for (uint32_t p = 0; p <= last_start; ++p) {
      int32_t at = find_byte(block + p, last_start - p + 1, first);
      if (at < 0) return -1;
      p += static_cast<uint32_t>(at);
      if (same_through(table, n + 1, b + p + 1, static_cast<uint16_t>(needle_length - 1))) {
        return static_cast<int16_t>(p);
      }
    }
    return -1;
  }
  for (uint32_t p = 0; p <= last_start; ++p) {
    if (table[b[p]] == first &&
        same_through(table, n + 1, b + p + 1, static_cast<uint16_t>(needle_length - 1))) {
      return static_cast<int16_t>(p);
    }
  }
  return -1;
}

int16_t find_bytes(const char *needle, uint16_t needle_length, const char *block,
                   uint16_t block_length) {
  return find_bytes_through(nullptr, needle, needle_length, block, block_length);
}

int16_t find_exact(const char *needle, const char *text) {
  return find_bytes(needle, text_length(needle), text, text_length(text));
}

int16_t find_folded(const char *needle, const char *text) {
  uint16_t needle_length = text_length(needle);
  uint16_t text_len = text_length(text);
  if (text_len == 0 || needle_length == 0 || needle_length > text_len) return -1;
  const uint8_t *n = reinterpret_cast<const uint8_t *>(needle);
  const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
  uint8_t first = fold_table[n[0]];
  uint16_t last_start = static_cast<uint16_t>(text_len - needle_length);
  // Positions past 32767 have no signed 16-bit form: a match only there counts as none.
  if (last_start > 32767) last_start = 32767;
  for (uint16_t p = 0; p <= last_start; ++p) {
    if (fold_table[t[p]] != first) continue;
    uint16_t i = 1;
    while (i < needle_length && fold_table[n[i]] == fold_table[t[p + i]])
      ++i;
    if (i == needle_length) return static_cast<int16_t>(p);
  }
  return -1;
}
