// Frames painted on the two screen buffers, where the fast painting writes the clear only into
// the blocks a frame paints and keeps what it knows of each buffer from frame to frame, against
// the same frames painted on plain memory, where every frame clears the whole buffer first.
// The painting is random but the same in both; the frames follow a player's paths: playing,
// pausing for many frames with the picture still or moving, resuming, frames drawn with nothing
// on them, drawing after the overlay, another clear colour, painting between frames.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "geometry/draw_geometries.h"
#include "graphics/color.h"
#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "states/level_state.h"
#include "test_util.h"

namespace {

const size_t buffer_pixels = (size_t)BUFFER_WIDTH * SCREEN_HEIGHT;
const Color white = {255, 255, 255, 255};
const Color grey = {90, 100, 110, 255};

Color random_color(std::mt19937& rng) {
    const uint32_t bits = (uint32_t)rng();
    const u8_t alphas[4] = {0, 255, (u8_t)(bits >> 24), (u8_t)(bits >> 16)};
    return Color{(u8_t)bits, (u8_t)(bits >> 8), (u8_t)(bits >> 4), alphas[rng() % 4]};
}

// count random paintings of every kind the game's drawing uses, over the draw buffer.
void paint_randomly(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::vector<Color> sprite(64);
    for (int k = 0; k < count; ++k) {
        const Color color = random_color(rng);
        const size_t y = rng() % SCREEN_HEIGHT;
        const size_t x = rng() % SCREEN_WIDTH;
        const size_t row = y * BUFFER_WIDTH;
        switch (rng() % 8) {
        case 0: // a span inside a row, into the hidden columns too
            paint_span(row + x, 1 + rng() % (BUFFER_WIDTH - x < 120 ? BUFFER_WIDTH - x : 120),
                       &color);
            break;
        case 1: { // a span over several rows
            const size_t first = rng() % (buffer_pixels - 3000);
            paint_span(first, 1 + rng() % 3000, &color);
            break;
        }
        case 2:
            paint_fill(row + x, 1 + rng() % (BUFFER_WIDTH - x), &color);
            break;
        case 3: { // a sprite's row, either way round, faded or not
            for (Color& pixel : sprite) {
                pixel = random_color(rng);
            }
            const size_t n = 1 + rng() % (SCREEN_WIDTH - x < 64 ? SCREEN_WIDTH - x : 64);
            const bool flip = rng() % 2 == 0;
            paint_sprite_row(row + x, flip ? &sprite[n - 1] : &sprite[0], flip ? -1 : 1, n,
                             rng() % 2 == 0 ? 1.0f : 0.5f);
            break;
        }
        case 4:
            screen_buffer_paint(row + x, &color);
            break;
        case 5:
            paint_line_pixel((int)x, (int)y, &color);
            break;
        case 6: {
            const Vec2 point = {(float)x + 0.5f, (float)y};
            draw_point(&point, &color);
            break;
        }
        default: // a column of line pixels
            draw_vertical_line((int)x, (int)y, (int)(rng() % SCREEN_HEIGHT), &color);
            break;
        }
    }
}

// Walls' columns, more than a frame keeps for its buffer's next clear, the last ones under
// other painting.
void paint_many_columns(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int k = 0; k < 400; ++k) {
        const Color color = {(u8_t)rng(), (u8_t)rng(), (u8_t)rng(), 255};
        const int top = (int)(rng() % SCREEN_HEIGHT);
        draw_vertical_line((int)(rng() % SCREEN_WIDTH), top,
                           top + (int)(rng() % (uint32_t)(SCREEN_HEIGHT - top)), &color);
    }
}

// Frames, one letter each: R played, W played with hundreds of walls' columns, P paused (a new
// picture under the overlay), Q paused with the last paused picture again, E paused with
// painting after the overlay (the extras), S drawn with nothing on it, C played with another
// clear colour, B painting between two frames, then a frame played.
std::vector<std::vector<Color>> paint_frames(const std::string& frames, bool on_screen) {
    std::vector<std::vector<Color>> shown;
    std::vector<Color> plain[2] = {std::vector<Color>(buffer_pixels),
                                   std::vector<Color>(buffer_pixels)};
    Color* const screen_draw = draw_buffer;
    uint32_t paused_seed = 1;
    for (size_t f = 0; f < frames.size(); ++f) {
        const char kind = frames[f];
        if (!on_screen) {
            draw_buffer = plain[f % 2].data();
        }
        const uint32_t seed = 1000 + (uint32_t)f;
        if (kind == 'B') {
            paint_randomly(seed + 500, 20);
            paint_span(0, buffer_pixels, &pause_color);
        }
        screen_buffer_begin_frame(kind == 'C' ? &grey : &white);
        if (kind == 'P' || kind == 'E') {
            paused_seed = seed;
        }
        if (kind == 'W') {
            paint_many_columns(seed);
        }
        if (kind != 'S') {
            paint_randomly(kind == 'Q' ? paused_seed : seed, 60);
        }
        if (kind == 'P' || kind == 'Q' || kind == 'E') {
            paint_span(0, buffer_pixels, &pause_color);
        }
        if (kind == 'E') {
            paint_randomly(seed + 300, 20);
        }
        screen_buffer_end_frame();
        shown.emplace_back(draw_buffer, draw_buffer + buffer_pixels);
        if (on_screen) {
            screen_buffer_swap();
        }
    }
    if (!on_screen) {
        draw_buffer = screen_draw;
    }
    return shown;
}

struct FramesCase {
    const char* name;
    const char* frames;
};

const FramesCase frames_cases[] = {
    {"played", "RRRRRRRR"},
    {"paused still for many frames", "RRPQQQQQQQQQ"},
    {"paused with the camera moving", "RPPPPPPP"},
    {"paused and resumed every frame", "PRPRPRRPPRRPQRQ"},
    {"paused, one buffer still, the other moving", "PQPQPQPQ"},
    {"drawn after the overlay", "REEQQEQRE"},
    {"frames with nothing drawn", "SSRSPSQSSR"},
    {"another clear colour", "RCCRCPCQQCR"},
    {"painting between frames", "RBRPBQQBPBB"},
    {"more columns than a frame keeps", "RWRWWPWRBWCWR"},
};

class PaintBlocks : public ::testing::TestWithParam<PaintSimd> {
  protected:
    void SetUp() override {
        screen_buffer_init();
        best = paint_selected();
        if (!paint_select(GetParam())) {
            GTEST_SKIP() << "this instruction set is not available here";
        }
    }
    void TearDown() override { paint_select(best); }

    PaintSimd best = PAINT_SIMD_NONE;
};

INSTANTIATE_TEST_SUITE_P(EverySimd, PaintBlocks,
                         ::testing::Values(PAINT_SIMD_NONE, PAINT_SIMD_SSE2, PAINT_SIMD_AVX2));

TEST_P(PaintBlocks, FramesOnTheScreenBuffersAreThoseOfAWholeClear) {
    for (const FramesCase& c : frames_cases) {
        // On the screen first: the first case is then the program's first frame.
        const std::vector<std::vector<Color>> got = paint_frames(c.frames, true);
        const std::vector<std::vector<Color>> expected = paint_frames(c.frames, false);
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (size_t f = 0; f < got.size(); ++f) {
            size_t wrong = 0;
            size_t first = 0;
            for (size_t i = 0; i < buffer_pixels; ++i) {
                if (memcmp(&got[f][i], &expected[f][i], sizeof(Color)) != 0) {
                    first = wrong == 0 ? i : first;
                    ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0u) << c.name << ", frame " << f << " ('" << c.frames[f]
                                 << "'): first wrong pixel at row " << first / BUFFER_WIDTH
                                 << ", column " << first % BUFFER_WIDTH << ": expected "
                                 << describe(expected[f][first]) << ", got "
                                 << describe(got[f][first]);
        }
    }
}

// A tool or a test painting the screen buffer with no frame begun sees its own pixels, and the
// next frame is still a whole clear.
TEST_P(PaintBlocks, PaintingOutsideAFrameIsKeptUntilTheNextFrame) {
    paint_frames("RPQ", true);
    const Color red = {255, 0, 0, 255};
    screen_buffer_clear(&white);
    paint_span(5 * BUFFER_WIDTH + 7, 3, &red);
    EXPECT_EQ(describe(draw_buffer[5 * BUFFER_WIDTH + 8]), describe(red));
    EXPECT_EQ(describe(draw_buffer[5 * BUFFER_WIDTH + 10]), describe(white));
    screen_buffer_begin_frame(&white);
    screen_buffer_end_frame();
    size_t wrong = 0;
    for (size_t i = 0; i < buffer_pixels; ++i) {
        wrong += memcmp(&draw_buffer[i], &white, sizeof white) == 0 ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u) << "expected the frame to hold the clear colour alone";
}

} // namespace
