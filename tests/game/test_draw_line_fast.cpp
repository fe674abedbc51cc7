// draw_line visits only the columns whose pixel is on screen and steps along them without a
// division; it must paint exactly the pixels of the plain per-column loop.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geometry/draw_geometries.h"
#include "graphics/color.h"
#include "graphics/screen_buffer.h"
#include "test_util.h"

namespace {

typedef std::set<std::pair<int, int>> Pixels;

// A float truncated toward zero, as the game converts every drawn position; beyond int's range
// the nearer end of it, and not a number INT_MIN.
int to_int(float v) {
    if (isnan(v)) {
        return INT_MIN;
    }
    const double t = trunc((double)v);
    return t < (double)INT_MIN ? INT_MIN : t > (double)INT_MAX ? INT_MAX : (int)t;
}

// The line as the game defines it: one pixel per column, every column from the clipped start
// to the clipped end computed and tested on its own. An end that is not a number, or both at
// the same infinity, has no pixels.
Pixels line_by_columns(Vec2 p, Vec2 q) {
    Pixels pixels;
    if (isnan(p.x) || isnan(p.y) || isnan(q.x) || isnan(q.y)) {
        return pixels;
    }
    if (q.x < p.x) {
        std::swap(p, q);
    }
    if (fabsf(p.x - q.x) <= 1.0f) {
        const int x = to_int(p.x);
        const int y0 = to_int(p.y);
        const int yf = to_int(q.y);
        if (x < 0 || x >= SCREEN_WIDTH) {
            return pixels;
        }
        const int top = std::max(0, std::min(y0, yf));
        const int bottom = std::min(SCREEN_HEIGHT - 1, std::max(y0, yf));
        for (int y = top; y <= bottom; ++y) {
            pixels.insert({x, y});
        }
        return pixels;
    }
    if (!(q.x - p.x > 1.0f)) {
        return pixels;
    }
    const int dx = to_int(q.x - p.x);
    const int dy = to_int(q.y - p.y);
    const int xs = to_int(p.x);
    const int x0 = p.x > 0.0f ? to_int(p.x) : 0;
    const int xf = q.x < (float)SCREEN_WIDTH ? to_int(q.x) : SCREEN_WIDTH - 1;
    for (int x = x0; x <= xf; ++x) {
        const int64_t n = (((int64_t)x - xs) * dy) / dx;
        const int y = to_int(p.y + (float)n);
        if (0 <= y && y < SCREEN_HEIGHT) {
            pixels.insert({x, y});
        }
    }
    return pixels;
}

Pixels painted_by_draw_line(const Vec2& p, const Vec2& q) {
    const Color white = {255, 255, 255, 255};
    const Color black = {0, 0, 0, 255};
    screen_buffer_clear(&white);
    draw_line(&p, &q, &black);
    Pixels pixels;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < BUFFER_WIDTH; ++x) {
            if (draw_buffer[(size_t)y * BUFFER_WIDTH + (size_t)x].red == 0) {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

std::string describe(const Vec2& p, const Vec2& q) {
    return "line (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") to (" +
           std::to_string(q.x) + ", " + std::to_string(q.y) + ")";
}

void expect_same_pixels(const Vec2& p, const Vec2& q) {
    const Pixels expected = line_by_columns(p, q);
    const Pixels got = painted_by_draw_line(p, q);
    EXPECT_EQ(got, expected) << describe(p, q) << ": expected " << expected.size()
                             << " pixels, got " << got.size();
}

// Where the draw buffer differs from expected: empty when nowhere, else how many pixels and
// the first of them.
std::string differences(const std::vector<Color>& expected) {
    size_t differ = 0;
    size_t first = 0;
    for (size_t i = expected.size(); i-- > 0;) {
        if (memcmp(&expected[i], &draw_buffer[i], sizeof(Color)) != 0) {
            ++differ;
            first = i;
        }
    }
    if (differ == 0) {
        return "";
    }
    return std::to_string(differ) + " pixels differ, the first at (" +
           std::to_string(first % BUFFER_WIDTH) + ", " + std::to_string(first / BUFFER_WIDTH) + ")";
}

TEST(DrawLineColumns, LinesCrossingTheScreenEdgesPaintThePerColumnPixels) {
    screen_buffer_init();
    const struct {
        Vec2 p, q;
    } cases[] = {
        {{-50.0f, -300.0f}, {530.0f, 600.0f}},     // through the top and the bottom edge
        {{-50.0f, 600.0f}, {530.0f, -300.0f}},     // the same, rising
        {{10.0f, -0.5f}, {470.0f, 0.5f}},          // along row 0, its left end just above
        {{10.0f, 271.2f}, {470.0f, 272.4f}},       // along the last row, leaving it
        {{0.0f, -10000.0f}, {479.0f, 10000.0f}},   // steep: one dot on screen
        {{-100000.0f, 5.0f}, {100000.0f, 200.0f}}, // long and nearly flat
        {{20.0f, -50.0f}, {120.0f, -10.0f}},       // wholly above
        {{20.0f, 300.0f}, {120.0f, 900.0f}},       // wholly below
        {{-10.0f, 0.0f}, {10.0f, 20.0f}},          // cut at the left edge
        {{0.0f, 0.0f}, {2.0f, 100.0f}},
        {{470.0f, 100.0f}, {900.0f, 700.0f}}, // leaves through the right and the bottom
        {{-3.7f, 271.9f}, {3.9f, -0.1f}},
        {{100.5f, 135.5f}, {102.0f, 135.7f}}, // just over one pixel wide
    };
    for (const auto& c : cases) {
        expect_same_pixels(c.p, c.q);
    }
}

// A line whose ends are less than a pixel apart in y has the first end's row in every column:
// it is painted as one span. Translucent colours over a patterned screen show any pixel painted
// twice, missed, or blended with the wrong colour.
TEST(DrawLineColumns, FlatLinesBlendTheirRowLikeThePerColumnLoop) {
    screen_buffer_init();
    const struct {
        Vec2 p, q;
    } cases[] = {
        {{10.0f, 40.0f}, {300.0f, 40.0f}},    // on screen
        {{300.0f, 40.9f}, {10.0f, 40.1f}},    // right to left, rows apart by less than one
        {{-50.0f, 0.0f}, {600.0f, 0.5f}},     // across the whole first row
        {{-50.0f, -0.5f}, {600.0f, -0.9f}},   // row -0.5 truncates to row 0
        {{5.0f, -1.0f}, {400.0f, -1.5f}},     // row -1: above
        {{5.0f, 271.9f}, {400.0f, 271.1f}},   // the last row
        {{5.0f, 272.0f}, {400.0f, 272.5f}},   // below
        {{470.5f, 100.0f}, {478.0f, 100.0f}}, // the last columns
        {{-3.0f, 100.0f}, {-0.5f, 100.0f}},   // ends in column 0
        {{100.5f, 135.5f}, {102.0f, 135.7f}}, // just over one pixel wide
    };
    const Color colors[] = {{11, 1, 25, 255}, {120, 190, 252, 153}, {255, 255, 0, 64}};
    std::vector<Color> expected((size_t)BUFFER_WIDTH * SCREEN_HEIGHT);
    for (const auto& c : cases) {
        for (const Color& color : colors) {
            for (size_t i = 0; i < expected.size(); ++i) {
                expected[i] = Color{(u8_t)(i * 7), (u8_t)(i >> 3), (u8_t)(i * 13 >> 5), 255};
            }
            std::copy(expected.begin(), expected.end(), draw_buffer);
            Vec2 p = c.p;
            Vec2 q = c.q;
            draw_line(&p, &q, &color);

            // The per-column loop, painting through the blend one pixel at a time.
            Color* const fast = draw_buffer;
            draw_buffer = expected.data();
            if (q.x < p.x) {
                std::swap(p, q);
            }
            const int dx = (int)(q.x - p.x);
            const int dy = (int)(q.y - p.y);
            const int xs = (int)p.x;
            const int x0 = p.x > 0.0f ? (int)p.x : 0;
            const int xf = q.x < (float)SCREEN_WIDTH ? (int)q.x : SCREEN_WIDTH - 1;
            ASSERT_EQ(dy, 0) << describe(c.p, c.q);
            for (int x = x0; x <= xf; ++x) {
                const int y = (int)(p.y + (float)(((int64_t)(x - xs) * dy) / dx));
                if (0 <= y && y < SCREEN_HEIGHT) {
                    screen_buffer_paint((size_t)y * BUFFER_WIDTH + (size_t)x, &color);
                }
            }
            draw_buffer = fast;

            EXPECT_EQ(differences(expected), "") << describe(c.p, c.q) << " in " << describe(color);
        }
    }
}

// A translucent line keeps its last blend from pixel to pixel, and from line to line: columns
// and dots of colours that differ in one channel or in alpha alone, drawn one after another
// over the same runs of equal pixels, must each blend their own colour with the pixel under
// them.
TEST(DrawLineColumns, TranslucentLinesBlendEveryPixelWithItsOwnColour) {
    screen_buffer_init();
    const struct {
        Vec2 p, q;
    } lines[] = {
        {{40.0f, 10.0f}, {40.5f, 200.0f}},   // a column
        {{40.2f, 250.0f}, {40.9f, 30.0f}},   // the same column again, upwards
        {{41.0f, 0.0f}, {43.5f, 271.0f}},    // steep: dots
        {{10.0f, 260.0f}, {300.0f, 20.0f}},  // rising
        {{-20.0f, -40.0f}, {60.0f, 300.0f}}, // across the first columns
    };
    const Color colors[] = {{120, 190, 252, 153}, {120, 190, 252, 154}, {120, 190, 252, 153},
                            {120, 190, 100, 153}, {120, 40, 100, 153},  {20, 40, 100, 153},
                            {11, 1, 25, 255},     {20, 40, 100, 0}};
    std::vector<Color> screen((size_t)BUFFER_WIDTH * SCREEN_HEIGHT);
    for (size_t i = 0; i < screen.size(); ++i) {
        const size_t row = i / BUFFER_WIDTH;
        const Color stripes[] = {{255, 255, 255, 255}, {255, 255, 255, 0}, {30, 60, 90, 255}};
        screen[i] = stripes[(row / 6) % 3];
    }
    std::vector<Color> expected;
    const auto draw_and_compare = [&](const Vec2& p, const Vec2& q, const Color& color) {
        for (const auto& pixel : line_by_columns(p, q)) {
            Color& under = expected[(size_t)pixel.second * BUFFER_WIDTH + (size_t)pixel.first];
            under = color_interpolate(&under, &color, (float)color.alpha / 255.0f);
        }
        draw_line(&p, &q, &color);
        EXPECT_EQ(differences(expected), "") << describe(p, q) << " in " << describe(color);
    };
    for (const auto& line : lines) {
        // Each colour over the same screen, then the first once more over what it painted.
        for (const Color& color : colors) {
            expected = screen;
            std::copy(screen.begin(), screen.end(), draw_buffer);
            draw_and_compare(line.p, line.q, color);
        }
        draw_and_compare(line.p, line.q, colors[0]);
        if (HasFailure()) {
            break;
        }
    }
}

TEST(DrawLineColumns, RandomLinesPaintThePerColumnPixels) {
    screen_buffer_init();
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> near_x(-600.0f, 1100.0f);
    std::uniform_real_distribution<float> near_y(-600.0f, 900.0f);
    std::uniform_real_distribution<float> far(-40000.0f, 40000.0f);
    for (int i = 0; i < 3000; ++i) {
        const bool wide = i % 4 == 0;
        const Vec2 p = {wide ? far(random) : near_x(random), wide ? far(random) : near_y(random)};
        const Vec2 q = {near_x(random), near_y(random)};
        expect_same_pixels(p, q);
        if (HasFailure()) {
            break;
        }
    }
}

// The run's ends are found by searching the steps for the first row on the screen and the
// first past it, and a steep line's step is a quotient found the same way: steep lines of a
// few columns, and rows that start just beside the screen's top and bottom edges (a float or
// two from -1 and 272, or a whole number of rows from them), at every size up to where a
// float no longer holds every whole row, and lines about as steep as a diagonal.
TEST(DrawLineColumns, SteepLinesAndRowsGrazingTheEdgesPaintThePerColumnPixels) {
    screen_buffer_init();
    std::mt19937 random(99);
    std::uniform_real_distribution<float> column(-40.0f, 520.0f);
    std::uniform_real_distribution<float> columns(1.01f, 12.0f);
    std::uniform_int_distribution<int> rows_away(-300, 300);
    std::uniform_int_distribution<int> ulps(-2, 2);
    std::uniform_int_distribution<int> power(0, 30);
    const float edges[] = {-1.0f, 0.0f, 271.0f, 272.0f};
    for (int i = 0; i < 6000; ++i) {
        const float x = column(random);
        const float dx = i % 2 == 0 ? columns(random) : 1.5f * columns(random) * 40.0f;
        // The start a whole number of rows from an edge, then moved by a float or two.
        float y = edges[(size_t)i % 4] + (float)rows_away(random);
        uint32_t bits = 0;
        memcpy(&bits, &y, sizeof bits);
        bits = (uint32_t)((int32_t)bits + ulps(random));
        memcpy(&y, &bits, sizeof bits);
        float rise = ldexpf((float)rows_away(random), power(random));
        if (i % 3 == 0) {
            // About as steep as a diagonal: |dy| just at or past dx.
            rise = copysignf(truncf(dx) + (float)(i % 4) + 0.5f, rise);
        }
        expect_same_pixels(Vec2{x, y}, Vec2{x + dx, y + rise});
        if (HasFailure()) {
            break;
        }
    }
}

// Ends far beyond int's range, at its very edges, infinitely far or at no number at all, as
// walls give them once the camera has followed a body far out of the level: the fast columns
// still paint exactly the per-column pixels, and nothing outside the screen.
TEST(DrawLineColumns, EndsBeyondIntOrAtNoNumberPaintThePerColumnPixels) {
    screen_buffer_init();
    const float values[] = {
        0.0f,          100.5f,         -30.0f,        300.0f,         16777216.0f,   -16777216.0f,
        2147483520.0f, -2147483520.0f, 2147483648.0f, -2147483648.0f, 2147483904.0f, -2147483904.0f,
        3e9f,          -3e9f,          1e10f,         -1e10f,         3.4e38f,       -3.4e38f,
        INFINITY,      -INFINITY,      NAN,
    };
    const size_t n = sizeof values / sizeof values[0];
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, n - 1);
    std::uniform_real_distribution<float> near(-600.0f, 1100.0f);
    for (int i = 0; i < 4000; ++i) {
        // Each coordinate hostile or ordinary, so that lines from far away cross the screen.
        float c[4];
        for (float& v : c) {
            v = random() % 2 == 0 ? values[pick(random)] : near(random);
        }
        expect_same_pixels(Vec2{c[0], c[1]}, Vec2{c[2], c[3]});
        if (HasFailure()) {
            break;
        }
    }
}

} // namespace
