// The frame drawn on whole screens: the scaler in its sharp and whole modes beside the frame
// layout's whole-multiple draw_frame_xrgb, at the screen sizes of the frame's users, and the
// redraw of a changed text cell. The benchmarks run in rounds, each round every kind once in
// turn, the order reversed every other round (A B C, C B A, ...), so that a load that drifts
// while they run weighs on each kind alike; bench/frame_scale.sh takes the medians of the rounds.
#include <benchmark/benchmark.h>

#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/host/display/frame.h"
#include "platform/host/display/frame_layout.h"
#include "platform/host/display/frame_scale.h"

namespace {

constexpr int kRounds = 9;

const int kScreens[][2] = {{1920, 1080}, {1366, 768}, {1280, 800}};

// A frame like a picture's: runs of a colour with edges in between, not a flat screen.
const Frame *bench_frame(void) {
  static std::unique_ptr<Frame> frame;
  if (!frame) {
    frame.reset(new Frame());
    std::mt19937 random(1);
    uint32_t colour = 0;
    for (uint32_t &pixel : frame->pixels) {
      if (random() % 5 == 0) colour = static_cast<uint32_t>(random()) & 0xFFFFFF;
      pixel = colour;
    }
    frame->changed = {0, 0, kFrameWidth, kFrameHeight};
    frame->serial = 1;
  }
  return frame.get();
}

struct Screen {
  int width, height;
  size_t stride;
  std::vector<uint32_t> pixels;
  Screen(int w, int h)
      : width(w),
        height(h),
        stride(sizeof(uint32_t) * static_cast<size_t>(w)),
        pixels(static_cast<size_t>(w) * static_cast<size_t>(h)) {}
  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(pixels.data()); }
};

void draw_today(benchmark::State &state, int width, int height) {
  Screen screen(width, height);
  FrameLayout layout = layout_frame(width, height);
  for (auto _ : state) {
    draw_frame_xrgb(bench_frame(), layout, screen.bytes(), width, height, screen.stride);
    benchmark::DoNotOptimize(screen.pixels.data());
    benchmark::ClobberMemory();
  }
}

void draw_scaled(benchmark::State &state, ScaleMode mode, int width, int height) {
  Screen screen(width, height);
  ScreenScale scale{};
  if (!screen_scale_prepare(&scale, mode, kFrameWidth, kFrameHeight, width, height)) {
    state.SkipWithError("no scale");
    return;
  }
  for (auto _ : state) {
    screen_scale_draw(&scale, frame_image(bench_frame()), screen.bytes(), screen.stride);
    benchmark::DoNotOptimize(screen.pixels.data());
    benchmark::ClobberMemory();
  }
  screen_scale_release(&scale);
}

// The weights worked out for a screen: once a presenter opens, and again after a resize.
void prepare_scale(benchmark::State &state, int width, int height) {
  for (auto _ : state) {
    ScreenScale scale{};
    benchmark::DoNotOptimize(
        screen_scale_prepare(&scale, kScaleSharp, kFrameWidth, kFrameHeight, width, height));
    screen_scale_release(&scale);
  }
}

// One 8 x 16 text cell changed: the screen area it reaches redrawn, as the presenters do after a
// character is written over the picture.
void redraw_cell_today(benchmark::State &state, int width, int height) {
  Screen screen(width, height);
  FrameLayout layout = layout_frame(width, height);
  FrameArea cell = {320, 240, 328, 256};
  for (auto _ : state) {
    ScreenArea part = screen_area_of(layout, cell, width, height);
    draw_frame_part(bench_frame(), layout, part, screen.bytes(), screen.stride);
    benchmark::ClobberMemory();
  }
}

void redraw_cell_sharp(benchmark::State &state, int width, int height) {
  Screen screen(width, height);
  ScreenScale scale{};
  if (!screen_scale_prepare(&scale, kScaleSharp, kFrameWidth, kFrameHeight, width, height)) {
    state.SkipWithError("no scale");
    return;
  }
  ImageArea cell = {320, 240, 328, 256};
  for (auto _ : state) {
    ScreenArea part = screen_area_touched(&scale, cell);
    screen_scale_draw_part(&scale, frame_image(bench_frame()), part, screen.bytes(), screen.stride);
    benchmark::ClobberMemory();
  }
  screen_scale_release(&scale);
}

void register_round(int round) {
  for (const auto &screen : kScreens) {
    int width = screen[0], height = screen[1];
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string suffix = "/" + size + "/round:" + std::to_string(round);
    auto today = [=](benchmark::State &state) { draw_today(state, width, height); };
    auto sharp = [=](benchmark::State &state) { draw_scaled(state, kScaleSharp, width, height); };
    auto whole = [=](benchmark::State &state) { draw_scaled(state, kScaleWhole, width, height); };
    auto cell_today = [=](benchmark::State &state) { redraw_cell_today(state, width, height); };
    auto cell_sharp = [=](benchmark::State &state) { redraw_cell_sharp(state, width, height); };
    auto prepare = [=](benchmark::State &state) { prepare_scale(state, width, height); };
    if (round % 2 == 0) {
      benchmark::RegisterBenchmark(("BM_draw_today" + suffix).c_str(), today);
      benchmark::RegisterBenchmark(("BM_draw_sharp" + suffix).c_str(), sharp);
      benchmark::RegisterBenchmark(("BM_draw_whole" + suffix).c_str(), whole);
      benchmark::RegisterBenchmark(("BM_cell_today" + suffix).c_str(), cell_today);
      benchmark::RegisterBenchmark(("BM_cell_sharp" + suffix).c_str(), cell_sharp);
    } else {
      benchmark::RegisterBenchmark(("BM_cell_sharp" + suffix).c_str(), cell_sharp);
      benchmark::RegisterBenchmark(("BM_cell_today" + suffix).c_str(), cell_today);
      benchmark::RegisterBenchmark(("BM_draw_whole" + suffix).c_str(), whole);
      benchmark::RegisterBenchmark(("BM_draw_sharp" + suffix).c_str(), sharp);
      benchmark::RegisterBenchmark(("BM_draw_today" + suffix).c_str(), today);
    }
    benchmark::RegisterBenchmark(("BM_prepare_sharp" + suffix).c_str(), prepare);
  }
}

}  // namespace

int main(int argc, char **argv) {
  for (int round = 0; round < kRounds; ++round)
    register_round(round);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
