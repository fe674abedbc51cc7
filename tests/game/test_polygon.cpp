// Polygons: edge and corner normals, the bounding box, the one-block layout, moving, and the
// cornerless polygon that a failed allocation also leaves behind.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdint.h>

#include <vector>

#include "geometry/polygon.h"
#include "test_util.h"

// The huge request below must come back as a null pointer under the sanitizers' allocators too,
// as it does from the C library, instead of stopping the test.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options();
// The sanitizer runtime finds this hook by its plain C name at startup, so it needs C linkage and
// has to stay outside the anonymous namespace below.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#elif defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options();
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

const float R = 0.70710677f; // the float nearest the square root of 1/2

using test_util::same;
using test_util::show;

// Owns every polygon its two builders hand out. Tests use the returned pointers without freeing
// them, and a polygon built straight on a test's stack has to be freed by that test.
class PolygonTest : public ::testing::Test {
  protected:
    // Holds pointers rather than polygons, so an address already returned to a test stays valid
    // when the vector grows.
    std::vector<Polygon*> built;

    Polygon* make(const std::vector<Vec2>& corners) {
        Polygon* polygon = new Polygon();
        polygon_init(polygon, corners.data(), corners.size());
        built.push_back(polygon);
        return polygon;
    }

    Polygon* make_from_rect(const Rect& rect) {
        Polygon* polygon = new Polygon();
        polygon_from_rect(polygon, &rect);
        built.push_back(polygon);
        return polygon;
    }

    // Runs even when an ASSERT has ended the test early, so a failed check leaks nothing. The
    // arrays go first, because polygon_free still needs the struct that delete then releases.
    void TearDown() override {
        for (Polygon* polygon : built) {
            polygon_free(polygon);
            delete polygon;
        }
    }
};

struct ShapeCase {
    const char* name;
    std::vector<Vec2> corners;
    // Entry i belongs to the edge from corner i to the next one, the last edge closing back to
    // corner 0. An edge (dx, dy) has the unit normal along (dy, -dx): (0, 0) to (1, 0) gives (0,
    // -1), which points up on screen.
    std::vector<Vec2> normals;
    // Entry i is the normalised sum of the normals of the two edges meeting at corner i, namely
    // edges i - 1 and i. For corner 0 of the unit square, (-1, 0) + (0, -1) = (-1, -1), which
    // scales to (-R, -R). A sum of zero stays (0, 0).
    std::vector<Vec2> vertices_normals;
    // The origin keeps its fraction while the sizes are whole numbers cut toward zero: 10.9 - 0.2
    // = 10.7 becomes 10, and 4.75 - (-3) = 7.75 becomes 7. The box can therefore end short of the
    // farthest corner.
    Rect bbox;
};

const ShapeCase shape_cases[] = {
    {"unit square, clockwise on screen",
     {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
     {{0, -1}, {1, 0}, {0, 1}, {-1, 0}},
     {{-R, -R}, {R, -R}, {R, R}, {-R, R}},
     {{0, 0}, 1, 1}},
    {"unit square, reversed: every normal points in",
     {{0, 1}, {1, 1}, {1, 0}, {0, 0}},
     {{0, -1}, {-1, 0}, {0, 1}, {1, 0}},
     {{R, -R}, {-R, -R}, {-R, R}, {R, R}},
     {{0, 0}, 1, 1}},
    {"repeated corner: zero-length edge keeps (0, 0)",
     {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}},
     {{0, -1}, {0, 0}, {1, 0}, {0, 1}, {-1, 0}},
     {{-R, -R}, {0, -1}, {1, 0}, {R, R}, {-R, R}},
     {{0, 0}, 1, 1}},
    {"spike folding back: opposite normals cancel",
     {{0, 0}, {10, 0}, {5, 0}},
     {{0, -1}, {0, 1}, {0, 1}},
     {{0, 0}, {0, 0}, {0, 1}},
     {{0, 0}, 10, 0}},
    {"box truncated toward zero, long edges normalised",
     {{0.2f, 0.5f}, {10.9f, 0.5f}, {10.9f, 3.99f}, {0.2f, 3.99f}},
     {{0, -1}, {1, 0}, {0, 1}, {-1, 0}},
     {{-R, -R}, {R, -R}, {R, R}, {-R, R}},
     {{0.2f, 0.5f}, 10, 3}},
    {"negative coordinates",
     {{-7.5f, -3}, {-2, -3}, {-2, 4.75f}, {-7.5f, 4.75f}},
     {{0, -1}, {1, 0}, {0, 1}, {-1, 0}},
     {{-R, -R}, {R, -R}, {R, R}, {-R, R}},
     {{-7.5f, -3}, 5, 7}},
};

TEST_F(PolygonTest, NormalsAndBox) {
    for (const ShapeCase& c : shape_cases) {
        const Polygon* p = make(c.corners);
        const size_t n = c.corners.size();
        // A wrong count has to stop the test here, since the loop below indexes all three arrays
        // up to n.
        ASSERT_EQ(n, p->n_vertices) << c.name;
        // The three arrays share one block of 3 * n vectors: with 4 corners, the edge normals
        // start at index 4 and the corner normals at index 8. MoveShiftsCornersAndBoxOnly relies
        // on this when it reads both normal arrays in one go.
        EXPECT_EQ(p->vertices + n, p->normals) << c.name << ": edge normals follow the corners";
        EXPECT_EQ(p->vertices + 2 * n, p->vertices_normals)
            << c.name << ": corner normals follow the edge normals";
        for (size_t i = 0; i < n; i++) {
            EXPECT_TRUE(same(c.corners[i], p->vertices[i]))
                << c.name << ": corner " << i << ", expected " << show(c.corners[i]) << ", got "
                << show(p->vertices[i]);
            EXPECT_TRUE(same(c.normals[i], p->normals[i]))
                << c.name << ": edge normal " << i << ", expected " << show(c.normals[i])
                << ", got " << show(p->normals[i]);
            EXPECT_TRUE(same(c.vertices_normals[i], p->vertices_normals[i]))
                << c.name << ": corner normal " << i << ", expected " << show(c.vertices_normals[i])
                << ", got " << show(p->vertices_normals[i]);
        }
        EXPECT_TRUE(same(c.bbox.origin, p->bbox.origin))
            << c.name << ": box origin, expected " << show(c.bbox.origin) << ", got "
            << show(p->bbox.origin);
        EXPECT_EQ(c.bbox.width, p->bbox.width) << c.name << ": box width";
        EXPECT_EQ(c.bbox.height, p->bbox.height) << c.name << ": box height";
    }
}

TEST_F(PolygonTest, KeepsItsOwnCopyOfTheCorners) {
    std::vector<Vec2> corners = {{0, 0}, {4, 0}, {4, 2}};
    const Polygon* p = make(corners);
    // Overwrites the caller's buffer in place, so a polygon that had merely kept the pointer would
    // now show (99, 99).
    corners.assign(3, Vec2{99, 99});
    EXPECT_TRUE(same(Vec2{0, 0}, p->vertices[0]));
    EXPECT_TRUE(same(Vec2{4, 0}, p->vertices[1]));
    EXPECT_TRUE(same(Vec2{4, 2}, p->vertices[2]));
}

TEST_F(PolygonTest, EphemeralIsTheBuildersField) {
    const Vec2 corners[] = {{0, 0}, {1, 0}, {1, 1}};
    // Both starting values are needed: with only one, an init that always stored that same value
    // would pass unnoticed.
    for (bool_t before : {bool_t(0), bool_t(1)}) {
        Polygon p = {};
        p.ephemeral = before;
        polygon_init(&p, corners, 3);
        EXPECT_EQ(before, p.ephemeral) << "polygon_init changed ephemeral from " << int(before);
        polygon_free(&p);
    }
}

// Checks the whole cornerless state: no count, no arrays, and a box whose infinite origin lies
// beyond any finite point. The box cases in test_rect.cpp use the same values to show that it
// contains and overlaps nothing.
void expect_cornerless(const Polygon& p, const char* name) {
    EXPECT_EQ(0u, p.n_vertices) << name;
    EXPECT_EQ(nullptr, p.vertices) << name;
    EXPECT_EQ(nullptr, p.normals) << name;
    EXPECT_EQ(nullptr, p.vertices_normals) << name;
    EXPECT_EQ(INFINITY, p.bbox.origin.x) << name;
    EXPECT_EQ(INFINITY, p.bbox.origin.y) << name;
    EXPECT_EQ(INT_MIN, p.bbox.width) << name;
    EXPECT_EQ(INT_MIN, p.bbox.height) << name;
}

struct CornerlessCase {
    const char* name;
    // Passed along with a single real corner, so init has to give up before it reads the corners.
    // With 8-byte vectors and a 64-bit size_t, the third case is 768614336404564651 * 24 = 2^64 +
    // 8, which wraps to 8 bytes; an unchecked product would ask for a tiny block and get it.
    size_t n_vertices;
};

// No corners asked for; a block too large to allocate; a block whose byte size overflows.
const CornerlessCase cornerless_cases[] = {
    {"zero corners", 0},
    {"allocation fails", SIZE_MAX / (3 * sizeof(Vec2))},
    {"block size overflows", SIZE_MAX / (3 * sizeof(Vec2)) + 1},
    {"largest count", SIZE_MAX},
};

TEST_F(PolygonTest, CornerlessPolygon) {
    const Vec2 one_corner = {1, 2};
    for (const CornerlessCase& c : cornerless_cases) {
        Vec2 dummy = {7, 7};
        // Starts from stale values, so every field checked afterwards must have been written by
        // init. The pointers lead to a local variable, which must be neither freed nor written
        // through. The initialiser is positional and depends on the field order of Polygon.
        Polygon p = {5, &dummy, &dummy, &dummy, {{1, 1}, 3, 3}, 1};
        polygon_init(&p, &one_corner, c.n_vertices);
        expect_cornerless(p, c.name);
        EXPECT_EQ(1, p.ephemeral) << c.name;

        // Everything stays safe to call on it.
        const Vec2 position = {10, 20};
        // There is no first corner to measure the move from, and the box must stay as it was:
        // working from its origin instead would give INFINITY + (10 - INFINITY), which is NaN.
        polygon_place_at(&p, &position);
        expect_cornerless(p, c.name);
        const Vec2 movement = {3, -2};
        polygon_move(&p, &movement);
        // Holds whether or not the move touches the box, because INFINITY + 3 is still INFINITY.
        EXPECT_EQ(INFINITY, p.bbox.origin.x) << c.name;
        EXPECT_EQ(0u, p.n_vertices) << c.name;
        polygon_free(&p);
        EXPECT_TRUE(same(Vec2{7, 7}, dummy)) << c.name << ": the old arrays were written";
    }
}

TEST_F(PolygonTest, FromRect) {
    const Rect rect = {{2.5f, 7.25f}, 16, 32};
    const Polygon* p = make_from_rect(rect);
    ASSERT_EQ(4u, p->n_vertices);
    // Starts at the origin and runs clockwise on screen, which makes the edge normals point
    // outward. The far sides are 2.5 + 16 = 18.5 and 7.25 + 32 = 39.25, both exact in float, so
    // the box gets back 16 and 32 with nothing lost to truncation.
    const Vec2 corners[] = {{2.5f, 7.25f}, {18.5f, 7.25f}, {18.5f, 39.25f}, {2.5f, 39.25f}};
    const Vec2 normals[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_TRUE(same(corners[i], p->vertices[i]))
            << "corner " << i << ", expected " << show(corners[i]) << ", got "
            << show(p->vertices[i]);
        EXPECT_TRUE(same(normals[i], p->normals[i]))
            << "edge normal " << i << ", expected " << show(normals[i]) << ", got "
            << show(p->normals[i]);
    }
    EXPECT_TRUE(same(rect.origin, p->bbox.origin));
    EXPECT_EQ(rect.width, p->bbox.width);
    EXPECT_EQ(rect.height, p->bbox.height);
}

TEST_F(PolygonTest, MoveShiftsCornersAndBoxOnly) {
    Polygon* p = make({{0.2f, 0.5f}, {10.9f, 0.5f}, {10.9f, 3.99f}, {0.2f, 3.99f}});
    // These snapshots have to be copies, since polygon_move changes the polygon's own arrays in
    // place.
    const std::vector<Vec2> corners(p->vertices, p->vertices + 4);
    const std::vector<Vec2> normals(p->normals, p->normals + 8); // both normal arrays
    const Rect bbox = p->bbox;

    const Vec2 movement = {3, -2};
    polygon_move(p, &movement);
    for (size_t i = 0; i < 4; i++) {
        // Uses the same single-precision addition as a plain shift would, so inexact values such
        // as 0.2f round alike on both sides.
        const Vec2 expected = {corners[i].x + 3.0f, corners[i].y - 2.0f};
        EXPECT_TRUE(same(expected, p->vertices[i]))
            << "corner " << i << ", expected " << show(expected) << ", got "
            << show(p->vertices[i]);
    }
    for (size_t i = 0; i < 8; i++) {
        EXPECT_TRUE(same(normals[i], p->normals[i])) << "normal " << i << " changed";
    }
    EXPECT_TRUE(same(Vec2{bbox.origin.x + 3.0f, bbox.origin.y - 2.0f}, p->bbox.origin))
        << "box origin, got " << show(p->bbox.origin);
    EXPECT_EQ(bbox.width, p->bbox.width);
    EXPECT_EQ(bbox.height, p->bbox.height);
}

struct PlaceCase {
    Vec2 position;
};

TEST_F(PolygonTest, PlaceAtPutsTheFirstCornerThere) {
    const PlaceCase cases[] = {
        {{100.5f, -40.75f}},
        {{0, 0}},
        {{2.5f, 7.25f}}, // where it already is
        {{-3.0e4f, 1.0e4f}},
    };
    for (const PlaceCase& c : cases) {
        const Rect rect = {{2.5f, 7.25f}, 16, 32};
        // A fresh polygon for each case keeps the placements independent, and lets the third case
        // really start at its target and move by zero.
        Polygon* p = make_from_rect(rect);
        polygon_place_at(p, &c.position);
        EXPECT_TRUE(same(c.position, p->vertices[0]))
            << "first corner, expected " << show(c.position) << ", got " << show(p->vertices[0]);
        EXPECT_TRUE(same(c.position, p->bbox.origin))
            << "box origin, expected " << show(c.position) << ", got " << show(p->bbox.origin);
        // Shows that the rest of the polygon followed the first corner. For the first case the
        // shift along x is 100.5 - 2.5 = 98, and 18.5 + 98 = 116.5 = 100.5 + 16.
        const Vec2 far_corner = {c.position.x + 16.0f, c.position.y + 32.0f};
        EXPECT_TRUE(same(far_corner, p->vertices[2]))
            << "opposite corner, expected " << show(far_corner) << ", got " << show(p->vertices[2]);
        EXPECT_EQ(16, p->bbox.width);
        EXPECT_EQ(32, p->bbox.height);
    }
}

} // namespace
