// Sixel images of pictures: sixel_write_picture beside Chafa's own sixel encoder (libchafa
// linked here, where the program loads it at run time), each making a palette of 256 colours for
// the picture and drawing it at the same size; and of the 640 x 480 frame (at most 256 colours,
// the palette its own colours), beside sixel_write, the frame's encoder. The benchmarks run in
// rounds, each round every kind once in turn, the order reversed every other round (A B C, C B A,
// ...), so that a load that drifts while they run weighs on each kind alike; bench/sixel.sh takes
// the medians of the rounds. Output goes to /dev/null; Chafa's string is made and freed.
//   photo  1920 x 1080 photo-like (smooth shapes with noise), drawn at 1280 x 720
//   frame  640 x 480 runs of 256 colours, drawn at 1280 x 960
#include <benchmark/benchmark.h>
#include <chafa.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/host/terminal/output.h"
#include "platform/host/terminal/sixel.h"

namespace {

constexpr int kRounds = 9;

struct Picture {
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  std::vector<uint32_t> opaque;  // the same with alpha 255, for Chafa
  int width, height, drawn_width, drawn_height;
};

uint32_t hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 2654435761u ^ y * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  return h ^ (h >> 13);
}

const Picture &photo(void) {
  static Picture picture;
  if (picture.pixels.empty()) {
    picture = {{}, {}, 1920, 1080, 1280, 720};
    for (uint32_t y = 0; y < 1080; ++y) {
      for (uint32_t x = 0; x < 1920; ++x) {
        uint32_t value = 0;
        for (uint32_t c = 0; c < 3; ++c) {
          int base =
              static_cast<int>((x * (c + 1) / 9 + y / 5 + ((x / 97 + y / 61) % 3) * 40) % 256);
          int sample = base + static_cast<int>(hash(x, y * 3 + c) >> 29) - 4;
          value = value << 8 | static_cast<uint32_t>(sample < 0 ? 0 : sample > 255 ? 255 : sample);
        }
        picture.pixels.push_back(value);
      }
    }
  }
  return picture;
}

const Picture &frame(void) {
  static Picture picture;
  if (picture.pixels.empty()) {
    picture = {{}, {}, 640, 480, 1280, 960};
    std::mt19937 random(1);
    uint32_t colours[256];
    for (uint32_t &colour : colours)
      colour = static_cast<uint32_t>(random()) & 0xFFFFFF;
    uint32_t colour = 0;
    for (int i = 0; i < 640 * 480; ++i) {
      if (random() % 5 == 0) colour = colours[random() % 256];
      picture.pixels.push_back(colour);
    }
  }
  return picture;
}

const Picture &with_opaque(const Picture &picture) {
  Picture &p = const_cast<Picture &>(picture);
  if (p.opaque.empty()) {
    for (uint32_t pixel : p.pixels)
      p.opaque.push_back(pixel | 0xFF000000u);
  }
  return p;
}

ImageView view(const Picture &p) {
  return {p.pixels.data(), p.width, p.height, static_cast<size_t>(p.width)};
}

int null_fd(void) {
  static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

void BM_ours(benchmark::State &state, const Picture &picture) {
  auto work = std::make_unique<SixelPictureWork>();
  Output out;
  output_start(&out, null_fd());
  for (auto _ : state) {
    sixel_write_picture(view(picture), picture.drawn_width, picture.drawn_height, 256, work.get(),
                        &out);
    output_flush(&out);
  }
}

void BM_frame_encoder(benchmark::State &state, const Picture &picture) {
  auto work = std::make_unique<SixelWork>();
  Output out;
  output_start(&out, null_fd());
  for (auto _ : state) {
    sixel_write(view(picture), picture.drawn_width, picture.drawn_height, work.get(), &out);
    output_flush(&out);
  }
}

// Chafa as a program would use it for one sixel image: a canvas of the drawn size in pixels
// (cells of one pixel would be too many: cells of 10 x 20), its own 256-colour palette, no
// dithering, the image drawn and printed.
void BM_chafa(benchmark::State &state, const Picture &given) {
  const Picture &picture = with_opaque(given);
  ChafaTermInfo *info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  for (auto _ : state) {
    ChafaCanvasConfig *config = chafa_canvas_config_new();
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_cell_geometry(config, 10, 20);
    chafa_canvas_config_set_geometry(config, picture.drawn_width / 10, picture.drawn_height / 20);
    ChafaCanvas *canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                                 reinterpret_cast<const guint8 *>(picture.opaque.data()),
                                 picture.width, picture.height, picture.width * 4);
    GString *printed = chafa_canvas_print(canvas, info);
    if (write(null_fd(), printed->str, printed->len) < 0) state.SkipWithError("write");
    if (printed->len < 2 || printed->str[0] != '\x1b' || printed->str[1] != 'P') {
      state.SkipWithError("no sixel image");
    }
    state.counters["bytes"] = static_cast<double>(printed->len);
    g_string_free(printed, TRUE);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
  }
  chafa_term_info_unref(info);
}

void register_rounds(void) {
  struct Kind {
    const char *name;
    void (*run)(benchmark::State &, const Picture &);
    const Picture &(*picture)(void);
  };
  static const Kind kKinds[] = {
      {"BM_ours/photo", BM_ours, photo},   {"BM_chafa/photo", BM_chafa, photo},
      {"BM_ours/frame", BM_ours, frame},   {"BM_frame_encoder/frame", BM_frame_encoder, frame},
      {"BM_chafa/frame", BM_chafa, frame},
  };
  constexpr int kCount = sizeof kKinds / sizeof kKinds[0];
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < kCount; ++k) {
      const Kind &kind = kKinds[round % 2 == 0 ? k : kCount - 1 - k];
      std::string name = std::string(kind.name) + "/" + std::to_string(round);
      auto run = kind.run;
      auto picture = kind.picture;
      benchmark::RegisterBenchmark(name.c_str(), [run, picture](benchmark::State &state) {
        run(state, picture());
      })->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_rounds();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
