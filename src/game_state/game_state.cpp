#include "game_state/game_state.h"

#include "states/level_state.h"
#include "states/load_state.h"
#include "states/menu_state.h"

const GameStateCallbacks state_cbs[_GAME_STATE_N_STATES_] = {
    {load_state_init, load_state_update, load_state_draw},
    {menu_state_init, menu_state_update, menu_state_draw},
    {level_state_init, level_state_update, level_state_draw},
};

void game_state_init(GameState* game_state, GameStateID initial_state) {
    game_state->delta = 0.0f;
    game_state->delta_accumulated = 0.0f;
    game_state->skip_frame = 0;
    game_state->state_id = initial_state;
    game_state->camera_focus = Vec2{0.0f, 0.0f};
    game_state->camera_half_extension = Vec2{240.0f, 136.0f};
    // Every state is set up once, whatever the first one is: loading first, since the menu and
    // the level play state measure and keep the loaded sprites.
    for (size_t i = 0; i < _GAME_STATE_N_STATES_; ++i) {
        state_cbs[i].init_cb(game_state);
    }
}

GameStateID game_state_step(GameState* game_state, float delta) {
    // Taken before the update: a state that switches away is still drawn by its own draw in
    // this frame.
    const GameStateID drawn = game_state->state_id;
    game_state->skip_frame = 0;
    game_state->delta = delta;
    game_state->delta_accumulated = game_state->delta_accumulated + delta;
    state_cbs[drawn].update_cb(game_state);
    return drawn;
}

void game_state_update(GameState* game_state, float delta) {
    const GameStateID drawn = game_state_step(game_state, delta);
    if (!game_state->skip_frame) {
        state_cbs[drawn].draw_cb(game_state);
    }
}

Vec2 game_state_camera_transform(const GameState* game_state, const Vec2* position) {
    const Vec2 origin = {game_state->camera_focus.x - game_state->camera_half_extension.x,
                         game_state->camera_focus.y - game_state->camera_half_extension.y};
    return Vec2{position->x - origin.x, position->y - origin.y};
}
