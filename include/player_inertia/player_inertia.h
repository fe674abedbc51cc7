// The player's speed caps: built up by chains of presses, lost slowly after a chain ends.
#pragma once

#include "math/vec2.h"
#include "utils/timer.h"

typedef struct PlayerInertia_st {
    Vec2 base_velocity;    // the resting caps
    Vec2 current_velocity; // the caps in force: x both ways, y upwards only
    Vec2 velocity_target;
    float increment_speed; // kept up to date; the approach uses the fixed rate
    int button_press_count;
    Timer button_press_timer; // one-shot; its trigger points back here, so never move the record
} PlayerInertia;

void player_inertia_init(PlayerInertia* inertia, const Vec2* base_velocity, float timer_countdown);
void player_inertia_update(PlayerInertia* inertia, float delta);
void player_inertia_constrain_velocity(const PlayerInertia* inertia, Vec2* velocity);
void player_inertia_button_pressed(PlayerInertia* inertia);
void player_inertia_trigger(Timer* timer);
