// PNG decoding on the host through libpng, loaded with dlopen at the first picture decoded
// (png.h gives only the types and constants at build time). libpng rather than libspng: it
// decoded every measured picture faster (docs/performance.md, "PNG decoding"), it is the one
// that feh's loader and most of a desktop already load, and it can pass over the ancillary
// chunks without reading them into memory. Its failures arrive through a longjmp out of its
// error callback; everything that must survive one lives in the static Decode record, and no
// frame between the setjmp and the library has anything to undo.
//
// The picture is read through one buffer of our own with pread. libpng's transformations give
// rows of 8-bit RGB, or blue, green, red and a filler byte for XRGB, straight into the picture's
// block; with alpha they give RGBA (BGRA) rows, which are composed over the background in place
// (XRGB) or from one row into the block (RGB). An interlaced picture is read whole first (its
// rows come once per pass) and then composed in place. The library's own memory goes through a
// counting allocator with a budget, so that no chunk and no compressed data can make it take more.
#include "platform/host/picture/png_picture.h"

#include <dlfcn.h>
#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/files/files.h"
#include "platform/host/picture/png_symbols.h"
#include "platform/host/process/library.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kSignature[kPngSignatureSize] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kHeaderChunkEnd = 33;  // signature, length, "IHDR", 13 bytes, CRC
constexpr size_t kReadBufferSize = 64 * 1024;

// --- the library ------------------------------------------------------------------------------

PngFunctions lib = {};
Library library = library_of("libpng16.so.16", RTLD_NOW | RTLD_LOCAL, kPngSymbols, &lib);

int load_library(void) {
  return library_open(&library);
}

// --- one decode ---------------------------------------------------------------------------------

// What a decode keeps where a longjmp cannot lose it.
struct Decode {
  int fd;
  int64_t next_offset;  // of the byte after the buffer's
  size_t fill;
  size_t next;
  jmp_buf *jump;           // where a failure leaves to; null while the library is made
  int16_t failure;         // kPngDecoded until a failure is known
  int16_t refused_block;   // why library_alloc last refused a block (kPngDecoded: never)
  size_t library_bytes;    // live blocks of the library
  uint8_t **row_pointers;  // of an interlaced picture
  uint8_t *row;            // a row (or an interlaced picture) that is converted into the block
  uint8_t buffer[kReadBufferSize];
};

Decode decode;
PngHeader last_header;

// Gives up the decode for failure (the first reason known stands): back to the setjmp.
[[noreturn]] void give_up(int16_t failure) {
  if (decode.failure == kPngDecoded) decode.failure = failure;
  longjmp(*decode.jump, 1);
}

void read_source(png_structp, png_bytep dest, size_t length) {
  while (length > 0) {
    if (decode.next == decode.fill) {
      int64_t got = pread_fully(decode.fd, decode.buffer, sizeof decode.buffer, decode.next_offset);
      if (got < 0) give_up(kPngReadFailed);
      if (got == 0) give_up(kPngCutShort);
      decode.next_offset += got;
      decode.fill = static_cast<size_t>(got);
      decode.next = 0;
    }
    size_t take = decode.fill - decode.next < length ? decode.fill - decode.next : length;
    memcpy(dest, decode.buffer + decode.next, take);
    decode.next += take;
    dest += take;
    length -= take;
  }
}

// libpng's own message names what it found; the failure kind is told from it unless a refused
// block of ours caused it. Leaves by longjmp, so that libpng's default handler never writes its
// message to standard error (it would only while the library is being made, where libpng catches
// its own failure).
void on_error(png_structp, png_const_charp message) {
  if (decode.jump == nullptr) return;
  if (decode.refused_block != kPngDecoded) give_up(decode.refused_block);
  if (strstr(message, "CRC error") != nullptr) give_up(kPngBadChecksum);
  // The compressed data ends before the last row.
  if (strstr(message, "Not enough image data") != nullptr) give_up(kPngCutShort);
  give_up(kPngDamaged);
}

void on_warning(png_structp, png_const_charp) {}

// The library's blocks, each behind a header that keeps its size, within kPngMostLibraryBytes.
struct alignas(16) BlockHead {
  size_t size;
};

// A refused block makes libpng fail (or, where it can do without, pass over a chunk).
png_voidp library_alloc(png_structp, png_alloc_size_t size) {
  if (size > kPngMostLibraryBytes || decode.library_bytes + size > kPngMostLibraryBytes) {
    decode.refused_block = kPngLibraryTooLarge;
    return nullptr;
  }
  BlockHead *head = static_cast<BlockHead *>(malloc(sizeof(BlockHead) + size));
  if (head == nullptr) {
    decode.refused_block = kPngNoMemory;
    return nullptr;
  }
  head->size = size;
  decode.library_bytes += size;
  return head + 1;
}

void library_free(png_structp, png_voidp block) {
  if (block == nullptr) return;
  BlockHead *head = static_cast<BlockHead *>(block) - 1;
  decode.library_bytes -= head->size;
  free(head);
}

// --- the header ---------------------------------------------------------------------------------

uint32_t read_be32(const uint8_t *bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// CRC-32 as PNG defines it (reflected, polynomial EDB88320h), bit by bit: it only ever checks
// the 17 bytes of IHDR here, and zlib is not linked.
uint32_t crc32_of(const uint8_t *bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// 1 when the format allows the bit depth for the colour type.
int depth_allowed(uint8_t colour_type, uint8_t bit_depth) {
  uint32_t depths = 0;  // bit n: depth n
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      depths = 1u << 1 | 1u << 2 | 1u << 4 | 1u << 8 | 1u << 16;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      depths = 1u << 1 | 1u << 2 | 1u << 4 | 1u << 8;
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      depths = 1u << 8 | 1u << 16;
      break;
    default:
      return 0;
  }
  return bit_depth <= 16 && (depths >> bit_depth & 1) != 0;
}

int channels_of(uint8_t colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// The bytes of the filtered scan lines that the image data inflates to: one filter byte and the
// packed samples per line, per Adam7 pass when interlaced (a pass without pixels has no lines).
uint64_t filtered_bytes(const PngHeader &header) {
  static const uint32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0};
  static const uint32_t kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
  static const uint32_t kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
  static const uint32_t kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t bits_per_pixel =
      static_cast<uint64_t>(channels_of(header.colour_type)) * header.bit_depth;
  if (!header.interlaced) {
    return uint64_t{header.height} * (1 + (bits_per_pixel * header.width + 7) / 8);
  }
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    if (header.width <= kStartX[pass] || header.height <= kStartY[pass]) continue;
    uint64_t columns = (header.width - kStartX[pass] + kStepX[pass] - 1) / kStepX[pass];
    uint64_t rows = (header.height - kStartY[pass] + kStepY[pass] - 1) / kStepY[pass];
    total += rows * (1 + (bits_per_pixel * columns + 7) / 8);
  }
  return total;
}

int16_t check_header(const uint8_t *bytes, size_t count, PngHeader *header) {
  if (!png_has_signature(bytes, count)) return kPngNotPng;
  if (count < kHeaderChunkEnd) return kPngCutShort;
  const uint8_t *chunk = bytes + kPngSignatureSize;
  if (read_be32(chunk) != 13 || memcmp(chunk + 4, "IHDR", 4) != 0) return kPngBadHeader;
  if (crc32_of(chunk + 4, 17) != read_be32(chunk + 21)) return kPngBadChecksum;
  const uint8_t *fields = chunk + 8;
  header->width = read_be32(fields);
  header->height = read_be32(fields + 4);
  header->bit_depth = fields[8];
  header->colour_type = fields[9];
  header->interlaced = fields[12];
  // The format allows sides of 1 to 2^31 - 1, deflate only, filter method 0, interlace 0 or 1.
  constexpr uint32_t kLargestSide = 0x7FFFFFFF;
  if (header->width == 0 || header->height == 0 || header->width > kLargestSide ||
      header->height > kLargestSide || !depth_allowed(header->colour_type, header->bit_depth) ||
      fields[10] != 0 || fields[11] != 0 || fields[12] > 1) {
    return kPngBadHeader;
  }
  if (header->width > kPngMostSide || header->height > kPngMostSide ||
      uint64_t{header->width} * header->height > kPngMostPixels) {
    return kPngTooLarge;
  }
  return kPngDecoded;
}

// --- composing ----------------------------------------------------------------------------------

// Four-byte pixels with alpha (the fourth byte) over the background, whose channels are in the
// pixels' order in a word like theirs, in place: the fourth byte becomes 0.
void compose_in_place(uint8_t *pixels, size_t count, uint32_t background) {
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    uint32_t pixel;
    memcpy(&pixel, pixels, 4);
    pixel = png_compose_word(pixel, background);
    memcpy(pixels, &pixel, 4);
  }
}

// RGBA pixels over the background into RGB ones; out may be rgba itself (each pixel's three
// bytes lie at or before its four, and the pixel is read before it is written). Each pixel but
// the last is stored as a whole word, whose fourth byte the next pixel overwrites (in place it
// lands at or before that pixel's first byte, which was read already).
void compose_to_rgb(const uint8_t *rgba, uint8_t *out, size_t count, uint32_t background) {
  for (size_t i = 0; i < count; ++i, rgba += 4, out += 3) {
    uint32_t pixel;
    memcpy(&pixel, rgba, 4);
    pixel = png_compose_word(pixel, background);
    memcpy(out, &pixel, i + 1 < count ? 4 : 3);
  }
}

// What a sample of a palette picture, or of a grey one of up to 8 bits, shows: its colour
// composed over the background once, so that each pixel is only looked up.
struct ColourTable {
  uint8_t rgb[256][3];
  uint32_t xrgb[256];
};

ColourTable table;

void set_entry(int index, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
               uint32_t background) {
  uint8_t r = png_compose(red, alpha, background >> 16 & 0xFF);
  uint8_t g = png_compose(green, alpha, background >> 8 & 0xFF);
  uint8_t b = png_compose(blue, alpha, background & 0xFF);
  table.rgb[index][0] = r;
  table.rgb[index][1] = g;
  table.rgb[index][2] = b;
  table.xrgb[index] = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

// The table of a palette picture: PLTE's entries with tRNS's alphas (opaque past its end);
// an index past PLTE's end shows black, as libpng's own expansion shows it.
void palette_table(png_structp png, png_infop info, uint32_t background) {
  png_colorp palette = nullptr;
  int colours = 0;
  png_bytep alphas = nullptr;
  int alpha_count = 0;
  lib.png_get_PLTE(png, info, &palette, &colours);
  if (!lib.png_get_tRNS(png, info, &alphas, &alpha_count, nullptr)) alpha_count = 0;
  for (int i = 0; i < 256; ++i) {
    uint32_t alpha = i < alpha_count ? alphas[i] : 255;
    if (i < colours) {
      set_entry(i, palette[i].red, palette[i].green, palette[i].blue, alpha, background);
    } else {
      set_entry(i, 0, 0, 0, 255, background);
    }
  }
}

// The table of a grey picture of bit_depth bits (up to 8): each value widened to 8 bits by
// repeating its bits (a multiple of 255 / (2^depth - 1)), the tRNS value transparent.
void grey_table(png_structp png, png_infop info, uint32_t bit_depth, uint32_t background) {
  png_color_16p key = nullptr;
  int keyed = lib.png_get_tRNS(png, info, nullptr, nullptr, &key) != 0 && key != nullptr;
  uint32_t values = 1u << bit_depth;
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t grey = v < values ? v * (255 / (values - 1)) : 0;
    set_entry(static_cast<int>(v), grey, grey, grey, keyed && key->gray == v ? 0 : 255, background);
  }
}

void look_up(const uint8_t *samples, uint8_t *out, size_t count, uint8_t format) {
  if (format == kPngXrgb) {
    for (size_t i = 0; i < count; ++i)
      memcpy(out + i * 4, &table.xrgb[samples[i]], 4);
  } else {
    for (size_t i = 0; i < count; ++i)
      memcpy(out + i * 3, table.rgb[samples[i]], 3);
  }
}

// A palette picture, or a grey one of up to 8 bits: one sample a byte from the library, looked
// up in the table.
void read_through_table(png_structp png, png_infop info, PngPicture *picture, uint32_t background) {
  const PngHeader &header = picture->header;
  if (header.colour_type == PNG_COLOR_TYPE_PALETTE) {
    palette_table(png, info, background);
  } else {
    grey_table(png, info, header.bit_depth, background);
  }
  lib.png_set_packing(png);
  int passes = lib.png_set_interlace_handling(png);
  lib.png_read_update_info(png, info);
  size_t width = header.width;
  if (lib.png_get_rowbytes(png, info) != width) give_up(kPngDamaged);
  picture->stride = width * picture->format;
  picture->pixels = static_cast<uint8_t *>(malloc(picture->stride * header.height));
  if (picture->pixels == nullptr) give_up(kPngNoMemory);
  if (passes > 1) {
    // The samples whole, then looked up.
    decode.row = static_cast<uint8_t *>(malloc(width * header.height));
    decode.row_pointers = static_cast<uint8_t **>(malloc(header.height * sizeof(uint8_t *)));
    if (decode.row == nullptr || decode.row_pointers == nullptr) give_up(kPngNoMemory);
    for (uint32_t y = 0; y < header.height; ++y)
      decode.row_pointers[y] = decode.row + y * width;
    lib.png_read_image(png, decode.row_pointers);
    look_up(decode.row, picture->pixels, width * header.height, picture->format);
  } else {
    decode.row = static_cast<uint8_t *>(malloc(width));
    if (decode.row == nullptr) give_up(kPngNoMemory);
    for (uint32_t y = 0; y < header.height; ++y) {
      lib.png_read_row(png, decode.row, nullptr);
      look_up(decode.row, picture->pixels + y * picture->stride, width, picture->format);
    }
  }
  lib.png_read_end(png, nullptr);
}

// Reads the picture from the library into the block. Returns only when done: a failure leaves
// by longjmp.
void read_pixels(png_structp png, png_infop info, uint32_t background, PngPicture *picture) {
  const PngHeader &header = picture->header;
  lib.png_set_user_limits(png, kPngMostSide, kPngMostSide);
  lib.png_set_chunk_malloc_max(png, kPngMostLibraryBytes);
  // Every ancillary chunk but tRNS is passed over unread: none changes what is shown.
  lib.png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  lib.png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
  // The Adler-32 of the inflated data is not worked out (a tenth of a flat picture's decoding):
  // each IDAT chunk's CRC-32 already checks every compressed byte, and zlib still checks the
  // stream's structure.
  lib.png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  lib.png_read_info(png, info);
  if (header.colour_type == PNG_COLOR_TYPE_PALETTE ||
      (header.colour_type == PNG_COLOR_TYPE_GRAY && header.bit_depth <= 8)) {
    read_through_table(png, info, picture, background);
    return;
  }
  int alpha = (header.colour_type & PNG_COLOR_MASK_ALPHA) != 0 ||
              lib.png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  int xrgb = picture->format == kPngXrgb;
  lib.png_set_expand(png);  // palette to RGB, tRNS to alpha, grey of 1, 2, 4 bits to 8
  lib.png_set_strip_16(png);
  lib.png_set_gray_to_rgb(png);
  if (xrgb) {
    lib.png_set_bgr(png);
    if (!alpha) lib.png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  int passes = lib.png_set_interlace_handling(png);
  lib.png_read_update_info(png, info);
  size_t width = header.width;
  size_t library_pixel = alpha || xrgb ? 4 : 3;
  if (lib.png_get_rowbytes(png, info) != width * library_pixel) give_up(kPngDamaged);

  // The background as a word like the rows' pixels: blue, green, red in memory for XRGB (the
  // picture's 00RRGGBBh itself), red, green, blue for RGB.
  uint32_t shade =
      xrgb ? background & 0xFFFFFF
           : (background >> 16 & 0xFF) | (background & 0xFF00) | (background & 0xFF) << 16;
  picture->stride = width * picture->format;
  size_t pixels = width * header.height;
  // An interlaced picture with alpha shown as RGB is read whole as RGBA first.
  int whole_rgba = passes > 1 && alpha && !xrgb;
  picture->pixels = static_cast<uint8_t *>(malloc(pixels * (whole_rgba ? 4 : picture->format)));
  if (picture->pixels == nullptr) give_up(kPngNoMemory);
  uint8_t *block = picture->pixels;
  size_t library_stride = width * library_pixel;

  if (passes > 1) {
    decode.row_pointers = static_cast<uint8_t **>(malloc(header.height * sizeof(uint8_t *)));
    if (decode.row_pointers == nullptr) give_up(kPngNoMemory);
    for (uint32_t y = 0; y < header.height; ++y)
      decode.row_pointers[y] = block + y * library_stride;
    lib.png_read_image(png, decode.row_pointers);
    if (alpha && xrgb) {
      compose_in_place(block, pixels, shade);
    } else if (alpha) {
      compose_to_rgb(block, block, pixels, shade);
    }
  } else if (alpha && !xrgb) {
    decode.row = static_cast<uint8_t *>(malloc(library_stride));
    if (decode.row == nullptr) give_up(kPngNoMemory);
    for (uint32_t y = 0; y < header.height; ++y) {
      lib.png_read_row(png, decode.row, nullptr);
      compose_to_rgb(decode.row, block + y * picture->stride, width, shade);
    }
  } else {
    for (uint32_t y = 0; y < header.height; ++y) {
      uint8_t *out = block + y * picture->stride;
      lib.png_read_row(png, out, nullptr);
      if (alpha) compose_in_place(out, width, shade);
    }
  }
  // The chunks after the image data, to IEND: a cut or damaged end shows here.
  lib.png_read_end(png, nullptr);
}

const char *reason_text(int16_t failure) {
  static_assert(kPngMostLibraryBytes == 8u << 20, "the reason below names 8 MiB");
  switch (failure) {
    case kPngDecoded:
      return "decoded";
    case kPngNotPng:
      return "no PNG file";
    case kPngReadFailed:
      return "cannot be read";
    case kPngCutShort:
      return "cut short: the file ends before its picture does";
    case kPngBadChecksum:
      return "damaged: a chunk's checksum does not match";
    case kPngBadHeader:
      return "damaged: its header (IHDR) is not a valid one";
    case kPngTooLarge:
      return "too large";
    case kPngLibraryTooLarge:
      return "refused: decoding it would take the decoder over 8 MiB";
    case kPngDamaged:
      return "damaged: its image data does not decode";
    case kPngNoMemory:
      return "no memory for the picture";
    case kPngNoLibrary:
      return "the PNG decoder libpng (libpng16.so.16) cannot be loaded";
    default:
      return "not decoded";
  }
}

}  // namespace

int png_has_signature(const uint8_t *bytes, size_t count) {
  return count >= kPngSignatureSize && memcmp(bytes, kSignature, kPngSignatureSize) == 0;
}

int png_file_has_signature(int fd) {
  uint8_t start[kPngSignatureSize];
  return fd >= 0 && pread_fully(fd, start, sizeof start, 0) == static_cast<int64_t>(sizeof start) &&
         png_has_signature(start, sizeof start);
}

int16_t png_picture_read_header(int fd, PngHeader *header) {
  uint8_t bytes[kHeaderChunkEnd];
  int64_t got = pread_fully(fd, bytes, sizeof bytes, 0);
  if (got < 0) return kPngReadFailed;
  int16_t result = check_header(bytes, static_cast<size_t>(got), header);
  last_header = *header;
  return result;
}

const PngHeader *png_last_header(void) {
  return &last_header;
}

int16_t png_failure_kind(int16_t failure) {
  switch (failure) {
    case kPngTooLarge:
    case kPngLibraryTooLarge:
    case kPngNoMemory:
      return kFailurePictureTooLarge;
    case kPngNoLibrary:
      return kFailurePictureNoDecoder;
    case kPngNotPng:
      return kFailurePictureNotPcx;
    default:
      return kFailurePictureDamaged;
  }
}

int16_t png_picture_decode(int fd, uint32_t background, uint8_t format, PngPicture *picture) {
  memset(picture, 0, sizeof *picture);
  picture->format = format == kPngXrgb ? kPngXrgb : kPngRgb;
  int16_t result = png_picture_read_header(fd, &picture->header);
  if (result != kPngDecoded) return result;
  struct stat status;
  if (fstat(fd, &status) != 0) return kPngReadFailed;
  uint64_t file_bytes = status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
  if (filtered_bytes(picture->header) / kDeflateBestRatio > file_bytes) return kPngCutShort;
  if (!load_library()) return kPngNoLibrary;

  decode.fd = fd;
  decode.next_offset = 0;
  decode.fill = 0;
  decode.next = 0;
  decode.jump = nullptr;
  decode.failure = kPngDecoded;
  decode.refused_block = kPngDecoded;
  decode.library_bytes = 0;
  decode.row_pointers = nullptr;
  decode.row = nullptr;
  png_structp png = lib.png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error,
                                                 on_warning, nullptr, library_alloc, library_free);
  png_infop info = png != nullptr ? lib.png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    if (png != nullptr) lib.png_destroy_read_struct(&png, nullptr, nullptr);
    return kPngNoMemory;
  }
  lib.png_set_read_fn(png, nullptr, read_source);
  // libpng's own longjmp target, which on_error and give_up use.
  decode.jump = lib.png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf));
  if (decode.jump == nullptr) {
    decode.failure = kPngNoMemory;
  } else if (setjmp(*decode.jump) == 0) {
    read_pixels(png, info, background, picture);
  }
  decode.jump = nullptr;
  lib.png_destroy_read_struct(&png, &info, nullptr);
  free(decode.row_pointers);
  free(decode.row);
  if (decode.failure != kPngDecoded) {
    free(picture->pixels);
    picture->pixels = nullptr;
  }
  return decode.failure;
}

void png_picture_free(PngPicture *picture) {
  free(picture->pixels);
  picture->pixels = nullptr;
}

void png_failure_reason(int16_t failure, const PngHeader *header, char *dest, size_t size) {
  static_assert(kPngMostSide == 16384 && kPngMostPixels == uint64_t{8192} * 8192,
                "the reason below names the bounds");
  if (failure != kPngTooLarge) {
    snprintf(dest, size, "%s", reason_text(failure));
    return;
  }
  int side = header->width > kPngMostSide || header->height > kPngMostSide;
  snprintf(dest, size, "too large: %lu x %lu pixels, more than %s",
           static_cast<unsigned long>(header->width), static_cast<unsigned long>(header->height),
           side ? "16384 on a side" : "the 8192 x 8192 of the largest screen");
}

int png_library_loaded(void) {
  return library.handle != nullptr;
}
