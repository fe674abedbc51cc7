// The cost of one call of the game's correctly rounded sine, cosine and log10 beside the C
// library's, over arguments like the game's (crosshair angles, the rope's wave, the walls'
// pulse over a long session, speeds) and over huge arguments, where the range reduction works
// hardest.
#include <benchmark/benchmark.h>

#include <math.h>

#include <random>
#include <vector>

#include "math/fmath.h"

namespace {

std::vector<float> arguments(float low, float high) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> pick(low, high);
    std::vector<float> out(4096);
    for (float& x : out) x = pick(random);
    return out;
}

template <float (*F)(float)>
void run(benchmark::State& state, float low, float high) {
    const std::vector<float> xs = arguments(low, high);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(xs[i]));
        i = (i + 1) & (xs.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

float library_sinf(float x) {
    return sinf(x);
}
float library_cosf(float x) {
    return cosf(x);
}
float library_log10f(float x) {
    return log10f(x);
}

void BM_fmath_sinf_game(benchmark::State& s) {
    run<fmath_sinf>(s, -7.0f, 7.0f);
}
void BM_library_sinf_game(benchmark::State& s) {
    run<library_sinf>(s, -7.0f, 7.0f);
}
void BM_fmath_sinf_session(benchmark::State& s) {
    run<fmath_sinf>(s, 0.0f, 20000.0f);
}
void BM_library_sinf_session(benchmark::State& s) {
    run<library_sinf>(s, 0.0f, 20000.0f);
}
void BM_fmath_sinf_huge(benchmark::State& s) {
    run<fmath_sinf>(s, 1e30f, 3e38f);
}
void BM_library_sinf_huge(benchmark::State& s) {
    run<library_sinf>(s, 1e30f, 3e38f);
}
void BM_fmath_cosf_game(benchmark::State& s) {
    run<fmath_cosf>(s, 0.0f, 100.0f);
}
void BM_library_cosf_game(benchmark::State& s) {
    run<library_cosf>(s, 0.0f, 100.0f);
}
void BM_fmath_log10f_speeds(benchmark::State& s) {
    run<fmath_log10f>(s, 1.0f, 2000.0f);
}
void BM_library_log10f_speeds(benchmark::State& s) {
    run<library_log10f>(s, 1.0f, 2000.0f);
}

BENCHMARK(BM_fmath_sinf_game);
BENCHMARK(BM_library_sinf_game);
BENCHMARK(BM_fmath_sinf_session);
BENCHMARK(BM_library_sinf_session);
BENCHMARK(BM_fmath_sinf_huge);
BENCHMARK(BM_library_sinf_huge);
BENCHMARK(BM_fmath_cosf_game);
BENCHMARK(BM_library_cosf_game);
BENCHMARK(BM_fmath_log10f_speeds);
BENCHMARK(BM_library_log10f_speeds);

} // namespace

BENCHMARK_MAIN();
