// The fast drawing of lines and walls: the same pixels as the reference drawing. A line visits
// only its on-screen columns, stepped without a division; a wall's corners are moved to the
// screen once each, and a wall that cannot put a pixel on the screen is left out.
#include <math.h>
#include <stdint.h>

#include "game_state/game_state.h"
#include "geometry/draw_geometries.h"
#include "graphics/paint.h"
#include "graphics/paint_blocks.h"
#include "graphics/screen_buffer.h"
#include "level/level_collider.h"
#include "utils/truncate.h"

// A pixel as one little-endian word (red in bits 0-7), as the fast painting stores it: the
// screen buffers are word-aligned; may_alias lets the words and the Colors share memory.
typedef uint32_t DrawWord __attribute__((may_alias));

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

// A translucent colour's pixel; alpha 0 leaves it. Out of line, so that the opaque pixels of
// paint_line_pixel need no stack frame.
__attribute__((noinline)) static void draw_blend_pixel(size_t idx, const Color* color) {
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

// A pixel whose block is due: the block's background first, then the pixel.
__attribute__((cold, noinline)) static void paint_line_pixel_due(int x, int y, const Color* color) {
    const size_t idx = (size_t)y * BUFFER_WIDTH + (size_t)x;
    paint_blocks_give_background(idx >> 8, paint_blocks_bit(idx));
    paint_line_pixel(x, y, color);
}

// Inlined into the loops of lines, which paint most of a frame's single pixels.
__attribute__((always_inline)) static inline void draw_line_pixel(int x, int y,
                                                                  const Color* color) {
    const size_t idx = (size_t)y * BUFFER_WIDTH + (size_t)x;
    if (paint_blocks_pixel_due(idx)) {
        paint_line_pixel_due(x, y, color);
        return;
    }
    paint_blocks_mark_pixel(idx);
    // The blend's exact shortcut for an opaque colour (every solid wall): a copy, without a
    // call per pixel.
    if (color->alpha == 255) {
        draw_buffer[idx] = *color;
        return;
    }
    draw_blend_pixel(idx, color);
}

void paint_line_pixel(int x, int y, const Color* color) {
    draw_line_pixel(x, y, color);
}

// A column's pixels share their bit in the block masks, and their mask word steps by a row's
// words: an opaque column is a mark and a copy a row, and a translucent one blends each pixel
// as paint_line_pixel does.
void paint_line_column(int x, int top, int bottom, const Color* color) {
    if (color->alpha != 255) {
        for (int y = top; y <= bottom; ++y) {
            draw_line_pixel(x, y, color);
        }
        return;
    }
    const uint32_t word = draw_word_of(color);
    const size_t first = (size_t)top * BUFFER_WIDTH + (size_t)x;
    const size_t rows = (size_t)(bottom - top + 1);
    DrawWord* p = (DrawWord*)(draw_buffer + first);
    DrawWord* const end = p + rows * BUFFER_WIDTH;
    if (paint_blocks_keep_column(first, rows, word)) {
        paint_column_words(p, rows, word);
        return;
    }
    const uint32_t bit = paint_blocks_bit(first);
    size_t w = first >> 8;
    for (; p != end; w += PAINT_BLOCK_WORDS_A_ROW, p += BUFFER_WIDTH) {
        if (__builtin_expect((paint_blocks_due[w] & bit) != 0, 0)) {
            paint_blocks_give_background(w, bit);
        }
        paint_blocks_touched[w] |= bit;
        *p = word;
    }
}

// n as a float: through int when it fits (one instruction on a 32-bit CPU, where converting 64
// bits is a library call); the same float either way.
static float draw_line_float(int64_t n) {
    if (n >= INT32_MIN && n <= INT32_MAX) {
        return (float)(int32_t)n;
    }
    return (float)n;
}

static float draw_line_float(int32_t n) {
    return (float)n;
}

// Where a row lies: -1 above the screen, 0 on it, 1 below it. Tested on the float, which is the
// same as testing its truncation (-1 < row < 272 truncates into 0 ... 271), without converting
// rows far off screen; infinitely far counts as off it, and no number as above.
static int draw_row_side(float row) {
    return !(row > -1.0f) ? -1 : (row >= (float)SCREEN_HEIGHT ? 1 : 0);
}

// The least q of low ... high for which holds(q), where holds is false and then true along q
// (never true again after false) and true at high, which is never tested. Searched from the
// guess outwards by doubling steps and then by halving, so that a near guess costs a few
// tests. Without a division.
template <typename Holds>
static int64_t draw_line_least(int64_t low, int64_t high, int64_t guess, Holds holds) {
    int64_t below = low - 1; // holds is false here, or it lies before the range
    int64_t above = high;    // holds is true here
    guess = guess < low ? low : (guess > high ? high : guess);
    if (guess < high && holds(guess)) {
        above = guess;
        for (int64_t step = 1; above - step > below; step *= 2) {
            if (!holds(above - step)) {
                below = above - step;
                break;
            }
            above -= step;
        }
    } else if (guess < high) {
        below = guess;
        for (int64_t step = 1; below + step < above; step *= 2) {
            if (holds(below + step)) {
                above = below + step;
                break;
            }
            below += step;
        }
    }
    while (above - below > 1) {
        const int64_t mid = below + ((above - below) >> 1);
        if (holds(mid)) {
            above = mid;
        } else {
            below = mid;
        }
    }
    return above;
}

// A guess for a search over 0 ... most: v truncated, held within the range.
static int64_t draw_line_guess(float v, int64_t most) {
    if (!(v > 0.0f)) {
        return 0;
    }
    return v < 1073741824.0f ? (int64_t)(int32_t)v : most;
}

// Columns x0 ... xf of a line, as the per-column loop paints them: column x's row is the first
// end's y plus the integer step n = ((x - xs) × dy) / dx, truncated toward zero, as a float.
// x - xs >= 0 for every column (xs <= x0), so n = ±q with q = ((x - xs) × |dy|) / dx, which
// only grows from column to column, and the float sum and the truncation keep that order: the
// columns whose pixel is on screen are one run. Its ends are found without a division: first
// the least q whose row is on or past the screen and the least past it (searches over q, each
// test a float sum), then the columns where q reaches them (q(x) >= Q exactly when
// (x - xs) × |dy| >= Q × dx, a product); the run's columns are then stepped from the first
// with quotient and remainder carried along.
// Columns first ... last (on screen) of a line whose column x has the row py + q (py - q for a
// rising one, dy < 0), q stepping by step_q and its remainder r by step_r over dx; Int holds
// them.
template <typename Int>
static inline void draw_line_rows(float py, int dy, int dx, int first, int last, Int q, Int r,
                                  Int step_q, Int step_r, const Color* color) {
    for (int x = first; x <= last; ++x) {
        const Int n = dy >= 0 ? q : -q;
        const int y = (int)(py + draw_line_float(n));
        if (0 <= y && y < SCREEN_HEIGHT) {
            draw_line_pixel(x, y, color);
        }
        q += step_q;
        r += step_r;
        if (r >= dx) {
            r -= dx;
            ++q;
        }
    }
}

void paint_line_columns(float py, int dx, int dy, int xs, int x0, int xf, const Color* color) {
    // A line whose step dy is 0 (the top and bottom of most walls) has the same row in every
    // column, so its columns are one run of that row, painted left to right as one span.
    if (dy == 0) {
        const float row = py + 0.0f;
        if (draw_row_side(row) == 0) {
            const int y = (int)row;
            const size_t first = (size_t)y * BUFFER_WIDTH + (size_t)x0;
            const size_t n = (size_t)(xf - x0 + 1);
            if (color->alpha != 255 || !paint_kept_row(first, n, draw_word_of(color))) {
                paint_span(first, n, color);
            }
        }
        return;
    }
    // First, the walls wholly above or below the screen: q runs from 0 and never passes
    // most = 3 × |dy| + 1 (x - xs exceeds dx by at most a column), and the float sum keeps that
    // order.
    const int64_t steep = dy >= 0 ? (int64_t)dy : -(int64_t)dy;
    const int64_t most = 3 * steep + 1;
    const float reach = (float)most;
    if (dy >= 0 ? (py >= (float)SCREEN_HEIGHT || py + reach <= -1.0f)
                : (py <= -1.0f || py - reach >= (float)SCREEN_HEIGHT)) {
        return;
    }
    // Where the row of step q lies, with the sign turned for a rising line, so that it never
    // decreases along q.
    auto side = [py, dy](int64_t q) {
        const int s = draw_row_side(py + draw_line_float(dy >= 0 ? q : -q));
        return dy >= 0 ? s : -s;
    };
    // The row of the last step is on or past the screen (the test above), unless it is not a
    // number.
    if (side(most) < 0) {
        return;
    }
    const int64_t enter = draw_line_least(
        0, most, draw_line_guess(dy >= 0 ? -1.0f - py : py - (float)SCREEN_HEIGHT, most),
        [&side](int64_t q) { return side(q) >= 0; });
    const int64_t leave = draw_line_least(
        0, most + 1, draw_line_guess(dy >= 0 ? (float)SCREEN_HEIGHT - py : py + 1.0f, most),
        [&side, most](int64_t q) { return q > most || side(q) > 0; });
    // q(x) >= bound, in unsigned 64 bits: (x - xs) × |dy| < 2^63 and bound × dx < 2^64.
    const uint64_t width = (uint64_t)dx;
    auto reaches = [xs, steep, width](int x, int64_t bound) {
        return (uint64_t)((int64_t)x - xs) * (uint64_t)steep >= (uint64_t)bound * width;
    };
    if (reaches(x0, leave) || !reaches(xf, enter)) {
        return;
    }
    int first = x0;
    if (!reaches(x0, enter)) {
        int low = x0;  // before the screen
        int high = xf; // on it or past it
        while (high - low > 1) {
            const int mid = low + (high - low) / 2;
            if (reaches(mid, enter)) {
                high = mid;
            } else {
                low = mid;
            }
        }
        first = high;
    }
    if (reaches(first, leave)) {
        return;
    }
    int last = xf;
    if (reaches(xf, leave)) {
        int low = first; // on the screen
        int high = xf;   // past it
        while (high - low > 1) {
            const int mid = low + (high - low) / 2;
            if (reaches(mid, leave)) {
                high = mid;
            } else {
                low = mid;
            }
        }
        last = low;
    }

    // The quotients by dx, as the least q whose product passes the numerator, less one: |dy|
    // by dx (0 for a line less steep than a diagonal), and the first column's, which is at
    // least enter.
    int64_t step_q = 0;
    if (steep >= dx) {
        step_q = draw_line_least(
                     1, steep + 1, 1,
                     [steep, width](int64_t q) { return (uint64_t)q * width > (uint64_t)steep; }) -
                 1;
    }
    const int64_t step_r = steep - step_q * dx;
    const int64_t start = ((int64_t)first - xs) * steep;
    int64_t q = draw_line_least(
                    enter + 1, most + 1, enter + 1,
                    [start, width](int64_t k) { return (uint64_t)k * width > (uint64_t)start; }) -
                1;
    int64_t r = start - q * dx;
    // Every column from first to last is on screen, so its row converts without leaving int.
    // The walls of any level step by far less than 2^28 rows across less than 2^30 columns:
    // then q, r and their sums fit 32 bits, which a 32-bit CPU adds in one instruction.
    if (steep < ((int64_t)1 << 28) && dx < (1 << 30)) {
        draw_line_rows<int32_t>(py, dy, dx, first, last, (int32_t)q, (int32_t)r, (int32_t)step_q,
                                (int32_t)step_r, color);
        return;
    }
    draw_line_rows<int64_t>(py, dy, dx, first, last, q, r, step_q, step_r, color);
}

// The camera's transform of a point, its origin formed once for all the corners of a wall: the
// same subtractions as game_state_camera_transform.
static inline Vec2 level_corner_on_screen(const Vec2* origin, const Vec2* position) {
    return Vec2{position->x - origin->x, position->y - origin->y};
}

static inline Vec2 level_camera_origin(const GameState* game_state) {
    return Vec2{game_state->camera_focus.x - game_state->camera_half_extension.x,
                game_state->camera_focus.y - game_state->camera_half_extension.y};
}

// Whether draw_line paints no pixel of any edge of the polygon, so that it can be left out.
// Columns: a corner with -1 < x < 0 still truncates to column 0, so the polygon is off the
// left side only when every corner has x <= -1, and off the right when every x >= 480.
// Rows: a line more than a pixel away from vertical steps its rows from its first end's
// truncated column, so its last dot can land up to one more step of dy past its far end (from
// x = 0.9 to 2.1 it paints columns 0, 1 and 2, at 0, 1 and 2 times dy): up to its own height
// beyond it. The polygon is off the top or the bottom only when it lies more than twice its
// height away (the second height also covers the rounding of the height itself).
// Comparisons with NaN are false, so a corner that is not a number keeps the polygon drawn.
static bool_t level_polygon_off_screen(const Polygon* collider, const Vec2* origin) {
    // Without branches in the loop: every corner is looked at anyway.
    bool all_left = true;
    bool all_right = true;
    bool all_numbers = true;
    float top = INFINITY;
    float bottom = -INFINITY;
    for (size_t i = 0; i < collider->n_vertices; ++i) {
        const Vec2 corner = level_corner_on_screen(origin, &collider->vertices[i]);
        all_left = all_left & (corner.x <= -1.0f);
        all_right = all_right & (corner.x >= (float)SCREEN_WIDTH);
        const bool numbers = !isnan(corner.x) && !isnan(corner.y);
        all_numbers = all_numbers & numbers;
        top = corner.y < top ? corner.y : top;
        bottom = corner.y > bottom ? corner.y : bottom;
    }
    if (all_left || all_right) {
        return 1;
    }
    const float height = bottom - top;
    return all_numbers &&
           (bottom + 2.0f * height < -1.0f || top - 2.0f * height > (float)SCREEN_HEIGHT);
}

void level_draw_polygon(const Polygon* collider, const Color* color, const GameState* game_state) {
    // Outline only. Each corner is transformed once for drawing: it ends one edge and starts the
    // next, and the first one also ends the last edge.
    const size_t n = collider->n_vertices;
    const Vec2 origin = level_camera_origin(game_state);
    if (n == 0 || level_polygon_off_screen(collider, &origin)) {
        return;
    }
    const Vec2 first = level_corner_on_screen(&origin, &collider->vertices[0]);
    Vec2 from = first;
    for (size_t i = 1; i <= n; ++i) {
        const Vec2 to = i < n ? level_corner_on_screen(&origin, &collider->vertices[i]) : first;
        draw_line(&from, &to, color);
        from = to;
    }
}
