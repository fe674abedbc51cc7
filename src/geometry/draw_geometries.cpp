#include "geometry/draw_geometries.h"

#include <math.h>
#include <stdint.h>

#include "graphics/paint_fast.h"
#include "graphics/screen_buffer.h"
#include "utils/truncate.h"

#if defined(ZELTO_REFERENCE_PAINT)

static void draw_paint_pixel(int x, int y, const Color* color) {
    screen_buffer_paint((size_t)y * BUFFER_WIDTH + (size_t)x, color);
}

#else

static uint32_t draw_word_of(const Color* color) {
    return (uint32_t)color->red | (uint32_t)color->green << 8 | (uint32_t)color->blue << 16 |
           (uint32_t)color->alpha << 24;
}

// The last translucent blend of a line pixel: a blend depends on the colour and the pixel under
// it alone, and an ephemeral wall's edge runs mostly over the same white screen.
typedef struct DrawLastBlend_st {
    uint32_t color; // as words; color 0 (alpha 0) is never blended here, so it matches nothing
    uint32_t under;
    Color result;
} DrawLastBlend;

static DrawLastBlend draw_last_blend = {0, 0, {0, 0, 0, 0}};

// A translucent colour's pixel; alpha 0 leaves it.
static void draw_blend_pixel(size_t idx, const Color* color) {
    if (color->alpha == 0) {
        return;
    }
    const uint32_t color_word = draw_word_of(color);
    const uint32_t under = draw_word_of(&draw_buffer[idx]);
    if (color_word == draw_last_blend.color && under == draw_last_blend.under) {
        draw_buffer[idx] = draw_last_blend.result;
        return;
    }
    screen_buffer_paint(idx, color);
    draw_last_blend = DrawLastBlend{color_word, under, draw_buffer[idx]};
}

static inline void draw_paint_pixel(int x, int y, const Color* color) {
    const size_t idx = (size_t)y * BUFFER_WIDTH + (size_t)x;
    // The blend's exact shortcut for an opaque colour (every solid wall): a copy, without a
    // call per pixel.
    if (color->alpha == 255) {
        draw_buffer[idx] = *color;
        return;
    }
    draw_blend_pixel(idx, color);
}

#endif

void draw_point(const Vec2* point, const Color* color) {
    // Compared as floats, so (479.9, 271.9) is on screen and (10, -0.5) is not.
    if (!(0.0f <= point->x && point->x < (float)SCREEN_WIDTH && 0.0f <= point->y &&
          point->y < (float)SCREEN_HEIGHT)) {
        return;
    }
    // The one primitive that overwrites, alpha included, instead of blending.
    draw_buffer[(size_t)(int)point->y * BUFFER_WIDTH + (size_t)(int)point->x] = *color;
}

void draw_vertical_line(int x, int y0, int yf, const Color* color) {
    if (x < 0 || x >= SCREEN_WIDTH) {
        return;
    }
    const int low = y0 < yf ? y0 : yf;
    const int high = y0 < yf ? yf : y0;
    const int top = low > 0 ? low : 0;
    const int bottom = high < SCREEN_HEIGHT - 1 ? high : SCREEN_HEIGHT - 1;
    for (int y = top; y <= bottom; ++y) {
        draw_paint_pixel(x, y, color);
    }
}

#if !defined(ZELTO_REFERENCE_PAINT)

// numerator / dx truncated toward zero, in 32 bits when the numerator fits (one instruction on
// a 32-bit CPU, where the 64-bit division is a library call); the same quotient either way.
static int64_t draw_line_divide(int64_t numerator, int dx) {
    if (numerator >= INT32_MIN && numerator <= INT32_MAX) {
        return (int32_t)numerator / dx;
    }
    return numerator / dx;
}

// The row of column x of a line, before it is truncated: the integer step
// n = ((x - xs) × dy) / dx, truncated toward zero and taken in 64 bits so that long lines far
// off screen cannot overflow the product, added to the first end's y as a float.
static float draw_line_row(float py, int dx, int dy, int xs, int x) {
    return py + (float)draw_line_divide(((int64_t)x - xs) * dy, dx);
}

// Where a row lies: -1 above the screen, 0 on it, 1 below it. Tested on the float, which is the
// same as testing its truncation (-1 < row < 272 truncates into 0 ... 271), without converting
// rows far off screen; infinitely far counts as off it, and no number as above.
static int draw_row_side(float row) {
    return !(row > -1.0f) ? -1 : (row >= (float)SCREEN_HEIGHT ? 1 : 0);
}

// Where column x's pixel lies, with the sign turned for a rising line, so that it never
// decreases along the line.
static int draw_line_side(float py, int dx, int dy, int xs, int x) {
    const int side = draw_row_side(draw_line_row(py, dx, dy, xs, x));
    return dy >= 0 ? side : -side;
}

// Columns x0 ... xf of a line, as the per-column loop paints them. The step n only grows (or,
// for a rising line, only shrinks) from column to column, and the float sum and the
// truncation keep that order, so the columns whose pixel is on screen are one run: it is found
// by bisection, and only its columns are visited, each stepped from the last without a
// division (quotient and remainder of (x - xs) × |dy| by dx carried along).
static void draw_line_columns(float py, int dx, int dy, int xs, int x0, int xf,
                              const Color* color) {
    // A line whose step dy is 0 (the top and bottom of most walls) has the same row in every
    // column, so its columns are one run of that row, painted left to right as one span.
    if (dy == 0) {
        const float row = draw_line_row(py, dx, dy, xs, x0);
        if (draw_row_side(row) == 0) {
            const int y = (int)row;
            paint_span((size_t)y * BUFFER_WIDTH + (size_t)x0, (size_t)(xf - x0 + 1), color);
        }
        return;
    }
    // First, without a division, the walls wholly above or below the screen: n runs from 0
    // towards dy and never passes 3 × |dy| + 1 (x - xs exceeds dx by at most a column), and
    // the float sum keeps that order.
    const int64_t steep = dy >= 0 ? (int64_t)dy : -(int64_t)dy;
    const float reach = (float)(3 * steep + 1);
    if (dy >= 0 ? (py >= (float)SCREEN_HEIGHT || py + reach <= -1.0f)
                : (py <= -1.0f || py - reach >= (float)SCREEN_HEIGHT)) {
        return;
    }
    if (draw_line_side(py, dx, dy, xs, x0) > 0 || draw_line_side(py, dx, dy, xs, xf) < 0) {
        return;
    }
    int first = x0;
    if (draw_line_side(py, dx, dy, xs, x0) < 0) {
        int low = x0; // side < 0
        int high = xf; // side >= 0
        while (high - low > 1) {
            const int mid = low + (high - low) / 2;
            if (draw_line_side(py, dx, dy, xs, mid) < 0) {
                low = mid;
            } else {
                high = mid;
            }
        }
        first = high;
    }
    if (draw_line_side(py, dx, dy, xs, first) > 0) {
        return;
    }
    int last = xf;
    if (draw_line_side(py, dx, dy, xs, xf) > 0) {
        int low = first; // side <= 0
        int high = xf;   // side > 0
        while (high - low > 1) {
            const int mid = low + (high - low) / 2;
            if (draw_line_side(py, dx, dy, xs, mid) > 0) {
                high = mid;
            } else {
                low = mid;
            }
        }
        last = low;
    }

    // x - xs >= 0 for every drawn column (xs <= x0), so n = ±((x - xs) × |dy|) / dx. Every
    // column from first to last is on screen, so its row converts without leaving int.
    const int64_t step_q = draw_line_divide(steep, dx);
    const int64_t step_r = steep - step_q * dx;
    const int64_t start = ((int64_t)first - xs) * steep;
    int64_t q = draw_line_divide(start, dx);
    int64_t r = start - q * dx;
    for (int x = first; x <= last; ++x) {
        const int64_t n = dy >= 0 ? q : -q;
        const int y = (int)(py + (float)n);
        if (0 <= y && y < SCREEN_HEIGHT) {
            draw_paint_pixel(x, y, color);
        }
        q += step_q;
        r += step_r;
        if (r >= dx) {
            r -= dx;
            ++q;
        }
    }
}

#endif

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

#if defined(ZELTO_REFERENCE_PAINT)
    for (int x = x0; x <= xf; ++x) {
        // Integer step along the line, truncated toward zero; 64 bits so that long lines far
        // off screen cannot overflow the product.
        const int64_t n = (((int64_t)x - xs) * dy) / dx;
        const int y = truncate_to_int(p->y + (float)n);
        if (0 <= y && y < SCREEN_HEIGHT) {
            draw_paint_pixel(x, y, color);
        }
    }
#else
    draw_line_columns(p->y, dx, dy, xs, x0, xf, color);
#endif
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
        const Vec2* const pf = &polygon->vertices[(i + 1) % n];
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
