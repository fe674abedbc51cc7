// The level play state: one level with pause, slow motion and restart, and the wind-down after
// the goal is reached.
#pragma once

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "graphics/color.h"
#include "utils/timer.h"

extern const Color pause_color;

void level_state_init(GameState* game_state);
void level_state_update(GameState* game_state);
void level_state_draw(const GameState* game_state);
void level_state_load_level(GameState* game_state, LevelID level_id, float target_time);
void level_state_reset(GameState* game_state);
void level_state_update_running(GameState* game_state);
void level_state_update_pause(GameState* game_state);

// The end of a run.
void level_state_end_level(GameState* game_state);
void end_level_trigger(Timer* timer);
