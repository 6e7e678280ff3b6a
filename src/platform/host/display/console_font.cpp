// Console fonts read at run time into the teletype's glyph sets (the rules are in the header).
// Supports: PSF 1 (256 or 512 glyphs, with or without a Unicode table and its sequences) and
// PSF 2 version 0 (any glyph count, UTF-8 Unicode table), 8 pixels across; gzip-compressed files
// through libz, loaded with dlopen at the first compressed file. Does not support: fonts of
// other widths (no cell is scaled), Unicode sequences (only single characters name a glyph),
// files or inflated fonts above 1 MiB (no console font comes near that).
#include "platform/host/display/console_font.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/keys/code_page_437.h"
#include "platform/host/process/zlib_symbols.h"
#include "platform/platform.h"

namespace {

constexpr size_t kMostFontBytes = size_t{1} << 20;
constexpr size_t kPathSize = 4096;
constexpr size_t kNamedSize = 8192;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// --- the code page's characters --------------------------------------------------------------

// Look-alikes that a font may hold instead of a byte's own character, best first after it.
struct LookAlike {
  uint8_t byte;
  uint16_t code_point;
};
constexpr LookAlike kLookAlikes[] = {
    {0x07, 0x2219}, {0x10, 0x25B6}, {0x11, 0x25C0}, {0x1E, 0x25B4}, {0x1F, 0x25BE}, {0xE1, 0x03B2},
    {0xE4, 0x2211}, {0xE6, 0x03BC}, {0xEA, 0x2126}, {0xED, 0x03D5}, {0xED, 0x2205}, {0xED, 0x00F8},
    {0xEE, 0x2208}, {0xF9, 0x00B7}, {0xFA, 0x2219}, {0xFE, 0x25AA}, {0xFF, 0x0020},
};
constexpr size_t kLookAlikeCount = sizeof kLookAlikes / sizeof kLookAlikes[0];

// Every character that stands for a byte, with its rank (0 the byte's own, then the look-alikes
// in order), sorted by character, so that each character of a font's table is one search.
struct CharacterUse {
  uint32_t code_point;
  uint8_t byte;
  uint8_t rank;
};
constexpr size_t kUseCount = 256 + kLookAlikeCount;
CharacterUse uses[kUseCount];
int uses_built = 0;

void build_uses(void) {
  if (uses_built) return;
  size_t count = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const uint8_t b = static_cast<uint8_t>(byte);
    uses[count++] = {unicode_glyph_of_cp437(b), b, 0};
  }
  uint8_t ranks[256] = {};
  for (const LookAlike &alike : kLookAlikes) {
    uses[count++] = {alike.code_point, alike.byte, static_cast<uint8_t>(++ranks[alike.byte])};
  }
  for (size_t i = 1; i < count; ++i) {  // insertion sort: a few hundred entries, once
    const CharacterUse use = uses[i];
    size_t j = i;
    for (; j > 0 && uses[j - 1].code_point > use.code_point; --j)
      uses[j] = uses[j - 1];
    uses[j] = use;
  }
  uses_built = 1;
}

// The first use of code_point, or kUseCount when none.
size_t first_use(uint32_t code_point) {
  size_t low = 0;
  size_t high = kUseCount;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (uses[middle].code_point < code_point) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < kUseCount && uses[low].code_point == code_point ? low : kUseCount;
}

// --- one font ---------------------------------------------------------------------------------

// A font's glyphs as its file holds them.
struct Font {
  const uint8_t *glyphs;  // count glyphs of height bytes each
  uint32_t count;
  uint32_t height;
  const uint8_t *table;  // the Unicode table, or null
  size_t table_size;
  int table_in_utf8;  // PSF 2: UTF-8; PSF 1: 16-bit little-endian units
};

uint32_t read_u32(const uint8_t *bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// The header's fields, checked against the file's size; 0 when it is no font of 8 across.
int parse_font(const uint8_t *bytes, size_t size, Font *font) {
  memset(font, 0, sizeof *font);
  if (size >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    const uint8_t mode = bytes[2];
    font->count = (mode & 0x01) != 0 ? 512 : 256;
    font->height = bytes[3];
    const size_t glyph_bytes = size_t{font->count} * font->height;
    if (font->height == 0 || glyph_bytes > size - 4) return 0;
    font->glyphs = bytes + 4;
    if ((mode & 0x06) != 0) {  // a table, with or without sequences
      font->table = bytes + 4 + glyph_bytes;
      font->table_size = size - 4 - glyph_bytes;
    }
    return 1;
  }
  constexpr size_t kPsf2Header = 32;
  if (size < kPsf2Header || read_u32(bytes) != 0x864AB572u) return 0;
  const uint32_t version = read_u32(bytes + 4);
  const uint32_t header_size = read_u32(bytes + 8);
  const uint32_t flags = read_u32(bytes + 12);
  font->count = read_u32(bytes + 16);
  const uint32_t glyph_size = read_u32(bytes + 20);
  font->height = read_u32(bytes + 24);
  const uint32_t width = read_u32(bytes + 28);
  if (version != 0 || width != 8 || font->count == 0 || font->height == 0) return 0;
  if (glyph_size != font->height || header_size < kPsf2Header || header_size > size) return 0;
  const uint64_t glyph_bytes = uint64_t{font->count} * glyph_size;
  if (glyph_bytes > size - header_size) return 0;
  font->glyphs = bytes + header_size;
  if ((flags & 1) != 0) {
    font->table = bytes + header_size + glyph_bytes;
    font->table_size = size - header_size - static_cast<size_t>(glyph_bytes);
    font->table_in_utf8 = 1;
  }
  return 1;
}

// One UTF-8 character at bytes (at most left bytes): its length, or 0 when the bytes are no
// well-formed character (overlong forms and surrogates included).
size_t decode_utf8(const uint8_t *bytes, size_t left, uint32_t *code_point) {
  const uint8_t lead = bytes[0];
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (length > left) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (bytes[i] & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

// What one font offers the set: for each byte the glyph of its best-ranked character, and the
// font's replacement glyph.
struct Offer {
  int32_t glyph[256];  // -1: none
  uint8_t rank[256];
  int32_t replacement;  // U+FFFD's glyph, else "?"'s, else -1
  int32_t question_mark;
};

void offer_character(Offer *offer, uint32_t code_point, uint32_t glyph) {
  if (code_point == kReplacementCharacter) offer->replacement = static_cast<int32_t>(glyph);
  if (code_point == '?' && offer->question_mark < 0) {
    offer->question_mark = static_cast<int32_t>(glyph);
  }
  for (size_t at = first_use(code_point); at < kUseCount && uses[at].code_point == code_point;
       ++at) {
    const CharacterUse &use = uses[at];
    if (offer->glyph[use.byte] < 0 || use.rank < offer->rank[use.byte]) {
      offer->glyph[use.byte] = static_cast<int32_t>(glyph);
      offer->rank[use.byte] = use.rank;
    }
  }
}

// The single characters of each glyph's entry (sequences, which follow an FFFEh unit or an FEh
// byte, name no glyph here). The table ends at the font's last glyph or where it is cut off.
void read_table(const Font &font, Offer *offer) {
  size_t at = 0;
  for (uint32_t glyph = 0; glyph < font.count && at < font.table_size; ++glyph) {
    int in_sequences = 0;
    for (;;) {
      uint32_t code_point = 0;
      if (font.table_in_utf8) {
        if (at >= font.table_size) return;
        const uint8_t byte = font.table[at];
        if (byte == 0xFF) {
          ++at;
          break;
        }
        if (byte == 0xFE) {
          in_sequences = 1;
          ++at;
          continue;
        }
        const size_t length = decode_utf8(font.table + at, font.table_size - at, &code_point);
        if (length == 0) {
          ++at;  // not a character: passed over
          continue;
        }
        at += length;
      } else {
        if (font.table_size - at < 2) return;
        code_point = uint32_t{font.table[at]} | uint32_t{font.table[at + 1]} << 8;
        at += 2;
        if (code_point == 0xFFFF) break;
        if (code_point == 0xFFFE) {
          in_sequences = 1;
          continue;
        }
      }
      if (!in_sequences) offer_character(offer, code_point, glyph);
    }
  }
}

void make_offer(const Font &font, Offer *offer) {
  for (int byte = 0; byte < 256; ++byte) {
    offer->glyph[byte] = -1;
    offer->rank[byte] = 0;
  }
  offer->replacement = -1;
  offer->question_mark = -1;
  if (font.table != nullptr) {
    build_uses();
    read_table(font, offer);
  } else {
    // No table: the glyphs stand in the code page's order.
    for (uint32_t byte = 0; byte < 256 && byte < font.count; ++byte)
      offer->glyph[byte] = static_cast<int32_t>(byte);
    if (font.count > '?') offer->question_mark = '?';
  }
  if (offer->replacement < 0) offer->replacement = offer->question_mark;
}

// --- gzip --------------------------------------------------------------------------------------

// libz, loaded at the first compressed file.
struct FontZlib {
  Library library = library_of("libz.so.1", RTLD_NOW | RTLD_LOCAL, kZlibSymbols, &lib);
  ZlibFunctions lib = {};
  int tried = 0;
};

FontZlib zlib;

int load_zlib(void) {
  if (!zlib.tried) {
    zlib.tried = 1;
    library_open(&zlib.library);
  }
  return zlib.library.handle != nullptr;
}

int is_gzip(const uint8_t *bytes, size_t size) {
  return size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// The first gzip member of bytes, inflated into a block of the heap (*size its length), or null
// when it is damaged, cut off, larger than kMostFontBytes or zlib cannot be loaded.
uint8_t *inflate_gzip(const uint8_t *bytes, size_t size, size_t *inflated) {
  if (!load_zlib() || size > kMostFontBytes) return nullptr;
  size_t room = 64 * 1024;
  uint8_t *out = static_cast<uint8_t *>(malloc(room));
  if (out == nullptr) return nullptr;
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (zlib.lib.inflateInit2_(&stream, 15 + 16, ZLIB_VERSION, static_cast<int>(sizeof stream)) !=
      Z_OK) {
    free(out);
    return nullptr;
  }
  stream.next_in = const_cast<Bytef *>(bytes);
  stream.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.total_out == room) {
      if (room >= kMostFontBytes) break;  // too large for a console font
      uint8_t *larger = static_cast<uint8_t *>(realloc(out, room * 2));
      if (larger == nullptr) break;
      out = larger;
      room *= 2;
    }
    stream.next_out = out + stream.total_out;
    stream.avail_out = static_cast<uInt>(room - stream.total_out);
    status = zlib.lib.inflate(&stream, Z_NO_FLUSH);
  }
  *inflated = stream.total_out;
  zlib.lib.inflateEnd(&stream);
  if (status != Z_STREAM_END) {
    free(out);
    return nullptr;
  }
  return out;
}

// --- files ---------------------------------------------------------------------------------------

const char *const kSystemDirectories[] = {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts",
                                          "/usr/lib/kbd/consolefonts", nullptr};
const char *const kNames8x16[] = {"default8x16.psfu.gz",
                                  "default8x16.psf.gz",
                                  "default8x16.psfu",
                                  "default8x16.psf",
                                  "Uni2-VGA16.psf.gz",
                                  "FullGreek-VGA16.psf.gz",
                                  nullptr};
const char *const kNames8x8[] = {"Uni2-VGA8.psf.gz", "FullGreek-VGA8.psf.gz", "lat0-08.psfu.gz",
                                 "lat0-08.psf.gz", nullptr};

// The whole of a regular file of at most kMostFontBytes, in a block of the heap; null when it
// cannot be read.
uint8_t *read_file(const char *path, size_t *size) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return nullptr;
  struct stat status;
  uint8_t *bytes = nullptr;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      static_cast<uint64_t>(status.st_size) <= kMostFontBytes) {
    const size_t length = static_cast<size_t>(status.st_size);
    bytes = static_cast<uint8_t *>(malloc(length));
    size_t done = 0;
    while (bytes != nullptr && done < length) {
      const ssize_t got = read(descriptor, bytes + done, length - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    if (bytes != nullptr && done != length) {
      free(bytes);
      bytes = nullptr;
    }
    *size = length;
  }
  close(descriptor);
  return bytes;
}

// The file a font name means (the header's rule) into path; 0 when there is none.
int find_font_file(const char *name, const char *const *directories, char *path) {
  if (strchr(name, '/') != nullptr) {
    if (strlen(name) >= kPathSize) return 0;
    strcpy(path, name);
    return 1;
  }
  for (const char *const *directory = directories; *directory != nullptr; ++directory) {
    struct stat status;
    const int length = snprintf(path, kPathSize, "%s/%s", *directory, name);
    if (length > 0 && static_cast<size_t>(length) < kPathSize && stat(path, &status) == 0 &&
        S_ISREG(status.st_mode)) {
      return 1;
    }
  }
  return 0;
}

int complete(const ConsoleGlyphs *glyphs) {
  for (int byte = 0; byte < 256; ++byte) {
    if (!glyphs->found[byte]) return 0;
  }
  return 1;
}

// Offers the file of name to each set that still lacks a glyph.
void take_file(const char *name, const char *const *directories, ConsoleGlyphs *const *sets,
               int set_count) {
  int wanted = 0;
  for (int i = 0; i < set_count; ++i)
    wanted = wanted || !complete(sets[i]);
  char path[kPathSize];
  if (!wanted || !find_font_file(name, directories, path)) return;
  size_t size = 0;
  uint8_t *bytes = read_file(path, &size);
  if (bytes == nullptr) return;
  for (int i = 0; i < set_count; ++i) {
    if (!complete(sets[i])) console_glyphs_take(sets[i], bytes, size);
  }
  free(bytes);
}

void take_list(const char *const *names, const char *const *directories, ConsoleGlyphs *const *sets,
               int set_count) {
  for (const char *const *name = names; *name != nullptr; ++name)
    take_file(*name, directories, sets, set_count);
}

// STARTPIC_FONT's files, split at ":" (empty parts skipped).
void take_named(const char *named, const char *const *directories, ConsoleGlyphs *const *sets,
                int set_count) {
  char name[kNamedSize];
  while (*named != '\0') {
    const char *end = strchr(named, ':');
    const size_t length = end != nullptr ? static_cast<size_t>(end - named) : strlen(named);
    if (length > 0 && length < sizeof name) {
      memcpy(name, named, length);
      name[length] = '\0';
      take_file(name, directories, sets, set_count);
    }
    named += length;
    if (*named == ':') ++named;
  }
}

}  // namespace

void console_glyphs_begin(ConsoleGlyphs *glyphs, uint8_t height) {
  memset(glyphs, 0, sizeof *glyphs);
  glyphs->height = height;
}

int console_glyphs_take(ConsoleGlyphs *glyphs, const uint8_t *bytes, size_t size) {
  uint8_t *inflated = nullptr;
  if (is_gzip(bytes, size)) {
    size_t inflated_size = 0;
    inflated = inflate_gzip(bytes, size, &inflated_size);
    if (inflated == nullptr) return 0;
    bytes = inflated;
    size = inflated_size;
  }
  Font font;
  const int usable = parse_font(bytes, size, &font) && font.height == glyphs->height &&
                     glyphs->height <= sizeof glyphs->rows[0];
  if (usable) {
    Offer offer;
    make_offer(font, &offer);
    for (int byte = 0; byte < 256; ++byte) {
      if (glyphs->found[byte] || offer.glyph[byte] < 0) continue;
      memcpy(glyphs->rows[byte], font.glyphs + static_cast<size_t>(offer.glyph[byte]) * font.height,
             font.height);
      glyphs->found[byte] = 1;
    }
    if (glyphs->fonts_taken == 0 && offer.replacement >= 0) {
      memcpy(glyphs->replacement,
             font.glyphs + static_cast<size_t>(offer.replacement) * font.height, font.height);
    }
    if (glyphs->fonts_taken < 255) ++glyphs->fonts_taken;
  }
  free(inflated);
  return usable;
}

int console_glyphs_finish(ConsoleGlyphs *glyphs) {
  if (glyphs->fonts_taken == 0) return 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (!glyphs->found[byte]) memcpy(glyphs->rows[byte], glyphs->replacement, glyphs->height);
  }
  return 1;
}

int console_fonts_load_from(VgaFonts *fonts, const char *const *directories, const char *named) {
  ConsoleGlyphs glyphs_8x16;
  ConsoleGlyphs glyphs_8x8;
  console_glyphs_begin(&glyphs_8x16, 16);
  console_glyphs_begin(&glyphs_8x8, 8);
  ConsoleGlyphs *const both[] = {&glyphs_8x16, &glyphs_8x8};
  if (named != nullptr && *named != '\0') {
    take_named(named, directories, both, 2);
  } else {
    take_list(kNames8x16, directories, both, 1);
    take_list(kNames8x8, directories, both + 1, 1);
  }
  memset(fonts, 0, sizeof *fonts);
  fonts->has_8x16 = static_cast<uint8_t>(console_glyphs_finish(&glyphs_8x16));
  fonts->has_8x8 = static_cast<uint8_t>(console_glyphs_finish(&glyphs_8x8));
  for (int byte = 0; byte < 256; ++byte) {
    if (fonts->has_8x16) memcpy(fonts->glyphs_8x16[byte], glyphs_8x16.rows[byte], 16);
    if (fonts->has_8x8) memcpy(fonts->glyphs_8x8[byte], glyphs_8x8.rows[byte], 8);
  }
  return (fonts->has_8x16 ? kConsoleFont8x16 : 0) | (fonts->has_8x8 ? kConsoleFont8x8 : 0);
}

int console_fonts_load(VgaFonts *fonts) {
  return console_fonts_load_from(fonts, kSystemDirectories, getenv("STARTPIC_FONT"));
}

void console_fonts_describe_missing(int16_t mode, const char *named, char *dest, size_t size) {
  const char *shape = mode == kModeLinear320 ? "8 x 8" : "8 x 16";
  if (named != nullptr && *named != '\0') {
    snprintf(dest, size,
             "STARTPIC_FONT names no usable PSF font of %s (8 pixels across): the text is not "
             "drawn over the picture",
             shape);
    return;
  }
  snprintf(dest, size,
           "no console font of %s found in %s (install console-setup-linux, or name a PSF font "
           "in STARTPIC_FONT): the text is not drawn over the picture",
           shape, kSystemDirectories[0]);
}
