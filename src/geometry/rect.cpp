/*
 * Converts a rectangle between its corner-and-size form and its centre, and tests it against a
 * point or another rectangle. Both tests count the edges as inside, and a NaN coordinate makes
 * either return 0.
 */
#include "geometry/rect.h"

// Both centre routines work in double and round to float once at the end.
Vec2 rect_center(const Rect* rect) {
    const Vec2 center = {
        (float)((double)rect->origin.x + (double)rect->width * 0.5),
        (float)((double)rect->origin.y + (double)rect->height * 0.5),
    };
    return center;
}

void rect_given_center(Rect* rect, const Vec2* center, int width, int height) {
    rect->origin.x = (float)((double)center->x - (double)width * 0.5);
    rect->origin.y = (float)((double)center->y - (double)height * 0.5);
    rect->width = width;
    rect->height = height;
}

bool_t rect_contains_point(const Rect* rect, const Vec2* p) {
    const float dx = p->x - rect->origin.x;
    if (!(0.0f <= dx)) {
        return 0;
    }
    if (!(dx <= (float)rect->width)) {
        return 0;
    }
    const float dy = p->y - rect->origin.y;
    if (!(0.0f <= dy)) {
        return 0;
    }
    return (dy <= (float)rect->height) ? 1 : 0;
}

// Tests for overlap, not containment, so swapping r1 and r2 gives the same answer. Spans 0 to 10
// and 10 to 20 share only the edge at 10 and still count.
bool_t rect_within_rect(const Rect* r1, const Rect* r2) {
    if (!(r2->origin.x <= r1->origin.x + (float)r1->width)) {
        return 0;
    }
    if (!(r1->origin.x <= r2->origin.x + (float)r2->width)) {
        return 0;
    }
    if (!(r2->origin.y <= r1->origin.y + (float)r1->height)) {
        return 0;
    }
    return (r1->origin.y <= r2->origin.y + (float)r2->height) ? 1 : 0;
}
