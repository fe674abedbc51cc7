// The crossing test of two segments, inlined where a loop runs it many times (the collision
// sweep); line_segments_cross is this test, called.
#pragma once

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "math/vec2.h"
#include "utils/types.h"

// At or below this |det| the segments count as parallel. Absolute, not scaled by the
// segments' lengths: the single-precision machine epsilon, 2^-23.
static const float LINE_PARALLEL_EPSILON = FLT_EPSILON;

// Whether a / b, as the division rounds it, lies within 0 ... 1, for |b| > 2^-23. Where a and b
// are of ordinary sizes the signs and magnitudes settle it without dividing: the quotient is
// then far from underflowing, so it is negative exactly when the signs differ (a not 0), and
// for |a| <= |b| it is at most 1 while for |a| > |b|, |a| is at least the float after |b|,
// above |b| (1 + 2^-24), the least quotient that rounds past 1. Anything else is divided.
// Decided on the floats' bits: their magnitudes order as the bits without the sign do, and an a
// that is not a number is larger than any ordinary b, as its quotient is never within.
__attribute__((always_inline)) static inline bool_t line_cross_quotient_within_unit(float a,
                                                                                    float b) {
    uint32_t bits_a = 0;
    uint32_t bits_b = 0;
    memcpy(&bits_a, &a, sizeof bits_a);
    memcpy(&bits_b, &b, sizeof bits_b);
    const uint32_t abs_a = bits_a & 0x7fffffffu;
    const uint32_t abs_b = bits_b & 0x7fffffffu;
    const uint32_t infinity = 0x7f800000u;
    const uint32_t tiny = 0x0d800000u; // 2^-100
    const uint32_t huge = 0x53800000u; // 2^40
    if (abs_a == 0) {
        return abs_b <= infinity ? 1 : 0; // 0 / b is a zero, unless b is not a number
    }
    if (abs_a >= tiny && abs_b < huge) {
        return ((bits_a ^ bits_b) >> 31) == 0 && abs_a <= abs_b ? 1 : 0;
    }
    const float q = a / b;
    return (0.0f <= q && q <= 1.0f) ? 1 : 0;
}

// Whether the segment from p0 along v (pf - p0, as vec2_subtract makes it) crosses q0-qf; on a
// crossing *out_t is the parameter along it.
__attribute__((always_inline)) static inline bool_t line_cross_along(const Vec2* p0, const Vec2* v,
                                                                     const Vec2* q0, const Vec2* qf,
                                                                     float* out_t) {
    const Vec2 u = {qf->x - q0->x, qf->y - q0->y};
    const Vec2 w = {q0->x - p0->x, q0->y - p0->y};
    const float det_a = v->y * u.x - v->x * u.y;
    if (fabsf(det_a) <= LINE_PARALLEL_EPSILON) {
        return 0;
    }
    // line_side(q0, qf, p0)
    const float det_pt = u.x * w.y - u.y * w.x;
    if (!line_cross_quotient_within_unit(det_pt, det_a)) {
        return 0;
    }
    const float det_qt = v->x * w.y - v->y * w.x;
    if (!line_cross_quotient_within_unit(det_qt, det_a)) {
        return 0;
    }
    *out_t = det_pt / det_a;
    return 1;
}
