// Two-float vectors: positions and vectors in pixels, x to the right, y downwards.
#pragma once

typedef struct Vec2_st {
    float x;
    float y;
} Vec2;

float vec2_magnitude(const Vec2* vector);
// In place; a vector of magnitude 0 is left unchanged.
void vec2_normalize(Vec2* vector);
Vec2 vec2_normalized(const Vec2* vector);
float vec2_dot(const Vec2* a, const Vec2* b);
// onto need not be a unit vector; projecting onto (0, 0) gives NaN.
Vec2 vec2_project(const Vec2* vector, const Vec2* onto);
Vec2 vec2_add(const Vec2* a, const Vec2* b);
Vec2 vec2_subtract(const Vec2* a, const Vec2* b);
Vec2 vec2_mult_scalar(float scalar, const Vec2* vector);
Vec2 vec2_mult_components(const Vec2* a, const Vec2* b);
