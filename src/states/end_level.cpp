#include "game_state/game_state.h"
#include "level/level.h"
#include "level/level_clock.h"
#include "states/level_state.h"
#include "utils/float_exact.h"
#include "utils/timer.h"

void level_state_end_level(GameState* game_state) {
    // A run ends once.
    if (game_state->end_level_timer.running) {
        return;
    }
    timer_reset(&game_state->end_level_timer);
    timer_start(&game_state->end_level_timer);
    LevelClock* clock = &game_state->level->level_clock;
    level_clock_pause(clock);
    // During the wind-down the clock shows the better of the old target and this run.
    if (float_equal(clock->target_time, LEVEL_CLOCK_NO_TARGET)) {
        clock->target_time = clock->current_time;
    } else {
        clock->target_time =
            (clock->target_time < clock->current_time) ? clock->target_time : clock->current_time;
    }
}

void end_level_trigger(Timer* timer) {
    GameState* game_state = (GameState*)timer->trigger_cb_ptr;
    // The menu stores the run's time at its next update. No skipped draw: the level is drawn
    // once more in this frame.
    game_state->store_time = 1;
    game_state->state_id = GAME_STATE_MENU;
}
