#include "geometry/draw_geometries.h"

#include <math.h>
#include <stdint.h>

#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "utils/truncate.h"

void draw_point(const Vec2* point, const Color* color) {
    // Compared as floats, so (479.9, 271.9) is on screen and (10, -0.5) is not.
    if (!(0.0f <= point->x && point->x < (float)SCREEN_WIDTH && 0.0f <= point->y &&
          point->y < (float)SCREEN_HEIGHT)) {
        return;
    }
    // The one primitive that overwrites, alpha included, instead of blending.
    paint_copy_pixel((size_t)(int)point->y * BUFFER_WIDTH + (size_t)(int)point->x, color);
}

void draw_vertical_line(int x, int y0, int yf, const Color* color) {
    if (x < 0 || x >= SCREEN_WIDTH) {
        return;
    }
    const int low = y0 < yf ? y0 : yf;
    const int high = y0 < yf ? yf : y0;
    const int top = low > 0 ? low : 0;
    const int bottom = high < SCREEN_HEIGHT - 1 ? high : SCREEN_HEIGHT - 1;
    if (top <= bottom) {
        paint_line_column(x, top, bottom, color);
    }
}

void draw_line(const Vec2* p, const Vec2* q, const Color* color) {
    // A line with a row that is not a number has no pixels (nor one with such a column: the
    // tests of the columns below fail for it).
    if (isnan(p->y) || isnan(q->y)) {
        return;
    }
    if (q->x < p->x) {
        const Vec2* const swap = p;
        p = q;
        q = swap;
    }

    // Ends far off screen, or infinitely far, convert without fault: the conversions saturate
    // at the ends of int's range, or come after a test that keeps them within it; all others
    // convert exactly as a plain truncation.
    // Within one pixel of vertical the line is a continuous column; otherwise it is one pixel
    // per column, so steep lines come out as dots.
    if (fabsf(p->x - q->x) <= 1.0f) {
        draw_vertical_line(truncate_to_int(p->x), truncate_to_int(p->y), truncate_to_int(q->y),
                           color);
        return;
    }

    // Off-screen columns are cut before the loop: a line wholly left or right of the screen
    // (xf < x0) has none. Rows are tested per pixel.
    if (!(p->x < (float)SCREEN_WIDTH && q->x > -1.0f)) {
        return;
    }
    const int x0 = p->x > 0.0f ? (int)p->x : 0;
    const int xf = q->x < (float)SCREEN_WIDTH ? (int)q->x : SCREEN_WIDTH - 1;
    // More than a pixel apart, so dx is at least 1.
    const int dx = truncate_to_int(q->x - p->x);
    const int dy = truncate_to_int(q->y - p->y);
    const int xs = truncate_to_int(p->x);

    paint_line_columns(p->y, dx, dy, xs, x0, xf, color);
}

void draw_rect(const Rect* rect, const Color* color) {
    const float right = rect->origin.x + (float)rect->width;
    const float bottom = rect->origin.y + (float)rect->height;
    const Vec2 c1 = rect->origin;
    const Vec2 c2 = {right, rect->origin.y};
    const Vec2 c3 = {right, bottom};
    const Vec2 c4 = {rect->origin.x, bottom};
    // Each corner is painted by both sides that meet there.
    draw_line(&c1, &c2, color);
    draw_line(&c2, &c3, color);
    draw_line(&c3, &c4, color);
    draw_line(&c4, &c1, color);
}

void draw_polygon(const Polygon* polygon, const Color* edge_color, const Color* normal_color) {
    const size_t n = polygon->n_vertices;
    for (size_t i = 0; i < n; ++i) {
        const Vec2* const p0 = &polygon->vertices[i];
        const Vec2* const pf = &polygon->vertices[polygon_next_corner(i, n)];
        draw_line(p0, pf, edge_color);

        // Normals are unit vectors, drawn 10 pixels long: the edge's from its midpoint, the
        // corner's from the corner.
        const Vec2 sum = vec2_add(p0, pf);
        const Vec2 middle = vec2_mult_scalar(0.5f, &sum);
        const Vec2 edge_normal = vec2_mult_scalar(10.0f, &polygon->normals[i]);
        const Vec2 edge_normal_end = vec2_add(&middle, &edge_normal);
        draw_line(&middle, &edge_normal_end, normal_color);

        const Vec2 corner_normal = vec2_mult_scalar(10.0f, &polygon->vertices_normals[i]);
        const Vec2 corner_normal_end = vec2_add(p0, &corner_normal);
        draw_line(p0, &corner_normal_end, normal_color);
    }
}
