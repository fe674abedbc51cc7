// The cost of painting: a 16 x 24 sprite drawn on screen and half cut off at the left edge, and
// the pause overlay's full-buffer translucent paint (every element, hidden columns included).
// The "per_pixel" counter is the time per painted pixel.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/screen_buffer.h"
#include "graphics/sprite.h"

namespace {

const Color white = {255, 255, 255, 255};

// A character-sized sprite with the mix the game's sprites have: transparent background,
// opaque figure.
struct BenchSprite {
    std::vector<Color> pixels;
    Sprite sprite = {};

    BenchSprite() : pixels(16 * 24) {
        for (int r = 0; r < 24; ++r) {
            for (int c = 0; c < 16; ++c) {
                const bool figure = c >= 3 && c < 13 && r >= 2;
                pixels[(size_t)(r * 16 + c)] = {(u8_t)(c * 15), (u8_t)(r * 10), 80,
                                                (u8_t)(figure ? 255 : 0)};
            }
        }
        sprite.meta = {16, 24};
        sprite.bitmap = pixels.data();
    }
};

void per_pixel(benchmark::State& state, double pixels_per_iteration) {
    state.counters["per_pixel"] =
        benchmark::Counter(pixels_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
    state.SetItemsProcessed((int64_t)((double)state.iterations() * pixels_per_iteration));
}

void sprite_draw_at(benchmark::State& state, int x, int y, double painted) {
    screen_buffer_init();
    screen_buffer_clear(&white);
    BenchSprite bench;
    for (auto _ : state) {
        sprite_draw(&bench.sprite, x, y, 1.0f, 0, 0);
        benchmark::ClobberMemory();
    }
    per_pixel(state, painted);
}

void BM_SpriteDrawOnScreen(benchmark::State& state) {
    sprite_draw_at(state, 200, 120, 16 * 24);
}
BENCHMARK(BM_SpriteDrawOnScreen);

void BM_SpriteDrawHalfClipped(benchmark::State& state) {
    sprite_draw_at(state, -8, 120, 8 * 24);
}
BENCHMARK(BM_SpriteDrawHalfClipped);

void BM_SpriteDrawFaded(benchmark::State& state) {
    // The player fading out at the end of a run, mirrored.
    screen_buffer_init();
    screen_buffer_clear(&white);
    BenchSprite bench;
    for (auto _ : state) {
        sprite_draw(&bench.sprite, 200, 120, 0.33f, 1, 0);
        benchmark::ClobberMemory();
    }
    per_pixel(state, 16 * 24);
}
BENCHMARK(BM_SpriteDrawFaded);

void BM_PauseOverlay(benchmark::State& state) {
    const Color pause_color = {11, 1, 25, 128};
    const size_t n = (size_t)BUFFER_WIDTH * SCREEN_HEIGHT;
    screen_buffer_init();
    screen_buffer_clear(&white);
    // Painting costs the same whatever the colours, so the buffer is not cleared between runs.
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            screen_buffer_paint(i, &pause_color);
        }
        benchmark::ClobberMemory();
    }
    per_pixel(state, (double)n);
}
BENCHMARK(BM_PauseOverlay)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
