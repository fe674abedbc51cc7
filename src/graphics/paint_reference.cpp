// The reference painting: every pixel goes through color_interpolate, with no shortcut. The
// yardstick the fast painting is measured and checked against.
#include "graphics/paint.h"

#include <stdint.h>

#include "graphics/screen_buffer.h"

void paint_span(size_t first_idx, size_t n, const Color* color) {
    for (size_t i = 0; i < n; ++i) {
        screen_buffer_paint(first_idx + i, color);
    }
}

void paint_span_pair(size_t first_a, size_t n_a, size_t first_b, size_t n_b, const Color* color) {
    paint_span(first_a, n_a, color);
    paint_span(first_b, n_b, color);
}

// Overwrites without blending: the colour's alpha is stored as given, so a translucent colour does
// not mix with what was there.
void paint_fill(size_t first_idx, size_t n, const Color* color) {
    for (size_t i = 0; i < n; ++i) {
        draw_buffer[first_idx + i] = *color;
    }
}

void paint_sprite_row(size_t first_idx, const Color* pixels, ptrdiff_t step, size_t n,
                      float alpha_factor) {
    for (size_t i = 0; i < n; ++i) {
        // The index stays signed so that a mirrored row can walk backwards: with step -1, i = 2
        // reads pixels[-2].
        Color color = pixels[(ptrdiff_t)i * step];
        // Changes the local copy only, so the sprite's own pixels keep their alpha; 255 at factor
        // 0.5 gives 127.5, stored as 127.
        color.alpha = (u8_t)(int)((float)color.alpha * alpha_factor);
        screen_buffer_paint(first_idx + i, &color);
    }
}

void paint_frame_begin(const Color* color, int buffer, Color* other) {
    (void)buffer;
    (void)other;
    paint_fill(0, (size_t)BUFFER_WIDTH * SCREEN_HEIGHT, color);
}

// Nothing is left to finish: every paint here has already written to draw_buffer when it returns.
void paint_frame_end() {
}

void paint_copy_pixel(size_t idx, const Color* color) {
    draw_buffer[idx] = *color;
}

bool_t paint_select(PaintSimd simd) {
    return simd == PAINT_SIMD_NONE;
}

PaintSimd paint_selected() {
    return PAINT_SIMD_NONE;
}

const char* paint_mode_name() {
    return "reference";
}

void screen_buffer_paint(size_t buffer_idx, const Color* color) {
    // Maps alpha 0..255 to a weight 0..1: 51 gives 0.2.
    const float t = (float)color->alpha / 255.0f;
    draw_buffer[buffer_idx] = color_interpolate(&draw_buffer[buffer_idx], color, t);
}
