// Points, lines, rectangles and polygons drawn into the draw buffer in screen coordinates,
// clipped to the visible 480 x 272.
#pragma once

#include "geometry/polygon.h"
#include "geometry/rect.h"
#include "graphics/color.h"
#include "math/vec2.h"

void draw_point(const Vec2* point, const Color* color);
void draw_vertical_line(int x, int y0, int yf, const Color* color);
void draw_line(const Vec2* p, const Vec2* q, const Color* color);
void draw_rect(const Rect* rect, const Color* color);
void draw_polygon(const Polygon* polygon, const Color* edge_color, const Color* normal_color);
