/*
 * Two-component vector arithmetic in single precision: operands are read through pointers and
 * results come back by value, except that vec2_normalize rewrites the vector it is given.
 */
#include "math/vec2.h"

#include <math.h>

#include "utils/float_exact.h"

float vec2_magnitude(const Vec2* vector) {
    return sqrtf(vector->x * vector->x + vector->y * vector->y);
}

void vec2_normalize(Vec2* vector) {
    const float magnitude = vec2_magnitude(vector);
    // A vector of zero length is left as it is instead of being divided by zero.
    if (!float_is_zero(magnitude)) {
        vector->x = vector->x / magnitude;
        vector->y = vector->y / magnitude;
    }
}

Vec2 vec2_normalized(const Vec2* vector) {
    Vec2 result = *vector;
    vec2_normalize(&result);
    return result;
}

float vec2_dot(const Vec2* a, const Vec2* b) {
    return a->x * b->x + a->y * b->y;
}

Vec2 vec2_project(const Vec2* vector, const Vec2* onto) {
    // Dividing by onto's squared length lets onto have any non-zero length: (3, 4) onto (2, 0)
    // gives 6 / 4 = 1.5, hence (3, 0). A zero onto gives NaN.
    const float scale = vec2_dot(vector, onto) / vec2_dot(onto, onto);
    return vec2_mult_scalar(scale, onto);
}

Vec2 vec2_add(const Vec2* a, const Vec2* b) {
    const Vec2 result = {a->x + b->x, a->y + b->y};
    return result;
}

Vec2 vec2_subtract(const Vec2* a, const Vec2* b) {
    const Vec2 result = {a->x - b->x, a->y - b->y};
    return result;
}

Vec2 vec2_mult_scalar(float scalar, const Vec2* vector) {
    const Vec2 result = {vector->x * scalar, vector->y * scalar};
    return result;
}

Vec2 vec2_mult_components(const Vec2* a, const Vec2* b) {
    const Vec2 result = {a->x * b->x, a->y * b->y};
    return result;
}
