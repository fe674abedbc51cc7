#include "geometry/polygon.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "utils/truncate.h"

// The box of a polygon without corners: no point lies in it and it overlaps nothing.
static void polygon_set_empty(Polygon* polygon) {
    polygon->n_vertices = 0;
    polygon->vertices = NULL;
    polygon->normals = NULL;
    polygon->vertices_normals = NULL;
    polygon->bbox.origin.x = INFINITY;
    polygon->bbox.origin.y = INFINITY;
    polygon->bbox.width = INT_MIN;
    polygon->bbox.height = INT_MIN;
}

void polygon_init(Polygon* polygon, const Vec2* vertices, size_t n_vertices) {
    // A count whose block size would not fit a size_t is treated like a failed allocation.
    if (n_vertices == 0 || n_vertices > SIZE_MAX / (3 * sizeof(Vec2))) {
        polygon_set_empty(polygon);
        return;
    }
    Vec2* block = (Vec2*)malloc(3 * n_vertices * sizeof(Vec2));
    if (block == NULL) {
        polygon_set_empty(polygon);
        return;
    }
    polygon->n_vertices = n_vertices;
    polygon->vertices = block;
    polygon->normals = block + n_vertices;
    polygon->vertices_normals = block + 2 * n_vertices;

    Vec2 min = {INFINITY, INFINITY};
    Vec2 max = {-INFINITY, -INFINITY};
    for (size_t i = 0; i < n_vertices; i++) {
        const Vec2* corner = &vertices[i];
        const Vec2 d = vec2_subtract(&vertices[polygon_next_corner(i, n_vertices)], corner);
        polygon->vertices[i] = *corner;
        // Outward for corners listed clockwise on screen (y downwards). A zero-length edge
        // keeps the normal (0, 0).
        polygon->normals[i].x = d.y;
        polygon->normals[i].y = -d.x;
        vec2_normalize(&polygon->normals[i]);
        if (corner->x < min.x) {
            min.x = corner->x;
        }
        if (corner->y < min.y) {
            min.y = corner->y;
        }
        if (max.x < corner->x) {
            max.x = corner->x;
        }
        if (max.y < corner->y) {
            max.y = corner->y;
        }
    }
    for (size_t j = 0; j < n_vertices; j++) {
        const size_t previous = (j == 0) ? n_vertices - 1 : j - 1;
        polygon->vertices_normals[j] = vec2_add(&polygon->normals[j], &polygon->normals[previous]);
        vec2_normalize(&polygon->vertices_normals[j]);
    }

    polygon->bbox.origin = min;
    // Truncated toward zero: corners spanning 0.2 to 10.9 give a width of 10.
    polygon->bbox.width = truncate_to_int(max.x - min.x);
    polygon->bbox.height = truncate_to_int(max.y - min.y);
}

void polygon_free(Polygon* polygon) {
    free(polygon->vertices);
}

void polygon_move(Polygon* polygon, const Vec2* movement) {
    for (size_t i = 0; i < polygon->n_vertices; i++) {
        polygon->vertices[i] = vec2_add(&polygon->vertices[i], movement);
    }
    polygon->bbox.origin = vec2_add(&polygon->bbox.origin, movement);
}

void polygon_place_at(Polygon* polygon, const Vec2* position) {
    // A polygon without corners has no first corner to place.
    if (polygon->n_vertices == 0) {
        return;
    }
    const Vec2 movement = vec2_subtract(position, &polygon->vertices[0]);
    polygon_move(polygon, &movement);
}

void polygon_from_rect(Polygon* polygon, const Rect* rect) {
    const float x = rect->origin.x;
    const float y = rect->origin.y;
    const float w = (float)rect->width;
    const float h = (float)rect->height;
    // Top-left, top-right, bottom-right, bottom-left: clockwise on screen.
    const Vec2 corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    polygon_init(polygon, corners, 4);
}
