// A level: walls, a spawn point, objectives, one goal and the clock; loaded from a level file.
#pragma once

#include <stddef.h>

#include "geometry/polygon.h"
#include "level/level_clock.h"
#include "level/level_collider.h"
#include "level/level_goal.h"
#include "level/level_objective.h"
#include "math/vec2.h"
#include "utils/types.h"

typedef struct GameState_st GameState;

typedef struct Level_st {
    Vec2 spawn_position;
    LevelGoal goal;
    size_t n_objectives;
    LevelObjective* objectives; // owned
    size_t n_colliders;
    Polygon* colliders; // owned
    LevelClock level_clock;
} Level;

// Loads into a record that is empty (new, or after level_free); the clock is left alone.
// False when the file cannot be opened (the record is not touched) or is not a valid level
// file: then the record is left with no objectives and no colliders, and nothing of the file
// is kept.
bool_t level_load(Level* level, const char* path);
// Releases the arrays and leaves the record empty; spawn, goal and clock stay.
void level_free(Level* level);
void level_update(Level* level, GameState* game_state);
void level_draw(const Level* level, const GameState* game_state);
void level_reset(Level* level);
