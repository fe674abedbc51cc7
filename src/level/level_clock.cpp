/*
 * Runs a level's stopwatch in seconds and paints it with digit sprites. The update adds the
 * frame's delta while the clock is running; drawing splits the time into minutes, seconds and
 * milliseconds and paints six digits. A target time, when one is set, goes through the same
 * formatting and painting. level_clock_init has to come before drawing, since it fills the sprite
 * pointers that painting reads.
 */
#include "level/level_clock.h"

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "utils/float_exact.h"
#include "utils/truncate.h"

void level_clock_init(LevelClock* level_clock) {
    for (uint32_t i = 0; i < 10; ++i) {
        // Looking a sprite up by its digit needs the ten number sprite ids to be consecutive and
        // ascending.
        level_clock->numeric_sprites[i] = &all_sprites[SPRITE_ID_NUMBER_0 + i];
    }
    level_clock->running = 0;
    level_clock->current_time = 0.0f;
    level_clock->target_time = LEVEL_CLOCK_NO_TARGET;
}

void level_clock_update(LevelClock* level_clock, GameState* game_state) {
    if (!level_clock->running) {
        return;
    }
    // The cap keeps every shown time below ten minutes.
    const float t = level_clock->current_time + game_state->delta;
    level_clock->current_time = t < LEVEL_CLOCK_MAX_TIME ? t : LEVEL_CLOCK_MAX_TIME;
}

// Also starts the clock, and leaves the target time as it was.
void level_clock_reset(LevelClock* level_clock) {
    level_clock->running = 1;
    level_clock->current_time = 0.0f;
}

void level_clock_resume(LevelClock* level_clock) {
    level_clock->running = 1;
}

void level_clock_pause(LevelClock* level_clock) {
    level_clock->running = 0;
}

LevelClockFormatted level_clock_format(float time) {
    // Whole milliseconds by truncation, from a single-precision product. A time below zero (or
    // not a number) shows as zero rather than converting out of range.
    const float scaled = time * 1000.0f;
    uint64_t ms = 0;
    // 2^64 is the first float too large for uint64_t, where the conversion would be undefined, so
    // the result saturates.
    if (scaled >= 18446744073709551616.0f) {
        ms = UINT64_MAX;
    } else if (scaled > 0.0f) {
        ms = (uint64_t)scaled;
    }
    const uint64_t s = ms / 1000;
    // For example, 83.5 seconds gives ms = 83500 and s = 83, so the parts are 1, 23 and 500.
    LevelClockFormatted formatted = {
        (uint8_t)(s / 60),
        (uint8_t)(s % 60),
        (uint16_t)(ms % 1000),
    };
    return formatted;
}

static void level_clock_paint_digit(const LevelClock* level_clock, unsigned int digit, float x,
                                    int y, float alpha) {
    sprite_draw(level_clock->numeric_sprites[digit], truncate_to_int(x), y, alpha, 0, 0);
}

void level_clock_paint(const LevelClock* level_clock, const GameState*, float time,
                       const Vec2* position, float alpha) {
    // No separators: the three groups (m, ss, mmm) are set apart by three quarters of a digit.
    const float gap = (float)level_clock->numeric_sprites[0]->meta.width + 1.0f;
    const LevelClockFormatted f = level_clock_format(time);
    const int y = truncate_to_int(position->y);

    float x = position->x;
    level_clock_paint_digit(level_clock, f.minutes % 10, x, y, alpha);

    x = gap * 1.75f + position->x;
    level_clock_paint_digit(level_clock, f.seconds / 10, x, y, alpha);
    x = x + gap;
    level_clock_paint_digit(level_clock, f.seconds % 10, x, y, alpha);

    x = gap * 0.75f + (x + gap);
    level_clock_paint_digit(level_clock, f.milliseconds / 100, x, y, alpha);
    x = x + gap;
    level_clock_paint_digit(level_clock, (f.milliseconds / 10) % 10, x, y, alpha);
    x = x + gap;
    level_clock_paint_digit(level_clock, f.milliseconds % 10, x, y, alpha);
}

void level_clock_draw(const LevelClock* level_clock, const GameState* game_state) {
    Vec2 position = {10.0f, 10.0f};
    level_clock_paint(level_clock, game_state, level_clock->current_time, &position, 1.0f);
    if (float_equal(level_clock->target_time, LEVEL_CLOCK_NO_TARGET)) {
        return;
    }
    // The target, dimmed, half a digit below the current time.
    position.y = 10.0f + (float)level_clock->numeric_sprites[0]->meta.height * 1.5f;
    level_clock_paint(level_clock, game_state, level_clock->target_time, &position, 0.5f);
}
