// In-process benchmarks: decode_scanline on 4000 x 4000 8-bit pictures (photo-like and a flat
// graphic), show_picture onto the virtual VGA, and find_text on a large script, each beside its
// peers in the same run (SDL2_image's IMG_Load of the same file, a textbook decoding loop) and
// the physical limit (memcpy of the decoded bytes). Fixtures are written first:
//   startpic_bench --fixtures DIR     writes them into DIR and ends
//   startpic_bench [benchmark flags]  reads them from $STARTPIC_BENCH_FIXTURES (else writes them
//                                     into a fresh temporary folder)
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_platform.h"
#include "fixtures/pcx_writer.h"
#include "picture/picture.h"
#include "platform/platform.h"
#include "script/reader.h"

namespace {

constexpr uint16_t kSide = 4000;
constexpr uint32_t kScriptBytes = 16u * 1024 * 1024;
std::string fixtures;

std::string fixture(const std::string &name) {
  return fixtures + "/" + name;
}

pcx::Picture eight_bit(uint8_t (*pixel)(int, size_t)) {
  pcx::Picture p = pcx::make(8, 1, kSide, kSide, kSide, pixel);
  p.version = 5;
  p.palette_block = true;
  for (int i = 0; i < 768; ++i)
    p.palette[i] = static_cast<uint8_t>(i / 3);
  return p;
}

// A dithered photograph in 256 colours: palette indices that look random, with a quarter of the
// pixels repeating their left neighbour; so a quarter of the values (C0h and above) must be
// coded as runs of one, scattered where no branch predictor can guess them, and runs are short.
uint8_t photo_pixel(int y, size_t x) {
  static uint8_t left;
  uint32_t hash = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
  hash ^= hash >> 15;
  hash *= 2246822519u;
  hash ^= hash >> 13;
  if (x == 0 || (hash & 3) != 0) left = static_cast<uint8_t>(hash >> 24);
  return left;
}

// A flat graphic: large areas of one colour.
uint8_t flat_pixel(int y, size_t x) {
  return static_cast<uint8_t>((y / 500) * 8 + x / 500);
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void write_fixtures(const std::string &directory) {
  write_file(directory + "/photo.pcx", pcx::write(eight_bit(photo_pixel)));
  write_file(directory + "/flat.pcx", pcx::write(eight_bit(flat_pixel)));
  std::string line = "REM a filler line of a big script with no keyword in it, just text 0123\r\n";
  std::string script;
  while (script.size() + line.size() < kScriptBytes)
    script += line;
  write_file(directory + "/big.inf", script + "_RUN_FILE /bin/true\r\n");
}

// Decodes every line of a fixture with decode (decode_scanline or a peer's loop).
void decode_whole(benchmark::State &state, const char *name,
                  uint16_t (*decode)(uint8_t *, ByteStream *, uint16_t)) {
  std::string path = fixture(name);
  std::vector<uint8_t> line(kSide);
  static ByteStream stream;
  for (auto _ : state) {
    if (!stream_open(&stream, path.c_str())) {
      state.SkipWithError("no fixture");
      return;
    }
    stream_seek(&stream, kPcxHeaderSize, kSeekStart);
    for (int y = 0; y < kSide; ++y) {
      if (decode(line.data(), &stream, kSide) != kSide) state.SkipWithError("damaged");
    }
    benchmark::DoNotOptimize(line.data());
    stream_close(&stream);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_decode_scanline_photo(benchmark::State &state) {
  decode_whole(state, "photo.pcx", decode_scanline);
}
void BM_decode_scanline_flat(benchmark::State &state) {
  decode_whole(state, "flat.pcx", decode_scanline);
}

// The peer every PCX reader starts from: a byte loop over the same buffered stream (the next
// byte taken inline, the buffer refilled when used up), a literal byte stored as read and a run
// stored with memset.
inline int next_byte(ByteStream *stream) {
  if (stream->next == stream->fill && !stream_refill(stream)) return -1;
  return stream->buffer[stream->next++];
}

uint16_t textbook_line(uint8_t *line, ByteStream *stream, uint16_t size) {
  uint16_t out = 0;
  while (out < size) {
    int code = next_byte(stream);
    if (code < 0) break;
    if (code < 0xC0) {
      line[out++] = static_cast<uint8_t>(code);
      continue;
    }
    int value = next_byte(stream);
    uint16_t run = static_cast<uint16_t>(std::min(code & 0x3F, size - out));
    std::memset(line + out, value, run);
    out = static_cast<uint16_t>(out + run);
  }
  return out;
}

void BM_textbook_decode_photo(benchmark::State &state) {
  decode_whole(state, "photo.pcx", textbook_line);
}
void BM_textbook_decode_flat(benchmark::State &state) {
  decode_whole(state, "flat.pcx", textbook_line);
}

void sdl_load(benchmark::State &state, const std::string &path, int64_t decoded_bytes) {
  for (auto _ : state) {
    SDL_Surface *surface = IMG_Load(path.c_str());
    if (surface == nullptr) {
      state.SkipWithError(IMG_GetError());
      return;
    }
    benchmark::DoNotOptimize(surface->pixels);
    SDL_FreeSurface(surface);
  }
  state.SetBytesProcessed(state.iterations() * decoded_bytes);
}

void BM_sdl2_image_photo(benchmark::State &state) {
  sdl_load(state, fixture("photo.pcx"), int64_t{kSide} * kSide);
}
void BM_sdl2_image_flat(benchmark::State &state) {
  sdl_load(state, fixture("flat.pcx"), int64_t{kSide} * kSide);
}

// The physical limit: the decoded bytes of the picture moved once, line by line, by memcpy.
void BM_memcpy_decoded_bytes(benchmark::State &state) {
  std::vector<uint8_t> source(size_t{kSide} * kSide, 0x5A);
  std::vector<uint8_t> line(kSide);
  for (auto _ : state) {
    for (int y = 0; y < kSide; ++y) {
      std::memcpy(line.data(), source.data() + size_t{kSide} * y, kSide);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide);
}

std::string example(const char *name) {
  return std::string(STARTPIC_EXAMPLES_DIR) + "/" + name;
}

void show(benchmark::State &state, const std::string &path, int64_t decoded_bytes) {
  for (auto _ : state) {
    if (show_picture(path.c_str()) != 0) state.SkipWithError("not shown");
    benchmark::DoNotOptimize(bench_vga()->changes);
  }
  state.SetBytesProcessed(state.iterations() * decoded_bytes);
}

// The examples: 320 x 200 in 256 colours, 640 x 480 in 16 colours (four planes of 80 bytes).
void BM_show_picture_256(benchmark::State &state) {
  show(state, example("startpic-256.pcx"), 320 * 200);
}
void BM_show_picture_16(benchmark::State &state) {
  show(state, example("startpic-16.pcx"), 480 * 320);
}
void BM_sdl2_image_256(benchmark::State &state) {
  sdl_load(state, example("startpic-256.pcx"), 320 * 200);
}
void BM_sdl2_image_16(benchmark::State &state) {
  sdl_load(state, example("startpic-16.pcx"), 480 * 320);
}

void BM_find_text(benchmark::State &state) {
  std::string path = fixture("big.inf");
  for (auto _ : state) {
    int16_t handle = file_open(path.c_str());
    if (handle < 0 || find_text(handle, "_RUN_FILE", 1) < 0) state.SkipWithError("not found");
    file_close(handle);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kScriptBytes});
}

BENCHMARK(BM_decode_scanline_photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sdl2_image_photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_scanline_flat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_textbook_decode_photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_textbook_decode_flat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sdl2_image_flat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_decoded_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_show_picture_256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sdl2_image_256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_show_picture_16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sdl2_image_16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_text)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--fixtures") {
    write_fixtures(argv[2]);
    return 0;
  }
  const char *given = getenv("STARTPIC_BENCH_FIXTURES");
  if (given != nullptr) {
    fixtures = given;
  } else {
    char folder[] = "/tmp/startpic-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    fixtures = folder;
    write_fixtures(fixtures);
  }
  set_line_buffer_size(1024);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
