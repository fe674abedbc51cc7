// Colours: four bytes red, green, blue, alpha in memory order, straight alpha.
#pragma once

#include "utils/types.h"

typedef struct Color_st {
    u8_t red;
    u8_t green;
    u8_t blue;
    u8_t alpha;
} Color;

// c1 towards c2 by t, t clamped to 0..1 (NaN counts as 0); each channel truncated.
Color color_interpolate(const Color* c1, const Color* c2, float t);
