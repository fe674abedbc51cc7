/*
 * Looks for mistakes in a level map and adds a sentence about each to a list, leaving the map as
 * it is. lint_level judges the outline of every wall by itself, then tests the spawn and the
 * objectives against the walls, and last the goal's rectangle. The outline tests rest on the sign
 * of one cross product, taken on points widened to double. A wall's solid_inside flag decides
 * which side of its outline counts as solid.
 */
#include "lint.h"

#include <algorithm>

namespace {

struct LintPoint {
    double x = 0.0;
    double y = 0.0;
};

LintPoint lint_point(const LevelFilePoint& p) {
    return LintPoint{(double)p.x, (double)p.y};
}

// Twice the signed area of triangle abc: zero when the points are collinear, positive when c lies
// clockwise of ab on screen, where y grows downwards. For whole-pixel coordinates up to 2^24 the
// products stay within 2^50, so a double holds them exactly and the tests against zero can be
// trusted to the last bit.
double lint_cross(const LintPoint& a, const LintPoint& b, const LintPoint& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// p on the closed segment ab, given that the three are collinear.
bool lint_within(const LintPoint& a, const LintPoint& b, const LintPoint& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// The closed segments ab and cd share at least one point.
bool lint_segments_meet(const LintPoint& a, const LintPoint& b, const LintPoint& c,
                        const LintPoint& d) {
    const double d1 = lint_cross(c, d, a);
    const double d2 = lint_cross(c, d, b);
    const double d3 = lint_cross(a, b, c);
    const double d4 = lint_cross(a, b, d);
    // Strictly opposite signs on both segments mean a proper crossing. A zero means that an end
    // lies on the other segment's line; the tests below settle that case, including collinear
    // segments that overlap.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
        return true;
    }
    return (d1 == 0 && lint_within(c, d, a)) || (d2 == 0 && lint_within(c, d, b)) ||
           (d3 == 0 && lint_within(a, b, c)) || (d4 == 0 && lint_within(a, b, d));
}

std::vector<LintPoint> lint_points(const TiledWall& wall) {
    std::vector<LintPoint> points;
    for (const LevelFilePoint& p : wall.points) {
        points.push_back(lint_point(p));
    }
    return points;
}

bool lint_on_outline(const std::vector<LintPoint>& poly, const LintPoint& p) {
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const LintPoint& a = poly[i];
        const LintPoint& b = poly[(i + 1) % n];
        if (lint_cross(a, b, p) == 0 && lint_within(a, b, p)) {
            return true;
        }
    }
    return false;
}

// Even-odd rule; p is not on the outline.
bool lint_inside(const std::vector<LintPoint>& poly, const LintPoint& p) {
    bool inside = false;
    const size_t n = poly.size();
    // j trails i by one point and starts at the last, so the closing edge is counted too.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const LintPoint& a = poly[i];
        const LintPoint& b = poly[j];
        // Only a strictly greater y counts as beyond the ray, so a vertex shared by two edges on
        // either side of the ray is counted once. Horizontal edges never pass, which keeps the
        // division below from dividing by zero.
        if ((a.y > p.y) != (b.y > p.y)) {
            const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

// p lies in the wall's solid part: inside it, or outside it for a wall that holds the player
// in. Touching the outline (standing on a floor) does not count.
bool lint_in_solid(const TiledWall& wall, const LintPoint& p) {
    const std::vector<LintPoint> poly = lint_points(wall);
    if (lint_on_outline(poly, p)) {
        return false;
    }
    // An ordinary wall is solid where lint_inside is true; with solid_inside set the comparison
    // flips and the outside is solid.
    return lint_inside(poly, p) != wall.solid_inside;
}

struct LintRect {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

// Some part of segment ab passes through the open inside of the rectangle; running along its
// border does not count.
bool lint_segment_enters(const LintPoint& a, const LintPoint& b, const LintRect& r) {
    // t0 and t1 bound the part of ab still within the sides tried so far. For a rectangle from (0,
    // 0) to (32, 32) and a segment from (-16, 16) to (16, 16), the left side raises t0 to 0.5, t1
    // stays 1, and the middle at t = 0.75 is (8, 16), inside.
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            // Parallel to this side: beyond it nothing can enter. Exactly on it (q is 0) the
            // segment goes on to the middle test, which refuses it.
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    if (!(t0 < t1)) {
        return false;
    }
    // The clipped part is a chord of the rectangle: it is inside exactly when its middle is.
    const double t = (t0 + t1) * 0.5;
    const double mx = a.x + dx * t;
    const double my = a.y + dy * t;
    return r.left < mx && mx < r.right && r.top < my && my < r.bottom;
}

void lint_wall_shape(const TiledWall& wall, const std::string& file,
                     std::vector<std::string>* findings) {
    const std::vector<LintPoint> poly = lint_points(wall);
    const size_t n = poly.size();
    const std::string who = file + ": " + wall.name + ": ";
    // Equal neighbours are looked for first because the next check needs poly[0] and poly[1] to
    // differ to define a line. Each check returns at its first finding, so a wall gets at most
    // one.
    for (size_t i = 0; i < n; ++i) {
        const LintPoint& a = poly[i];
        const LintPoint& b = poly[(i + 1) % n];
        if (a.x == b.x && a.y == b.y) {
            findings->push_back(who + "degenerate polygon: points " + std::to_string(i) + " and " +
                                std::to_string((i + 1) % n) + " are the same");
            return;
        }
    }
    bool on_one_line = true;
    for (size_t i = 2; i < n && on_one_line; ++i) {
        on_one_line = lint_cross(poly[0], poly[1], poly[i]) == 0;
    }
    if (on_one_line) {
        findings->push_back(who + "degenerate polygon: all its points lie on one line");
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        // Two edges meeting at point k fold back when they run along one line in opposite
        // directions.
        const size_t k = (i + 1) % n;
        const LintPoint& a = poly[i];
        const LintPoint& b = poly[k];
        const LintPoint& c = poly[(k + 1) % n];
        const double dot = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
        // For (0, 0), (10, 0), (5, 0) the cross product is 0 and dot is 10 * -5 = -50, so the
        // outline folds back at the middle point. A dot above 0 is merely a spare point on a
        // straight edge.
        if (lint_cross(a, b, c) == 0 && dot < 0) {
            findings->push_back(who + "self-intersecting polygon: it folds back at point " +
                                std::to_string(k));
            return;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // Neighbouring edges always share a point and would count as meeting, so j starts two
        // edges on; the fold-back check above has covered them.
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) {
                continue; // adjacent through the closing edge
            }
            if (lint_segments_meet(poly[i], poly[(i + 1) % n], poly[j], poly[(j + 1) % n])) {
                findings->push_back(who + "self-intersecting polygon: edges " + std::to_string(i) +
                                    " and " + std::to_string(j) + " cross");
                return;
            }
        }
    }
    if (tiled_polygon_area2(wall.points) == 0.0) {
        findings->push_back(who + "degenerate polygon: it has no area");
    }
}

} // namespace

void lint_level(const TiledLevel& level, const std::string& file,
                std::vector<std::string>* findings) {
    if (!level.spawn) {
        findings->push_back(file + ": no spawn: add a point object of type 'spawn'");
    }
    if (!level.goal) {
        findings->push_back(file + ": no goal: add a rectangle object of type 'goal'");
    }
    for (const TiledWall& wall : level.walls) {
        lint_wall_shape(wall, file, findings);
    }

    // Reports once for each wall whose solid part holds the point, so a point inside two walls
    // gives two findings.
    auto check_point = [&](const TiledPoint& point, const char* what) {
        for (const TiledWall& wall : level.walls) {
            if (lint_in_solid(wall, lint_point(point.point))) {
                findings->push_back(file + ": " + point.name + ": " + what +
                                    (wall.solid_inside ? " is outside " : " is inside ") +
                                    wall.name +
                                    (wall.solid_inside ? ", which holds the player in" : ""));
            }
        }
    };
    if (level.spawn) {
        check_point(*level.spawn, "the spawn");
    }
    for (const TiledPoint& objective : level.objectives) {
        check_point(objective, "an objective");
    }

    if (level.goal) {
        const TiledGoal& goal = *level.goal;
        // The width is the one drawn in the map; tiled_compile does not pass it on to the level
        // file.
        const LintRect r = {goal.x, goal.top, (double)goal.x + goal.width, goal.bottom};
        const LintPoint centre = {(r.left + r.right) * 0.5, (r.top + r.bottom) * 0.5};
        for (const TiledWall& wall : level.walls) {
            const std::vector<LintPoint> poly = lint_points(wall);
            // The centre catches a goal lying wholly in the solid part, where no edge comes near
            // it. The edges catch the rest: a wall that cuts the goal or lies within it. With no
            // edge inside the rectangle, all of it is on one side and the centre speaks for it.
            bool overlaps = lint_in_solid(wall, centre);
            for (size_t i = 0; i < poly.size() && !overlaps; ++i) {
                overlaps = lint_segment_enters(poly[i], poly[(i + 1) % poly.size()], r);
            }
            if (overlaps) {
                findings->push_back(file + ": " + goal.name + ": the goal overlaps " + wall.name);
            }
        }
    }
}
