// The fast painting paths against the blend itself: every alpha with every pair of channel
// values (new colour, pixel under it), through single pixels, short spans, long spans (which
// use tables) and sprite rows, on every instruction set this CPU has.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/color.h"
#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "test_util.h"

namespace {

const size_t buffer_pixels = (size_t)BUFFER_WIDTH * SCREEN_HEIGHT;

bool same(const Color& a, const Color& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// What painting over under gives, by the blend as the game defines it.
Color blended(const Color& under, const Color& over) {
    const float t = (float)over.alpha / 255.0f;
    return color_interpolate(&under, &over, t);
}

// The pixel under the span for value v: each channel runs through all 256 values as v does,
// in a different order per channel, so that a mixed-up channel shows.
Color under_for(int v) {
    return Color{(u8_t)v, (u8_t)(255 - v), (u8_t)(v ^ 0xa5), (u8_t)v};
}

// The new colour for channel value c and alpha a, again with its channels apart.
Color over_for(int c, int a) {
    return Color{(u8_t)c, (u8_t)(255 - c), (u8_t)(c ^ 0x5a), (u8_t)a};
}

// Collects the first mismatch of a long sweep instead of one failure per pixel.
struct Mismatches {
    size_t count = 0;
    std::string first;

    // where() names the case; it is only called for a mismatch.
    template <typename Where>
    void check(const Color& expected, const Color& got, Where where) {
        if (same(expected, got)) {
            return;
        }
        if (count == 0) {
            first = where() + ": expected " + describe(expected) + ", got " + describe(got);
        }
        ++count;
    }
};

std::string simd_name(PaintSimd simd) {
    switch (simd) {
    case PAINT_SIMD_NONE:
        return "none";
    case PAINT_SIMD_SSE2:
        return "sse2";
    case PAINT_SIMD_AVX2:
        return "avx2";
    default:
        return "?";
    }
}

// Runs each test once per instruction set this CPU and build have, and puts back the best.
class PaintFast : public ::testing::TestWithParam<PaintSimd> {
  protected:
    void SetUp() override {
        screen_buffer_init();
        best = paint_selected();
        if (!paint_select(GetParam())) {
            GTEST_SKIP() << simd_name(GetParam()) << " is not available here";
        }
    }
    void TearDown() override { paint_select(best); }

    PaintSimd best = PAINT_SIMD_NONE;
};

INSTANTIATE_TEST_SUITE_P(EverySimd, PaintFast,
                         ::testing::Values(PAINT_SIMD_NONE, PAINT_SIMD_SSE2, PAINT_SIMD_AVX2),
                         [](const ::testing::TestParamInfo<PaintSimd>& simd) {
                             return simd_name(simd.param);
                         });

TEST_P(PaintFast, SinglePixelsMatchTheBlendForEveryAlphaAndChannelPair) {
    Mismatches bad;
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            const Color over = over_for(c, a);
            for (int v = 0; v < 256; ++v) {
                draw_buffer[(size_t)v] = under_for(v);
                screen_buffer_paint((size_t)v, &over);
            }
            for (int v = 0; v < 256; ++v) {
                bad.check(blended(under_for(v), over), draw_buffer[(size_t)v], [&] {
                    return "alpha " + std::to_string(a) + ", colour " + describe(over) + " over " +
                           describe(under_for(v));
                });
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

// Short spans: the blend computed for each new pixel under the span, every pixel different.
TEST_P(PaintFast, ShortSpansMatchTheBlendForEveryAlphaAndChannelPair) {
    Mismatches bad;
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            const Color over = over_for(c, a);
            for (int v = 0; v < 256; ++v) {
                draw_buffer[(size_t)v] = under_for(v);
            }
            paint_span(0, 256, &over);
            for (int v = 0; v < 256; ++v) {
                bad.check(blended(under_for(v), over), draw_buffer[(size_t)v], [&] {
                    return "alpha " + std::to_string(a) + ", colour " + describe(over) + " over " +
                           describe(under_for(v));
                });
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

// Long spans use a table per channel: 4096 pixels, first every value once, then runs of
// equal pixels (the cached result, and the blocks tested several pixels at once).
TEST_P(PaintFast, LongSpansMatchTheBlendForEveryAlphaAndChannelPair) {
    const size_t n = 4096;
    std::vector<int> values(n);
    for (size_t i = 0; i < 256; ++i) {
        values[i] = (int)i;
    }
    for (size_t i = 256; i < n; ++i) {
        values[i] = (int)((i - 256) / 15);
    }
    Mismatches bad;
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            const Color over = over_for(c, a);
            Color expected[256];
            for (int v = 0; v < 256; ++v) {
                expected[v] = blended(under_for(v), over);
            }
            for (size_t i = 0; i < n; ++i) {
                draw_buffer[1000 + i] = under_for(values[i]);
            }
            paint_span(1000, n, &over);
            for (size_t i = 0; i < n; ++i) {
                bad.check(expected[values[i]], draw_buffer[1000 + i], [&] {
                    return "alpha " + std::to_string(a) + ", colour " + describe(over) +
                           ", pixel " + std::to_string(i) + " of the span, over " +
                           describe(under_for(values[i]));
                });
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

// Sprite rows with alpha_factor 1: each pixel carries its own colour and alpha.
TEST_P(PaintFast, SpriteRowsMatchTheBlendForEveryAlphaAndChannelPair) {
    Mismatches bad;
    std::vector<Color> row(256);
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            for (int v = 0; v < 256; ++v) {
                // Every pixel of the row its own colour, so neighbours share nothing.
                row[(size_t)v] = over_for((c + v) & 255, a);
                draw_buffer[(size_t)v] = under_for(v);
            }
            paint_sprite_row(0, row.data(), 1, 256, 1.0f);
            for (int v = 0; v < 256; ++v) {
                bad.check(blended(under_for(v), row[(size_t)v]), draw_buffer[(size_t)v], [&] {
                    return "alpha " + std::to_string(a) + ", sprite pixel " +
                           describe(row[(size_t)v]) + " over " + describe(under_for(v));
                });
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

// Every alpha through the factors the game uses (the ghost's 0.33, the target time's 0.5, a
// fading character) and a few awkward ones, mirrored and not.
TEST_P(PaintFast, SpriteRowsScaleEveryAlphaAsTheTruncatedProduct) {
    const float factors[] = {0.0f,
                             0.33f,
                             0.5f,
                             1.0f,
                             0.999f,
                             1.0f / 3.0f,
                             1489.0f / 1500.0f,
                             0.33f * (750.0f / 1500.0f),
                             0.01f,
                             1e-30f,
                             0.33f};
    std::vector<Color> row(256);
    Mismatches bad;
    for (const float factor : factors) {
        for (const ptrdiff_t step : {(ptrdiff_t)1, (ptrdiff_t)-1}) {
            for (int c = 0; c < 256; c += 5) {
                for (int a = 0; a < 256; ++a) {
                    row[(size_t)a] = over_for((c + a) & 255, a);
                }
                for (int v = 0; v < 256; ++v) {
                    draw_buffer[(size_t)v] = under_for((v * 7 + c) & 255);
                }
                const Color* first = step == 1 ? row.data() : row.data() + 255;
                paint_sprite_row(0, first, step, 256, factor);
                for (int i = 0; i < 256; ++i) {
                    Color over = first[(ptrdiff_t)i * step];
                    over.alpha = (u8_t)(int)((float)over.alpha * factor);
                    const Color under = under_for((i * 7 + c) & 255);
                    bad.check(blended(under, over), draw_buffer[(size_t)i], [&] {
                        return "factor " + std::to_string(factor) + ", step " +
                               std::to_string(step) + ", sprite pixel " +
                               describe(first[(ptrdiff_t)i * step]) + " over " + describe(under);
                    });
                }
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

// A sprite row reuses the last blended result while the picture's pixel (alpha scaled) and the
// screen's pixel both repeat: runs of equal pixels over runs of equal pixels, their lengths
// apart, so that either side changes alone, with colours that differ only in alpha.
TEST_P(PaintFast, SpriteRowsOfRepeatedPixelsMatchTheBlend) {
    const Color pictures[] = {{200, 40, 40, 128}, {200, 40, 40, 129}, {200, 40, 41, 128},
                              {10, 10, 10, 0},    {7, 8, 9, 255},     {200, 40, 40, 128}};
    const Color screens[] = {{255, 255, 255, 255}, {255, 255, 255, 254}, {0, 0, 0, 255}};
    std::vector<Color> row(240);
    for (size_t i = 0; i < row.size(); ++i) {
        row[i] = pictures[(i / 7) % 6];
    }
    Mismatches bad;
    for (const float factor : {1.0f, 0.5f, 0.33f}) {
        for (const ptrdiff_t step : {(ptrdiff_t)1, (ptrdiff_t)-1}) {
            for (size_t i = 0; i < row.size(); ++i) {
                draw_buffer[i] = screens[(i / 5) % 3];
            }
            const Color* first = step == 1 ? row.data() : row.data() + row.size() - 1;
            paint_sprite_row(0, first, step, row.size(), factor);
            for (size_t i = 0; i < row.size(); ++i) {
                Color over = first[(ptrdiff_t)i * step];
                over.alpha = (u8_t)(int)((float)over.alpha * factor);
                const Color under = screens[(i / 5) % 3];
                bad.check(blended(under, over), draw_buffer[i], [&] {
                    return "factor " + std::to_string(factor) + ", step " + std::to_string(step) +
                           ", pixel " + std::to_string(i) + ": " + describe(over) + " over " +
                           describe(under);
                });
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

// Runs of equal and of alternating pixels across the block boundaries of the cache, for every
// length from 0 to 40 at every start modulo 8, against pixel-by-pixel painting.
TEST_P(PaintFast, SpansOfEveryLengthAndStartTouchOnlyTheirPixels) {
    const Color colors[] = {
        {11, 1, 25, 128}, {255, 255, 0, 64}, {216, 143, 60, 194}, {1, 2, 3, 255}, {9, 9, 9, 0}};
    std::mt19937 random(12345);
    const size_t area = 64;
    std::vector<Color> pattern(area);
    std::vector<Color> expected(area);
    Mismatches bad;
    for (const Color& over : colors) {
        for (size_t start = 8; start < 16; ++start) {
            for (size_t n = 0; n <= 40; ++n) {
                for (int trial = 0; trial < 8; ++trial) {
                    // Mostly white with a few other pixels, like a drawn screen.
                    for (size_t i = 0; i < area; ++i) {
                        const unsigned r = random() % 8;
                        pattern[i] = r < 5 ? Color{255, 255, 255, 255}
                                           : Color{(u8_t)(r * 30), 40, (u8_t)(200 - r), 255};
                    }
                    expected = pattern;
                    for (size_t i = start; i < start + n; ++i) {
                        expected[i] = blended(expected[i], over);
                    }
                    memcpy(draw_buffer, pattern.data(), area * sizeof(Color));
                    paint_span(start, n, &over);
                    for (size_t i = 0; i < area; ++i) {
                        bad.check(expected[i], draw_buffer[i], [&] {
                            return "colour " + describe(over) + ", span " + std::to_string(start) +
                                   " + " + std::to_string(n) + ", element " + std::to_string(i);
                        });
                    }
                }
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

// A span starts from what the last span of its colour left (its blend, its last pixel and
// result). Colours one channel or one alpha step apart, in turns and repeated, short and long,
// over the same few pixels: each span must blend its own colour.
TEST_P(PaintFast, SpansInTurnsOfNearColoursEachBlendTheirOwn) {
    const Color colors[] = {{255, 255, 0, 64}, {255, 255, 0, 65}, {255, 255, 1, 64},
                            {254, 255, 0, 64}, {255, 254, 0, 64}, {255, 255, 0, 64},
                            {255, 255, 0, 64}, {11, 1, 25, 128},  {255, 255, 0, 64}};
    const Color unders[] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {10, 200, 30, 40}};
    const size_t lengths[] = {1, 3, 15, 16, 40};
    std::vector<Color> expected(64);
    Mismatches bad;
    size_t step = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Color& over : colors) {
            for (const size_t n : lengths) {
                const Color under = unders[step++ % 3];
                for (size_t i = 0; i < expected.size(); ++i) {
                    draw_buffer[i] = i % 5 == 4 ? unders[(step + 1) % 3] : under;
                    expected[i] = draw_buffer[i];
                }
                for (size_t i = 8; i < 8 + n; ++i) {
                    expected[i] = blended(expected[i], over);
                }
                paint_span(8, n, &over);
                for (size_t i = 0; i < expected.size(); ++i) {
                    bad.check(expected[i], draw_buffer[i], [&] {
                        return "colour " + describe(over) + ", span of " + std::to_string(n) +
                               " at step " + std::to_string(step) + ", element " +
                               std::to_string(i);
                    });
                }
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

// Pairs of runs, as the attack ring paints a row: every pixel of both runs blended once per run
// that covers it (overlapping runs blend twice), in turns of near colours so that the kept
// colour changes between pairs, with either run empty or too long for the short path.
TEST_P(PaintFast, SpanPairsBlendBothRunsInTurnsOfColours) {
    const Color colors[] = {{255, 255, 0, 64}, {255, 255, 0, 64}, {255, 255, 1, 64},
                            {255, 255, 0, 64}, {11, 1, 25, 128},  {255, 255, 0, 255},
                            {255, 255, 0, 0},  {255, 255, 0, 64}};
    const Color unders[] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {10, 200, 30, 40}};
    const struct {
        size_t first_a, n_a, first_b, n_b;
    } pairs[] = {{4, 3, 20, 3}, {4, 0, 20, 3}, {4, 3, 20, 0},  {4, 0, 9, 0},
                 {4, 3, 6, 3},  {6, 3, 4, 3},  {4, 16, 30, 3}, {4, 3, 30, 20}};
    std::vector<Color> expected(64);
    Mismatches bad;
    size_t step = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Color& over : colors) {
            for (const auto& pair : pairs) {
                const Color under = unders[step++ % 3];
                for (size_t i = 0; i < expected.size(); ++i) {
                    draw_buffer[i] = i % 5 == 4 ? unders[(step + 1) % 3] : under;
                    expected[i] = draw_buffer[i];
                }
                for (size_t i = pair.first_a; i < pair.first_a + pair.n_a; ++i) {
                    expected[i] = blended(expected[i], over);
                }
                for (size_t i = pair.first_b; i < pair.first_b + pair.n_b; ++i) {
                    expected[i] = blended(expected[i], over);
                }
                paint_span_pair(pair.first_a, pair.n_a, pair.first_b, pair.n_b, &over);
                for (size_t i = 0; i < expected.size(); ++i) {
                    bad.check(expected[i], draw_buffer[i], [&] {
                        return "colour " + describe(over) + ", runs of " +
                               std::to_string(pair.n_a) + " at " + std::to_string(pair.first_a) +
                               " and " + std::to_string(pair.n_b) + " at " +
                               std::to_string(pair.first_b) + ", step " + std::to_string(step) +
                               ", element " + std::to_string(i);
                    });
                }
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

// The pause overlay over a whole buffer of runs and alternations, twice (the second time
// over its own result, and with its table kept from the first).
TEST_P(PaintFast, TheWholeBufferSpanMatchesPixelByPixelPainting) {
    const Color pause = {11, 1, 25, 128};
    std::mt19937 random(777);
    std::vector<Color> expected(buffer_pixels);
    Color current = {255, 255, 255, 255};
    for (size_t i = 0; i < buffer_pixels; ++i) {
        if (random() % 13 == 0) {
            current = Color{(u8_t)random(), (u8_t)random(), (u8_t)random(), (u8_t)random()};
        }
        draw_buffer[i] = current;
        expected[i] = current;
    }
    Mismatches bad;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < buffer_pixels; ++i) {
            expected[i] = blended(expected[i], pause);
        }
        paint_span(0, buffer_pixels, &pause);
        for (size_t i = 0; i < buffer_pixels; ++i) {
            bad.check(expected[i], draw_buffer[i], [&] {
                return "pass " + std::to_string(pass + 1) + ", element " + std::to_string(i);
            });
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

TEST_P(PaintFast, FillCopiesTheColourIntoExactlyItsElements) {
    const Color fill = {1, 2, 3, 4}; // a translucent colour is copied, not blended
    const Color around = {200, 201, 202, 203};
    Mismatches bad;
    for (size_t start = 0; start < 8; ++start) {
        for (size_t n = 0; n <= 40; ++n) {
            for (size_t i = 0; i < 64; ++i) {
                draw_buffer[i] = around;
            }
            paint_fill(start, n, &fill);
            for (size_t i = 0; i < 64; ++i) {
                const bool inside = i >= start && i < start + n;
                bad.check(inside ? fill : around, draw_buffer[i], [&] {
                    return "fill " + std::to_string(start) + " + " + std::to_string(n) +
                           ", element " + std::to_string(i);
                });
            }
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
}

TEST_P(PaintFast, ClearFillsEveryElementOfTheBuffer) {
    const Color red = {255, 0, 0, 128};
    for (size_t i = 0; i < buffer_pixels; ++i) {
        draw_buffer[i] = Color{7, 7, 7, 7};
    }
    screen_buffer_clear(&red);
    size_t wrong = 0;
    for (size_t i = 0; i < buffer_pixels; ++i) {
        wrong += same(draw_buffer[i], red) ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u) << "expected every element to hold " << describe(red);
}

TEST(PaintSelect, RefusesWhatItCannotRunAndKeepsTheChoice) {
    const PaintSimd before = paint_selected();
    EXPECT_TRUE(paint_select(PAINT_SIMD_NONE)) << "plain code runs everywhere";
    EXPECT_EQ(paint_selected(), PAINT_SIMD_NONE);
    EXPECT_FALSE(paint_select(_PAINT_SIMD_COUNT_)) << "not an instruction set";
    EXPECT_EQ(paint_selected(), PAINT_SIMD_NONE) << "a refused choice must change nothing";
    EXPECT_TRUE(paint_select(before));
    EXPECT_NE(std::string(paint_mode_name()), "");
}

} // namespace
