#include "states/load_state.h"

void load_state_init(GameState*) {}

void load_state_update(GameState* game_state) {
    game_state->state_id = GAME_STATE_MENU;
}

void load_state_draw(const GameState*) {}
