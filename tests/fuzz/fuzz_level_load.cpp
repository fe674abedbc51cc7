// level_load on any bytes. Whatever the game's loader accepts, the level maker's reader
// (zelto-level) accepts too and reads the same way, and the other way round. An accepted
// level holds exactly the file's spawn, goal, objectives and walls, every wall with at most
// max_vertices corners, and every count fits the file; a refused one leaves an empty record.
// A level the map writer can give back as a map compiles back to the same bytes. The bytes
// after the last wall, which the game ignores, are the pad of a few frames of play on it.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game_harness.h"
#include "level/level.h"
#include "player/player.h"
#include "states/level_state.h"
#include "tools/level/level_file.h"
#include "tools/level/tiled.h"
#include "utils/input.h"

#define FUZZ_LEVEL_MAX_FRAMES 12

// The pad of one frame of play from one byte.
static unsigned level_pad(uint8_t byte) {
    static const unsigned buttons[8] = {
        INPUT_BUTTON_LEFT,  INPUT_BUTTON_RIGHT,  INPUT_BUTTON_UP,           INPUT_BUTTON_DOWN,
        INPUT_BUTTON_CROSS, INPUT_BUTTON_SQUARE, INPUT_BUTTON_LEFT_TRIGGER, INPUT_BUTTON_START};
    unsigned held = 0;
    for (int bit = 0; bit < 8; ++bit) {
        held |= (byte >> bit) & 1u ? buttons[bit] : 0u;
    }
    return held;
}

static std::string disc_dir() {
    return fuzz::scratch_dir() + "/disc";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The sprites and sounds come from the real disc ($ZELTO_UMD0) when there is one; levels
    // from a disc of this process's own.
    harness::game();
    const std::string levels = disc_dir() + "/resources/levels";
    mkdir(disc_dir().c_str(), 0700);
    mkdir((disc_dir() + "/resources").c_str(), 0700);
    mkdir(levels.c_str(), 0700);
    setenv("ZELTO_UMD0", disc_dir().c_str(), 1);
    return 0;
}

static bool same_float(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

static void check_accepted(const Level& level, const LevelFileData& file) {
    FUZZ_CHECK(same_float(level.spawn_position.x, file.spawn.x) &&
                   same_float(level.spawn_position.y, file.spawn.y),
               "spawn (%g, %g), the file gives (%g, %g)", (double)level.spawn_position.x,
               (double)level.spawn_position.y, (double)file.spawn.x, (double)file.spawn.y);
    FUZZ_CHECK(same_float(level.goal.x, file.goal_x) && same_float(level.goal.top_y, file.goal_top),
               "goal at %g / %g, the file gives %g / %g", (double)level.goal.x,
               (double)level.goal.top_y, (double)file.goal_x, (double)file.goal_top);
    FUZZ_CHECK(level.n_objectives == file.objectives.size(), "%zu objectives, the file has %zu",
               level.n_objectives, file.objectives.size());
    FUZZ_CHECK(level.n_objectives == 0 || level.objectives != nullptr, "objectives missing");
    const float objective_height = (float)all_sprites[SPRITE_ID_OBJECTIVE_DEFAULT].meta.height;
    for (size_t i = 0; i < level.n_objectives; ++i) {
        const Vec2 at = level.objectives[i].position;
        FUZZ_CHECK(same_float(at.x, file.objectives[i].x) &&
                       same_float(at.y, file.objectives[i].y - objective_height),
                   "objective %zu at (%g, %g) from the file's (%g, %g)", i, (double)at.x,
                   (double)at.y, (double)file.objectives[i].x, (double)file.objectives[i].y);
        FUZZ_CHECK(!level.objectives[i].active, "objective %zu loaded on", i);
    }
    FUZZ_CHECK(level.n_colliders == file.walls.size(), "%zu walls, the file has %zu",
               level.n_colliders, file.walls.size());
    FUZZ_CHECK(level.n_colliders == 0 || level.colliders != nullptr, "walls missing");
    for (size_t i = 0; i < level.n_colliders; ++i) {
        const Polygon& wall = level.colliders[i];
        const LevelFileWall& from = file.walls[i];
        FUZZ_CHECK(wall.n_vertices <= file.max_vertices,
                   "wall %zu has %zu corners, max_vertices %u", i, wall.n_vertices,
                   file.max_vertices);
        FUZZ_CHECK(wall.n_vertices == from.points.size(), "wall %zu has %zu corners, the file %zu",
                   i, wall.n_vertices, from.points.size());
        FUZZ_CHECK(wall.ephemeral == (bool_t)(from.ephemeral & 0xFFu),
                   "wall %zu ephemeral %u, the file's low byte is %u", i, (unsigned)wall.ephemeral,
                   from.ephemeral & 0xFFu);
        FUZZ_CHECK(wall.n_vertices == 0 || wall.vertices != nullptr, "wall %zu has no corners", i);
        for (size_t v = 0; v < wall.n_vertices; ++v) {
            FUZZ_CHECK(same_float(wall.vertices[v].x, from.points[v].x) &&
                           same_float(wall.vertices[v].y, from.points[v].y),
                       "wall %zu corner %zu is (%g, %g), the file gives (%g, %g)", i, v,
                       (double)wall.vertices[v].x, (double)wall.vertices[v].y,
                       (double)from.points[v].x, (double)from.points[v].y);
        }
    }
}

static void check_empty(const Level& level, const char* when) {
    FUZZ_CHECK(level.n_objectives == 0 && level.objectives == nullptr && level.n_colliders == 0 &&
                   level.colliders == nullptr,
               "%s the record must be empty: %zu objectives, %zu walls", when, level.n_objectives,
               level.n_colliders);
}

// The map writer gives back a map only for a level it can keep byte for byte.
static void check_map_round_trip(const LevelFileData& file, const std::vector<uint8_t>& bytes) {
    std::string map;
    std::string error;
    if (!tiled_decompile(file, 0, &map, &error)) {
        FUZZ_CHECK(!error.empty(), "a refused decompile must say why");
        return;
    }
    TiledLevel again;
    std::vector<std::string> errors;
    tiled_read_map(map, "fuzz.tmj", &again, &errors);
    LevelFileData recompiled;
    FUZZ_CHECK(errors.empty() && tiled_compile(again, "fuzz.tmj", &recompiled, &errors),
               "the decompiled map must compile: %s", errors.empty() ? "" : errors[0].c_str());
    FUZZ_CHECK(level_file_write(recompiled) == bytes, "the decompiled map compiles to other bytes");
}

// A few frames of the level play state on the level, with the given pad.
static void play(const uint8_t* pad, size_t n_frames) {
    harness::Game& g = harness::game();
    harness::frame(0); // releases what the previous input held
    level_state_load_level(&g.state, LEVEL_ID_ONE, -1.0f);
    g.state.state_id = GAME_STATE_LEVEL;
    for (size_t i = 0; i < n_frames && i < FUZZ_LEVEL_MAX_FRAMES; ++i) {
        harness::frame(level_pad(pad[i]));
    }
    // Too few frames to reach the goal and wind down, and no button here leaves the pause.
    FUZZ_CHECK(g.state.state_id == GAME_STATE_LEVEL, "play left the level after %zu frames",
               n_frames);
    const Vec2 at = g.state.player->entity.position;
    FUZZ_CHECK(isfinite(at.x) && isfinite(at.y), "the player is at (%g, %g)", (double)at.x,
               (double)at.y);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = disc_dir() + "/resources/levels/Level1.level";
    fuzz::write_file(path, data, size);

    const std::vector<uint8_t> bytes(data, data + size);
    LevelFileData file;
    size_t trailing = 0;
    std::string error;
    const bool tool_accepts = level_file_read(bytes, &file, &trailing, &error);

    Level level = {};
    level_clock_init(&level.level_clock);
    const bool_t loaded = level_load(&level, path.c_str());
    FUZZ_CHECK((bool)loaded == tool_accepts, "the game %s the file, zelto-level %s it (%s)",
               loaded ? "accepts" : "refuses", tool_accepts ? "accepts" : "refuses", error.c_str());
    if (!loaded) {
        check_empty(level, "after a refused load");
        return 0;
    }
    check_accepted(level, file);
    level_free(&level);
    check_empty(level, "after level_free");

    if (trailing == 0) {
        check_map_round_trip(file, bytes);
    } else {
        play(data + (size - trailing), trailing);
    }
    return 0;
}
