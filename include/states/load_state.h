// The loading state: loads every sprite and sound at start-up, then moves to the menu.
#pragma once

#include "game_state/game_state.h"

void load_state_init(GameState* game_state);
void load_state_update(GameState* game_state);
void load_state_draw(const GameState* game_state);
