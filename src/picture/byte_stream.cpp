// The buffered byte stream the picture decoder reads through: block reads, one-byte reads with -1
// at the end of the file, seeks and close, on top of the file primitives.
#include "base/bytes.h"
#include "picture/picture.h"
#include "platform/platform.h"

int16_t stream_refill(ByteStream *stream) {
  stream->next = 0;
  stream->fill = 0;
  int32_t got = file_read(stream->handle, stream->buffer, kStreamBufferSize);
  if (got <= 0) return 0;
  stream->fill = static_cast<uint16_t>(got);
  return 1;
}

int16_t stream_open(ByteStream *stream, const char *name) {
  stream->fill = 0;
  stream->next = 0;
  stream->handle = file_open(name);
  return stream->handle >= 0 ? 1 : 0;
}

uint16_t stream_read(ByteStream *stream, void *dest, uint16_t count) {
  uint8_t *to = static_cast<uint8_t *>(dest);
  uint16_t done = 0;
  while (done < count) {
    if (stream->next == stream->fill && !stream_refill(stream)) break;
    uint16_t take = static_cast<uint16_t>(stream->fill - stream->next);
    if (take > count - done) take = static_cast<uint16_t>(count - done);
    copy_bytes(to + done, stream->buffer + stream->next, take);
    stream->next = static_cast<uint16_t>(stream->next + take);
    done = static_cast<uint16_t>(done + take);
  }
  return done;
}

int16_t stream_getc(ByteStream *stream) {
  if (stream->next == stream->fill && !stream_refill(stream)) return -1;
  return stream->buffer[stream->next++];
}

int32_t stream_seek(ByteStream *stream, int32_t offset, int16_t origin) {
  // The file's own position stands behind the buffered bytes not yet given out.
  if (origin == kSeekCurrent) offset -= static_cast<int32_t>(stream->fill - stream->next);
  stream->fill = 0;
  stream->next = 0;
  return file_seek(stream->handle, offset, origin);
}

int16_t stream_close(ByteStream *stream) {
  int16_t closed = file_close(stream->handle);
  stream->handle = -1;
  stream->fill = 0;
  stream->next = 0;
  return closed ? 0 : -1;
}
