// The reference drawing of lines and walls: a line's every column in turn, each pixel blended
// through screen_buffer_paint; a wall's every edge, each corner moved to the screen twice.
#include <math.h>
#include <stdint.h>

#include "game_state/game_state.h"
#include "geometry/draw_geometries.h"
#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "level/level_collider.h"
#include "utils/truncate.h"

void paint_line_pixel(int x, int y, const Color* color) {
    screen_buffer_paint((size_t)y * BUFFER_WIDTH + (size_t)x, color);
}

void paint_line_column(int x, int top, int bottom, const Color* color) {
    for (int y = top; y <= bottom; ++y) {
        paint_line_pixel(x, y, color);
    }
}

void paint_line_columns(float py, int dx, int dy, int xs, int x0, int xf, const Color* color) {
    for (int x = x0; x <= xf; ++x) {
        // Integer step along the line, truncated toward zero; 64 bits so that long lines far
        // off screen cannot overflow the product.
        const int64_t n = (((int64_t)x - xs) * dy) / dx;
        const int y = truncate_to_int(py + (float)n);
        if (0 <= y && y < SCREEN_HEIGHT) {
            paint_line_pixel(x, y, color);
        }
    }
}

void level_draw_polygon(const Polygon* collider, const Color* color, const GameState* game_state) {
    // Outline only; every corner is transformed twice, as the start and the end of an edge.
    const size_t n = collider->n_vertices;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 p = game_state_camera_transform(game_state, &collider->vertices[i]);
        const Vec2 q = game_state_camera_transform(game_state, &collider->vertices[(i + 1) % n]);
        draw_line(&p, &q, color);
    }
}
