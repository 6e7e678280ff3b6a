// PNG pictures on the host: told from any other file by their 8-byte signature, their header
// read and bounded here, then decoded by libpng, which is loaded with dlopen at the first PNG
// decoded, so that a run with a PCX picture or none loads nothing more. The file is read with
// pread from its start: the caller's position in it does not move, so the core's open handle of
// the picture (whose first bytes it read for a PCX header) can be handed on as it stands.
//
// Decodes: every colour type and bit depth of the format (grey 1 to 16 bits, RGB 8 and 16,
// palette 1 to 8 with or without tRNS, grey and RGB with alpha 8 and 16), plain or Adam7
// interlaced, to 8-bit RGB or XRGB. 16-bit samples keep their high byte; grey and palette
// samples of fewer bits are widened by repeating their bits (a 2-bit 1 is 55h), as the format
// defines. Alpha (an alpha channel or tRNS) is composed over a background colour the caller
// gives: each channel (c a + b (255 - a)) / 255, rounded to nearest. gAMA, cHRM and iCCP are not
// applied, and no other ancillary chunk but tRNS is even read: samples are shown as sRGB, as most
// viewers show untagged pictures.
// Refuses before any large allocation: a header over the bounds below, and a picture whose image
// data could not fit in the file even at deflate's best ratio (a cut-short file or a header that
// lies). Every chunk up to IEND is read and its CRC checked; chunks after IEND are not read. The
// Adler-32 at the end of the compressed data is not checked (the CRCs cover the same bytes).
#ifndef STARTPIC_PLATFORM_HOST_PICTURE_PNG_PICTURE_H
#define STARTPIC_PLATFORM_HOST_PICTURE_PNG_PICTURE_H

#include <stddef.h>
#include <stdint.h>

constexpr size_t kPngSignatureSize = 8;
// The largest picture decoded: at most 16384 pixels on a side, and no more pixels than a screen
// of 8192 x 8192 holds (64 Mi pixels, 256 MiB as XRGB). Larger pictures are refused from their
// header alone.
constexpr uint32_t kPngMostSide = 16384;
constexpr uint64_t kPngMostPixels = uint64_t{8192} * 8192;
// The most memory the library may hold at once for its own work (rows, the inflate window,
// chunks): a picture that would make it take more is refused. Text and profile chunks are never
// read, so no compressed ancillary chunk (a zTXt or iCCP bomb) can make it inflate anything.
constexpr uint32_t kPngMostLibraryBytes = 8u << 20;
// Deflate codes at most 258 bytes in a little over two bits (zlib: at best 1032 to 1), so a
// file of n bytes cannot hold more than 1032 n bytes of image data.
constexpr uint64_t kDeflateBestRatio = 1032;

enum PngFormat : uint8_t {
  kPngRgb = 3,   // red, green, blue bytes
  kPngXrgb = 4,  // 32-bit 00RRGGBBh in the host's order (blue, green, red, 0 in memory)
};

// Why a picture was not decoded.
enum PngFailure : int16_t {
  kPngDecoded = 0,
  kPngNotPng,           // no PNG signature (fewer than 8 bytes, or others)
  kPngReadFailed,       // the file could not be read (errno tells why)
  kPngCutShort,         // the file, or its image data, ends before the picture does
  kPngBadChecksum,      // a critical chunk's CRC does not match its bytes
  kPngBadHeader,        // no IHDR first, or IHDR fields the format does not allow
  kPngTooLarge,         // the header's width or height or pixel count is over the bounds
  kPngLibraryTooLarge,  // the library would take more than kPngMostLibraryBytes
  kPngDamaged,          // any other damage: chunk order, palette, compressed data, filter
  kPngNoMemory,         // no room for the picture (or for the library's work)
  kPngNoLibrary,        // libpng16.so.16 could not be loaded or lacks a function
};

// The IHDR fields.
struct PngHeader {
  uint32_t width;
  uint32_t height;
  uint8_t bit_depth;
  uint8_t colour_type;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGB and alpha
  uint8_t interlaced;   // 1: Adam7
};

// A decoded picture: height rows of width pixels, top to bottom, stride bytes apart.
struct PngPicture {
  PngHeader header;  // filled as soon as the header is read, also when decoding fails after it
  size_t stride;
  uint8_t format;   // a PngFormat
  uint8_t *pixels;  // give back with png_picture_free; null until decoded
};

// 1 when the first count bytes begin with the PNG signature (count at least 8).
int png_has_signature(const uint8_t *bytes, size_t count);
// 1 when the file of fd (negative: none) begins with the PNG signature, read from its start
// without moving its position.
int png_file_has_signature(int fd);
// Reads the signature and IHDR at the file's start and checks them against the format and the
// bounds: kPngDecoded when the picture may be decoded, else why not; header is filled whenever
// IHDR was read.
int16_t png_picture_read_header(int fd, PngHeader *header);
// Decodes the whole picture of fd into a block of its own, alpha composed over background
// (00RRGGBBh). kPngDecoded with picture->pixels set, else why not (picture->pixels null).
int16_t png_picture_decode(int fd, uint32_t background, uint8_t format, PngPicture *picture);
void png_picture_free(PngPicture *picture);
// Why the picture is not shown, for a line that names the file before it ("cut short: ..."),
// into dest (size bytes, always terminated); a picture too large is told by its size and the
// bound it passes. header is the one png_picture_read_header or the decode filled in.
void png_failure_reason(int16_t failure, const PngHeader *header, char *dest, size_t size);
// The header that png_picture_read_header (or a decode) last read: the size a refusal names.
// All 0 before the first.
const PngHeader *png_last_header(void);
// The failure kind of the platform boundary that a PNG refusal is reported as: damaged (cut
// short, a bad checksum or header, data that does not decode, a failed read), too large (over
// the bounds, the library's budget or the memory there is), or no decoder (libpng missing).
int16_t png_failure_kind(int16_t failure);
// 1 once libpng has been loaded into the process.
int png_library_loaded(void);

// One channel of a pixel with alpha over the background's channel: (c a + b (255 - a)) / 255
// rounded to nearest, without a division.
inline uint8_t png_compose(uint32_t channel, uint32_t alpha, uint32_t background) {
  uint32_t t = channel * alpha + background * (255 - alpha) + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// The same for a whole pixel of four bytes read as one little-endian word: alpha in the top
// byte, three channels below it, composed over the background's channels in the same places,
// two of them at once in 16-bit lanes (no lane can carry into the next: 255 x 255 + 255 < 2^16).
// The top byte of the result is 0.
inline uint32_t png_compose_word(uint32_t pixel, uint32_t background) {
  uint32_t alpha = pixel >> 24, rest = 255 - alpha;
  uint32_t outer = (pixel & 0xFF00FF) * alpha + (background & 0xFF00FF) * rest + 0x800080;
  outer = ((outer + (outer >> 8 & 0xFF00FF)) >> 8) & 0xFF00FF;
  uint32_t middle = (pixel >> 8 & 0xFF) * alpha + (background >> 8 & 0xFF) * rest + 128;
  middle = (middle + (middle >> 8)) >> 8;
  return outer | middle << 8;
}

#endif
