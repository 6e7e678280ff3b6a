// The host's console font reader on arbitrary file bytes. Input: a flags byte (bit 0: a set of
// 8 x 16, else 8 x 8; bit 1: a first font of that size is taken before, so that the bytes are
// merged into a set that already holds glyphs), then the bytes of the font file (PSF 1 or 2,
// gzip-compressed or not).
// Checked: bytes refused leave the set exactly as it was; bytes taken count once and fill only
// bytes the set lacked, never touching the rows below the set's height; after the finish every
// byte holds its glyph or the replacement, and the rows below the height stay blank.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/host/display/console_font.h"

namespace {

using fuzz::check;

// A small PSF 2 font of the height with a Unicode table naming glyph 1 "A" and glyph 2 U+FFFD.
std::string first_font(uint8_t height) {
  std::string font;
  auto put32 = [&font](uint32_t value) {
    for (int i = 0; i < 4; ++i)
      font += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  put32(0x864AB572u);
  put32(0);
  put32(32);
  put32(1);
  put32(3);
  put32(height);
  put32(height);
  put32(8);
  for (uint32_t i = 0; i < 3u * height; ++i)
    font += static_cast<char>(0x11 * (i % 15 + 1));
  font +=
      "\xFF"
      "A\xFF"
      "\xEF\xBF\xBD\xFF";
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader input{data, size};
  const uint8_t flags = input.byte();
  const std::string file = input.rest();
  const uint8_t height = (flags & 1) != 0 ? 16 : 8;
  auto glyphs = std::make_unique<ConsoleGlyphs>();
  console_glyphs_begin(glyphs.get(), height);
  if (flags & 2) {
    const std::string first = first_font(height);
    check(console_glyphs_take(glyphs.get(), reinterpret_cast<const uint8_t *>(first.data()),
                              first.size()) == 1,
          "the first font was refused");
  }
  const auto before = std::make_unique<ConsoleGlyphs>(*glyphs);
  const int taken = console_glyphs_take(
      glyphs.get(), reinterpret_cast<const uint8_t *>(file.data()), file.size());
  check(taken == 0 || taken == 1, "take gave " + std::to_string(taken));
  if (taken == 0) {
    check(std::memcmp(glyphs.get(), before.get(), sizeof(ConsoleGlyphs)) == 0,
          "a refused font changed the set");
  } else {
    check(glyphs->fonts_taken == before->fonts_taken + 1, "the font was not counted once");
    for (int byte = 0; byte < 256; ++byte) {
      if (before->found[byte]) {
        check(glyphs->found[byte] && std::memcmp(glyphs->rows[byte], before->rows[byte], 16) == 0,
              "a glyph found before was replaced: byte " + std::to_string(byte));
      }
    }
  }
  const int finished = console_glyphs_finish(glyphs.get());
  check(finished == (glyphs->fonts_taken > 0 ? 1 : 0), "finish disagrees with the fonts taken");
  for (int byte = 0; byte < 256; ++byte) {
    for (int row = height; row < 16; ++row) {
      check(glyphs->rows[byte][row] == 0, "a row below the height was written");
    }
    if (finished && !glyphs->found[byte]) {
      check(std::memcmp(glyphs->rows[byte], glyphs->replacement, 16) == 0,
            "a missing byte did not take the replacement");
    }
  }
  return 0;
}
