#include "level/level_collider.h"

#include <math.h>

#include "game_state/game_state.h"
#include "geometry/draw_geometries.h"
#include "graphics/screen_buffer.h"
#include "math/fmath.h"

static const Color level_collider_solid_color = {11, 1, 25, 255};

void level_collider_draw(const Polygon* collider, const GameState* game_state) {
    Color color = level_collider_solid_color;
    if (collider->ephemeral) {
        // Light blue, pulsing between alpha 51 and 255 with a period of pi seconds; 153 at 0.
        const float s = game_state->delta_accumulated;
        const float alpha = (fmath_sinf(2.0f * s) * 0.4f + 0.6f) * 255.0f;
        color = Color{120, 190, 252, (u8_t)(int)alpha};
    }
    level_draw_polygon(collider, &color, game_state);
}
