/*
 * Interpolates along segments and tests where two of them meet, using 2D cross products. The
 * intersection test takes its numerator from the side test.
 */
#include "geometry/line.h"

#include <float.h>
#include <math.h>

#include "geometry/line_cross.h"
#include "utils/float_exact.h"

Vec2 line_segment_interpolate(const Vec2* p, const Vec2* q, float t) {
    const Vec2 from_p = vec2_mult_scalar(1.0f - t, p);
    const Vec2 from_q = vec2_mult_scalar(t, q);
    return vec2_add(&from_p, &from_q);
}

// The sign tells the side, and 0 means on the line: from (0, 0) to (10, 0), point (5, 3) gives 10
// * -3 - 0 * -5 = -30.
float line_side(const Vec2* q0, const Vec2* qf, const Vec2* point) {
    const Vec2 u = vec2_subtract(qf, q0);
    const Vec2 w = vec2_subtract(q0, point);
    return u.x * w.y - u.y * w.x;
}

bool_t line_segments_intersect(const Vec2* p0, const Vec2* pf, const Vec2* q0, const Vec2* qf,
                               float* out_t) {
    const Vec2 v = vec2_subtract(pf, p0);
    const Vec2 u = vec2_subtract(qf, q0);
    const Vec2 w = vec2_subtract(q0, p0);

    const float det_a = v.y * u.x - v.x * u.y;
    // Parallel segments never count as meeting, even when they overlap, and *out_t is left
    // unwritten.
    if (fabsf(det_a) <= LINE_PARALLEL_EPSILON) {
        return 0;
    }

    // The parameter along p0-pf is handed out before the range tests, hit or not.
    const float det_pt = line_side(q0, qf, p0);
    // For (0, 0)-(10, 0) against (4, -2)-(4, 2): -16 / -40 = 0.4.
    const float pt = det_pt / det_a;
    *out_t = pt;
    // Negated so that a NaN parameter is rejected as well.
    if (!(0.0f <= pt && pt <= 1.0f)) {
        return 0;
    }

    const float det_qt = v.x * w.y - v.y * w.x;
    const float qt = det_qt / det_a;
    return (0.0f <= qt && qt <= 1.0f) ? 1 : 0;
}

bool_t line_segments_cross(const Vec2* p0, const Vec2* pf, const Vec2* q0, const Vec2* qf,
                           float* out_t) {
    const Vec2 v = vec2_subtract(pf, p0);
    return line_cross_along(p0, &v, q0, qf, out_t);
}
