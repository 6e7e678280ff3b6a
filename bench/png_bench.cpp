// In-process benchmarks of PNG decoding, each picture decoded in the same run by: the host's PNG
// path (png_picture_decode: libpng loaded at run time, alpha composed over a background, as RGB
// and as XRGB), libpng used directly (what a program linking it would write: its row API with
// expand, strip_16 and gray_to_rgb, the whole picture to 8-bit RGB, or RGBA when it has alpha),
// libspng the same way (spng_decode_image to RGB8 or RGBA8), and imlib2 (feh's loader, opened
// with dlopen: its headers are not needed).
// Pillow decodes the same files in bench/pillow_decode.py. The pictures:
//   photo.png    1920 x 1080 RGB, photo-like (smooth shapes with noise), Paeth filtered
//   flat.png     1920 x 1080 RGBA, a flat graphic: blocks of colour, soft-edged alpha
//   palette.png  1920 x 1080 8-bit palette with tRNS, posterised photo-like
//   large.png    4000 x 4000 RGB, photo-like
//   deep.png     1920 x 1080 RGB of 16 bits a sample, photo-like
//   interlaced.png  photo.png Adam7 interlaced
//   png_bench --fixtures DIR     writes them into DIR and ends
//   png_bench --alternate ROUNDS PILLOW_SCRIPT
//                                decodes each picture by every decoder in strict alternation
//                                (A B ... then ... B A), Pillow in a child that runs
//                                bench/pillow_decode.py --serve, and prints each median as JSON
//   png_bench [benchmark flags]  reads them from $STARTPIC_BENCH_FIXTURES (else writes them into
//                                a fresh temporary folder)
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <png.h>
#include <spng.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/png_writer.h"
#include "platform/host/picture/png_picture.h"

namespace {

std::string fixtures;

std::string fixture(const std::string &name) {
  return fixtures + "/" + name;
}

uint32_t hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 2654435761u ^ y * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return h;
}

// A photograph's statistics, roughly: smooth gradients and shapes with some sensor noise, so
// that the filters predict most of each sample and zlib finds few long matches.
uint16_t photo_sample(uint32_t x, uint32_t y, int channel) {
  int base = static_cast<int>((x * (channel + 1) / 9 + y / 5 + ((x / 97 + y / 61) % 3) * 40) % 256);
  int noise = static_cast<int>(hash(x, y * 3 + channel) >> 29) - 4;
  int value = base + noise;
  return static_cast<uint16_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

uint16_t flat_sample(uint32_t x, uint32_t y, int channel) {
  uint32_t block = (x / 240) + (y / 180) * 8;
  if (channel < 3) return static_cast<uint16_t>((block * (37 + channel * 71)) % 256);
  // Alpha: opaque inside each block, fading over its last 16 pixels.
  uint32_t edge = 239 - x % 240;
  return static_cast<uint16_t>(edge >= 16 ? 255 : edge * 16);
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void write_fixtures(const std::string &directory) {
  png::Picture photo = png::make(1920, 1080, 8, png::kRgb, photo_sample);
  photo.filter = 4;
  write_file(directory + "/photo.png", png::write(photo));
  png::Picture flat = png::make(1920, 1080, 8, png::kRgba, flat_sample);
  flat.filter = 1;
  write_file(directory + "/flat.png", png::write(flat));
  png::Picture palette = png::make(1920, 1080, 8, png::kPalette, [](uint32_t x, uint32_t y, int) {
    return static_cast<uint16_t>(photo_sample(x, y, 0) / 16 * 16 + photo_sample(x, y, 1) / 16);
  });
  for (int i = 0; i < 256; ++i) {
    palette.palette.push_back(static_cast<uint8_t>(i / 16 * 17));
    palette.palette.push_back(static_cast<uint8_t>(i % 16 * 17));
    palette.palette.push_back(static_cast<uint8_t>(255 - i));
    palette.transparency.push_back(static_cast<char>(i < 16 ? i * 16 : 255));
  }
  palette.filter = 0;
  write_file(directory + "/palette.png", png::write(palette));
  png::Picture large = png::make(4000, 4000, 8, png::kRgb, photo_sample);
  large.filter = 4;
  write_file(directory + "/large.png", png::write(large));
  // 16 bits a sample: the photo's samples, the low byte the noise of another pixel.
  png::Picture deep = png::make(1920, 1080, 16, png::kRgb, [](uint32_t x, uint32_t y, int c) {
    return static_cast<uint16_t>(photo_sample(x, y, c) << 8 | (hash(y, x * 3 + c) >> 24));
  });
  deep.filter = 4;
  write_file(directory + "/deep.png", png::write(deep));
  photo.interlace = 1;
  write_file(directory + "/interlaced.png", png::write(photo));
}

struct Shape {
  const char *file;
  uint32_t width;
  uint32_t height;
};
constexpr Shape kPhoto = {"photo.png", 1920, 1080};
constexpr Shape kFlat = {"flat.png", 1920, 1080};
constexpr Shape kPalette = {"palette.png", 1920, 1080};
constexpr Shape kLarge = {"large.png", 4000, 4000};
constexpr Shape kDeep = {"deep.png", 1920, 1080};
constexpr Shape kInterlaced = {"interlaced.png", 1920, 1080};

// Bytes per second are the decoded pixels' RGB bytes, the same for every decoder of a picture.
void count(benchmark::State &state, const Shape &shape) {
  state.SetBytesProcessed(state.iterations() * int64_t{shape.width} * shape.height * 3);
}

// --- the host's path ---------------------------------------------------------------------------

// Each decoder decodes the whole picture once, into a fresh block as a program showing one
// picture would have it, and gives it back; null when it went well, else why not.
const char *decode_ours(const std::string &path, uint8_t format) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  PngPicture picture;
  int16_t result = png_picture_decode(fd, 0x102030, format, &picture);
  close(fd);
  if (result != kPngDecoded) {
    static char reason[160];
    png_failure_reason(result, &picture.header, reason, sizeof reason);
    return reason;
  }
  benchmark::DoNotOptimize(picture.pixels);
  png_picture_free(&picture);
  return nullptr;
}

const char *decode_ours_rgb(const std::string &path) {
  return decode_ours(path, kPngRgb);
}

const char *decode_ours_xrgb(const std::string &path) {
  return decode_ours(path, kPngXrgb);
}

// --- libspng directly --------------------------------------------------------------------------

const char *decode_spng(const std::string &path) {
  std::unique_ptr<uint8_t[]> out;
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return "cannot open";
  spng_ctx *context = spng_ctx_new(0);
  spng_set_png_file(context, file);
  struct spng_ihdr header;
  struct spng_trns transparency;
  int error = spng_get_ihdr(context, &header);
  int alpha = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
              header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
              spng_get_trns(context, &transparency) == 0;
  int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  size_t size = 0;
  if (error == 0) error = spng_decoded_image_size(context, format, &size);
  if (error == 0) {
    out.reset(new uint8_t[size]);  // not cleared, as malloc gives it
    error = spng_decode_image(context, out.get(), size, format, SPNG_DECODE_TRNS);
  }
  spng_ctx_free(context);
  fclose(file);
  if (error != 0) return spng_strerror(error);
  benchmark::DoNotOptimize(out.get());
  return nullptr;
}

// --- libpng directly ---------------------------------------------------------------------------

const char *decode_libpng(const std::string &path) {
  std::unique_ptr<uint8_t[]> out;
  std::vector<png_bytep> rows;
  // volatile: read again after a longjmp to the setjmp below.
  FILE *volatile file = fopen(path.c_str(), "rb");
  if (file == nullptr) return "cannot open";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return "libpng failed";
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  uint32_t height = png_get_image_height(png, info);
  out.reset(new uint8_t[row_bytes * height]);
  rows.resize(height);
  for (uint32_t y = 0; y < height; ++y)
    rows[y] = out.get() + row_bytes * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(file);
  benchmark::DoNotOptimize(out.get());
  return nullptr;
}

// --- imlib2, feh's loader ------------------------------------------------------------------------

struct Imlib2 {
  void *handle;
  void *(*load)(const char *file);
  void (*set_image)(void *image);
  void *(*data)(void);
  void (*free_image)(void);
};

Imlib2 imlib2;

int open_imlib2(void) {
  if (imlib2.handle != nullptr) return 1;
  imlib2.handle = dlopen("libImlib2.so.1", RTLD_NOW | RTLD_LOCAL);
  if (imlib2.handle == nullptr) return 0;
  imlib2.load = reinterpret_cast<void *(*)(const char *)>(
      dlsym(imlib2.handle, "imlib_load_image_immediately_without_cache"));
  imlib2.set_image =
      reinterpret_cast<void (*)(void *)>(dlsym(imlib2.handle, "imlib_context_set_image"));
  imlib2.data = reinterpret_cast<void *(*)(void)>(
      dlsym(imlib2.handle, "imlib_image_get_data_for_reading_only"));
  imlib2.free_image =
      reinterpret_cast<void (*)(void)>(dlsym(imlib2.handle, "imlib_free_image_and_decache"));
  return imlib2.load && imlib2.set_image && imlib2.data && imlib2.free_image;
}

const char *decode_imlib2(const std::string &path) {
  if (!open_imlib2()) return "no libImlib2.so.1";
  void *image = imlib2.load(path.c_str());
  if (image == nullptr) return "imlib2 failed";
  imlib2.set_image(image);
  benchmark::DoNotOptimize(imlib2.data());
  imlib2.free_image();
  return nullptr;
}

void run(benchmark::State &state, const Shape &shape, const char *(*decode)(const std::string &)) {
  std::string path = fixture(shape.file);
  for (auto _ : state) {
    const char *failure = decode(path);
    if (failure != nullptr) {
      state.SkipWithError(failure);
      return;
    }
  }
  count(state, shape);
}

// Each picture's decoders one after another, so that they meet the same load on the machine.
#define PNG_BENCHMARKS(name, shape)                                    \
  void BM_png_picture_rgb_##name(benchmark::State &state) {            \
    run(state, shape, decode_ours_rgb);                                \
  }                                                                    \
  void BM_png_picture_xrgb_##name(benchmark::State &state) {           \
    run(state, shape, decode_ours_xrgb);                               \
  }                                                                    \
  void BM_spng_##name(benchmark::State &state) {                       \
    run(state, shape, decode_spng);                                    \
  }                                                                    \
  void BM_libpng_##name(benchmark::State &state) {                     \
    run(state, shape, decode_libpng);                                  \
  }                                                                    \
  void BM_imlib2_##name(benchmark::State &state) {                     \
    run(state, shape, decode_imlib2);                                  \
  }                                                                    \
  BENCHMARK(BM_png_picture_rgb_##name)->Unit(benchmark::kMillisecond); \
  BENCHMARK(BM_spng_##name)->Unit(benchmark::kMillisecond);            \
  BENCHMARK(BM_libpng_##name)->Unit(benchmark::kMillisecond);          \
  BENCHMARK(BM_imlib2_##name)->Unit(benchmark::kMillisecond);          \
  BENCHMARK(BM_png_picture_xrgb_##name)->Unit(benchmark::kMillisecond);

PNG_BENCHMARKS(photo, kPhoto)
PNG_BENCHMARKS(flat, kFlat)
PNG_BENCHMARKS(palette, kPalette)
PNG_BENCHMARKS(large, kLarge)
PNG_BENCHMARKS(deep, kDeep)
PNG_BENCHMARKS(interlaced, kInterlaced)

// --- strict alternation --------------------------------------------------------------------------

// Pillow in a child of its own, kept for the whole run: it is handed a file's name on a line and
// answers with the seconds of its decode.
struct Pillow {
  FILE *to;
  FILE *from;
  pid_t pid;
};

int start_pillow(const char *script, Pillow *pillow) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return 0;
  pillow->pid = fork();
  if (pillow->pid < 0) return 0;
  if (pillow->pid == 0) {
    dup2(down[0], STDIN_FILENO);
    dup2(up[1], STDOUT_FILENO);
    close(down[1]);
    close(up[0]);
    execl("/usr/bin/python3", "python3", script, "--serve", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(down[0]);
  close(up[1]);
  pillow->to = fdopen(down[1], "w");
  pillow->from = fdopen(up[0], "r");
  return pillow->to != nullptr && pillow->from != nullptr;
}

double pillow_seconds(Pillow *pillow, const std::string &path) {
  fprintf(pillow->to, "%s\n", path.c_str());
  fflush(pillow->to);
  double seconds = -1;
  if (fscanf(pillow->from, "%lf", &seconds) != 1) return -1;
  return seconds;
}

double monotonic_seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Decoder {
  const char *name;
  const char *(*decode)(const std::string &path);  // null: Pillow
};

// Every decoder of each picture in turn, A B C ... then ... C B A, round after round, so that a
// load that drifts weighs on each alike; the median of each as JSON seconds by picture and
// decoder.
int alternate(int rounds, const char *pillow_script) {
  static const Decoder kDecoders[] = {
      {"startpic_rgb", decode_ours_rgb}, {"startpic_xrgb", decode_ours_xrgb},
      {"libpng", decode_libpng},         {"libspng", decode_spng},
      {"imlib2", decode_imlib2},         {"pillow", nullptr},
  };
  constexpr int kCount = sizeof kDecoders / sizeof kDecoders[0];
  static const Shape *const kShapes[] = {&kPhoto, &kFlat, &kPalette, &kDeep, &kInterlaced, &kLarge};
  Pillow pillow;
  if (!start_pillow(pillow_script, &pillow)) return 1;
  printf("{");
  const char *between = "";
  for (const Shape *shape : kShapes) {
    std::string path = fixture(shape->file);
    std::vector<double> times[kCount];
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the caches, untimed
      for (int k = 0; k < kCount; ++k) {
        int d = round % 2 == 0 ? k : kCount - 1 - k;
        double seconds;
        if (kDecoders[d].decode == nullptr) {
          seconds = pillow_seconds(&pillow, path);
        } else {
          double start = monotonic_seconds();
          const char *failure = kDecoders[d].decode(path);
          seconds = monotonic_seconds() - start;
          if (failure != nullptr) {
            fprintf(stderr, "%s, %s: %s\n", shape->file, kDecoders[d].name, failure);
            seconds = -1;
          }
        }
        if (round >= 0) times[d].push_back(seconds);
      }
    }
    printf("%s\n  \"%s\": {", between, shape->file);
    between = ",";
    for (int d = 0; d < kCount; ++d) {
      std::sort(times[d].begin(), times[d].end());
      double median = times[d].empty() ? -1 : times[d][times[d].size() / 2];
      if (!times[d].empty() && times[d].front() < 0) median = -1;
      printf("%s\"%s\": %.6f", d ? ", " : "", kDecoders[d].name, median);
    }
    printf("}");
  }
  printf("\n}\n");
  fclose(pillow.to);
  fclose(pillow.from);
  int status = 0;
  waitpid(pillow.pid, &status, 0);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--fixtures") {
    write_fixtures(argv[2]);
    return 0;
  }
  int rounds = 0;
  const char *pillow_script = nullptr;
  if (argc == 4 && std::string(argv[1]) == "--alternate") {
    rounds = atoi(argv[2]);
    pillow_script = argv[3];
    if (rounds < 1) return 2;
  }
  const char *given = getenv("STARTPIC_BENCH_FIXTURES");
  if (given != nullptr) {
    fixtures = given;
  } else {
    char folder[] = "/tmp/startpic-png-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    fixtures = folder;
    write_fixtures(fixtures);
  }
  if (pillow_script != nullptr) return alternate(rounds, pillow_script);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
