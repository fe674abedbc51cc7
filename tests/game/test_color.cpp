// Colour blending and the screen buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/color.h"
#include "graphics/screen_buffer.h"
#include "platform/display.h"
#include "platform/host.h"
#include "test_util.h"

namespace {

// Tests blending, interpolation and the pair of screen buffers by comparing whole colours, alpha
// included. The buffer pointers are global and outlive a test, so the tests that swap do it twice
// and leave the pointers as they found them. Each test that touches a buffer calls
// screen_buffer_init first, which relies on a repeated init being harmless, and the last test
// checks just that.
bool same_color(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

struct BlendCase {
    const char* name;
    Color under;
    Color over;
    Color expected;
};

TEST(ScreenBufferPaint, BlendsByTheNewColoursAlpha) {
    // Each channel moves from under to over by alpha / 255 and is then truncated, the stored alpha
    // too. For the pause overlay, red is 255 + (11 - 255) * 128 / 255 = 132.5, stored as 132, and
    // alpha is 255 + (128 - 255) * 128 / 255 = 191.25, stored as 191. Truncation also explains
    // white over white: a result a hair under 255 becomes 254.
    const BlendCase cases[] = {
        {"opaque replaces", {255, 255, 255, 255}, {11, 1, 25, 255}, {11, 1, 25, 255}},
        {"alpha 0 leaves the pixel", {12, 34, 56, 78}, {200, 100, 50, 0}, {12, 34, 56, 78}},
        {"pause overlay over white", {255, 255, 255, 255}, {11, 1, 25, 128}, {132, 127, 139, 191}},
        {"white over white loses a step",
         {255, 255, 255, 255},
         {255, 255, 255, 65},
         {254, 254, 254, 206}},
    };
    screen_buffer_init();
    for (const BlendCase& c : cases) {
        draw_buffer[1000] = c.under;
        const Color over = c.over;
        screen_buffer_paint(1000, &over);
        EXPECT_TRUE(same_color(draw_buffer[1000], c.expected))
            << c.name << ": expected " << describe(c.expected) << ", got "
            << describe(draw_buffer[1000]);
        EXPECT_TRUE(same_color(over, c.over)) << c.name << ": the painted colour was changed";
    }
}

TEST(ColorInterpolate, ClampsTheFraction) {
    const Color c1 = {10, 20, 30, 40};
    const Color c2 = {250, 240, 230, 220};
    // Comparisons with a NaN are false, so the clamp has to be written such that a NaN ends at c1
    // and does not reach the conversion to a channel.
    const struct {
        float t;
        Color expected;
    } cases[] = {
        {0.0f, c1}, {-0.5f, c1},     {std::nanf(""), c1}, {1.0f, c2},
        {3.0f, c2}, {-INFINITY, c1}, {INFINITY, c2},
    };
    for (const auto& c : cases) {
        const Color got = color_interpolate(&c1, &c2, c.t);
        EXPECT_TRUE(same_color(got, c.expected))
            << "t = " << c.t << ": expected " << describe(c.expected) << ", got " << describe(got);
    }
}

TEST(ColorInterpolate, TruncatesEachChannel) {
    const Color c1 = {0, 0, 0, 0};
    const Color c2 = {255, 100, 3, 1};
    const Color got = color_interpolate(&c1, &c2, 0.5f);
    // 127.5, 50, 1.5, 0.5 truncated toward zero.
    EXPECT_TRUE(same_color(got, Color{127, 50, 1, 0})) << describe(got);
}

TEST(ScreenBuffer, ClearFillsTheHiddenColumnsToo) {
    screen_buffer_init();
    const Color red = {255, 0, 0, 255};
    screen_buffer_clear(&red);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < BUFFER_WIDTH; ++x) {
            ASSERT_TRUE(same_color(draw_buffer[y * BUFFER_WIDTH + x], red))
                << "pixel (" << x << ", " << y << ") not cleared";
        }
    }
}

TEST(ScreenBuffer, SwapExchangesTheBuffersAndShowsTheDrawnOne) {
    screen_buffer_init();
    Color* const first_draw = draw_buffer;
    Color* const first_display = display_buffer;
    // With one buffer behind both pointers, the checks after the swap would hold without any swap.
    ASSERT_NE(first_draw, first_display);

    const Color green = {0, 255, 0, 255};
    screen_buffer_clear(&green);
    screen_buffer_swap();
    EXPECT_EQ(display_buffer, first_draw);
    EXPECT_EQ(draw_buffer, first_display);
    // The buffer just drawn is shown from the next vertical blank on.
    sceDisplayWaitVblankStart();
    const Color* shown = static_cast<const Color*>(host_displayed_buffer());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(same_color(shown[0], green)) << describe(shown[0]);

    screen_buffer_swap();
    EXPECT_EQ(draw_buffer, first_draw);
    EXPECT_EQ(display_buffer, first_display);
}

TEST(ScreenBuffer, SecondInitChangesNothing) {
    screen_buffer_init();
    Color* const draw = draw_buffer;
    Color* const display = display_buffer;
    // One swap before the second init makes a reset visible: an init that assigned the pointers
    // afresh would undo it.
    screen_buffer_swap();
    screen_buffer_init();
    EXPECT_EQ(draw_buffer, display);
    EXPECT_EQ(display_buffer, draw);
    // Puts the buffers back in the order this test found them.
    screen_buffer_swap();
}

} // namespace
