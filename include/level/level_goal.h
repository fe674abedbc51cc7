// The goal: a gate that opens when every objective is on; touching it ends the run.
#pragma once

#include "geometry/rect.h"
#include "graphics/sprite.h"
#include "utils/sound.h"
#include "utils/types.h"

typedef struct GameState_st GameState;

typedef struct LevelGoal_st {
    float x;        // left edge, world pixels
    float top_y;    // top edge, where the upper sprite begins
    float bottom_y; // where the lower sprite begins: bottom edge minus the closed sprite's height
    bool_t active;  // open
    Rect bbox;
    const Sprite* inactive_sprite;
    const Sprite* active_sprite;
    Sound* hit_sfx;    // played by nothing
    Sound* active_sfx; // played when the goal opens
} LevelGoal;

void level_goal_init(LevelGoal* goal, float x, float top_y, float bottom_y);
void level_goal_update(LevelGoal* goal, GameState* game_state);
void level_goal_draw(const LevelGoal* goal, const GameState* game_state);
void level_goal_draw_effect(const LevelGoal* goal, const GameState* game_state);
