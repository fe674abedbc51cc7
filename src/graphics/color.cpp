/*
 * Mixes two colours channel by channel, alpha included, weighting the first by 1 - t and the
 * second by t, with t clamped to 0 to 1.
 */
#include "graphics/color.h"

static u8_t color_blend_channel(u8_t c1, u8_t c2, float u, float t) {
    // Both products first, then the sum; truncation toward zero.
    const float a = (float)c1 * u;
    const float b = (float)c2 * t;
    // Channels 0 and 255 at t = 0.5 sum to 127.5, which becomes 127.
    return (u8_t)(int)(a + b);
}

Color color_interpolate(const Color* c1, const Color* c2, float t) {
    float u = 1.0f;
    if (!(0.0f < t)) { // t = 0, negative t and NaN
        t = 0.0f;
        u = 1.0f;
    } else if (1.0f < t) {
        t = 1.0f;
        u = 0.0f;
    } else {
        u = 1.0f - t;
    }
    Color result = {
        color_blend_channel(c1->red, c2->red, u, t),
        color_blend_channel(c1->green, c2->green, u, t),
        color_blend_channel(c1->blue, c2->blue, u, t),
        color_blend_channel(c1->alpha, c2->alpha, u, t),
    };
    return result;
}
