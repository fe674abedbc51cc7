#include "level/level.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "game_state/game_state.h"
#include "platform/io.h"

// A level file is read whole, up to this many bytes, and parsed from memory; every count is
// checked against the bytes that are left before anything is allocated for it.
#define LEVEL_FILE_MAX_BYTES ((size_t)16 * 1024 * 1024)
#define LEVEL_FILE_READ_CHUNK ((size_t)64 * 1024)
// Beyond 2^24 a float no longer holds every whole pixel; within it every size and screen
// position derived from a coordinate fits an int.
#define LEVEL_MAX_COORDINATE 16777216.0f
#define LEVEL_POINT_BYTES 8
#define LEVEL_COLLIDER_HEADER_BYTES 8

typedef struct LevelFileReader_st {
    const uint8_t* data;
    size_t size;
    size_t pos; // never beyond size
} LevelFileReader;

// Reads the whole file into a new buffer; false on a read error or a file over the bound.
static bool_t level_read_file(SceUID fd, uint8_t** out_data, size_t* out_size) {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    for (;;) {
        if (size == capacity) {
            if (capacity > LEVEL_FILE_MAX_BYTES) {
                free(data);
                return 0;
            }
            // One byte past the bound, so that a file over it is seen.
            size_t grown = capacity == 0 ? LEVEL_FILE_READ_CHUNK : capacity * 2;
            if (grown > LEVEL_FILE_MAX_BYTES + 1) {
                grown = LEVEL_FILE_MAX_BYTES + 1;
            }
            uint8_t* bigger = (uint8_t*)realloc(data, grown);
            if (bigger == nullptr) {
                free(data);
                return 0;
            }
            data = bigger;
            capacity = grown;
        }
        size_t want = capacity - size;
        if (want > LEVEL_FILE_READ_CHUNK) {
            want = LEVEL_FILE_READ_CHUNK;
        }
        const int got = sceIoRead(fd, data + size, (SceSize)want);
        if (got < 0 || (size_t)got > want) {
            free(data);
            return 0;
        }
        if (got == 0) {
            break;
        }
        size += (size_t)got;
    }
    if (size > LEVEL_FILE_MAX_BYTES) {
        free(data);
        return 0;
    }
    *out_data = data;
    *out_size = size;
    return 1;
}

static size_t level_reader_left(const LevelFileReader* reader) {
    return reader->size - reader->pos;
}

static bool_t level_reader_u32(LevelFileReader* reader, uint32_t* out) {
    if (level_reader_left(reader) < 4) {
        return 0;
    }
    const uint8_t* b = reader->data + reader->pos;
    *out = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    reader->pos += 4;
    return 1;
}

// A coordinate: finite and within LEVEL_MAX_COORDINATE of the origin.
static bool_t level_reader_coordinate(LevelFileReader* reader, float* out) {
    uint32_t bits = 0;
    if (!level_reader_u32(reader, &bits)) {
        return 0;
    }
    float value = 0.0f;
    memcpy(&value, &bits, sizeof value);
    if (!(fabsf(value) <= LEVEL_MAX_COORDINATE)) { // NaN fails too
        return 0;
    }
    *out = value;
    return 1;
}

static bool_t level_reader_point(LevelFileReader* reader, Vec2* out) {
    return level_reader_coordinate(reader, &out->x) && level_reader_coordinate(reader, &out->y);
}

// count records of at least min_bytes each must fit in what is left.
static bool_t level_reader_fits(const LevelFileReader* reader, uint32_t count, size_t min_bytes) {
    return (size_t)count <= level_reader_left(reader) / min_bytes;
}

// Built away from the record, so that a refused file leaves nothing half-built behind.
typedef struct LevelParse_st {
    Vec2 spawn_position;
    LevelGoal goal;
    size_t n_objectives;
    LevelObjective* objectives;
    size_t n_objectives_built; // how many of objectives are initialised
    size_t n_colliders;
    Polygon* colliders;
    size_t n_colliders_built;
    Vec2* scratch;
} LevelParse;

// Frees the first n_objectives objectives and n_colliders colliders, then both arrays.
static void level_free_items(LevelObjective* objectives, size_t n_objectives, Polygon* colliders,
                             size_t n_colliders) {
    for (size_t i = 0; i < n_objectives; ++i) {
        level_objective_free(&objectives[i]);
    }
    for (size_t i = 0; i < n_colliders; ++i) {
        polygon_free(&colliders[i]);
    }
    free(objectives);
    free(colliders);
}

static void level_parse_discard(LevelParse* parse) {
    level_free_items(parse->objectives, parse->n_objectives_built, parse->colliders,
                     parse->n_colliders_built);
    free(parse->scratch);
}

static bool_t level_parse_objectives(LevelParse* parse, LevelFileReader* reader) {
    uint32_t n = 0;
    if (!level_reader_u32(reader, &n) || !level_reader_fits(reader, n, LEVEL_POINT_BYTES)) {
        return 0;
    }
    if (n == 0) {
        return 1;
    }
    parse->objectives = (LevelObjective*)calloc(n, sizeof(LevelObjective));
    if (parse->objectives == nullptr) {
        return 0;
    }
    parse->n_objectives = n;
    for (size_t i = 0; i < parse->n_objectives; ++i) {
        Vec2 point = {0.0f, 0.0f};
        if (!level_reader_point(reader, &point)) {
            return 0;
        }
        level_objective_init(&parse->objectives[i], &point);
        parse->n_objectives_built = i + 1;
        if (parse->objectives[i].active_anim_sprite.frames == nullptr) {
            return 0;
        }
    }
    return 1;
}

static bool_t level_parse_colliders(LevelParse* parse, LevelFileReader* reader) {
    uint32_t n = 0;
    uint32_t max_vertices = 0;
    if (!level_reader_u32(reader, &n) || !level_reader_u32(reader, &max_vertices) ||
        !level_reader_fits(reader, n, LEVEL_COLLIDER_HEADER_BYTES)) {
        return 0;
    }
    if (n == 0) {
        return 1;
    }
    parse->colliders = (Polygon*)calloc(n, sizeof(Polygon));
    if (parse->colliders == nullptr) {
        return 0;
    }
    parse->n_colliders = n;
    // One scratch array serves every collider: no collider can hold more points than the
    // file announces, nor more than the bytes that are left.
    size_t scratch_len = level_reader_left(reader) / LEVEL_POINT_BYTES;
    if (scratch_len > max_vertices) {
        scratch_len = max_vertices;
    }
    if (scratch_len > 0) {
        parse->scratch = (Vec2*)calloc(scratch_len, sizeof(Vec2));
        if (parse->scratch == nullptr) {
            return 0;
        }
    }
    for (size_t i = 0; i < parse->n_colliders; ++i) {
        uint32_t ephemeral = 0;
        uint32_t n_vertices = 0;
        if (!level_reader_u32(reader, &ephemeral) || !level_reader_u32(reader, &n_vertices) ||
            n_vertices > max_vertices ||
            !level_reader_fits(reader, n_vertices, LEVEL_POINT_BYTES)) {
            return 0;
        }
        for (uint32_t v = 0; v < n_vertices; ++v) {
            if (!level_reader_point(reader, &parse->scratch[v])) {
                return 0;
            }
        }
        Polygon* collider = &parse->colliders[i];
        Vec2 no_vertex = {0.0f, 0.0f};
        polygon_init(collider, parse->scratch != nullptr ? parse->scratch : &no_vertex, n_vertices);
        parse->n_colliders_built = i + 1;
        if (n_vertices > 0 && collider->vertices == nullptr) {
            return 0;
        }
        // Only the least significant byte counts.
        collider->ephemeral = (bool_t)(ephemeral & 0xFFu);
    }
    return 1;
}

static bool_t level_parse(LevelParse* parse, LevelFileReader* reader) {
    float goal_x = 0.0f;
    float goal_top_y = 0.0f;
    float goal_bottom_y = 0.0f;
    if (!level_reader_point(reader, &parse->spawn_position) ||
        !level_reader_coordinate(reader, &goal_x) ||
        !level_reader_coordinate(reader, &goal_top_y) ||
        !level_reader_coordinate(reader, &goal_bottom_y)) {
        return 0;
    }
    level_goal_init(&parse->goal, goal_x, goal_top_y, goal_bottom_y);
    // Anything after the last collider is ignored.
    return level_parse_objectives(parse, reader) && level_parse_colliders(parse, reader);
}

static void level_make_empty(Level* level) {
    level->n_objectives = 0;
    level->objectives = nullptr;
    level->n_colliders = 0;
    level->colliders = nullptr;
}

bool_t level_load(Level* level, const char* path) {
    const SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0777);
    if (fd < 0) {
        return 0;
    }
    uint8_t* data = nullptr;
    size_t size = 0;
    const bool_t read = level_read_file(fd, &data, &size);
    sceIoClose(fd);

    LevelParse parse = {};
    LevelFileReader reader = {data, size, 0};
    if (!read || !level_parse(&parse, &reader)) {
        level_parse_discard(&parse);
        free(data);
        level_make_empty(level);
        return 0;
    }
    free(data);
    free(parse.scratch);

    // The clock is the play state's: it keeps its target across loads.
    level->spawn_position = parse.spawn_position;
    level->goal = parse.goal;
    level->n_objectives = parse.n_objectives;
    level->objectives = parse.objectives;
    level->n_colliders = parse.n_colliders;
    level->colliders = parse.colliders;
    return 1;
}

void level_free(Level* level) {
    level_free_items(level->objectives, level->n_objectives, level->colliders, level->n_colliders);
    // Left empty, so that a level that then fails to load refers to nothing released.
    level_make_empty(level);
}

void level_update(Level* level, GameState* game_state) {
    for (size_t i = 0; i < level->n_objectives; ++i) {
        level_objective_update(&level->objectives[i], game_state);
    }
    level_goal_update(&level->goal, game_state);
    level_clock_update(&level->level_clock, game_state);
}

void level_draw(const Level* level, const GameState* game_state) {
    // Later items cover earlier ones: walls, objectives, goal, clock.
    for (size_t i = 0; i < level->n_colliders; ++i) {
        level_collider_draw(&level->colliders[i], game_state);
    }
    for (size_t i = 0; i < level->n_objectives; ++i) {
        level_objective_draw(&level->objectives[i], game_state);
    }
    level_goal_draw(&level->goal, game_state);
    level_clock_draw(&level->level_clock, game_state);
}

void level_reset(Level* level) {
    // The objectives' animations stay where they are, to resume at the next switch-on.
    level->goal.active = 0;
    for (size_t i = 0; i < level->n_objectives; ++i) {
        level->objectives[i].active = 0;
    }
    level_clock_reset(&level->level_clock);
}
