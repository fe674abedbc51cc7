// Axis-aligned rectangles with integer size; borders belong to the rectangle.
#pragma once

#include "math/vec2.h"
#include "utils/types.h"

typedef struct Rect_st {
    Vec2 origin; // smallest x and y
    int width;
    int height;
} Rect;

Vec2 rect_center(const Rect* rect);
void rect_given_center(Rect* rect, const Vec2* center, int width, int height);
bool_t rect_contains_point(const Rect* rect, const Vec2* p);
// An overlap test (touching counts), not containment.
bool_t rect_within_rect(const Rect* r1, const Rect* r2);
