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

#if defined(ZELTO_REFERENCE_PAINT)

void level_draw_polygon(const Polygon* collider, const Color* color, const GameState* game_state) {
    // Outline only; every corner is transformed twice, as the start and the end of an edge.
    const size_t n = collider->n_vertices;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 p = game_state_camera_transform(game_state, &collider->vertices[i]);
        const Vec2 q = game_state_camera_transform(game_state, &collider->vertices[(i + 1) % n]);
        draw_line(&p, &q, color);
    }
}

#else

// Whether draw_line paints no pixel of any edge of the polygon, so that it can be left out.
// Columns: a corner with -1 < x < 0 still truncates to column 0, so the polygon is off the
// left side only when every corner has x <= -1, and off the right when every x >= 480.
// Rows: a line more than a pixel away from vertical steps its rows from its first end's
// truncated column, so its last dot can land up to one more step of dy past its far end (from
// x = 0.9 to 2.1 it paints columns 0, 1 and 2, at 0, 1 and 2 times dy): up to its own height
// beyond it. The polygon is off the top or the bottom only when it lies more than twice its
// height away (the second height also covers the rounding of the height itself).
// Comparisons with NaN are false, so a corner that is not a number keeps the polygon drawn.
static bool_t level_polygon_off_screen(const Polygon* collider, const GameState* game_state) {
    bool_t all_left = 1;
    bool_t all_right = 1;
    bool_t all_numbers = 1;
    float top = INFINITY;
    float bottom = -INFINITY;
    for (size_t i = 0; i < collider->n_vertices; ++i) {
        const Vec2 corner = game_state_camera_transform(game_state, &collider->vertices[i]);
        all_left = all_left && corner.x <= -1.0f;
        all_right = all_right && corner.x >= (float)SCREEN_WIDTH;
        all_numbers = all_numbers && !isnan(corner.x) && !isnan(corner.y);
        top = corner.y < top ? corner.y : top;
        bottom = corner.y > bottom ? corner.y : bottom;
    }
    if (all_left || all_right) {
        return 1;
    }
    const float height = bottom - top;
    return all_numbers && (bottom + 2.0f * height < -1.0f ||
                           top - 2.0f * height > (float)SCREEN_HEIGHT);
}

void level_draw_polygon(const Polygon* collider, const Color* color, const GameState* game_state) {
    // Outline only. Each corner is transformed once for drawing: it ends one edge and starts the
    // next, and the first one also ends the last edge.
    const size_t n = collider->n_vertices;
    if (n == 0 || level_polygon_off_screen(collider, game_state)) {
        return;
    }
    const Vec2 first = game_state_camera_transform(game_state, &collider->vertices[0]);
    Vec2 from = first;
    for (size_t i = 1; i <= n; ++i) {
        const Vec2 to =
            i < n ? game_state_camera_transform(game_state, &collider->vertices[i]) : first;
        draw_line(&from, &to, color);
        from = to;
    }
}

#endif
