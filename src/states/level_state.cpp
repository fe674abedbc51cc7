#include "states/level_state.h"

const Color pause_color = {11, 1, 25, 128};

void level_state_init(GameState*) {}
void level_state_update(GameState*) {}
void level_state_draw(const GameState*) {}
void level_state_load_level(GameState*, LevelID, float) {}
void level_state_reset(GameState*) {}
void level_state_update_running(GameState*) {}
void level_state_update_pause(GameState*) {}
