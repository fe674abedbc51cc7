// Segment intersection: closed ranges, the absolute parallel threshold, and when the parameter
// along the first segment is handed out. Checked against a double-precision reference too.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <random>

#include "geometry/line.h"

namespace {

const float UNWRITTEN = -1234.5f;

struct IntersectCase {
    const char* name;
    Vec2 p0, pf, q0, qf;
    bool_t expected;
    float expected_t; // UNWRITTEN: out_t must keep its previous value
};

const IntersectCase intersect_cases[] = {
    {"crossing in the middles", {0, 0}, {10, 0}, {5, -5}, {5, 5}, 1, 0.5f},
    {"touching at the end of p", {0, 0}, {5, 0}, {5, -5}, {5, 5}, 1, 1.0f},
    {"touching at the start of p", {5, 0}, {10, 0}, {5, -5}, {5, 5}, 1, 0.0f},
    {"touching at the start of q", {0, 0}, {10, 0}, {5, 0}, {5, 5}, 1, 0.5f},
    {"touching at the end of q", {0, 0}, {10, 0}, {5, -5}, {5, 0}, 1, 0.5f},
    {"ends meeting", {0, 0}, {4, 4}, {4, 4}, {8, 0}, 1, 1.0f},
    {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, 0, UNWRITTEN},
    {"collinear and overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, 0, UNWRITTEN},
    {"collinear, same segment", {0, 0}, {10, 10}, {0, 0}, {10, 10}, 0, UNWRITTEN},
    {"p of length zero on q", {3, 3}, {3, 3}, {0, 0}, {10, 10}, 0, UNWRITTEN},
    {"q of length zero on p", {0, 0}, {10, 10}, {3, 3}, {3, 3}, 0, UNWRITTEN},
    {"pt beyond the end", {0, 0}, {10, 0}, {15, -5}, {15, 5}, 0, 1.5f},
    {"pt before the start", {0, 0}, {10, 0}, {-5, -5}, {-5, 5}, 0, -0.5f},
    {"pt inside, qt before q's start", {0, 0}, {10, 0}, {5, 1}, {5, 5}, 0, 0.5f},
    {"pt inside, qt beyond q's end", {0, 0}, {10, 0}, {5, -5}, {5, -1}, 0, 0.5f},
    // The threshold is absolute: tiny segments that really cross count as parallel.
    {"tiny crossing segments", {0, 0}, {1e-4f, 0}, {5e-5f, -1e-4f}, {5e-5f, 1e-4f}, 0, UNWRITTEN},
    // |det| of exactly 2^-23 is parallel, 2^-22 is not.
    {"det exactly 2^-23", {0, 0}, {1, 0}, {0.5f, 0}, {0.5f, -0x1p-23f}, 0, UNWRITTEN},
    {"det 2^-22", {0, 0}, {1, 0}, {0.5f, 0}, {0.5f, -0x1p-22f}, 1, 0.5f},
    {"NaN coordinate", {0, 0}, {10, 0}, {NAN, -5}, {5, 5}, 0, NAN},
};

TEST(LineTest, SegmentsIntersect) {
    for (const IntersectCase& c : intersect_cases) {
        float t = UNWRITTEN;
        const bool_t got = line_segments_intersect(&c.p0, &c.pf, &c.q0, &c.qf, &t);
        EXPECT_EQ(c.expected, got)
            << c.name << ": expected " << int(c.expected) << ", got " << int(got);
        if (isnan(c.expected_t)) {
            EXPECT_TRUE(isnan(t)) << c.name << ": out_t, expected NaN, got " << t;
        } else {
            EXPECT_EQ(c.expected_t, t)
                << c.name << ": out_t, expected " << c.expected_t << ", got " << t;
        }
    }
}

TEST(LineTest, InterpolateAtTheMeetingPoint) {
    const Vec2 p0 = {0, 0};
    const Vec2 pf = {10, 0};
    const Vec2 q0 = {5, -5};
    const Vec2 qf = {5, 5};
    float t = 0.0f;
    ASSERT_TRUE(line_segments_intersect(&p0, &pf, &q0, &qf, &t));
    const Vec2 point = line_segment_interpolate(&p0, &pf, t);
    EXPECT_EQ(5.0f, point.x);
    EXPECT_EQ(0.0f, point.y);
}

TEST(LineTest, InterpolateEnds) {
    const Vec2 p = {-3.25f, 7.5f};
    const Vec2 q = {12.0f, -0.125f};
    const Vec2 at_p = line_segment_interpolate(&p, &q, 0.0f);
    const Vec2 at_q = line_segment_interpolate(&p, &q, 1.0f);
    EXPECT_EQ(p.x, at_p.x);
    EXPECT_EQ(p.y, at_p.y);
    EXPECT_EQ(q.x, at_q.x);
    EXPECT_EQ(q.y, at_q.y);
    // The two weighted terms are summed, not p + t(q - p): at t = 1/3 the difference shows.
    const Vec2 a = {5, -1};
    const Vec2 b = {5, 2};
    const Vec2 third = line_segment_interpolate(&a, &b, 1.0f / 3.0f);
    EXPECT_EQ(5.0f, third.x);
    EXPECT_EQ(0x1p-24f, third.y) << "expected 2^-24, got " << third.y;
}

// Segment pairs far from parallel whose crossing, if any, lies well inside or well outside both
// ranges: single precision must reach the same answer as a plain double computation.
TEST(LineTest, AgreesWithDoubleReference) {
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<float> coord(-200.0f, 200.0f);
    int compared = 0;
    int hits = 0;
    int attempts = 0;
    while (compared < 4000 && attempts < 1000000) {
        attempts++;
        const Vec2 p0 = {coord(rng), coord(rng)};
        const Vec2 pf = {coord(rng), coord(rng)};
        const Vec2 q0 = {coord(rng), coord(rng)};
        const Vec2 qf = {coord(rng), coord(rng)};
        const double vx = (double)pf.x - (double)p0.x, vy = (double)pf.y - (double)p0.y;
        const double ux = (double)qf.x - (double)q0.x, uy = (double)qf.y - (double)q0.y;
        const double wx = (double)q0.x - (double)p0.x, wy = (double)q0.y - (double)p0.y;
        const double len_v = sqrt(vx * vx + vy * vy);
        const double len_u = sqrt(ux * ux + uy * uy);
        if (len_v < 1.0 || len_u < 1.0) {
            continue;
        }
        const double det = vy * ux - vx * uy;
        if (fabs(det) < 0.2 * len_v * len_u) { // sine of the angle below 0.2
            continue;
        }
        const double pt = (ux * wy - uy * wx) / det;
        const double qt = (vx * wy - vy * wx) / det;
        const double margin = 1e-3;
        if (fabs(pt) < margin || fabs(pt - 1.0) < margin || fabs(qt) < margin ||
            fabs(qt - 1.0) < margin) {
            continue;
        }
        const bool expected = pt >= 0.0 && pt <= 1.0 && qt >= 0.0 && qt <= 1.0;
        float t = UNWRITTEN;
        const bool got = line_segments_intersect(&p0, &pf, &q0, &qf, &t) != 0;
        compared++;
        hits += expected ? 1 : 0;
        ASSERT_EQ(expected, got) << "pair " << compared << ": (" << p0.x << ", " << p0.y << ")-("
                                 << pf.x << ", " << pf.y << ") with (" << q0.x << ", " << q0.y
                                 << ")-(" << qf.x << ", " << qf.y << "), reference pt " << pt
                                 << " qt " << qt;
        EXPECT_NEAR(pt, t, 1e-4 * (1.0 + fabs(pt))) << "pair " << compared << ": out_t";
    }
    EXPECT_EQ(4000, compared);
    EXPECT_GT(hits, 400) << "the sample should hold many crossings, got " << hits;
}

// line_segments_cross decides most misses from the signs and sizes of the determinants, without
// dividing: it must give line_segments_intersect's answer everywhere, and on a crossing the
// very same parameter, and leave out_t alone on a miss. Ends on a small grid meet at exactly 0
// and 1 often; ends a float away from the grid miss or hit by one rounding; hostile values
// (tiny, subnormal, huge, infinite, not a number) take the division's path.
uint32_t bits_of(float x) {
    uint32_t bits = 0;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

float float_after(float x, int ulps) {
    uint32_t bits = bits_of(x);
    bits = (uint32_t)((int32_t)bits + ulps);
    memcpy(&x, &bits, sizeof x);
    return x;
}

void expect_cross_as_intersect(const Vec2& p0, const Vec2& pf, const Vec2& q0, const Vec2& qf,
                               const char* what, int index) {
    float t_intersect = UNWRITTEN;
    const bool_t expected = line_segments_intersect(&p0, &pf, &q0, &qf, &t_intersect);
    float t_cross = UNWRITTEN;
    const bool_t got = line_segments_cross(&p0, &pf, &q0, &qf, &t_cross);
    ASSERT_EQ(expected, got) << what << " " << index << ": (" << p0.x << ", " << p0.y << ")-("
                             << pf.x << ", " << pf.y << ") with (" << q0.x << ", " << q0.y << ")-("
                             << qf.x << ", " << qf.y << ")";
    if (expected) {
        EXPECT_EQ(bits_of(t_intersect), bits_of(t_cross))
            << what << " " << index << ": expected t " << t_intersect << ", got " << t_cross;
    } else {
        EXPECT_EQ(bits_of(t_cross), bits_of(UNWRITTEN))
            << what << " " << index << ": a miss wrote t " << t_cross;
    }
}

TEST(LineTest, CrossGivesIntersectsAnswerAndParameter) {
    int index = 0;
    for (const IntersectCase& c : intersect_cases) {
        expect_cross_as_intersect(c.p0, c.pf, c.q0, c.qf, c.name, index++);
    }
    std::mt19937 rng(77u);
    std::uniform_int_distribution<int> grid(-6, 6);
    std::uniform_int_distribution<int> nudge(-2, 2);
    const float hostile[] = {0.0f,     -0.0f,    0x1p-149f, -0x1p-149f, 0x1p-126f, 0x1p-110f,
                             1e-30f,   -1e-30f,  3e19f,     -3e19f,     1e30f,     3.4e38f,
                             -3.4e38f, INFINITY, -INFINITY, NAN,        0.5f,      1.0f};
    const size_t n_hostile = sizeof hostile / sizeof hostile[0];
    std::uniform_int_distribution<size_t> pick(0, n_hostile - 1);
    for (int i = 0; i < 200000; ++i) {
        float c[8];
        for (float& v : c) {
            v = 0.5f * (float)grid(rng);
            const int kind = i % 8;
            if (kind == 1 || kind == 2) {
                v = float_after(v, nudge(rng));
            } else if (kind == 3 && rng() % 4 == 0) {
                v = hostile[pick(rng)];
            } else if (kind == 4) {
                v *= 0x1p-60f; // tiny determinants, near where the division underflows
            } else if (kind == 5) {
                v *= 0x1p21f; // determinants near 2^40 and beyond
            }
        }
        expect_cross_as_intersect({c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}, "random",
                                  i);
        if (HasFailure()) {
            break;
        }
    }
}

} // namespace
