#include "player_inertia/player_inertia.h"

#include <math.h>
#include <stdint.h>

#include "math/fmath.h"

// The caps move towards their target at this rate, px/s per second, up and down alike.
static const float INERTIA_APPROACH_RATE = 50.0f;
// increment_speed after a press, and what each press of a finished chain is worth to it.
static const float INERTIA_INCREMENT_SPEED_START = 50.0f;
static const float INERTIA_INCREMENT_PER_PRESS = 50.0f;

void player_inertia_init(PlayerInertia* inertia, const Vec2* base_velocity, float timer_countdown) {
    inertia->base_velocity = *base_velocity;
    inertia->current_velocity = *base_velocity;
    inertia->velocity_target = *base_velocity;
    inertia->increment_speed = INERTIA_INCREMENT_SPEED_START;
    inertia->button_press_count = 0;
    // running and left are left alone: a chain that was running at a level restart ends on
    // time, harmlessly, since the target is already back at the base.
    inertia->button_press_timer.cycle = 0;
    inertia->button_press_timer.countdown = timer_countdown;
    inertia->button_press_timer.trigger_cb = player_inertia_trigger;
    inertia->button_press_timer.trigger_cb_ptr = inertia;
}

void player_inertia_update(PlayerInertia* inertia, float delta) {
    const Vec2 v = vec2_subtract(&inertia->velocity_target, &inertia->current_velocity);
    const Vec2 vu = vec2_normalized(&v);
    Vec2 increment = vec2_mult_scalar(delta * INERTIA_APPROACH_RATE, &vu);
    // Each component stops exactly on the target instead of passing it.
    if (fabsf(v.x) < fabsf(increment.x)) {
        increment.x = v.x;
    }
    if (fabsf(v.y) < fabsf(increment.y)) {
        increment.y = v.y;
    }
    inertia->current_velocity = vec2_add(&inertia->current_velocity, &increment);
    // A chain ended here changes the target for the next update, not this one.
    timer_update(&inertia->button_press_timer, delta);
}

void player_inertia_constrain_velocity(const PlayerInertia* inertia, Vec2* velocity) {
    const Vec2 c = inertia->current_velocity;
    const float t = (-c.x < velocity->x) ? velocity->x : -c.x;
    velocity->x = (c.x < t) ? c.x : t;
    // Only the upward speed is capped; a fall is never slowed here.
    velocity->y = (-c.y < velocity->y) ? velocity->y : -c.y;
}

void player_inertia_button_pressed(PlayerInertia* inertia) {
    const float speed = vec2_magnitude(&inertia->current_velocity);
    const Vec2 base = inertia->base_velocity;
    Vec2 new_velocity = base;
    // The logarithms of the resting caps, the same for every count.
    const float log_x = fmath_log10f(base.x);
    const float log_y = fmath_log10f(base.y);
    // Counts whose target would not beat the caps' present speed are skipped, so a chain
    // started while the caps are still high resumes near them.
    do {
        inertia->button_press_count = inertia->button_press_count + 1;
        const int64_t n = inertia->button_press_count;
        // The square is taken in integers, wide enough that an endless chain cannot wrap it.
        const float scalar = (float)(n * n) * 0.75f;
        const Vec2 base_increment = {log_x * scalar, (scalar * 0.25f) * log_y};
        new_velocity = vec2_add(&base, &base_increment);
    } while (vec2_magnitude(&new_velocity) <= speed);
    inertia->velocity_target = new_velocity;
    inertia->increment_speed = INERTIA_INCREMENT_SPEED_START;
    timer_reset(&inertia->button_press_timer);
    timer_start(&inertia->button_press_timer);
}

void player_inertia_trigger(Timer* timer) {
    PlayerInertia* inertia = (PlayerInertia*)timer->trigger_cb_ptr;
    inertia->velocity_target = inertia->base_velocity;
    const float chain_increment = (float)inertia->button_press_count * INERTIA_INCREMENT_PER_PRESS;
    if (!(chain_increment < inertia->increment_speed)) {
        inertia->increment_speed = chain_increment;
    }
    inertia->button_press_count = 0;
}
