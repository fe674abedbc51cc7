#include "level/level_collider.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "game_state/game_state.h"
#include "geometry/draw_geometries.h"
#include "graphics/screen_buffer.h"
#include "math/fmath.h"

static const Color level_collider_solid_color = {11, 1, 25, 255};

// The pulse's last sine: every ephemeral wall of a frame pulses with the same argument, so the
// sine is taken once a frame. Keyed on the argument's bits; it starts as sin(+0) = +0, which is
// what fmath_sinf gives there.
typedef struct LevelColliderPulse_st {
    uint32_t argument_bits;
    float sine;
} LevelColliderPulse;

static LevelColliderPulse level_collider_pulse = {0, 0.0f};

static float level_collider_pulse_sine(float argument) {
    uint32_t bits = 0;
    memcpy(&bits, &argument, sizeof bits);
    if (bits != level_collider_pulse.argument_bits) {
        level_collider_pulse = LevelColliderPulse{bits, fmath_sinf(argument)};
    }
    return level_collider_pulse.sine;
}

void level_collider_draw(const Polygon* collider, const GameState* game_state) {
    Color color = level_collider_solid_color;
    if (collider->ephemeral) {
        // Light blue, pulsing between alpha 51 and 255 with a period of pi seconds; 153 at 0.
        const float s = game_state->delta_accumulated;
        const float alpha = (level_collider_pulse_sine(2.0f * s) * 0.4f + 0.6f) * 255.0f;
        color = Color{120, 190, 252, (u8_t)(int)alpha};
    }
    level_draw_polygon(collider, &color, game_state);
}
