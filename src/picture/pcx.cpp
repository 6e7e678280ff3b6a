// PCX display onto the VGA.
//
// Supports: 1 plane of 1 bit (two colours, mode 18), 2 to 4 planes of 1 bit or one plane of
// 2 or 4 bits read as planes (up to 16 colours, mode 18, palette from the header), and 8 bits per
// pixel with the 256-colour palette block at the end of the file (mode 19). Placement by row and
// column on a screen cleared to a background colour; the header's Xmin and Ymin do not place it.
// Does not support: 24-bit colour (such a file has no palette block and is refused), scaling.
// The picture is never held whole: one scan line at a time is decoded into one heap block.
#include "base/bytes.h"
#include "base/fields.h"
#include "base/word.h"
#include "picture/picture.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kPaletteMarker = 12;
constexpr int32_t kPaletteBlockSize = 769;
constexpr uint16_t kPaletteBytes = 768;
constexpr uint16_t kColormapBytes = 48;
// The room past a line block's size that lets the decoder store a last run whole: a run of up to
// 63 bytes begun just below the line's end, stored in whole double words.
constexpr uint16_t kLineRoom = 63 + 3;

struct Layout {
  int16_t mode;
  uint16_t bytes_per_row;
  uint16_t screen_height;
};

// In mode 18 a display byte holds 8 pixels of each plane; in mode 19 one pixel.
constexpr Layout kPlanarLayout = {kModePlanar640, video_mode_shape(kModePlanar640).width / 8,
                                  video_mode_shape(kModePlanar640).height};
constexpr Layout kLinearLayout = {kModeLinear320, video_mode_shape(kModeLinear320).width,
                                  video_mode_shape(kModeLinear320).height};

ByteStream picture_stream;

uint16_t read_le16(const uint8_t *bytes) {
  return static_cast<uint16_t>(bytes[0] | (static_cast<uint16_t>(bytes[1]) << 8));
}

// A number field of the picture text: 0 when missing or blank, else its decimal value.
int16_t number_field(const char *picture_spec, int16_t n) {
  uint16_t start = 0;
  uint16_t length = 0;
  if (!token_span(picture_spec, "@", n, &start, &length)) return 0;
  for (uint16_t i = 0; i < length; ++i) {
    char c = picture_spec[start + i];
    // parse_int stops at the "@" or the end that closes the token, so the token is read whole.
    if (c != ' ' && c != '\t') return parse_int(picture_spec + start);
  }
  return 0;
}

// Where one block copy of a decoded line's bytes lands in a display row; the same for every row.
struct RowCopy {
  uint32_t source;  // offset in the decoded line
  uint16_t column;  // byte offset in the row
  uint16_t count;   // 0: nothing of it is on screen
};

// The copy of up to count bytes at source of the decoded line into the row at byte_column,
// clipped to the row. A negative byte column drops the bytes left of the screen; a column at or
// past the row's end copies nothing.
RowCopy clipped_copy(int16_t byte_column, uint16_t bytes_per_row, uint32_t source, uint32_t count) {
  RowCopy copy = {source, 0, 0};
  uint32_t skip = 0;
  uint32_t column = 0;
  if (byte_column < 0) {
    skip = static_cast<uint32_t>(-static_cast<int32_t>(byte_column));
  } else {
    column = static_cast<uint32_t>(byte_column);
  }
  if (column >= bytes_per_row || skip >= count) return copy;
  count -= skip;
  if (count > bytes_per_row - column) count = bytes_per_row - column;
  copy.source = source + skip;
  copy.column = static_cast<uint16_t>(column);
  copy.count = static_cast<uint16_t>(count);
  return copy;
}

void write_row(uint16_t row_offset, const uint8_t *line, const RowCopy &copy) {
  if (copy.count == 0) return;
  display_write(static_cast<uint16_t>(row_offset + copy.column), line + copy.source, copy.count);
}

// 1 when the row copies store every byte of every plane of the screen (mode 18: four planes,
// or one copy under the map mask of all four) or every pixel (mode 19) in every screen row.
int16_t covers_screen(const RowCopy *copies, uint16_t copy_count, const Layout &layout,
                      uint16_t first_row, uint16_t end_row) {
  if (first_row != 0 || end_row < layout.screen_height) return 0;
  if (layout.mode == kModePlanar640 && copy_count != 1 && copy_count != 4) return 0;
  for (uint16_t i = 0; i < copy_count; ++i) {
    if (copies[i].column != 0 || copies[i].count != layout.bytes_per_row) return 0;
  }
  return 1;
}

int16_t stop(uint8_t *block, int16_t result) {
  heap_free(block);
  stream_close(&picture_stream);
  return result;
}

// Names why the picture is not shown (a FailureKind), then stops with 0.
int16_t refuse(uint8_t *block, int16_t kind, const char *file_name, int32_t detail) {
  report_failure(kind, file_name, detail);
  return stop(block, 0);
}

// A file that is no PCX picture, offered to the platform: no PCX file when it is none of the
// platform's either; else shown, or refused for the platform's reason.
int16_t show_other(const char *file_name, const PictureFields &fields) {
  int32_t detail = 0;
  int16_t result = picture_show_other(picture_stream.handle, file_name, fields.row, fields.column,
                                      background_index(fields.colour, kModePlanar640), &detail);
  if (result == kOtherPictureNotMine) return refuse(nullptr, kFailurePictureNotPcx, file_name, 0);
  if (result == kOtherPictureNoMode) return stop(nullptr, 0);
  if (result != kOtherPictureShown) return refuse(nullptr, result, file_name, detail);
  return stream_close(&picture_stream);
}

// A one-plane picture of 2 or 4 bits a pixel is decoded as planes, so its lines rarely decode.
int16_t scan_line_failure(const PcxHeader *header) {
  int16_t packed =
      header->planes == 1 && (header->bits_per_pixel == 2 || header->bits_per_pixel == 4);
  return packed ? kFailurePicturePackedPixels : kFailurePictureScanLine;
}

// --- the decoder's byte moves ------------------------------------------------------------------

// The scan for run codes reads a machine word at a time (8 bytes on a 64-bit host, 4 in the
// 16-bit DOS build, whose registers are 32 bits wide on a 386).
using ScanWord = uintptr_t;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a word is its lowest");

uint32_t first_marked_byte(ScanWord marks) {
  if (sizeof marks == 8) return static_cast<uint32_t>(__builtin_ctzll(marks)) / 8;
  return static_cast<uint32_t>(__builtin_ctz(static_cast<uint32_t>(marks))) / 8;
}

// How many of the first limit bytes come before the first byte of C0h or above.
inline uint32_t literal_span(const uint8_t *bytes, uint32_t limit) {
  uint32_t at = 0;
  while (at + sizeof(ScanWord) <= limit) {
    ScanWord word;
    __builtin_memcpy(&word, bytes + at, sizeof word);
    // Bit 7 of a byte stays set where its bits 7 and 6 are both set: the byte is C0h or above.
    ScanWord marks = word & (word << 1) & kEveryByteHigh<ScanWord>;
    if (marks != 0) return at + first_marked_byte(marks);
    at += sizeof word;
  }
  while (at < limit && bytes[at] < 0xC0)
    ++at;
  return at;
}

// Where the build turns plain byte loops into string instructions (DOS), the loops below are
// left to it; elsewhere longer spans and runs go through the core's word-at-a-time block moves.
#if !defined(STARTPIC_STRING_INSTRUCTIONS)
// Spans and runs shorter than this move byte by byte: a block move costs more to set up.
constexpr uint32_t kShortestBlock = 8;
#endif
inline void copy_span(uint8_t *__restrict to, const uint8_t *__restrict from, uint32_t count) {
#if !defined(STARTPIC_STRING_INSTRUCTIONS)
  if (count >= kShortestBlock) {
    copy_bytes(to, from, count);
    return;
  }
#endif
  for (uint32_t i = 0; i < count; ++i)
    to[i] = from[i];
}

inline void fill_run(uint8_t *to, uint8_t value, uint32_t count) {
#if !defined(STARTPIC_STRING_INSTRUCTIONS)
  if (count >= kShortestBlock) {
    fill_bytes(to, value, count);
    return;
  }
#endif
  for (uint32_t i = 0; i < count; ++i)
    to[i] = value;
}

#if !defined(STARTPIC_STRING_INSTRUCTIONS)
// The block loop goes by 64-bit words, whatever the width of the host's registers.
constexpr uint32_t kWord = 8;

inline uint64_t load_word(const uint8_t *from) {
  uint64_t word;
  __builtin_memcpy(&word, from, sizeof word);
  return word;
}

inline void store_word(uint8_t *to, uint64_t word) {
  __builtin_memcpy(to, &word, sizeof word);
}

// A run of up to 63 bytes as 64 bytes of its value in four 16-byte stores, whatever its length:
// no loop and no branch on the length, which varies from code to code. The bytes past the run
// are stored again by the codes that follow.
inline void store_run(uint8_t *to, uint8_t value) {
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  Bytes16 pattern = Bytes16{} + value;
  for (uint32_t k = 0; k < 64; k += sizeof pattern)
    __builtin_memcpy(to + k, &pattern, sizeof pattern);
}

// What the block loop below needs: the block's 64 bytes buffered, and a word beyond (the value
// of a code at its last byte, and the whole word in which the copy of literal bytes near its end
// reads them); room in the line for a span of up to 63 literal bytes stored in whole words and a
// run of up to 63 stored as 64 bytes.
constexpr ptrdiff_t kBlockInRoom = 64 + kWord;
constexpr ptrdiff_t kBlockOutRoom = 128;

// Bit k of the result is set where byte k of the 64 at from is C0h or above.
inline uint64_t high_byte_mask(const uint8_t *from) {
  uint64_t mask = 0;
  for (uint32_t k = 0; k < 64; k += kWord) {
    uint64_t word = load_word(from + k);
    uint64_t marks = (word & (word << 1) & kEveryByteHigh<uint64_t>) >> 7;  // bit 8i: byte i >= C0h
    mask |= ((marks * 0x0102040810204080ull) >> 56) << k;  // the eight bits side by side
  }
  return mask;
}

// Decodes 64 bytes of codes at a time while they lie a block and more inside the buffer and
// each store stays a run and more inside the line, without a branch on each byte. Which bytes
// are run codes is worked out for the whole block at once: a byte of C0h or above is a code
// unless the byte before it is one (then it is that code's value), so in each stretch of such
// bytes the codes stand at even distances from the stretch's start. Then each code's literal
// bytes before it are copied a word at a time and its run stored by store_run. Bytes stored
// past the end of a span or a run lie below the line's end and are stored again by the codes
// that follow, so only the line's own bytes remain. The rest is left to the careful loop of
// decode_scanline.
inline void decode_far_from_the_ends(uint8_t **out_place, const uint8_t *end,
                                     const uint8_t **in_place, const uint8_t *in_end) {
  constexpr uint64_t kEvenBits = 0x5555555555555555ull;
  constexpr ptrdiff_t kOutRoom = kBlockOutRoom;
  uint8_t *out = *out_place;
  const uint8_t *block = *in_place;
  uint32_t at = 0;  // where the next code or literal byte stands in the block (0 or 1 at its start)
  constexpr ptrdiff_t kInRoom = kBlockInRoom;
  while (in_end - block >= kInRoom && end - out >= kOutRoom) {
    uint64_t high = high_byte_mask(block) & (~uint64_t{0} << at);
    uint64_t starts = high & ~(high << 1);
    uint64_t even_stretches = high & ~((starts & kEvenBits) + high);  // stretches begun at even k
    uint64_t codes = (even_stretches & kEvenBits) | (high & ~even_stretches & ~kEvenBits);
    while (codes != 0) {
      uint32_t code_at = static_cast<uint32_t>(__builtin_ctzll(codes));
      codes &= codes - 1;
      for (uint32_t k = at; k < code_at; k += kWord)  // the literal bytes before the code
        store_word(out + (k - at), load_word(block + k));
      out += code_at - at;
      store_run(out, block[code_at + 1]);
      out += block[code_at] & 0x3Fu;
      at = code_at + 2;
      if (end - out < kOutRoom) {
        *out_place = out;
        *in_place = block + at;
        return;
      }
    }
    for (uint32_t k = at; k < 64; k += kWord)  // the literal bytes after the last code
      store_word(out + (k - at), load_word(block + k));
    if (at < 64) {
      out += 64 - at;
      at = 64;
    }
    block += 64;
    at -= 64;
  }
  *out_place = out;
  *in_place = block + at;
}
#else
// Codes one at a time with the fewest instructions, while the buffer holds a whole code and the
// line block has room for a whole run behind out: a literal byte is stored as it is fetched, a
// run as whole double words (fill_in_words), whose up to 3 bytes past the run are stored over by
// the codes that follow or lie in the block's room past the line. The loop stops once the codes
// describe the line's size or more; the rest is left to the careful loop of decode_into.
inline void decode_far_from_the_ends(uint8_t **out_place, const uint8_t *end,
                                     const uint8_t *room_end, const uint8_t **in_place,
                                     const uint8_t *in_end) {
  uint8_t *out = *out_place;
  const uint8_t *in = *in_place;
  // Room past the line's end for a run that begins just below it.
  if (room_end - end < kLineRoom) return;
  const uint8_t *const in_limit = in_end - 2;  // a code and its value are buffered up to here
  while (out < end && in <= in_limit) {
    uint8_t code = *in++;
    if (code < 0xC0) {
      *out++ = code;
      continue;
    }
    uint8_t value = *in++;
    uint32_t run = code & 0x3Fu;
    fill_in_words(out, value, run);
    out += run;
  }
  *out_place = out;
  *in_place = in;
}
#endif

// The next byte of the stream, FFh at the end of the file (stream_getc's -1 cut to a byte).
inline uint8_t fetch_byte(ByteStream *file) {
  if (file->next == file->fill && !stream_refill(file)) return 0xFF;
  return file->buffer[file->next++];
}

}  // namespace

int16_t background_modulus(int16_t mode) {
  return mode == kModePlanar640 ? 15 : 255;
}

int16_t background_index(int16_t colour, int16_t mode) {
  int16_t highest = mode == kModePlanar640 ? 15 : 255;
  int16_t r = static_cast<int16_t>(colour % background_modulus(mode));
  return r >= 0 ? r : highest;
}

int16_t picture_fields(const char *picture_spec, PictureFields *fields) {
  fields->file_start = 0;
  fields->file_length = 0;
  fields->row = number_field(picture_spec, 2);
  fields->column = number_field(picture_spec, 3);
  fields->colour = number_field(picture_spec, 4);
  return token_span(picture_spec, "@", 1, &fields->file_start, &fields->file_length);
}

void pcx_geometry(const PcxHeader *header, PcxGeometry *geometry) {
  uint16_t depth = header->bits_per_pixel == 1 ? header->planes : header->bits_per_pixel;
  geometry->depth = depth;
  geometry->width = low16(static_cast<uint32_t>(header->xmax) - header->xmin + 1u);
  geometry->height = low16(static_cast<uint32_t>(header->ymax) - header->ymin + 1u);
  geometry->plane_bytes = static_cast<uint16_t>(low16(geometry->width + 7u) / 8u);
  geometry->scan_size = depth <= 4 ? low16(static_cast<uint32_t>(header->bytes_per_line) * depth)
                                   : header->bytes_per_line;
}

int16_t picture_byte_column(int16_t column, uint16_t depth) {
  return depth == 8 ? column : static_cast<int16_t>(column / 8);
}

void parse_pcx_header(const uint8_t *raw, PcxHeader *header) {
  header->manufacturer = raw[0];
  header->version = raw[1];
  header->encoding = raw[2];
  header->bits_per_pixel = raw[3];
  header->xmin = read_le16(raw + 4);
  header->ymin = read_le16(raw + 6);
  header->xmax = read_le16(raw + 8);
  header->ymax = read_le16(raw + 10);
  header->hdpi = read_le16(raw + 12);
  header->vdpi = read_le16(raw + 14);
  copy_bytes(header->colormap, raw + 16, kColormapBytes);
  header->reserved = raw[64];
  header->planes = raw[65];
  header->bytes_per_line = read_le16(raw + 66);
  header->palette_info = read_le16(raw + 68);
  header->hscreen_size = read_le16(raw + 70);
  header->vscreen_size = read_le16(raw + 72);
}

namespace {

// The decoder of decode_scanline into a block of room bytes (room >= size), inline in the row loop
// of show_picture: a call per line, with its arguments and saved registers, costs as much as a
// run on a 386. With kLineRoom bytes of room past size, the bytes of a last run past size may be
// stored there too (what they hold is left open); the result is the same.
inline __attribute__((always_inline)) uint16_t decode_into(uint8_t *dest, ByteStream *file,
                                                           uint16_t size, uint32_t room) {
  // The bytes are taken from the stream's buffer here, in the order and at the moments
  // stream_getc would give them: a refill only once the buffer is used up, and each fetch at the
  // end of the file gives FFh (the run code of 63 bytes, or its value) as the -1 of stream_getc
  // did. The result still differs from size whenever the codes do not end at the line's end:
  // the part of a last run past the line's end is counted in beyond.
  if (size == 0) {
    // Even a line of no bytes takes one code, and stores nothing.
    uint8_t code = fetch_byte(file);
    if (code < 0xC0) return 1;
    fetch_byte(file);
    return code & 0x3F;
  }
  uint8_t *out = dest;
  uint8_t *const end = dest + size;
#if defined(STARTPIC_STRING_INSTRUCTIONS)
  const uint8_t *const room_end = dest + room;
#else
  (void)room;
#endif
  const uint8_t *const buffer = file->buffer;
  // The buffer's place and fill are kept in pointers and handed back before every refill.
  const uint8_t *in = buffer + file->next;
  const uint8_t *in_end = buffer + file->fill;
  uint32_t beyond = 0;
  while (out < end) {
#if !defined(STARTPIC_STRING_INSTRUCTIONS)
    // Again after each refill: the block loop stops a block before the buffer's end.
    if (in_end - in >= kBlockInRoom && end - out >= kBlockOutRoom) {
      decode_far_from_the_ends(&out, end, &in, in_end);
      continue;
    }
#else
    if (in_end - in >= 2) {
      decode_far_from_the_ends(&out, end, room_end, &in, in_end);
      if (out >= end) break;
    }
#endif
    uint8_t code;
    uint8_t value;
    if (in + 1 < in_end && *in >= 0xC0) {  // a run code and its value, both buffered
      code = in[0];
      value = in[1];
      in += 2;
    } else if (in < in_end && *in < 0xC0) {
      if (in + 1 == in_end || in[1] >= 0xC0) {  // a literal byte alone, as most of them stand
        *out++ = *in++;
        continue;
      }
      // A span of literal bytes, as far as it is buffered and the line has room.
      uint32_t line_room = static_cast<uint32_t>(end - out);
      uint32_t buffered = static_cast<uint32_t>(in_end - in);
      uint32_t span = literal_span(in, buffered < line_room ? buffered : line_room);
      copy_span(out, in, span);
      in += span;
      out += span;
      continue;
    } else {  // the code or its value is the first byte of the next block
      file->next = static_cast<uint16_t>(in - buffer);
      code = fetch_byte(file);
      if (code < 0xC0) {
        *out++ = code;
        in = buffer + file->next;
        in_end = buffer + file->fill;
        continue;
      }
      value = fetch_byte(file);
      in = buffer + file->next;
      in_end = buffer + file->fill;
    }
    uint32_t run = code & 0x3Fu;
    uint32_t line_room = static_cast<uint32_t>(end - out);
    if (run > line_room) {  // the last run: only what lies below size is stored
      beyond = run - line_room;
      run = line_room;
    }
    fill_run(out, value, run);
    out += run;
  }
  file->next = static_cast<uint16_t>(in - buffer);
  // out stands past end only where a whole run was stored into the room behind the line.
  return low16(static_cast<uint32_t>(out - dest) + beyond);
}

}  // namespace

uint16_t decode_scanline(uint8_t *dest, ByteStream *file, uint16_t size) {
  return decode_into(dest, file, size, size);
}

void load_palette(const uint8_t *palette, uint16_t depth) {
  // 256 colours at most, whatever the depth claims.
  uint16_t colours = static_cast<uint16_t>(depth >= 8 ? 256u : 1u << depth);
  if (depth <= 4) {
    for (uint16_t i = 0; i < colours; ++i) {
      set_palette_register(static_cast<uint8_t>(i), static_cast<uint8_t>(i));
    }
  }
  set_dac_mask(0xFF);
  for (uint16_t i = 0; i < colours; ++i) {
    const uint8_t *triple = palette + 3u * i;
    set_dac_entry(static_cast<uint8_t>(i), triple[0] >> 2, triple[1] >> 2, triple[2] >> 2);
  }
}

int16_t show_picture(const char *picture_spec) {
  static char file_name[kPathHolderSize];
  static uint8_t palette[kPaletteBytes];
  uint8_t raw[kPcxHeaderSize];
  PcxHeader header;

  PictureFields fields;
  // A file field too long to hold is refused rather than cut to another name.
  if (!picture_fields(picture_spec, &fields) || fields.file_length >= sizeof file_name) {
    report_failure(kFailurePictureNotOpened, picture_spec, -1);
    return 0;
  }
  copy_bytes(file_name, picture_spec + fields.file_start, fields.file_length);
  file_name[fields.file_length] = '\0';

  if (!stream_open(&picture_stream, file_name)) {
    report_failure(kFailurePictureNotOpened, file_name, 0);
    return 0;
  }
  uint16_t header_bytes = stream_read(&picture_stream, raw, kPcxHeaderSize);
  if (header_bytes < kPcxHeaderSize || raw[0] != kPcxManufacturer) {
    return show_other(file_name, fields);
  }
  parse_pcx_header(raw, &header);

  PcxGeometry geometry;
  pcx_geometry(&header, &geometry);
  uint16_t depth = geometry.depth;
  uint16_t height = geometry.height;
  uint16_t plane_bytes = geometry.plane_bytes;
  uint16_t bytes_per_line = header.bytes_per_line;
  uint16_t scan_size = geometry.scan_size;

  Layout layout = kPlanarLayout;
  if (depth == 1) {
    fill_bytes(palette, 0, 3);
    fill_bytes(palette + 3, 0xFF, 3);
    if (set_video_mode(kModePlanar640) == 0) return stop(nullptr, 0);
  } else if (depth <= 4) {
    copy_bytes(palette, header.colormap, kColormapBytes);
    if (set_video_mode(kModePlanar640) == 0) return stop(nullptr, 0);
  } else {
    layout = kLinearLayout;
    stream_seek(&picture_stream, -kPaletteBlockSize, kSeekEnd);
    int32_t bits = static_cast<int32_t>(header.planes) * header.bits_per_pixel;
    if (stream_getc(&picture_stream) != kPaletteMarker ||
        stream_read(&picture_stream, palette, kPaletteBytes) < kPaletteBytes) {
      return refuse(nullptr, kFailurePictureNoPalette, file_name, bits);
    }
    stream_seek(&picture_stream, kPcxHeaderSize, kSeekStart);
    if (set_video_mode(kModeLinear320) == 0) return stop(nullptr, 0);
  }

  int16_t background = background_index(fields.colour, layout.mode);
  // One byte at least, so that a scan-line size of 0 reaches the decoder like any other.
  // With room behind the line for the word stores of a last run.
  uint32_t room = static_cast<uint32_t>(scan_size > 0 ? scan_size : 1) + kLineRoom;
  uint8_t *block = static_cast<uint8_t *>(heap_alloc(room));
  if (block == nullptr) return refuse(nullptr, kFailurePictureNoMemory, file_name, scan_size);
  load_palette(palette, depth);

  int16_t byte_column = picture_byte_column(fields.column, depth);
  // Depths 2 to 4 go plane by plane, each plane's bytes into its own plane; depths 1 and 8 copy
  // the whole decoded line, and so do the other depths of mode 19. Where the bytes go is worked
  // out once for all rows.
  int16_t by_planes = depth <= 4 && depth != 1;
  RowCopy copies[4] = {};
  if (by_planes) {
    for (uint16_t plane = 0; plane < depth; ++plane) {
      // Never past the decoded line, whatever BytesPerLine and the width claim.
      uint32_t plane_start = static_cast<uint32_t>(plane) * bytes_per_line;
      uint32_t available = plane_start < scan_size ? scan_size - plane_start : 0;
      uint32_t count = plane_bytes < available ? plane_bytes : available;
      copies[plane] = clipped_copy(byte_column, layout.bytes_per_row, plane_start, count);
    }
  } else {
    copies[0] = clipped_copy(byte_column, layout.bytes_per_row, 0, scan_size);
  }
  PlaneRow plane_rows[4];
  for (uint16_t plane = 0; plane < 4; ++plane) {
    plane_rows[plane].bytes = block + copies[plane].source;
    plane_rows[plane].count = copies[plane].count;
  }
  uint16_t first_row = static_cast<uint16_t>(fields.row);
  uint16_t end_row = low16(static_cast<uint32_t>(first_row) + height);
  // A picture whose rows store every byte of the screen leaves nothing of the background to be
  // seen: the fill is left out, as the mode switch has cleared the screen and left the map mask
  // and the write mode as the fill leaves them.
  if (!covers_screen(copies, by_planes ? depth : 1, layout, first_row, end_row)) {
    fill_screen(background);
  }
  for (uint16_t r = first_row; r < end_row && r < layout.screen_height; ++r) {
    if (decode_into(block, &picture_stream, scan_size, room) != scan_size) {
      force_text_mode();
      return refuse(block, scan_line_failure(&header), file_name, r - first_row + 1);
    }
    uint16_t row_offset = static_cast<uint16_t>(r * layout.bytes_per_row);
    if (by_planes) {
      for (uint16_t plane = 0; plane < depth; ++plane)
        plane_rows[plane].offset = static_cast<uint16_t>(row_offset + copies[plane].column);
      display_write_planes(plane_rows, depth);
    } else {
      write_row(row_offset, block, copies[0]);
    }
  }
  heap_free(block);
  return stream_close(&picture_stream);
}
