// Points, lines, rectangles and polygons: which pixels they paint, and how.
#include <gtest/gtest.h>

#include <math.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geometry/draw_geometries.h"
#include "graphics/screen_buffer.h"
#include "test_util.h"

namespace {

// Draws shapes into the draw buffer and compares the set of pixels that changed with the set
// expected. The fixture makes both buffers opaque white before each test, so a pixel counts as
// painted when it differs from white, and afterwards it checks that the display buffer is still
// white. A set cannot tell one painting from two, so the tests that care about repeats or order
// paint in translucent colours and compare the resulting colours. Tests that draw several cases or
// shapes for separate comparison clear the draw buffer in between.
typedef std::set<std::pair<int, int>> Pixels; // (x, y)

// The background that changed_pixels compares with; a test colour that left white unchanged would
// go unnoticed.
const Color white = {255, 255, 255, 255};
const Color ink = {26, 20, 46, 255};
const Color violet_half = {11, 1, 25, 128};

// Looks at all four channels and at the hidden columns, so a stray write that alters alpha alone
// is found too.
bool all_white(const Color* buffer) {
    for (size_t i = 0; i < (size_t)BUFFER_WIDTH * SCREEN_HEIGHT; ++i) {
        if (!(buffer[i].red == 255 && buffer[i].green == 255 && buffer[i].blue == 255 &&
              buffer[i].alpha == 255)) {
            return false;
        }
    }
    return true;
}

class DrawTest : public ::testing::Test {
  protected:
    // A clear fills the draw buffer alone, so it takes a clear on each side of a swap to whiten
    // both. Both are white by the time of the second swap, so that one changes nothing but their
    // order.
    void SetUp() override {
        screen_buffer_init();
        screen_buffer_clear(&white);
        screen_buffer_swap();
        screen_buffer_clear(&white);
        // With the draw buffer first in memory, a write past its last row lands in the
        // display buffer, where TearDown sees it.
        if (draw_buffer > display_buffer) {
            screen_buffer_swap();
        }
    }

    // Runs after a failed assertion as well, so a write into the wrong buffer is reported with
    // whatever else went wrong.
    void TearDown() override {
        EXPECT_TRUE(all_white(display_buffer)) << "drawing touched the display buffer";
    }
};

// Does no bounds check: x must be below BUFFER_WIDTH and y below SCREEN_HEIGHT. Rows are
// BUFFER_WIDTH apart, not the visible 480, so columns from 480 on can be read as well.
Color pixel_at(int x, int y) {
    return draw_buffer[(size_t)y * BUFFER_WIDTH + (size_t)x];
}

bool same_color(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Every pixel of the whole buffer, hidden columns included, that is no longer white.
Pixels changed_pixels() {
    Pixels changed;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < BUFFER_WIDTH; ++x) {
            if (!same_color(pixel_at(x, y), white)) {
                changed.insert({x, y});
            }
        }
    }
    return changed;
}

// Gives the full count but lists at most 12 pixels, in the set's order, by x and then y. A line of
// 81 pixels prints its count, the 12 leftmost and an ellipsis.
std::string describe(const Pixels& pixels) {
    std::ostringstream text;
    text << pixels.size() << " pixels {";
    size_t shown = 0;
    for (const auto& p : pixels) {
        if (shown++ == 12) {
            text << " ...";
            break;
        }
        text << " (" << p.first << "," << p.second << ")";
    }
    text << " }";
    return text.str();
}

// Both ends are included, so column(10, 20, 35) has 16 pixels; a top below the bottom gives an
// empty set.
Pixels column(int x, int top, int bottom) {
    Pixels pixels;
    for (int y = top; y <= bottom; ++y) {
        pixels.insert({x, y});
    }
    return pixels;
}

Pixels row(int y, int left, int right) {
    Pixels pixels;
    for (int x = left; x <= right; ++x) {
        pixels.insert({x, y});
    }
    return pixels;
}

// Pixels (x, x + offset) for x from left to right, keeping those on screen.
Pixels diagonal(int left, int right, int offset) {
    Pixels pixels;
    for (int x = left; x <= right; ++x) {
        // Filters rows alone; the caller keeps x on screen. With offset -465, columns 470 to 479
        // give rows 5 to 14.
        if (0 <= x + offset && x + offset < SCREEN_HEIGHT) {
            pixels.insert({x, x + offset});
        }
    }
    return pixels;
}

// ------------------------------------------------------------------ lines

struct LineCase {
    const char* name;
    Vec2 p;
    Vec2 q;
    // An empty set means that the line must paint nothing.
    Pixels expected;
};

// The rows fix how a line is rasterised. Ends no more than one pixel apart in x give a filled
// column at the truncated x; wider lines get one pixel per column, however steep, so (0, 0) to (2,
// 100) leaves gaps between rows 0, 50 and 100. The visible area is 480 by 272, which makes column
// 479 and row 271 the last to be painted.
std::vector<LineCase> line_cases() {
    // Clipping must not restart the line at the screen's edge. From (-10, 0) to (10, 20), column 0
    // is ten steps in, so its row is 0 + 20 * 10 / 20 = 10. For the falling line dy is -2 and dx
    // is 3: column 1 adds -2 / 3 = 0 and stays on row 10, column 2 adds -4 / 3 = -1 and gets row
    // 9. In the overshoot case dx is 2.5 cut to 2, so column 3 lands on 5 * 3 / 2 = 7, past q's
    // row 5.
    return {
        {"steep line: one pixel per column",
         {0.0f, 0.0f},
         {2.0f, 100.0f},
         {{0, 0}, {1, 50}, {2, 100}}},
        {"near vertical: a column", {10.0f, 10.0f}, {10.9f, 100.0f}, column(10, 10, 100)},
        {"near vertical, upwards", {10.0f, 100.0f}, {10.5f, 10.0f}, column(10, 10, 100)},
        {"exactly one pixel across is still a column",
         {30.0f, 5.0f},
         {31.0f, 50.0f},
         column(30, 5, 50)},
        {"near vertical, cut at the bottom", {5.0f, 260.0f}, {5.5f, 400.0f}, column(5, 260, 271)},
        {"near vertical, cut at the top", {7.2f, -40.0f}, {7.9f, 3.0f}, column(7, 0, 3)},
        {"near vertical just left of the screen truncates into column 0",
         {-0.5f, 10.0f},
         {-0.2f, 12.0f},
         column(0, 10, 12)},
        {"near vertical left of the screen", {-1.5f, 10.0f}, {-1.2f, 12.0f}, {}},
        {"near vertical right of the screen", {480.0f, 10.0f}, {480.5f, 12.0f}, {}},
        {"horizontal across the whole screen", {-10.0f, 5.0f}, {500.0f, 5.0f}, row(5, 0, 479)},
        {"cut at the left edge, rest stays on the line",
         {-10.0f, 0.0f},
         {10.0f, 20.0f},
         diagonal(0, 10, 10)},
        {"cut at the right edge", {470.0f, 5.0f}, {500.0f, 35.0f}, diagonal(470, 479, -465)},
        {"cut at the top edge", {10.0f, -5.0f}, {20.0f, 5.0f}, diagonal(15, 20, -15)},
        {"cut at the bottom edge", {10.0f, 265.0f}, {20.0f, 275.0f}, diagonal(10, 16, 255)},
        {"entirely above", {20.0f, -50.0f}, {120.0f, -10.0f}, {}},
        {"entirely below", {20.0f, 280.0f}, {120.0f, 400.0f}, {}},
        {"entirely left", {-50.0f, 10.0f}, {-5.0f, 20.0f}, {}},
        {"entirely right", {480.5f, 10.0f}, {600.0f, 20.0f}, {}},
        // The step is an integer division truncated toward zero, added to the float start.
        {"integer step, rising", {0.0f, 0.5f}, {3.0f, 2.5f}, {{0, 0}, {1, 0}, {2, 1}, {3, 2}}},
        {"integer step, falling: toward zero, not down",
         {0.0f, 10.0f},
         {3.0f, 8.0f},
         {{0, 10}, {1, 10}, {2, 9}, {3, 8}}},
        // The row is truncated after the step is added, so -0.5 + 1 is row 0, not row 1.
        {"row truncated after adding the step",
         {0.0f, -0.5f},
         {4.0f, 3.5f},
         {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}}},
        // dx and dy are the truncated float differences, so the line can overshoot q.
        {"differences truncated after subtracting",
         {0.5f, 0.0f},
         {3.0f, 5.0f},
         {{0, 0}, {1, 2}, {2, 5}, {3, 7}}},
    };
}

TEST_F(DrawTest, LinesPaintExactlyTheirPixels) {
    for (const LineCase& c : line_cases()) {
        // Without this the pixels of the previous row would count as painted by this one.
        screen_buffer_clear(&white);
        draw_line(&c.p, &c.q, &ink);
        const Pixels got = changed_pixels();
        EXPECT_EQ(got, c.expected)
            << c.name << ": line (" << c.p.x << ", " << c.p.y << ") to (" << c.q.x << ", " << c.q.y
            << ")\n  expected " << describe(c.expected) << "\n  got      " << describe(got);
    }
}

// Ends beyond int's range or infinitely far, as walls give them once the camera has followed a
// body far out of the level: what crosses the screen is painted as if the ends were just off
// it; an end that is not a number leaves no pixel.
TEST_F(DrawTest, EndsFarBeyondTheScreenPaintOnlyWhatCrossesIt) {
    const float inf = INFINITY;
    // Converting a float outside int's range to int is undefined in C++, so these ends have to be
    // cut or rejected before any conversion. The lowest int, -2147483648, is a float exactly,
    // while 2147483648 is already one too many. Two ends at the same infinity are a case of their
    // own: the difference of their x is not a number, so no test on the width of the line can be
    // relied on there.
    const LineCase cases[] = {
        {"horizontal, both ends beyond int", {-1e10f, 5.0f}, {1e10f, 5.0f}, row(5, 0, 479)},
        {"horizontal from minus infinity", {-inf, 5.0f}, {100.0f, 5.0f}, row(5, 0, 100)},
        {"horizontal to infinity", {10.0f, 7.0f}, {inf, 7.0f}, row(7, 10, 479)},
        {"horizontal at the edge of int",
         {-2147483648.0f, 9.0f},
         {2147483648.0f, 9.0f},
         row(9, 0, 479)},
        {"a column through both ends of int", {10.0f, -3e9f}, {10.5f, 3e9f}, column(10, 0, 271)},
        {"a column from infinity to infinity", {20.0f, -inf}, {20.0f, inf}, column(20, 0, 271)},
        {"a column far right of int", {3e9f, 0.0f}, {3e9f, 100.0f}, {}},
        {"a column far left of int", {-3e9f, 0.0f}, {-3e9f, 100.0f}, {}},
        {"a column at infinity", {inf, 0.0f}, {inf, 100.0f}, {}},
        {"far above the screen", {-1e10f, -1e10f}, {1e10f, -1e10f}, {}},
        {"far below the screen", {-inf, inf}, {inf, inf}, {}},
        {"both ends at the same infinity", {inf, 10.0f}, {inf, 50.0f}, {}},
        {"x not a number", {NAN, 5.0f}, {100.0f, 5.0f}, {}},
        {"y not a number", {0.0f, NAN}, {100.0f, 5.0f}, {}},
        {"a column's end not a number", {5.0f, 5.0f}, {5.5f, NAN}, {}},
    };
    for (const LineCase& c : cases) {
        screen_buffer_clear(&white);
        draw_line(&c.p, &c.q, &ink);
        const Pixels got = changed_pixels();
        EXPECT_EQ(got, c.expected)
            << c.name << ": line (" << c.p.x << ", " << c.p.y << ") to (" << c.q.x << ", " << c.q.y
            << ")\n  expected " << describe(c.expected) << "\n  got      " << describe(got);
    }
}

TEST_F(DrawTest, ReversedEndsPaintTheSamePixels) {
    const Vec2 a = {100.0f, 10.0f};
    const Vec2 b = {20.0f, 50.0f};
    // b is the left end, so this call runs left to right and the next one right to left.
    // Truncation makes the starting end matter: in column 21, counting from (20, 50) adds -40 * 1
    // / 80 = 0 and gives row 50, while counting from (100, 10) adds 40 * 79 / 80 = 39 and gives
    // row 49. The sets agree only if both calls start from the same end.
    draw_line(&b, &a, &ink);
    const Pixels forwards = changed_pixels();
    screen_buffer_clear(&white);
    draw_line(&a, &b, &ink);
    const Pixels backwards = changed_pixels();
    // Checked apart from the comparison below, which two empty sets would pass.
    EXPECT_EQ(forwards.size(), 81u)
        << "one pixel per column from 20 to 100, got " << describe(forwards);
    EXPECT_EQ(backwards, forwards)
        << "expected " << describe(forwards) << ", got " << describe(backwards);
}

TEST_F(DrawTest, LinesBlendEveryPixelOnce) {
    // (11, 1, 25, 128) over opaque white, painted once, is (132, 127, 139); the stored alpha
    // blends the same way, 255 towards 128.
    const Color expected = {132, 127, 139, 191};
    const Vec2 p = {50.0f, 20.0f};
    const Vec2 q = {90.0f, 60.0f};
    draw_line(&p, &q, &violet_half);
    // The second line is a column, the other way of drawing a line, and lies clear of the first so
    // that no pixel belongs to both.
    const Vec2 top = {200.0f, 10.0f};
    const Vec2 bottom = {200.5f, 30.0f};
    draw_line(&top, &bottom, &violet_half);
    for (const auto& xy : changed_pixels()) {
        const Color got = pixel_at(xy.first, xy.second);
        EXPECT_TRUE(same_color(got, expected))
            << "pixel (" << xy.first << ", " << xy.second << "): expected " << describe(expected)
            << ", got " << describe(got);
    }
}

TEST_F(DrawTest, LineEndsAreLeftUnchanged) {
    // p is the right end, so a line that exchanges its ends to run left to right has to do so on
    // copies.
    const Vec2 p = {100.0f, 10.0f};
    const Vec2 q = {20.0f, 50.0f};
    draw_line(&p, &q, &ink);
    EXPECT_EQ(p.x, 100.0f);
    EXPECT_EQ(p.y, 10.0f);
    EXPECT_EQ(q.x, 20.0f);
    EXPECT_EQ(q.y, 50.0f);
}

// ------------------------------------------------------------------ vertical lines

struct VerticalCase {
    const char* name;
    int x;
    int y0;
    int yf;
    Pixels expected;
};

// The ends are ints, so there is no truncation here, just clipping and ordering. Column 480 exists
// in memory as a hidden column, and changed_pixels would see paint there; the row right of the
// screen expects none.
TEST_F(DrawTest, VerticalLinesClipAndAcceptEitherOrder) {
    const VerticalCase cases[] = {
        {"downwards", 3, 10, 20, column(3, 10, 20)},
        {"upwards", 3, 20, 10, column(3, 10, 20)},
        {"a single pixel", 479, 271, 271, {{479, 271}}},
        {"through the whole height", 0, -100, 1000, column(0, 0, 271)},
        {"left of the screen", -1, 0, 100, {}},
        {"right of the screen", 480, 0, 100, {}},
        {"below the screen", 10, 272, 300, {}},
        {"above the screen", 10, -30, -1, {}},
    };
    for (const VerticalCase& c : cases) {
        screen_buffer_clear(&white);
        draw_vertical_line(c.x, c.y0, c.yf, &ink);
        const Pixels got = changed_pixels();
        EXPECT_EQ(got, c.expected)
            << c.name << ": expected " << describe(c.expected) << ", got " << describe(got);
    }
}

// ------------------------------------------------------------------ points

TEST_F(DrawTest, PointsOverwriteWithoutBlendingOnlyOnScreen) {
    // -0.5 would truncate to 0, so a point must be tested as a float before it is converted. That
    // is stricter than for near vertical lines, where x = -0.5 does paint column 0. A NaN must
    // fail the test as well.
    const Vec2 off_screen[] = {{480.0f, 10.0f}, {10.0f, -0.5f}, {-0.5f, 10.0f},
                               {10.0f, 272.0f}, {NAN, 10.0f},   {10.0f, NAN}};
    for (const Vec2& point : off_screen) {
        draw_point(&point, &violet_half);
        // No clear is needed between these points, since each one must leave the buffer white.
        EXPECT_TRUE(changed_pixels().empty()) << "point (" << point.x << ", " << point.y
                                              << ") painted " << describe(changed_pixels());
    }

    // Truncates to the last visible pixel, (479, 271); rounding would put it off the screen.
    const Vec2 corner = {479.9f, 271.9f};
    draw_point(&corner, &violet_half);
    EXPECT_EQ(changed_pixels(), Pixels({{479, 271}}));
    const Color got = pixel_at(479, 271);
    EXPECT_TRUE(same_color(got, violet_half))
        << "expected the colour stored as it is, alpha included: " << describe(violet_half)
        << ", got " << describe(got);
}

// ------------------------------------------------------------------ rectangles

TEST_F(DrawTest, RectanglesPaintTheirCornersTwice) {
    // The far sides lie at 10 + 30 = 40 and 20 + 15 = 35, both painted, so the outline spans 31 by
    // 16 pixels.
    const Rect rect = {{10.0f, 20.0f}, 30, 15};
    draw_rect(&rect, &violet_half);

    const float t = (float)violet_half.alpha / 255.0f;
    const Color once = color_interpolate(&white, &violet_half, t);
    // A second coat starts from the already truncated first one: red goes from 255 to 132 and then
    // to 71.
    const Color twice = color_interpolate(&once, &violet_half, t);
    // If both coats gave the same colour, the corners would prove nothing.
    ASSERT_FALSE(same_color(once, twice));

    // The sides share their corners, and merging keeps one of each: 31 + 31 + 16 + 16 - 4 = 90
    // pixels.
    Pixels outline = row(20, 10, 40);
    outline.merge(row(35, 10, 40));
    outline.merge(column(10, 20, 35));
    outline.merge(column(40, 20, 35));
    const Pixels corners = {{10, 20}, {40, 20}, {40, 35}, {10, 35}};

    const Pixels got = changed_pixels();
    EXPECT_EQ(got, outline) << "expected " << describe(outline) << ", got " << describe(got);
    for (const auto& xy : outline) {
        const Color& expected = corners.count(xy) ? twice : once;
        const Color color = pixel_at(xy.first, xy.second);
        EXPECT_TRUE(same_color(color, expected))
            << "pixel (" << xy.first << ", " << xy.second << "): expected " << describe(expected)
            << ", got " << describe(color);
    }
}

// ------------------------------------------------------------------ polygons

// A square from (100, 100) to (150, 150), corners clockwise on screen, with its normals
// written out so that the test does not depend on how polygons compute them.
class PolygonDrawTest : public DrawTest {
  protected:
    void SetUp() override {
        // The override replaces the base SetUp, so without this call the buffers would not be
        // white.
        DrawTest::SetUp();
        const float s = 0.70710678f;
        // One array holds three runs of four vectors: corners, edge normals, corner normals. Edge
        // i goes from corner i to the next, so the first normal, (0, -1), belongs to the top edge
        // and points up, as y grows downwards. With s = 1 / sqrt(2) the corner normals have length
        // 1.
        block = {
            {100.0f, 100.0f}, {150.0f, 100.0f}, {150.0f, 150.0f}, {100.0f, 150.0f}, // corners
            {0.0f, -1.0f},    {1.0f, 0.0f},     {0.0f, 1.0f},     {-1.0f, 0.0f},    // edges
            {-s, -s},         {s, -s},          {s, s},           {-s, s},          // corners
        };
        square.n_vertices = 4;
        // These pointers go into the vector's storage, so they are taken after it is filled, and
        // block must not grow later. The vector owns the memory; the polygon must not be given to
        // code that frees its arrays.
        square.vertices = block.data();
        square.normals = block.data() + 4;
        square.vertices_normals = block.data() + 8;
        square.bbox = {{100.0f, 100.0f}, 50, 50};
        square.ephemeral = 0;
    }

    std::vector<Vec2> block;
    Polygon square = {};
    // Edge and normal differ in both hue and alpha, so painting them in another order where they
    // cross gives another colour.
    const Color edge = {200, 0, 0, 150};
    const Color normal = {0, 0, 200, 100};
};

TEST_F(PolygonDrawTest, SquareIsFourEdgesAndEightNormalsInOrder) {
    // The same twelve lines drawn one by one, in the order edge, edge normal, corner normal
    // for each corner. Translucent colours make both the count and the order show.
    const float s = 0.70710678f;
    // Normals are drawn 10 pixels long. The top edge's starts at its middle, (125, 100), and ends
    // at (125, 90); that of the first corner runs from (100, 100) to about (92.9, 92.9).
    const Vec2 ends[12][2] = {
        {{100.0f, 100.0f}, {150.0f, 100.0f}},
        {{125.0f, 100.0f}, {125.0f, 90.0f}},
        {{100.0f, 100.0f}, {100.0f - 10.0f * s, 100.0f - 10.0f * s}},
        {{150.0f, 100.0f}, {150.0f, 150.0f}},
        {{150.0f, 125.0f}, {160.0f, 125.0f}},
        {{150.0f, 100.0f}, {150.0f + 10.0f * s, 100.0f - 10.0f * s}},
        {{150.0f, 150.0f}, {100.0f, 150.0f}},
        {{125.0f, 150.0f}, {125.0f, 160.0f}},
        {{150.0f, 150.0f}, {150.0f + 10.0f * s, 150.0f + 10.0f * s}},
        {{100.0f, 150.0f}, {100.0f, 100.0f}},
        {{100.0f, 125.0f}, {90.0f, 125.0f}},
        {{100.0f, 150.0f}, {100.0f - 10.0f * s, 150.0f + 10.0f * s}},
    };
    // Every third line, starting with the first, is an edge; the two after it are normals.
    for (int i = 0; i < 12; ++i) {
        draw_line(&ends[i][0], &ends[i][1], i % 3 == 0 ? &edge : &normal);
    }
    // A copy, because the buffer is cleared and drawn over next.
    std::vector<Color> expected(draw_buffer, draw_buffer + BUFFER_WIDTH * SCREEN_HEIGHT);

    screen_buffer_clear(&white);
    draw_polygon(&square, &edge, &normal);

    size_t differences = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < BUFFER_WIDTH; ++x) {
            const Color want = expected[(size_t)y * BUFFER_WIDTH + (size_t)x];
            const Color got = pixel_at(x, y);
            // The counter goes up only when the colours differ, since && skips its right side
            // otherwise. All differences are counted, but just the first five are printed.
            if (!same_color(want, got) && differences++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): expected " << describe(want)
                              << ", got " << describe(got);
            }
        }
    }
    EXPECT_EQ(differences, 0u);

    // The top edge's normal stands 10 pixels up from the edge's middle, in the normal colour.
    const float t = (float)normal.alpha / 255.0f;
    const Color normal_once = color_interpolate(&white, &normal, t);
    EXPECT_TRUE(same_color(pixel_at(125, 95), normal_once))
        << "expected " << describe(normal_once) << ", got " << describe(pixel_at(125, 95));
    // The line's end at row 90 is painted, which makes row 89 the first one left white.
    EXPECT_TRUE(same_color(pixel_at(125, 89), white)) << "the normal is 10 pixels long";
}

TEST_F(PolygonDrawTest, PolygonWithoutCornersDrawsNothing) {
    // No corners and null arrays: drawing must not read a first or last corner to close the
    // outline.
    Polygon empty = {};
    draw_polygon(&empty, &edge, &normal);
    EXPECT_TRUE(changed_pixels().empty()) << "painted " << describe(changed_pixels());
}

} // namespace
