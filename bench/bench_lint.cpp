// zelto-level lint on one large wall, as a level maker's traced cave outline can be: the whole
// lint of a map (wall shape, spawn, objective and goal checks) on walls of 20,000, 40,000 and
// 1,000,000 points, and reading such a map from its text (BM_ReadMap). Shapes: a round wall with a jagged edge; a star whose long spikes all reach
// the middle; a comb of tall thin teeth; the round wall with two points from opposite sides
// swapped, so that its outline crosses itself in the middle (the lint must find the first pair).
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "tools/level/lint.h"
#include "tools/level/tiled.h"

namespace {

enum BenchShape {
    BENCH_ROUND,
    BENCH_STAR,
    BENCH_COMB,
    BENCH_ROUND_CROSSED
};

std::vector<LevelFilePoint> bench_wall(BenchShape shape, size_t n) {
    std::vector<LevelFilePoint> points(n);
    std::mt19937 rng(11u);
    std::uniform_real_distribution<float> jag(0.0f, 3.0f);
    const double turn = 2.0 * M_PI / (double)n;
    for (size_t i = 0; i < n; ++i) {
        const double a = turn * (double)i;
        double radius = 0.0;
        switch (shape) {
        case BENCH_ROUND:
        case BENCH_ROUND_CROSSED:
            radius = 100000.0 + (double)jag(rng);
            break;
        case BENCH_STAR:
            radius = (i % 2 == 0) ? 20.0 : 100000.0;
            break;
        case BENCH_COMB:
            break;
        }
        if (shape == BENCH_COMB) {
            // Teeth 4 px wide and 10,000 px tall standing on a floor; the last three points
            // close the floor underneath.
            const size_t tooth = i / 2;
            const bool up = (i % 4 == 1 || i % 4 == 2);
            points[i] = LevelFilePoint{(float)(tooth * 4), up ? -10000.0f : 0.0f};
        } else {
            points[i] = LevelFilePoint{(float)(radius * cos(a)), (float)(radius * sin(a))};
        }
    }
    if (shape == BENCH_COMB) {
        points[n - 3] = LevelFilePoint{points[n - 4].x, 100.0f};
        points[n - 2] = LevelFilePoint{0.0f, 100.0f};
        points[n - 1] = LevelFilePoint{-4.0f, 50.0f};
    }
    if (shape == BENCH_ROUND_CROSSED) {
        std::swap(points[n / 2], points[n - 10]);
    }
    return points;
}

TiledLevel bench_level(BenchShape shape, size_t n) {
    TiledLevel level;
    level.spawn = TiledPoint{"object 1", LevelFilePoint{-300000.0f, 0.0f}};
    level.goal = TiledGoal{"object 2", -300000.0f, 300000.0f, 32.0f, 48.0f};
    level.objectives.push_back(TiledPoint{"object 3", LevelFilePoint{0.0f, 300000.0f}});
    TiledWall wall;
    wall.name = "object 4";
    wall.points = bench_wall(shape, n);
    level.walls.push_back(wall);
    return level;
}

void BM_Lint(benchmark::State& state, BenchShape shape) {
    const TiledLevel level = bench_level(shape, (size_t)state.range(0));
    size_t n_findings = 0;
    for (auto _ : state) {
        std::vector<std::string> findings;
        lint_level(level, "bench.tmj", &findings);
        n_findings = findings.size();
        benchmark::DoNotOptimize(findings.data());
    }
    state.counters["findings"] = (double)n_findings;
    state.counters["points_per_s"] =
        benchmark::Counter((double)state.range(0), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LintRound(benchmark::State& state) {
    BM_Lint(state, BENCH_ROUND);
}

void BM_LintStar(benchmark::State& state) {
    BM_Lint(state, BENCH_STAR);
}

void BM_LintComb(benchmark::State& state) {
    BM_Lint(state, BENCH_COMB);
}

void BM_LintRoundCrossed(benchmark::State& state) {
    BM_Lint(state, BENCH_ROUND_CROSSED);
}

// The round wall's map as Tiled saves it, one object a line.
std::string bench_map_text(size_t n) {
    const std::vector<LevelFilePoint> points = bench_wall(BENCH_ROUND, n);
    std::string text =
        R"({"type": "map", "orientation": "orthogonal", "layers": [{"type": "objectgroup",
 "name": "level", "objects": [
  {"id": 1, "type": "spawn", "point": true, "x": -300000, "y": 0},
  {"id": 2, "type": "goal", "x": -300000, "y": 300000, "width": 32, "height": 48},
  {"id": 3, "x": 0, "y": 0, "polygon": [)";
    char point[96] = {};
    for (size_t i = 0; i < n; ++i) {
        snprintf(point, sizeof point, "%s{\"x\": %.9g, \"y\": %.9g}", i == 0 ? "" : ", ",
                 (double)points[i].x, (double)points[i].y);
        text += point;
    }
    return text + "]}]}]}\n";
}

void BM_ReadMap(benchmark::State& state) {
    const std::string text = bench_map_text((size_t)state.range(0));
    size_t n_errors = 0;
    for (auto _ : state) {
        TiledLevel level;
        std::vector<std::string> errors;
        tiled_read_map(text, "bench.tmj", &level, &errors);
        n_errors = errors.size();
        benchmark::DoNotOptimize(level.walls.data());
    }
    state.counters["errors"] = (double)n_errors;
    state.counters["points_per_s"] =
        benchmark::Counter((double)state.range(0), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_ReadMap)->Arg(20000)->Arg(40000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintRound)->Arg(20000)->Arg(40000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintStar)->Arg(20000)->Arg(40000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintComb)->Arg(20000)->Arg(40000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LintRoundCrossed)->Arg(20000)->Arg(40000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
