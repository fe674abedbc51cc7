// The pause overlay painted by the game's span (each instruction set, and over a plain and a
// busy picture) beside pixman's solid OVER on a 480 x 272 picture, which is what one would
// otherwise reach for. pixman blends premultiplied colours, rounded: its pixels are not the
// game's, only its speed is comparable. "per_pixel" is the time per painted pixel.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <string.h>

#include <random>
#include <vector>

#include "graphics/paint.h"
#include "graphics/screen_buffer.h"

namespace {

const size_t buffer_pixels = (size_t)BUFFER_WIDTH * SCREEN_HEIGHT;
const Color white = {255, 255, 255, 255};
const Color pause_color = {11, 1, 25, 128};

void per_pixel(benchmark::State& state, double pixels) {
    state.counters["per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A drawn screen: mostly white, with runs of other colours as walls and sprites leave them.
std::vector<Color> busy_picture() {
    std::vector<Color> picture(buffer_pixels, white);
    std::mt19937 random(99);
    for (size_t i = 0; i < buffer_pixels; ++i) {
        if (random() % 20 == 0) {
            const Color c = {(u8_t)random(), (u8_t)random(), (u8_t)random(), 255};
            for (size_t k = i; k < i + 6 && k < buffer_pixels; ++k) {
                picture[k] = c;
            }
            i += 5;
        }
    }
    return picture;
}

void BM_SpanOverlay(benchmark::State& state) {
    screen_buffer_init();
    const PaintSimd before = paint_selected();
    if (!paint_select((PaintSimd)state.range(0))) {
        state.SkipWithError("instruction set not available");
        return;
    }
    screen_buffer_clear(&white);
    for (auto _ : state) {
        paint_span(0, buffer_pixels, &pause_color);
        benchmark::ClobberMemory();
    }
    state.SetLabel(paint_mode_name());
    paint_select(before);
    per_pixel(state, (double)buffer_pixels);
}
BENCHMARK(BM_SpanOverlay)
    ->Arg(PAINT_SIMD_NONE)
    ->Arg(PAINT_SIMD_SSE2)
    ->Arg(PAINT_SIMD_AVX2)
    ->Unit(benchmark::kMicrosecond);

// Includes copying the picture back before each overlay (see BM_CopyPicture for that alone).
void BM_SpanOverlayOverBusyPicture(benchmark::State& state) {
    screen_buffer_init();
    const PaintSimd before = paint_selected();
    if (!paint_select((PaintSimd)state.range(0))) {
        state.SkipWithError("instruction set not available");
        return;
    }
    const std::vector<Color> picture = busy_picture();
    for (auto _ : state) {
        memcpy(draw_buffer, picture.data(), buffer_pixels * sizeof(Color));
        paint_span(0, buffer_pixels, &pause_color);
        benchmark::ClobberMemory();
    }
    state.SetLabel(paint_mode_name());
    paint_select(before);
    per_pixel(state, (double)buffer_pixels);
}
BENCHMARK(BM_SpanOverlayOverBusyPicture)
    ->Arg(PAINT_SIMD_NONE)
    ->Arg(PAINT_SIMD_SSE2)
    ->Arg(PAINT_SIMD_AVX2)
    ->Unit(benchmark::kMicrosecond);

void BM_CopyPicture(benchmark::State& state) {
    screen_buffer_init();
    const std::vector<Color> picture = busy_picture();
    for (auto _ : state) {
        memcpy(draw_buffer, picture.data(), buffer_pixels * sizeof(Color));
        benchmark::ClobberMemory();
    }
    per_pixel(state, (double)buffer_pixels);
}
BENCHMARK(BM_CopyPicture)->Unit(benchmark::kMicrosecond);

// pixman: a 480 x 272 a8b8g8r8 picture (the game's byte order) with a 512-pixel stride, and a
// solid source of the overlay's colour, premultiplied as pixman wants it.
struct PixmanScreen {
    pixman_image_t* destination = nullptr;
    pixman_image_t* solid = nullptr;

    explicit PixmanScreen(Color* pixels) {
        destination = pixman_image_create_bits(PIXMAN_a8b8g8r8, SCREEN_WIDTH, SCREEN_HEIGHT,
                                               (uint32_t*)pixels, BUFFER_WIDTH * 4);
        const uint16_t a = (uint16_t)(pause_color.alpha * 257);
        const pixman_color_t color = {(uint16_t)(pause_color.red * pause_color.alpha),
                                      (uint16_t)(pause_color.green * pause_color.alpha),
                                      (uint16_t)(pause_color.blue * pause_color.alpha), a};
        solid = pixman_image_create_solid_fill(&color);
    }
    ~PixmanScreen() {
        pixman_image_unref(solid);
        pixman_image_unref(destination);
    }
    void overlay() {
        pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, destination, 0, 0, 0, 0, 0, 0,
                                 SCREEN_WIDTH, SCREEN_HEIGHT);
    }
};

void BM_PixmanSolidOver(benchmark::State& state) {
    screen_buffer_init();
    screen_buffer_clear(&white);
    PixmanScreen screen(draw_buffer);
    for (auto _ : state) {
        screen.overlay();
        benchmark::ClobberMemory();
    }
    per_pixel(state, (double)SCREEN_WIDTH * SCREEN_HEIGHT);
}
BENCHMARK(BM_PixmanSolidOver)->Unit(benchmark::kMicrosecond);

void BM_PixmanSolidOverBusyPicture(benchmark::State& state) {
    screen_buffer_init();
    const std::vector<Color> picture = busy_picture();
    PixmanScreen screen(draw_buffer);
    for (auto _ : state) {
        memcpy(draw_buffer, picture.data(), buffer_pixels * sizeof(Color));
        screen.overlay();
        benchmark::ClobberMemory();
    }
    per_pixel(state, (double)SCREEN_WIDTH * SCREEN_HEIGHT);
}
BENCHMARK(BM_PixmanSolidOverBusyPicture)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
