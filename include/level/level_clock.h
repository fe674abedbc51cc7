// The level clock: times the run and draws it, with the target time dimmed below.
#pragma once

#include <stdint.h>

#include "graphics/sprite.h"
#include "math/vec2.h"
#include "utils/types.h"

typedef struct GameState_st GameState;

#define LEVEL_CLOCK_MAX_TIME 599.9990234375f // the float nearest 599.999
#define LEVEL_CLOCK_NO_TARGET -1.0f

typedef struct LevelClock_st {
    bool_t running;
    float current_time; // seconds, 0 .. LEVEL_CLOCK_MAX_TIME
    float target_time;  // seconds to beat; exactly -1.0 means none
    Sprite* numeric_sprites[10];
} LevelClock;

typedef struct LevelClockFormatted_st {
    uint8_t minutes;
    uint8_t seconds;
    uint16_t milliseconds;
} LevelClockFormatted;

void level_clock_init(LevelClock* level_clock);
void level_clock_update(LevelClock* level_clock, GameState* game_state);
void level_clock_reset(LevelClock* level_clock);
void level_clock_resume(LevelClock* level_clock);
void level_clock_pause(LevelClock* level_clock);
LevelClockFormatted level_clock_format(float time);
void level_clock_paint(const LevelClock* level_clock, const GameState* game_state, float time,
                       const Vec2* position, float alpha);
void level_clock_draw(const LevelClock* level_clock, const GameState* game_state);
