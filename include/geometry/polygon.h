// Polygons with edge normals, corner normals and a bounding box, computed once when built.
// Corners listed clockwise on screen give outward normals.
#pragma once

#include <stddef.h>

#include "geometry/rect.h"
#include "math/vec2.h"
#include "utils/types.h"

typedef struct Polygon_st {
    size_t n_vertices;
    Vec2* vertices; // owns the block: corners, then edge normals, then corner normals
    Vec2* normals;  // normals[i] belongs to the edge from corner i to corner i + 1
    Vec2* vertices_normals;
    Rect bbox;
    bool_t ephemeral; // set by the builder; polygon_init leaves it alone
} Polygon;

// The corner after corner k of a polygon with n corners (k < n), the last one's being the
// first: an increment and a wrap, with no divide.
static inline size_t polygon_next_corner(size_t k, size_t n) {
    return k + 1 < n ? k + 1 : 0;
}

// With no corners, or when the block cannot be allocated, the polygon has no corners, null
// arrays and the empty box: origin (+inf, +inf), width and height INT_MIN.
void polygon_init(Polygon* polygon, const Vec2* vertices, size_t n_vertices);
// Releases the block; the fields keep their old values until the next polygon_init.
void polygon_free(Polygon* polygon);
void polygon_move(Polygon* polygon, const Vec2* movement);
// Moves the polygon so that its first corner lands on position; no effect without corners.
void polygon_place_at(Polygon* polygon, const Vec2* position);
void polygon_from_rect(Polygon* polygon, const Rect* rect);
