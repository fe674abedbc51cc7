/*
 * Runs a level from load to exit, driven by one level_state_update call a frame. A load only
 * raises restart_level: the next update does the reset and returns, so play starts the update
 * after that. From then on an update goes to the paused or the running branch, and the state is
 * left by setting state_id to the menu. level_state_init must come first, as it creates the player
 * and clears the level pointer that the first load tests.
 */
#include "states/level_state.h"

#include <stdio.h>
#include <stdlib.h>

#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "level/level.h"
#include "math/vec2.h"
#include "player/player.h"
#include "utils/input.h"
#include "utils/timer.h"

const Color pause_color = {11, 1, 25, 128};

// Returns a zeroed block or does not return at all, which is why the callers use the result
// unchecked.
static void* level_state_allocate(size_t size, const char* what) {
    void* const block = calloc(1, size);
    if (block == nullptr) {
        fprintf(stderr, "out of memory for the %s\n", what);
        abort();
    }
    return block;
}

void level_state_init(GameState* game_state) {
    game_state->paused = 0;
    game_state->slow_motion = 0;
    game_state->restart_level = 0;
    game_state->level_failed = 0;

    // With cycle at 0 the timer fires end_level_trigger once and stops. Its time left is not set
    // here: level_state_end_level fills it from countdown before starting.
    Timer* const timer = &game_state->end_level_timer;
    timer->cycle = 0;
    timer->countdown = 1.5f;
    timer->trigger_cb = end_level_trigger;
    timer->trigger_cb_ptr = game_state;
    timer->running = 0;

    // One past the last index of all_leveles, so it stands for no level.
    game_state->level_id = _LEVEL_ID_COUNT_;
    game_state->level = nullptr;
    game_state->player = (Player*)level_state_allocate(sizeof(Player), "player");
    player_init(game_state->player);
}

// level_id indexes all_leveles directly and must be below _LEVEL_ID_COUNT_.
void level_state_load_level(GameState* game_state, LevelID level_id, float target_time) {
    // The Level block and its clock are set up on the first load only. Later loads empty the same
    // block and fill it again, so the pointer stays the same.
    if (game_state->level != nullptr) {
        level_free(game_state->level);
    } else {
        game_state->level = (Level*)level_state_allocate(sizeof(Level), "level");
        level_clock_init(&game_state->level->level_clock);
    }

    const char* const path = all_leveles[level_id].path;
    // A refused file leaves the record empty; it is neither reset, updated nor drawn, and the
    // next update goes back to the menu.
    game_state->level_failed = 0;
    if (!level_load(game_state->level, path)) {
        printf("Level %s couldn't be loaded\n", path);
        game_state->level_failed = 1;
    }

    game_state->restart_level = 1;
    game_state->level_id = level_id;
    // Set after level_load, so the caller's target stands whatever the load did to the record.
    game_state->level->level_clock.target_time = target_time;
}

void level_state_reset(GameState* game_state) {
    Level* const level = game_state->level;
    game_state->paused = 0;
    game_state->skip_frame = 1;
    game_state->restart_level = 0;
    game_state->camera_focus = level->spawn_position;
    // Without this, a restart during the wind-down would still end in the menu. A stopped timer
    // also lets level_state_end_level act again for the new run.
    timer_stop(&game_state->end_level_timer);
    level_reset(level);
    player_reset(game_state->player, &level->spawn_position);
}

void level_state_update(GameState* game_state) {
    // Tested before restart_level, because a failed load raises that flag too and the reset would
    // then work on an empty record.
    if (game_state->level_failed) {
        game_state->restart_level = 0;
        game_state->paused = 0;
        game_state->skip_frame = 1;
        game_state->state_id = GAME_STATE_MENU;
        return;
    }
    // Select restarts also while paused and during the wind-down.
    if (game_state->restart_level || input_button_pressed(INPUT_BUTTON_SELECT)) {
        level_state_reset(game_state);
        game_state->skip_frame = 1;
        return;
    }
    if (game_state->paused) {
        level_state_update_pause(game_state);
    } else {
        level_state_update_running(game_state);
    }
}

void level_state_update_running(GameState* game_state) {
    // During the wind-down neither pause nor slow motion is looked at.
    if (!game_state->end_level_timer.running) {
        if (input_button_pressed(INPUT_BUTTON_START)) {
            game_state->paused = 1;
            game_state->skip_frame = 1;
            return;
        }
        if (input_button_held(INPUT_BUTTON_LEFT_TRIGGER)) {
            // A fixed step, not a factor; the accumulated time follows it.
            game_state->slow_motion = 1;
            // With a delta of 0.016 the difference is 0.015, so an accumulated 5.016 becomes
            // 5.001, as if the frame had lasted 0.001.
            const float delta_diff = game_state->delta - 0.001f;
            game_state->delta = 0.001f;
            game_state->delta_accumulated = game_state->delta_accumulated - delta_diff;
        } else {
            game_state->slow_motion = 0;
        }
    }

    level_update(game_state->level, game_state);
    player_update(game_state->player, game_state);
    // Comes last, so the switch to the menu happens after the level and player have finished their
    // step. A wind-down started by either of them already loses this frame's delta.
    timer_update(&game_state->end_level_timer, game_state->delta);
}

void level_state_update_pause(GameState* game_state) {
    if (input_button_pressed(INPUT_BUTTON_START)) {
        game_state->paused = 0;
        game_state->skip_frame = 1;
        return;
    }
    if (input_button_pressed(INPUT_BUTTON_CIRCLE)) {
        // The run is dropped: nothing is stored.
        game_state->skip_frame = 1;
        game_state->state_id = GAME_STATE_MENU;
        return;
    }
    // Opposite buttons held together cancel to 0. The vector is not normalised, so a diagonal pans
    // about 1.41 times as fast as a single direction.
    const float x =
        (float)input_button_held(INPUT_BUTTON_RIGHT) - (float)input_button_held(INPUT_BUTTON_LEFT);
    const float y =
        (float)input_button_held(INPUT_BUTTON_DOWN) - (float)input_button_held(INPUT_BUTTON_UP);
    const Vec2 input_vector = {x, y};
    const Vec2 camera_velocity = vec2_mult_scalar(game_state->delta * 150.0f, &input_vector);
    game_state->camera_focus = vec2_add(&game_state->camera_focus, &camera_velocity);
}

void level_state_draw(const GameState* game_state) {
    player_draw(game_state->player, game_state);
    level_draw(game_state->level, game_state);
    if (game_state->paused) {
        // Every buffer pixel, the hidden columns included, in buffer order.
        paint_span(0, (size_t)BUFFER_WIDTH * SCREEN_HEIGHT, &pause_color);
    }
}
