// Rectangles: closed borders, overlap that counts touching, and centres computed in double.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>

#include "geometry/rect.h"

namespace {

TEST(RectTest, Center) {
    const Rect small = {{0.0f, 0.0f}, 3, 5};
    const Vec2 c = rect_center(&small);
    // The odd sizes catch a whole-number division, which would give 1 and 2 here.
    EXPECT_EQ(1.5f, c.x);
    EXPECT_EQ(2.5f, c.y);

    // A size beyond float's whole numbers: 2^24 + 1 is 2^24 as a float, so a single-precision
    // centre would be 0.5 + 2^23 (rounded to 2^23), the double one is 2^23 + 1.
    const Rect huge = {{0.5f, 0.5f}, 16777217, 16777217};
    const Vec2 h = rect_center(&huge);
    EXPECT_EQ(8388609.0f, h.x) << "expected 8388609, got " << h.x;
    EXPECT_EQ(8388609.0f, h.y) << "expected 8388609, got " << h.y;
}

TEST(RectTest, GivenCenter) {
    Rect r = {{0.0f, 0.0f}, 0, 0};
    const Vec2 center = {10.0f, 10.0f};
    rect_given_center(&r, &center, 3, 5);
    // The origin is the centre less half the size: 10 - 1.5 = 8.5 and 10 - 2.5 = 7.5. The round
    // trip below has to return the centre exactly, which works because all these values are exact
    // in float.
    EXPECT_EQ(8.5f, r.origin.x);
    EXPECT_EQ(7.5f, r.origin.y);
    EXPECT_EQ(3, r.width);
    EXPECT_EQ(5, r.height);
    const Vec2 back = rect_center(&r);
    EXPECT_EQ(center.x, back.x);
    EXPECT_EQ(center.y, back.y);

    // As above, in double: 0.5 - (2^23 + 0.5) = -2^23; in single it would be 0.5 - 2^23.
    const Vec2 near_zero = {0.5f, 0.5f};
    // Half the size is 8388608.5, which a float cannot hold, so it must stay a double until after
    // the subtraction. Rounded too early to 8388608, it would give -8388607.5.
    rect_given_center(&r, &near_zero, 16777217, 16777217);
    EXPECT_EQ(-8388608.0f, r.origin.x) << "expected -8388608, got " << r.origin.x;
    EXPECT_EQ(-8388608.0f, r.origin.y) << "expected -8388608, got " << r.origin.y;
}

struct PointCase {
    const char* name;
    Rect rect;
    Vec2 p;
    bool_t expected;
};

// Most cases use a rectangle covering x from 1 to 5 and y from 2 to 5, with all four borders
// inside. Comparisons with NaN are false, so the test must ask whether the point is within the
// limits; asking whether it is beyond one of them would let NaN through. A width of 0 still leaves
// the line x = 1.
const PointCase point_cases[] = {
    {"origin corner", {{1, 2}, 4, 3}, {1, 2}, 1},
    {"far corner", {{1, 2}, 4, 3}, {5, 5}, 1},
    {"left border", {{1, 2}, 4, 3}, {1, 3.5f}, 1},
    {"right border", {{1, 2}, 4, 3}, {5, 3}, 1},
    {"top border", {{1, 2}, 4, 3}, {3, 2}, 1},
    {"bottom border", {{1, 2}, 4, 3}, {3, 5}, 1},
    {"inside", {{1, 2}, 4, 3}, {2.5f, 4.25f}, 1},
    {"just left", {{1, 2}, 4, 3}, {0.999f, 3}, 0},
    {"just right", {{1, 2}, 4, 3}, {5.001f, 3}, 0},
    {"just above", {{1, 2}, 4, 3}, {3, 1.999f}, 0},
    {"just below", {{1, 2}, 4, 3}, {3, 5.001f}, 0},
    {"NaN x", {{1, 2}, 4, 3}, {NAN, 3}, 0},
    {"NaN y", {{1, 2}, 4, 3}, {3, NAN}, 0},
    {"width 0, on its line", {{1, 2}, 0, 3}, {1, 4}, 1},
    {"width 0, beside its line", {{1, 2}, 0, 3}, {1.001f, 4}, 0},
    {"empty box of a cornerless polygon", {{INFINITY, INFINITY}, INT_MIN, INT_MIN}, {0, 0}, 0},
};

TEST(RectTest, ContainsPoint) {
    for (const PointCase& c : point_cases) {
        EXPECT_EQ(c.expected, rect_contains_point(&c.rect, &c.p))
            << c.name << ": point (" << c.p.x << ", " << c.p.y << "), expected " << int(c.expected);
    }
}

struct OverlapCase {
    const char* name;
    Rect a;
    Rect b;
    bool_t expected;
};

// Touching counts: the first box ends at x = 0 + 4 = 4, so a second one starting at 4 overlaps it
// and one starting at 4.001 does not. The cornerless box starts at INFINITY, past every finite
// border, and adding INT_MIN to that leaves it there.
const OverlapCase overlap_cases[] = {
    {"same rectangle", {{0, 0}, 4, 4}, {{0, 0}, 4, 4}, 1},
    {"partly overlapping", {{0, 0}, 4, 4}, {{2, 2}, 4, 4}, 1},
    {"one inside the other", {{0, 0}, 10, 10}, {{2, 3}, 1, 1}, 1},
    {"sharing the right border", {{0, 0}, 4, 4}, {{4, 1}, 4, 2}, 1},
    {"sharing the bottom border", {{0, 0}, 4, 4}, {{1, 4}, 2, 4}, 1},
    {"sharing only a corner", {{0, 0}, 4, 4}, {{4, 4}, 3, 3}, 1},
    {"sharing only the other corner", {{0, 0}, 4, 4}, {{4, -3}, 3, 3}, 1},
    {"gap along x", {{0, 0}, 4, 4}, {{4.001f, 0}, 4, 4}, 0},
    {"gap along y", {{0, 0}, 4, 4}, {{0, 4.001f}, 4, 4}, 0},
    {"apart on both axes", {{0, 0}, 4, 4}, {{10, 10}, 4, 4}, 0},
    {"zero-size on the border", {{0, 0}, 4, 4}, {{4, 2}, 0, 0}, 1},
    {"empty box of a cornerless polygon",
     {{0, 0}, 4, 4},
     {{INFINITY, INFINITY}, INT_MIN, INT_MIN},
     0},
};

// Despite the function's name, neither rectangle has to lie inside the other: boxes from 0 to 4
// and from 2 to 6 already count.
TEST(RectTest, WithinRectIsAnOverlapTest) {
    for (const OverlapCase& c : overlap_cases) {
        EXPECT_EQ(c.expected, rect_within_rect(&c.a, &c.b))
            << c.name << " (a, b), expected " << int(c.expected);
        // Overlap is symmetric, so the swapped call must agree. A containment test would fail on
        // the 10 by 10 box with the 1 by 1 box inside it, being true in one order only.
        EXPECT_EQ(c.expected, rect_within_rect(&c.b, &c.a))
            << c.name << " (b, a), expected " << int(c.expected);
    }
}

} // namespace
