// PCX picture display: decodes one PCX file onto the VGA display in mode 18 (1 to 4 planes) or
// mode 19 (8 bits per pixel with the 256-colour palette block at the end of the file).
#ifndef STARTPIC_PICTURE_PICTURE_H
#define STARTPIC_PICTURE_PICTURE_H

#include "platform/portab.h"

// The 128-byte file header, parsed field by field from little-endian bytes.
struct PcxHeader {
  uint8_t manufacturer;  // 10 for a PCX file
  uint8_t version;
  uint8_t encoding;
  uint8_t bits_per_pixel;
  uint16_t xmin, ymin, xmax, ymax;
  uint16_t hdpi, vdpi;
  uint8_t colormap[48];  // 16 triples red, green, blue
  uint8_t reserved;
  uint8_t planes;
  uint16_t bytes_per_line;  // of one plane of one scan line
  uint16_t palette_info;
  uint16_t hscreen_size, vscreen_size;
};
constexpr uint16_t kPcxHeaderSize = 128;
constexpr uint8_t kPcxManufacturer = 10;  // the first byte of every PCX file
void parse_pcx_header(const uint8_t *raw, PcxHeader *header);

// The fields of a picture text (file@row@column@colour): where the file name lies and the three
// numbers, each 0 when missing or blank.
struct PictureFields {
  uint16_t file_start;
  uint16_t file_length;
  int16_t row;
  int16_t column;
  int16_t colour;
};
// 1 with the fields, 0 when the text names no file.
int16_t picture_fields(const char *picture_spec, PictureFields *fields);
// What the header makes of the picture.
struct PcxGeometry {
  uint16_t depth;  // planes for 1-bit pixels, else bits per pixel
  uint16_t width;
  uint16_t height;
  uint16_t plane_bytes;  // bytes of one plane's pixels in a row
  uint16_t scan_size;    // decoded bytes per screen row
};
void pcx_geometry(const PcxHeader *header, PcxGeometry *geometry);
// The colour index the screen is cleared to for a picture text's colour in a graphics mode: the
// colour modulo background_modulus (15 in mode 18, 255 in mode 19); a negative remainder gives
// the mode's highest index (15 or 255).
int16_t background_modulus(int16_t mode);
int16_t background_index(int16_t colour, int16_t mode);
// The byte of a display row at which a picture of depth starts for a pixel column: the column
// itself at depth 8, else column / 8 truncated toward zero.
int16_t picture_byte_column(int16_t column, uint16_t depth);
// Shows the picture that picture_spec (file@row@column@colour) names. 0 on every early stop, else
// the result of closing the file (0 or -1).
int16_t show_picture(const char *picture_spec);

// --- the byte stream the decoder reads through ------------------------------------------------

constexpr uint16_t kStreamBufferSize = 4096;
struct ByteStream {
  int16_t handle;
  uint16_t fill;  // bytes held in buffer
  uint16_t next;  // index of the next byte to give
  uint8_t buffer[kStreamBufferSize];
};

// 1 when the file opened (mode "rb"), 0 when not.
int16_t stream_open(ByteStream *stream, const char *name);
// Bytes read into dest, up to count.
uint16_t stream_read(ByteStream *stream, void *dest, uint16_t count);
// The next byte (0 to 255), or -1 at the end of the file.
int16_t stream_getc(ByteStream *stream);
// Reads the next block into the buffer once every byte of it has been given out (next = fill):
// 1 when it holds bytes again, 0 at the end of the file or on a failed read (then fill = 0). The
// decoder fetches from the buffer itself and calls this where stream_getc would read.
int16_t stream_refill(ByteStream *stream);
// Moves to offset from origin (a SeekOrigin); the new position or -1.
int32_t stream_seek(ByteStream *stream, int32_t offset, int16_t origin);
// 0 when closed, -1 when the close failed.
int16_t stream_close(ByteStream *stream);

// Decodes run-length codes into dest until they describe size bytes or more; only bytes below
// size are stored. The count the consumed codes describe.
uint16_t decode_scanline(uint8_t *dest, ByteStream *file, uint16_t size);
// Palette registers (depth 4 or less) and DAC entries for 2 to the power depth colours from
// triples of 8-bit components.
void load_palette(const uint8_t *palette, uint16_t depth);

#endif
