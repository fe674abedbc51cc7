// Whether a corner of the body lies inside one of a level's solid walls: the rule that the
// soak and the tests of the committed runs hold every frame to (docs/making-levels.md, "What
// the body may overlap"). The walls hold the body by its four corners only. A wall's corner may
// reach into the body's box, and an ephemeral wall may hold any part of it while it passes; a
// wall thinner than the body can lie across the box between its corners, and then a corner can
// follow it in. A corner on a wall's outline (standing on a floor, pressed into a corner) is
// outside it.
//
// Exact: the side of a point from an edge is worked out without rounding, so that a corner is
// found however little it is inside, beyond the rounding of its own position.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdio.h>

#include <string>

#include "geometry/polygon.h"
#include "level/level.h"
#include "math/vec2.h"
#include "utils/float_exact.h"

namespace body_walls {

// a + b exactly: s is the rounded sum, e what rounding lost.
inline void two_sum(double a, double b, double* s, double* e) {
    *s = a + b;
    const double b_part = *s - a;
    const double a_part = *s - b_part;
    *e = (a - a_part) + (b - b_part);
}

// a * b exactly: p is the rounded product, e what rounding lost.
inline void two_product(double a, double b, double* p, double* e) {
    *p = a * b;
    *e = fma(a, b, -*p);
}

// The sign of the exact sum of the terms, kept as doubles that do not overlap, smallest first.
inline int sign_of_sum(const double* terms, size_t n_terms) {
    double parts[32] = {};
    size_t n_parts = 0;
    for (size_t t = 0; t < n_terms; ++t) {
        double carry = terms[t];
        size_t kept = 0;
        for (size_t k = 0; k < n_parts; ++k) {
            double lost = 0.0;
            two_sum(carry, parts[k], &carry, &lost);
            if (!float_is_zero(lost)) {
                parts[kept++] = lost;
            }
        }
        if (!float_is_zero(carry)) {
            parts[kept++] = carry;
        }
        n_parts = kept;
    }
    return n_parts == 0 ? 0 : (parts[n_parts - 1] > 0.0 ? 1 : -1);
}

// The sign of (b - a) x (c - a), exactly, for float coordinates: the double result when it is
// clear of its rounding error, otherwise every term added up without rounding.
inline int orientation(const Vec2& a, const Vec2& b, const Vec2& c) {
    const double left = ((double)b.x - (double)a.x) * ((double)c.y - (double)a.y);
    const double right = ((double)b.y - (double)a.y) * ((double)c.x - (double)a.x);
    const double det = left - right;
    const double eps = ldexp(1.0, -53);
    const double error = (3.0 + 16.0 * eps) * eps * (fabs(left) + fabs(right));
    if (det > error) {
        return 1;
    }
    if (-det > error) {
        return -1;
    }
    double bx = 0.0, bx_lost = 0.0, by = 0.0, by_lost = 0.0;
    double cx = 0.0, cx_lost = 0.0, cy = 0.0, cy_lost = 0.0;
    two_sum((double)b.x, -(double)a.x, &bx, &bx_lost);
    two_sum((double)b.y, -(double)a.y, &by, &by_lost);
    two_sum((double)c.x, -(double)a.x, &cx, &cx_lost);
    two_sum((double)c.y, -(double)a.y, &cy, &cy_lost);
    const double l[2][2] = {{bx, bx_lost}, {cy, cy_lost}};
    const double r[2][2] = {{by, by_lost}, {cx, cx_lost}};
    double terms[16] = {};
    size_t n = 0;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            two_product(l[0][i], l[1][j], &terms[n], &terms[n + 1]);
            n += 2;
            two_product(-r[0][i], r[1][j], &terms[n], &terms[n + 1]);
            n += 2;
        }
    }
    return sign_of_sum(terms, n);
}

// Twice the wall's area, positive when its corners run clockwise on screen (y downwards): then
// its edge normals point out and its solid part is its inside. A wall wound the other way holds
// the body in, and its solid part is all that lies outside it.
inline double twice_area(const Polygon& wall) {
    double sum = 0.0;
    for (size_t k = 0; k < wall.n_vertices; ++k) {
        const Vec2& a = wall.vertices[k];
        const Vec2& b = wall.vertices[polygon_next_corner(k, wall.n_vertices)];
        sum += (double)a.x * (double)b.y - (double)b.x * (double)a.y;
    }
    return sum;
}

// Whether p lies in the wall's solid part, its outline not counted.
inline bool in_solid(const Polygon& wall, const Vec2& p) {
    const size_t n = wall.n_vertices;
    if (n < 3) {
        return false;
    }
    const bool solid_inside = twice_area(wall) > 0.0;
    bool inside = false;
    for (size_t k = 0; k < n; ++k) {
        const Vec2& a = wall.vertices[k];
        const Vec2& b = wall.vertices[polygon_next_corner(k, n)];
        const int side = orientation(a, b, p);
        if (side == 0 && fminf(a.x, b.x) <= p.x && p.x <= fmaxf(a.x, b.x) &&
            fminf(a.y, b.y) <= p.y && p.y <= fmaxf(a.y, b.y)) {
            return false; // on the outline
        }
        // Even-odd rule along the ray from p towards +x: an edge that spans p's row crosses the
        // ray when p lies on the side of it that faces the ray's start.
        if ((a.y > p.y) != (b.y > p.y)) {
            if ((b.y > a.y) ? side > 0 : side < 0) {
                inside = !inside;
            }
        }
    }
    return inside == solid_inside;
}

// How far p lies from the wall's outline, in pixels (for messages).
inline double depth(const Polygon& wall, const Vec2& p) {
    double best = HUGE_VAL;
    for (size_t k = 0; k < wall.n_vertices; ++k) {
        const Vec2& a = wall.vertices[k];
        const Vec2& b = wall.vertices[polygon_next_corner(k, wall.n_vertices)];
        const double ux = (double)b.x - (double)a.x, uy = (double)b.y - (double)a.y;
        const double wx = (double)p.x - (double)a.x, wy = (double)p.y - (double)a.y;
        const double uu = ux * ux + uy * uy;
        double t = uu > 0.0 ? (wx * ux + wy * uy) / uu : 0.0;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        best = fmin(best, hypot(wx - t * ux, wy - t * uy));
    }
    return best;
}

// Float positions cannot lie exactly on a slanted edge: the game puts a corner back onto an
// edge's line as its own side test sees it, which may leave it a little inside, by no more than
// the rounding of its coordinates. A corner counts as inside only when it is deeper than two
// float steps of its larger coordinate.
inline double rounding(const Vec2& c) {
    const float m = fmaxf(fabsf(c.x), fabsf(c.y));
    return 2.0 * (double)(nextafterf(m, INFINITY) - m);
}

// A wall the body's box can lie across with a corner on each side of it: narrower than the
// body, or lower. The rings one hooks are such walls.
inline bool thin(const Polygon& wall, const Polygon& body) {
    return wall.bbox.width < body.bbox.width || wall.bbox.height < body.bbox.height;
}

enum Walls {
    EVERY_WALL, // every solid wall
    THICK_WALLS // the solid walls that are not thin
};

// The first corner of `body` that lies inside a solid wall of the level, by corner and then by
// wall index; ephemeral walls are left out, and with THICK_WALLS the thin ones too.
struct Finding {
    bool found = false;
    size_t corner = 0;
    size_t wall = 0;
    Vec2 at = {0.0f, 0.0f};
    double depth = 0.0;
    bool thin = false;
};

inline Finding corner_in_a_wall(const Level& level, const Polygon& body, Walls which) {
    Finding f;
    for (size_t i = 0; i < body.n_vertices; ++i) {
        const Vec2 c = body.vertices[i];
        for (size_t w = 0; w < level.n_colliders; ++w) {
            const Polygon& wall = level.colliders[w];
            const bool is_thin = thin(wall, body);
            if (wall.ephemeral || (which == THICK_WALLS && is_thin) || !in_solid(wall, c)) {
                continue;
            }
            const double d = depth(wall, c);
            if (!(d > rounding(c))) {
                continue;
            }
            f.found = true;
            f.corner = i;
            f.wall = w;
            f.at = c;
            f.depth = d;
            f.thin = is_thin;
            return f;
        }
    }
    return f;
}

inline std::string describe(const Finding& f) {
    char text[200];
    snprintf(text, sizeof text,
             "the body's corner %zu at (%.9g, %.9g) is %.3g px inside %swall %zu", f.corner,
             (double)f.at.x, (double)f.at.y, f.depth, f.thin ? "the thin " : "", f.wall);
    return text;
}

} // namespace body_walls
