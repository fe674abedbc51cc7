// zelto-level compile and lint on any text. A map that compiles gives a level file that the
// game's loader accepts and reads as the map says, with every wall within max_vertices, and
// that the level maker's reader gives back unchanged; every problem is reported naming the
// file, and reading a map never stops the tool any other way.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "graphics/sprite.h"
#include "level/level.h"
#include "tools/level/level_file.h"
#include "tools/level/lint.h"
#include "tools/level/tiled.h"

static bool same_float(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

static void check_messages(const std::vector<std::string>& messages, const char* kind) {
    for (const std::string& message : messages) {
        FUZZ_CHECK(message.compare(0, 8, "fuzz.tmj") == 0 &&
                       (message[8] == ':' && message.size() > 10),
                   "a %s must start with the file's name: '%s'", kind, message.c_str());
    }
}

// The compiled bytes load in the game with what the map gave.
static void check_loads(const LevelFileData& data, const std::vector<uint8_t>& bytes) {
    static const std::string path = fuzz::scratch_dir() + "/compiled.level";
    fuzz::write_file(path, bytes.data(), bytes.size());
    Level level = {};
    level_clock_init(&level.level_clock);
    FUZZ_CHECK(level_load(&level, path.c_str()), "the game refuses a compiled level");
    FUZZ_CHECK(same_float(level.spawn_position.x, data.spawn.x) &&
                   same_float(level.spawn_position.y, data.spawn.y),
               "spawn (%g, %g), the map gives (%g, %g)", (double)level.spawn_position.x,
               (double)level.spawn_position.y, (double)data.spawn.x, (double)data.spawn.y);
    FUZZ_CHECK(level.n_objectives == data.objectives.size() &&
                   level.n_colliders == data.walls.size(),
               "%zu objectives and %zu walls loaded, the map has %zu and %zu", level.n_objectives,
               level.n_colliders, data.objectives.size(), data.walls.size());
    for (size_t i = 0; i < level.n_colliders; ++i) {
        FUZZ_CHECK(level.colliders[i].n_vertices == data.walls[i].points.size() &&
                       level.colliders[i].n_vertices <= data.max_vertices,
                   "wall %zu: %zu corners loaded, %zu compiled, max_vertices %u", i,
                   level.colliders[i].n_vertices, data.walls[i].points.size(), data.max_vertices);
        FUZZ_CHECK((bool)level.colliders[i].ephemeral == (data.walls[i].ephemeral != 0),
                   "wall %zu changed its ephemeral flag", i);
    }
    level_free(&level);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiledLevel map;
    std::vector<std::string> errors;
    tiled_read_map(text, "fuzz.tmj", &map, &errors);
    check_messages(errors, "map error");

    // zelto-level lint looks at whatever was read, errors or not.
    std::vector<std::string> findings;
    lint_level(map, "fuzz.tmj", &findings);
    check_messages(findings, "lint finding");

    if (!errors.empty()) {
        return 0;
    }
    LevelFileData compiled;
    if (!tiled_compile(map, "fuzz.tmj", &compiled, &errors)) {
        FUZZ_CHECK(!errors.empty(), "a refused compile must say why");
        check_messages(errors, "compile error");
        return 0;
    }
    FUZZ_CHECK(compiled.max_vertices >= level_file_needed_max_vertices(compiled),
               "max_vertices %u below the largest wall's %u", compiled.max_vertices,
               level_file_needed_max_vertices(compiled));
    const std::vector<uint8_t> bytes = level_file_write(compiled);

    LevelFileData read_back;
    size_t trailing = 0;
    std::string error;
    FUZZ_CHECK(level_file_read(bytes, &read_back, &trailing, &error),
               "zelto-level refuses its own output: %s", error.c_str());
    FUZZ_CHECK(trailing == 0 && level_file_write(read_back) == bytes,
               "the compiled file reads back differently");
    check_loads(compiled, bytes);
    return 0;
}
