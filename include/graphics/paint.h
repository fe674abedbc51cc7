// The painting the fast and the reference game differ in. Each function here is written twice,
// fast (paint_fast.cpp, walls_fast.cpp) and plainly (paint_reference.cpp, walls_reference.cpp),
// and a game links one of each pair; both leave the buffer exactly the same. screen_buffer_paint
// and level_draw_polygon, declared with their modules, are written twice the same way.
//
// Painting many pixels at once: every function leaves the buffer exactly as the same pixels
// painted one by one with screen_buffer_paint, in index order, would (or, for paint_fill, as that
// many plain copies would).
#pragma once

#include <stddef.h>

#include "graphics/color.h"
#include "utils/types.h"

// Blends color over the n draw-buffer elements first_idx, first_idx + 1, ... in that order.
// The caller keeps them inside the buffer, as for screen_buffer_paint.
void paint_span(size_t first_idx, size_t n, const Color* color);

// paint_span of n_a elements from first_a, then of n_b from first_b, in one call: the attack
// ring's two short runs of a row. Either count may be 0.
void paint_span_pair(size_t first_a, size_t n_a, size_t first_b, size_t n_b, const Color* color);

// Copies color, alpha included and without blending, into the n elements from first_idx on.
void paint_fill(size_t first_idx, size_t n, const Color* color);

// One row of a sprite: pixels[0], pixels[step], ... pixels[(n - 1) * step] over the draw-buffer
// elements first_idx ... first_idx + n - 1, each with its alpha replaced by
// alpha * alpha_factor (single-precision product, truncated toward zero, kept in 8 bits).
// step is 1, or -1 for a mirrored row; pixels must be 4-byte aligned, as a loaded bitmap is.
void paint_sprite_row(size_t first_idx, const Color* pixels, ptrdiff_t step, size_t n,
                      float alpha_factor);

// One frame's painting of the draw buffer, which is screen buffer `buffer` (0 or 1), or -1 for
// any other memory; other is the other screen buffer (null with -1). paint_frame_begin clears
// the draw buffer to color; paint_frame_end, before anything reads the buffer, leaves every pixel
// as the clear of the whole buffer and the painting in between would have (the fast painting
// writes the clear lazily, only where it is not there already). The fast painting's first frame
// also clears the other buffer, not shown yet, so that the second frame finds it clear.
void paint_frame_begin(const Color* color, int buffer, Color* other);
void paint_frame_end();

// Overwrites one element with color, alpha included, without blending.
void paint_copy_pixel(size_t idx, const Color* color);

// The instruction sets the fast paths can use. The best one the CPU has is chosen at start-up.
typedef enum PaintSimd_en {
    PAINT_SIMD_NONE, // plain integer and float code, any CPU
    PAINT_SIMD_SSE2,
    PAINT_SIMD_AVX2,
    _PAINT_SIMD_COUNT_
} PaintSimd;

// Switches the fast paths to simd (tests and benchmarks compare them); false, changing nothing,
// when this CPU or this build does not have it. The result is the same whichever is used.
bool_t paint_select(PaintSimd simd);
PaintSimd paint_selected();

// "reference" when every pixel goes through color_interpolate, else "fast/none", "fast/sse2" or
// "fast/avx2".
const char* paint_mode_name();

// One pixel of a line at screen column x, row y (both on screen), blended over the buffer.
void paint_line_pixel(int x, int y, const Color* color);

// The pixels of screen column x from row top down to row bottom (top <= bottom, all on screen),
// each as paint_line_pixel paints it.
void paint_line_column(int x, int top, int bottom, const Color* color);

// The columns x0 ... xf (on screen) of a line from (xs, py) with integer steps dx > 0 and dy:
// column x gets the row py + trunc((x - xs) * dy / dx), truncated toward zero, when that row is
// on screen.
void paint_line_columns(float py, int dx, int dy, int xs, int x0, int xf, const Color* color);
