// Searches in byte blocks and texts: exact (a machine word at a time for the first byte) and
// folded through the code page 437 folding table.
#include "base/search.h"

#include "base/bytes.h"
#include "base/code_page_437.h"
#include "base/word.h"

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
  const MachineWord pattern = every_byte<MachineWord>(first);
  uint32_t p = 0;
  while (p <= last_start) {
    if (last_start - p >= sizeof(MachineWord)) {
      MachineWord word;
      __builtin_memcpy(&word, b + p, sizeof word);
      if (!has_zero_byte(word ^ pattern)) {
        p += sizeof(MachineWord);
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
