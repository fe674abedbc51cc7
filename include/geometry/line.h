// Parametric segments: interpolation and intersection.
#pragma once

#include "math/vec2.h"
#include "utils/types.h"

Vec2 line_segment_interpolate(const Vec2* p, const Vec2* q, float t);
// Which side of the line through q0 and qf the point lies on, exactly as
// line_segments_intersect sees a segment's first end: (qf - q0) x (q0 - point), in single
// precision. 0 puts the point on the line.
float line_side(const Vec2* q0, const Vec2* qf, const Vec2* point);
// Writes the parameter along p0-pf to out_t before the range tests (not when parallel).
bool_t line_segments_intersect(const Vec2* p0, const Vec2* pf, const Vec2* q0, const Vec2* qf,
                               float* out_t);
// The same answer as line_segments_intersect, and on a crossing the same parameter; it writes
// out_t only then, and a miss costs no division.
bool_t line_segments_cross(const Vec2* p0, const Vec2* pf, const Vec2* q0, const Vec2* qf,
                           float* out_t);
