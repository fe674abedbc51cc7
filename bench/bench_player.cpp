// One full frame of the player (pad, rope, caps, gravity, move, the sweep against every wall,
// objectives, goal, camera, animations) on a level of many walls. Nothing may be allocated in
// it: the "allocations" counter shows any (0 expected).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "assets/assets.h"
#include "count_allocations.h"
#include "game_state/game_state.h"
#include "level/level.h"
#include "player/player.h"
#include "player_world_parts.h"
#include "states/level_state.h"
#include "utils/input.h"

namespace {

using namespace player_world;

// A level of `n_walls` walls: a long floor under the body, and convex walls of 4 to 12 corners
// (clockwise on screen) scattered above and around it, clear of the body's path.
struct World {
    explicit World(int n_walls) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> corners(4, 12);
        std::uniform_real_distribution<float> radius(10.0f, 60.0f);
        std::uniform_real_distribution<float> spread(-3000.0f, 3000.0f);

        walls.resize((size_t)n_walls);
        const Vec2 floor[4] = {{-1e7f, 100.0f}, {1e7f, 100.0f}, {1e7f, 150.0f}, {-1e7f, 150.0f}};
        polygon_init(&walls[0], floor, 4);
        walls[0].ephemeral = 0;
        for (size_t i = 1; i < walls.size(); ++i) {
            const int n = corners(random);
            const float r = radius(random);
            // Above the body's row or below the floor, never in the way.
            const Vec2 c = {spread(random), (i % 2 == 0) ? -200.0f - r : 250.0f + r};
            const std::vector<Vec2> points = round_wall_corners(c, r, n);
            polygon_init(&walls[i], points.data(), points.size());
            walls[i].ephemeral = (i % 5 == 0) ? 1 : 0;
        }
        objectives.resize(5);
        for (size_t i = 0; i < objectives.size(); ++i) {
            const Vec2 at = {500.0f * (float)(i + 1), -400.0f};
            level_objective_init(&objectives[i], &at);
        }
        level.colliders = walls.data();
        level.n_colliders = walls.size();
        level.objectives = objectives.data();
        level.n_objectives = objectives.size();
        level_goal_init(&level.goal, -5000.0f, -5000.0f, -4900.0f);
        level_clock_init(&level.level_clock);
        level_clock_reset(&level.level_clock);

        game_state.camera_half_extension = Vec2{240.0f, 136.0f};
        game_state.level = &level;
        game_state.delta = kFrame;
        game_state.end_level_timer.countdown = 1.5f;
        game_state.end_level_timer.trigger_cb = end_level_trigger;
        game_state.end_level_timer.trigger_cb_ptr = &game_state;

        player_init(&player);
        const Vec2 spawn = {0.0f, 60.0f};
        player_reset(&player, &spawn);
        for (int i = 0; i < 120; ++i) { // land and come to rest
            player_update(&player, &game_state);
        }
    }

    ~World() { world_free(&walls, &objectives, &player); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Pictures pictures;
    std::vector<Polygon> walls;
    std::vector<LevelObjective> objectives;
    Level level = {};
    GameState game_state = {};
    Player player = {};
};

void run(benchmark::State& state, unsigned int held) {
    World* world = new World((int)state.range(0));
    latch.uiMake = 0;
    latch.uiPress = held;
    const long allocations_before = allocations_so_far();
    for (auto _ : state) {
        player_update(&world->player, &world->game_state);
        benchmark::DoNotOptimize(world->player.entity.position);
    }
    state.counters["allocations"] = (double)(allocations_so_far() - allocations_before);
    state.counters["walls"] = (double)state.range(0);
    latch.uiPress = 0;
    delete world;
}

void BM_PlayerUpdate_Resting(benchmark::State& state) {
    run(state, 0);
}

void BM_PlayerUpdate_Running(benchmark::State& state) {
    run(state, INPUT_BUTTON_RIGHT);
}

BENCHMARK(BM_PlayerUpdate_Resting)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_PlayerUpdate_Running)->Arg(50)->Arg(200)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
