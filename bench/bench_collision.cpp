// One frame's collision sweep as the player runs it: a 4-corner body checked against every wall
// of a level, with the standard response. Reported per body-corner x wall-edge pair; the sweep
// must not allocate, which the "allocations" counter shows (0 expected).
#include <benchmark/benchmark.h>

#include <math.h>

#include <random>
#include <vector>

#include "count_allocations.h"
#include "math/physics.h"
#include "player_world_parts.h"

namespace {

struct Level {
    std::vector<Polygon> walls;
    size_t edges;
};

// Walls of 4 to 12 corners, listed clockwise on screen, scattered over a square whose area grows
// with the wall count so that the level's density stays about the same.
Level level_build(size_t n_walls) {
    std::mt19937 rng(7u + (unsigned)n_walls);
    const float side = 200.0f * sqrtf((float)n_walls);
    std::uniform_real_distribution<float> place(0.0f, side);
    std::uniform_real_distribution<float> size(20.0f, 60.0f);
    std::uniform_int_distribution<int> corners(4, 12);
    Level level = {std::vector<Polygon>(n_walls), 0};
    for (size_t w = 0; w < n_walls; w++) {
        // The first wall lies right under the body, its top at y = 100, so that every frame
        // has real hits.
        const int n = (w == 0) ? 12 : corners(rng);
        const float radius = size(rng);
        const float cx = (w == 0) ? 100.0f : place(rng);
        const float cy = (w == 0) ? 100.0f + radius : place(rng);
        const std::vector<Vec2> outline = player_world::round_wall_corners(Vec2{cx, cy}, radius, n);
        level.walls[w] = Polygon{};
        polygon_init(&level.walls[w], outline.data(), outline.size());
        level.edges += outline.size();
    }
    return level;
}

void level_free(Level* level) {
    for (Polygon& wall : level->walls) {
        polygon_free(&wall);
    }
}

void respond(Entity* entity, const CollisionData* collision, void* ptr) {
    long* hits = static_cast<long*>(ptr);
    (*hits)++;
    resolve_collision(entity, collision);
}

void BM_CollisionSweep(benchmark::State& state) {
    Level level = level_build((size_t)state.range(0));
    const Rect body_rect = {{92.0f, 60.0f}, 16, 32};
    Polygon body = {};
    polygon_from_rect(&body, &body_rect);

    // A body falling onto the first wall: moved this frame by (3, 20), its bottom from y = 92
    // to 112.
    const Vec2 gravity = {0.0f, 700.0f};
    Entity start = {};
    entity_init(&start, 1.0f, 92.0f, 60.0f, &gravity);
    start.velocity = Vec2{180.0f, 1200.0f};
    entity_update(&start, 1.0f / 60.0f);

    long hits = 0;
    long allocations = 0;
    for (auto _ : state) {
        Entity entity = start;
        const long before = allocations_so_far();
        for (const Polygon& wall : level.walls) {
            check_collision(&entity, &body, &wall, respond, &hits);
        }
        allocations += allocations_so_far() - before;
        benchmark::DoNotOptimize(entity);
    }

    const double pairs = (double)body.n_vertices * (double)level.edges;
    state.counters["walls"] = (double)level.walls.size();
    state.counters["pairs"] = pairs;
    state.counters["per_pair"] = benchmark::Counter(
        pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["hits/frame"] = (double)hits / (double)state.iterations();
    state.counters["allocations"] = (double)allocations;
    if (allocations != 0) {
        state.SkipWithError("the sweep allocated");
    }
    polygon_free(&body);
    level_free(&level);
}

BENCHMARK(BM_CollisionSweep)->Arg(50)->Arg(200)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
