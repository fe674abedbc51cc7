#include "tools/level/lint.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <set>

#include "utils/float_exact.h"

namespace {

struct LintPoint {
    double x = 0.0;
    double y = 0.0;
};

LintPoint lint_point(const LevelFilePoint& p) {
    return LintPoint{(double)p.x, (double)p.y};
}

// a + b exactly: s is the rounded sum, e what rounding lost.
void lint_two_sum(double a, double b, double* s, double* e) {
    *s = a + b;
    const double b_part = *s - a;
    const double a_part = *s - b_part;
    *e = (a - a_part) + (b - b_part);
}

// a * b exactly: p is the rounded product, e what rounding lost.
void lint_two_product(double a, double b, double* p, double* e) {
    *p = a * b;
    *e = fma(a, b, -*p);
}

// The sign of the exact sum of the terms. The running sum is kept as a list of doubles that
// do not overlap, smallest first, so that its sign is its largest part's.
int lint_sign_of_sum(const double* terms, size_t n_terms) {
    double parts[32] = {};
    size_t n_parts = 0;
    for (size_t t = 0; t < n_terms; ++t) {
        double carry = terms[t];
        size_t kept = 0;
        for (size_t k = 0; k < n_parts; ++k) {
            double lost = 0.0;
            lint_two_sum(carry, parts[k], &carry, &lost);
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

// The side of c from the line a -> b: 1 on the left (counter-clockwise with y up), -1 on the
// right, 0 on the line, exactly. A map's floats run from 2^-149 to 2^24, so that in double
// arithmetic (b - a) x (c - a) can round to the wrong side; the walls' tests would then
// disagree about where an edge is. The double result decides when it is clear of its rounding
// error; the rest is added up without rounding.
int lint_orientation(const LintPoint& a, const LintPoint& b, const LintPoint& c) {
    const double left = (b.x - a.x) * (c.y - a.y);
    const double right = (b.y - a.y) * (c.x - a.x);
    const double det = left - right;
    // The bound of Shewchuk's orientation filter: (3 + 16 eps) eps of the terms' magnitude.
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
    lint_two_sum(b.x, -a.x, &bx, &bx_lost);
    lint_two_sum(b.y, -a.y, &by, &by_lost);
    lint_two_sum(c.x, -a.x, &cx, &cx_lost);
    lint_two_sum(c.y, -a.y, &cy, &cy_lost);
    // (bx + bx_lost)(cy + cy_lost) - (by + by_lost)(cx + cx_lost), term by term.
    const double left_parts[2][2] = {{bx, bx_lost}, {cy, cy_lost}};
    const double right_parts[2][2] = {{by, by_lost}, {cx, cx_lost}};
    double terms[16] = {};
    size_t n = 0;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            lint_two_product(left_parts[0][i], left_parts[1][j], &terms[n], &terms[n + 1]);
            n += 2;
            lint_two_product(-right_parts[0][i], right_parts[1][j], &terms[n], &terms[n + 1]);
            n += 2;
        }
    }
    return lint_sign_of_sum(terms, n);
}

// p on the closed segment ab, given that the three are collinear.
bool lint_within(const LintPoint& a, const LintPoint& b, const LintPoint& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// The closed segments ab and cd share at least one point.
bool lint_segments_meet(const LintPoint& a, const LintPoint& b, const LintPoint& c,
                        const LintPoint& d) {
    const int d1 = lint_orientation(c, d, a);
    const int d2 = lint_orientation(c, d, b);
    const int d3 = lint_orientation(a, b, c);
    const int d4 = lint_orientation(a, b, d);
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
        if (lint_orientation(a, b, p) == 0 && lint_within(a, b, p)) {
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
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        if (float_is_zero(p[i])) {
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

// ------------------------------------------------------------------ where an outline meets itself
//
// Edge i runs from point i to point i + 1, the last edge back to point 0. Two edges that are
// not neighbours must not meet; the first such pair, by lower edge then higher edge, is the
// one reported. Testing every pair is quadratic: a traced wall of 40,000 points took seconds.
// Instead a sweep from left to right first decides whether any pair meets at all, in
// O(n log n); only a wall that does meet itself is then searched for its first pair, edge by
// edge in order, through a tree of the edges' bounding boxes.

// The two edges meet at a point of the one, so they are in each other's bounding box.
bool lint_edges_meet(const std::vector<LintPoint>& poly, size_t i, size_t j) {
    const size_t n = poly.size();
    return lint_segments_meet(poly[i], poly[(i + 1) % n], poly[j], poly[(j + 1) % n]);
}

bool lint_neighbours(size_t i, size_t j, size_t n) {
    return (i + 1) % n == j || (j + 1) % n == i;
}

// The sweep moves in the order of x, then y: a vertical edge is crossed from its lower-y end.
bool lint_before(const LintPoint& a, const LintPoint& b) {
    return a.x < b.x || (float_equal(a.x, b.x) && a.y < b.y);
}

struct LintSweepEdge {
    LintPoint first; // the end the sweep reaches first
    LintPoint last;
};

// The edges the sweep line crosses, from bottom to top ("above" an edge is the left of it,
// going from its first end to its last). Two edges on the line at once do not meet, except
// neighbours at their shared corner, so their order is the same all along the part of the
// sweep they share: it is decided at the later first end.
struct LintSweepOrder {
    using is_transparent = void;
    const std::vector<LintSweepEdge>* edges;

    bool operator()(size_t a, size_t b) const {
        const LintSweepEdge& ea = (*edges)[a];
        const LintSweepEdge& eb = (*edges)[b];
        if (lint_before(eb.first, ea.first)) {
            return lint_orientation(eb.first, eb.last, ea.first) < 0;
        }
        if (lint_before(ea.first, eb.first)) {
            return lint_orientation(ea.first, ea.last, eb.first) > 0;
        }
        // Neighbours leaving the same corner: by direction.
        return lint_orientation(ea.first, ea.last, eb.last) > 0;
    }
    bool operator()(size_t a, const LintPoint& p) const {
        const LintSweepEdge& e = (*edges)[a];
        return lint_orientation(e.first, e.last, p) > 0;
    }
    bool operator()(const LintPoint& p, size_t a) const {
        const LintSweepEdge& e = (*edges)[a];
        return lint_orientation(e.first, e.last, p) < 0;
    }
};

// Some pair of edges that meet, found by the sweep, or none when the outline never meets
// itself. Only for an outline whose corners are all at different places and whose neighbouring
// edges meet only at their shared corner.
std::optional<LintCrossing> lint_sweep(const std::vector<LintPoint>& poly) {
    const size_t n = poly.size();
    std::vector<LintSweepEdge> edges(n);
    for (size_t i = 0; i < n; ++i) {
        const LintPoint& a = poly[i];
        const LintPoint& b = poly[(i + 1) % n];
        edges[i] = lint_before(a, b) ? LintSweepEdge{a, b} : LintSweepEdge{b, a};
    }
    std::vector<size_t> corners(n);
    for (size_t i = 0; i < n; ++i) {
        corners[i] = i;
    }
    std::sort(corners.begin(), corners.end(),
              [&](size_t a, size_t b) { return lint_before(poly[a], poly[b]); });

    using Line = std::set<size_t, LintSweepOrder>;
    Line line(LintSweepOrder{&edges});
    std::vector<Line::iterator> on_line(n, line.end());
    std::optional<LintCrossing> found;
    auto check = [&](Line::iterator a, Line::iterator b) {
        if (found || a == line.end() || b == line.end()) {
            return;
        }
        if (!lint_neighbours(*a, *b, n) && lint_edges_meet(poly, *a, *b)) {
            found = LintCrossing{std::min(*a, *b), std::max(*a, *b)};
        }
    };
    auto below = [&](Line::iterator it) { return it == line.begin() ? line.end() : std::prev(it); };

    for (size_t k = 0; k < n && !found; ++k) {
        const size_t corner = corners[k];
        const LintPoint& p = poly[corner];
        // The edges that end at this corner leave the line first, ...
        const size_t at_corner[2] = {(corner + n - 1) % n, corner};
        for (size_t e : at_corner) {
            if (on_line[e] == line.end() || !lint_before(edges[e].first, p)) {
                continue;
            }
            const Line::iterator next = line.erase(on_line[e]);
            on_line[e] = line.end();
            check(below(next), next);
        }
        if (found) {
            break;
        }
        // ... then the corner itself must not lie on an edge that passes it, ...
        const Line::iterator passing = line.lower_bound(p);
        if (passing != line.end() &&
            lint_orientation(edges[*passing].first, edges[*passing].last, p) == 0) {
            found =
                LintCrossing{std::min(*passing, at_corner[1]), std::max(*passing, at_corner[1])};
            break;
        }
        // ... and the edges that start here join it.
        for (size_t e : at_corner) {
            if (on_line[e] != line.end() || lint_before(edges[e].first, p)) {
                continue;
            }
            const Line::iterator it = line.insert(e).first;
            on_line[e] = it;
            check(below(it), it);
            check(it, std::next(it));
        }
    }
    return found;
}

// A tree of the edges' bounding boxes over their order in the outline: node 1 holds all the
// edges, node k's children 2k and 2k + 1 its two halves, leaf size + i edge i. The corners are
// floats, so float boxes hold them exactly.
struct LintBoxTree {
    struct Box {
        float left = INFINITY;
        float top = INFINITY;
        float right = -INFINITY;
        float bottom = -INFINITY;
    };
    // A node to look into, and the edges it holds: count of them from first on.
    struct Visit {
        size_t node;
        size_t first;
        size_t count;
    };
    size_t size = 1;
    std::vector<Box> boxes;
    std::vector<Visit> stack; // kept between searches

    static bool overlap(const Box& a, const Box& b) {
        return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
    }
};

LintBoxTree lint_box_tree(const std::vector<LintPoint>& poly) {
    LintBoxTree tree;
    const size_t n = poly.size();
    while (tree.size < n) {
        tree.size *= 2;
    }
    tree.boxes.resize(2 * tree.size);
    for (size_t i = 0; i < n; ++i) {
        const LintPoint& a = poly[i];
        const LintPoint& b = poly[(i + 1) % n];
        tree.boxes[tree.size + i] =
            LintBoxTree::Box{(float)std::min(a.x, b.x), (float)std::min(a.y, b.y),
                             (float)std::max(a.x, b.x), (float)std::max(a.y, b.y)};
    }
    for (size_t k = tree.size - 1; k >= 1; --k) {
        const LintBoxTree::Box& l = tree.boxes[2 * k];
        const LintBoxTree::Box& r = tree.boxes[2 * k + 1];
        tree.boxes[k] = LintBoxTree::Box{std::min(l.left, r.left), std::min(l.top, r.top),
                                         std::max(l.right, r.right), std::max(l.bottom, r.bottom)};
    }
    return tree;
}

// The lowest edge j in [from, to] that meets edge i, or none: depth first, lower half first.
std::optional<size_t> lint_first_meeting(const std::vector<LintPoint>& poly, LintBoxTree* tree,
                                         size_t i, size_t from, size_t to) {
    const LintBoxTree::Box box = tree->boxes[tree->size + i];
    std::vector<LintBoxTree::Visit>& stack = tree->stack;
    stack.assign(1, LintBoxTree::Visit{1, 0, tree->size});
    while (!stack.empty()) {
        const LintBoxTree::Visit v = stack.back();
        stack.pop_back();
        if (v.first > to || v.first + v.count <= from ||
            !LintBoxTree::overlap(box, tree->boxes[v.node])) {
            continue;
        }
        if (v.count == 1) {
            if (lint_edges_meet(poly, i, v.first)) {
                return v.first;
            }
            continue;
        }
        const size_t half = v.count / 2;
        stack.push_back(LintBoxTree::Visit{2 * v.node + 1, v.first + half, half});
        stack.push_back(LintBoxTree::Visit{2 * v.node, v.first, half});
    }
    return std::nullopt;
}

// The first pair, searching edges 0 to last_first in order.
std::optional<LintCrossing> lint_search(const std::vector<LintPoint>& poly, size_t last_first) {
    const size_t n = poly.size();
    LintBoxTree tree = lint_box_tree(poly);
    for (size_t i = 0; i <= last_first && i + 2 < n; ++i) {
        // Edge 0's neighbour through the closing corner is the last edge.
        const size_t to = (i == 0) ? n - 2 : n - 1;
        if (const std::optional<size_t> j = lint_first_meeting(poly, &tree, i, i + 2, to)) {
            return LintCrossing{i, *j};
        }
    }
    return std::nullopt;
}

std::optional<LintCrossing> lint_first_crossing(const std::vector<LintPoint>& poly) {
    const size_t n = poly.size();
    if (n < 4) {
        return std::nullopt; // every edge is the neighbour of every other
    }
    // The sweep needs every corner at its own place and neighbouring edges that meet only at
    // their shared corner. Where that fails the outline meets itself anyway, or the wall has
    // a finding of its own (a repeated point, a fold); the search alone answers then.
    bool sweepable = true;
    for (size_t i = 0; i < n && sweepable; ++i) {
        const LintPoint& a = poly[i];
        const LintPoint& b = poly[(i + 1) % n];
        const LintPoint& c = poly[(i + 2) % n];
        const double dot = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
        sweepable = !(float_equal(a.x, b.x) && float_equal(a.y, b.y)) &&
                    !(lint_orientation(a, b, c) == 0 && dot < 0);
    }
    std::vector<LintPoint> sorted = poly;
    std::sort(sorted.begin(), sorted.end(), lint_before);
    for (size_t i = 1; i < n && sweepable; ++i) {
        sweepable = lint_before(sorted[i - 1], sorted[i]);
    }
    size_t last_first = n - 1;
    if (sweepable) {
        const std::optional<LintCrossing> some = lint_sweep(poly);
        if (!some) {
            return std::nullopt;
        }
        // The first pair's lower edge is at most this pair's; checked, so that a mistake here
        // can only cost time.
        if (!lint_neighbours(some->first, some->second, n) &&
            lint_edges_meet(poly, some->first, some->second)) {
            last_first = some->first;
        }
    }
    return lint_search(poly, last_first);
}

void lint_wall_shape(const TiledWall& wall, const std::string& file,
                     std::vector<std::string>* findings) {
    const std::vector<LintPoint> poly = lint_points(wall);
    const size_t n = poly.size();
    const std::string who = file + ": " + wall.name + ": ";
    for (size_t i = 0; i < n; ++i) {
        const LintPoint& a = poly[i];
        const LintPoint& b = poly[(i + 1) % n];
        if (float_equal(a.x, b.x) && float_equal(a.y, b.y)) {
            findings->push_back(who + "degenerate polygon: points " + std::to_string(i) + " and " +
                                std::to_string((i + 1) % n) + " are the same");
            return;
        }
    }
    bool on_one_line = true;
    for (size_t i = 2; i < n && on_one_line; ++i) {
        on_one_line = lint_orientation(poly[0], poly[1], poly[i]) == 0;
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
        if (lint_orientation(a, b, c) == 0 && dot < 0) {
            findings->push_back(who + "self-intersecting polygon: it folds back at point " +
                                std::to_string(k));
            return;
        }
    }
    if (const std::optional<LintCrossing> crossing = lint_first_crossing(poly)) {
        findings->push_back(who + "self-intersecting polygon: edges " +
                            std::to_string(crossing->first) + " and " +
                            std::to_string(crossing->second) + " cross");
        return;
    }
    if (float_is_zero(tiled_polygon_area2(wall.points))) {
        findings->push_back(who + "degenerate polygon: it has no area");
    }
}

// The solid part of the wall reaches into the open inside of the rectangle; touching its border
// (standing on a floor, leaning on a side) does not count.
bool lint_overlaps(const TiledWall& wall, const LintRect& r) {
    const std::vector<LintPoint> poly = lint_points(wall);
    for (size_t i = 0; i < poly.size(); ++i) {
        if (lint_segment_enters(poly[i], poly[(i + 1) % poly.size()], r)) {
            return true;
        }
    }
    // No edge passes through it: the rectangle lies wholly inside the wall or wholly outside,
    // as its centre does.
    const LintPoint centre = {(r.left + r.right) * 0.5, (r.top + r.bottom) * 0.5};
    return lint_in_solid(wall, centre);
}

// The body at the spawn: its box, whose top-left corner the spawn point is, must be clear of
// every wall, and something must lie under it, or it falls out of the level.
void lint_spawn_body(const TiledLevel& level, const std::string& file,
                     const std::vector<bool>& point_found, std::vector<std::string>* findings) {
    const TiledPoint& spawn = *level.spawn;
    const LintRect body = {(double)spawn.point.x, (double)spawn.point.y,
                           (double)spawn.point.x + lint_body_width,
                           (double)spawn.point.y + lint_body_height};
    char size[128] = {};
    snprintf(size, sizeof size, "the body at the spawn (%g x %g px, the spawn its top-left corner)",
             lint_body_width, lint_body_height);
    for (size_t w = 0; w < level.walls.size(); ++w) {
        const TiledWall& wall = level.walls[w];
        if (point_found[w] || !lint_overlaps(wall, body)) {
            continue; // the spawn point itself in the wall was told already
        }
        findings->push_back(file + ": " + spawn.name + ": " + size +
                            (wall.solid_inside ? " crosses " : " overlaps ") + wall.name +
                            (wall.solid_inside ? ", which holds the player in" : ""));
    }
    // Under the body: the column below its box, as deep as a map reaches.
    const double deepest = 2.0 * (double)level_file_max_coordinate;
    const LintRect below = {body.left, body.top, body.right, deepest};
    bool floor = false;
    for (size_t w = 0; w < level.walls.size() && !floor; ++w) {
        floor = level.walls[w].solid_inside || lint_overlaps(level.walls[w], below);
    }
    if (!floor) {
        findings->push_back(file + ": " + spawn.name + ": the spawn is outside every wall: " +
                            "nothing is under the body, which falls out of the level");
    }
}

} // namespace

void lint_level(const TiledLevel& level, const std::string& file,
                std::vector<std::string>* findings) {
    if (level.refused) {
        return; // no map: its error says all there is to say
    }
    if (!level.spawn) {
        findings->push_back(file + ": no spawn: add a point object of type 'spawn'");
    }
    if (!level.goal) {
        findings->push_back(file + ": no goal: add a rectangle object of type 'goal'");
    }
    for (const TiledWall& wall : level.walls) {
        lint_wall_shape(wall, file, findings);
    }

    // Which walls the point was found in, by wall.
    auto check_point = [&](const TiledPoint& point, const char* what) {
        std::vector<bool> found(level.walls.size(), false);
        for (size_t w = 0; w < level.walls.size(); ++w) {
            const TiledWall& wall = level.walls[w];
            if (lint_in_solid(wall, lint_point(point.point))) {
                found[w] = true;
                findings->push_back(file + ": " + point.name + ": " + what +
                                    (wall.solid_inside ? " is outside " : " is inside ") +
                                    wall.name +
                                    (wall.solid_inside ? ", which holds the player in" : ""));
            }
        }
        return found;
    };
    if (level.spawn) {
        const std::vector<bool> found = check_point(*level.spawn, "the spawn");
        lint_spawn_body(level, file, found, findings);
    }
    for (const TiledPoint& objective : level.objectives) {
        check_point(objective, "an objective");
    }

    if (level.goal) {
        const TiledGoal& goal = *level.goal;
        const LintRect r = {(double)goal.x, (double)goal.top, (double)goal.x + (double)goal.width,
                            (double)goal.bottom};
        for (const TiledWall& wall : level.walls) {
            if (lint_overlaps(wall, r)) {
                findings->push_back(file + ": " + goal.name + ": the goal overlaps " + wall.name);
            }
        }
    }
}

std::optional<LintCrossing> lint_first_crossing(const std::vector<LevelFilePoint>& points) {
    std::vector<LintPoint> poly;
    poly.reserve(points.size());
    for (const LevelFilePoint& p : points) {
        poly.push_back(lint_point(p));
    }
    return lint_first_crossing(poly);
}

std::optional<LintCrossing> lint_first_crossing_by_pairs(
    const std::vector<LevelFilePoint>& points) {
    std::vector<LintPoint> poly;
    poly.reserve(points.size());
    for (const LevelFilePoint& p : points) {
        poly.push_back(lint_point(p));
    }
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) {
                continue; // neighbours through the closing corner
            }
            if (lint_edges_meet(poly, i, j)) {
                return LintCrossing{i, j};
            }
        }
    }
    return std::nullopt;
}
