// The level clock: counting and its cap, pause and resume, the split into minutes, seconds
// and milliseconds, and the six digits of the time and of the dimmed target.
#include "test_level_support.h"

#include "utils/float_exact.h"

using namespace level_test;

namespace {

// Checks the level clock as a number and as a picture. ClockTest steps a clock of its own through
// reset, update, pause and resume, and ClockDrawTest extends it with digit pictures and a screen
// to read the painted time back from pixel colours. The split into minutes, seconds and
// milliseconds is tested alone first, since the six digits show exactly those three parts. A clock
// counts only after a reset or a resume, so tests of counting start with one.
std::string describe_split(const LevelClockFormatted& f) {
    return std::to_string(f.minutes) + " min " + std::to_string(f.seconds) + " s " +
           std::to_string(f.milliseconds) + " ms";
}

TEST(LevelClockFormat, SplitsMinutesSecondsAndMilliseconds) {
    // 83.456 gives 1 minute, then 23 seconds, then 456 from the fraction. 599.9990234375 is 600 -
    // 1/1024, the value the clock stops at, and its fraction of 999.02 ms must show as 999. 59.5
    // and 60 sit on either side of the minute's carry.
    const struct {
        float time;
        unsigned minutes, seconds, milliseconds;
    } cases[] = {
        {83.456f, 1, 23, 456}, {599.9990234375f, 9, 59, 999}, {0.0f, 0, 0, 0}, {60.0f, 1, 0, 0},
        {0.5f, 0, 0, 500},     {59.5f, 0, 59, 500},
    };
    for (const auto& c : cases) {
        const LevelClockFormatted f = level_clock_format(c.time);
        EXPECT_TRUE(f.minutes == c.minutes && f.seconds == c.seconds &&
                    f.milliseconds == c.milliseconds)
            << "format(" << c.time << "): expected " << c.minutes << " min " << c.seconds << " s "
            << c.milliseconds << " ms, got " << describe_split(f);
    }
}

// The clock under test is a member of its own and not the one inside level; the level is there
// only because a game state is built from one.
class ClockTest : public testing::Test {
  protected:
    void SetUp() override {
        level_clock_init(&clock);
        game_state.delta = 1.0f / 60.0f;
    }

    LevelClock clock = {};
    Level level = new_level();
    GameState game_state = identity_game_state(&level);
};

TEST_F(ClockTest, ANewClockIsStoppedAtZeroWithoutATarget) {
    EXPECT_FALSE(clock.running);
    EXPECT_EQ(clock.current_time, 0.0f);
    EXPECT_EQ(clock.target_time, -1.0f);
    for (int d = 0; d < 10; ++d) {
        EXPECT_EQ(clock.numeric_sprites[d], &all_sprites[SPRITE_ID_NUMBER_0 + (uint32_t)d])
            << "digit " << d;
    }
    level_clock_update(&clock, &game_state);
    EXPECT_EQ(clock.current_time, 0.0f) << "counted before the first reset";
    level_clock_reset(&clock);
    level_clock_update(&clock, &game_state);
    EXPECT_EQ(clock.current_time, 1.0f / 60.0f);
}

TEST_F(ClockTest, ItStopsJustBelowTenMinutes) {
    level_clock_reset(&clock);
    // Set after the reset, which would put it back to 0. 599.99 + 0.05 is about 600.04, over the
    // limit, so the update has to land on the cap. The second update shows that the cap holds and
    // does not wrap.
    clock.current_time = 599.99f;
    game_state.delta = 0.05f;
    level_clock_update(&clock, &game_state);
    EXPECT_EQ(clock.current_time, 599.9990234375f);
    level_clock_update(&clock, &game_state);
    EXPECT_EQ(clock.current_time, 599.9990234375f);
}

TEST_F(ClockTest, PauseKeepsTheTimeAndResumeGoesOnFromIt) {
    level_clock_reset(&clock);
    for (int i = 0; i < 30; ++i) {
        level_clock_update(&clock, &game_state);
    }
    const float at_pause = clock.current_time;
    level_clock_pause(&clock);
    EXPECT_EQ(clock.current_time, at_pause);
    for (int i = 0; i < 30; ++i) {
        level_clock_update(&clock, &game_state);
    }
    EXPECT_EQ(clock.current_time, at_pause) << "a paused clock counted";
    level_clock_resume(&clock);
    level_clock_update(&clock, &game_state);
    // Exact equality works because the expected value is formed by the same single float addition
    // as the update, starting from the same number.
    EXPECT_EQ(clock.current_time, at_pause + 1.0f / 60.0f);
    level_clock_reset(&clock);
    EXPECT_EQ(clock.current_time, 0.0f);
    EXPECT_TRUE(clock.running);
}

// Digits 8 wide and 12 high, each its own colour, on a screen of the test's own.
class ClockDrawTest : public ClockTest {
  protected:
    void SetUp() override {
        // The override replaces the base SetUp, so the clock and the frame time are set up only
        // because it is called here.
        ClockTest::SetUp();
        for (int d = 0; d < 10; ++d) {
            pictures.set((SpriteID)(SPRITE_ID_NUMBER_0 + (uint32_t)d), 8, 12, digit_color(d));
        }
    }

    // Red runs from 5 for digit 0 to 95 for digit 9, in steps of 10, so a pixel identifies its
    // digit.
    static Color digit_color(int d) { return Color{(u8_t)(10 * d + 5), 0, 200, 255}; }

    // The digit whose colour (painted at alpha) is at (x, y); -1 for none.
    int digit_at(int x, int y, float alpha) const {
        for (int d = 0; d < 10; ++d) {
            Color c = digit_color(d);
            // The fraction is dropped, so 0.5 gives 127. Blending at that alpha still leaves
            // neighbouring digits about 5 apart in red, enough to tell them apart. A digit painted
            // at another alpha than the one asked for is meant to come out as -1.
            c.alpha = (u8_t)(int)(255.0f * alpha);
            if (same_color(screen.at(x, y), painted_over(white, c))) {
                return d;
            }
        }
        return -1;
    }

    Pictures pictures;
    Screen screen;
};

TEST_F(ClockDrawTest, SixDigitsInThreeGroups) {
    // 1:23.456 painted at (10, 10).
    const Vec2 position = {10.0f, 10.0f};
    level_clock_paint(&clock, &game_state, 83.456f, &position, 1.0f);
    // Within a group digits start 9 apart, 8 for the picture and 1 of gap, as from 25 to 34. A
    // wider gap separates the groups: 18..24 after the minutes and 42..49 after the seconds.
    const int xs[] = {10, 25, 34, 50, 59, 68};
    const int digits[] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(digit_at(xs[i], 10, 1.0f), digits[i])
            << "digit " << i << " at x = " << xs[i] << ": expected " << digits[i];
        EXPECT_EQ(digit_at(xs[i] + 7, 21, 1.0f), digits[i]) << "digit " << i << ", its last pixel";
        EXPECT_EQ(digit_at(xs[i] - 1, 10, 1.0f), -1) << "left of digit " << i << " is a gap";
    }
    // Six digits of 8 by 12 make 576 pixels, so nothing else, such as a colon or a point, may be
    // painted between the groups.
    EXPECT_EQ(screen.changed(), 6u * 8u * 12u);
}

TEST_F(ClockDrawTest, TheTargetIsShownDimmedBelowTheTime) {
    level_clock_reset(&clock);
    clock.current_time = 83.456f;
    clock.target_time = 75.5f;
    level_clock_draw(&clock, &game_state);
    EXPECT_EQ(digit_at(10, 10, 1.0f), 1) << "the current time at y = 10";
    // 10 + 12 * 1.5 = 28: 1:15.500 at half alpha.
    const int xs[] = {10, 25, 34, 50, 59, 68};
    const int digits[] = {1, 1, 5, 5, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(digit_at(xs[i], 28, 0.5f), digits[i])
            << "target digit " << i << " at (" << xs[i] << ", 28): expected " << digits[i]
            << " at alpha 0.5, got " << describe(screen.at(xs[i], 28));
    }
    EXPECT_TRUE(same_color(screen.at(10, 27), white)) << "the target line starts above y = 28";
    EXPECT_EQ(screen.changed(), 2u * 6u * 8u * 12u);
}

// The marker for "no target" is compared exactly, so -0.999 still counts as a target. The current
// time is drawn in all four cases although this clock was never started, hence 1 line of digits
// when hidden and 2 when shown.
TEST_F(ClockDrawTest, OnlyExactlyMinusOneHidesTheTarget) {
    const struct {
        float target;
        bool shown;
    } cases[] = {{-1.0f, false}, {0.0f, true}, {-0.999f, true}, {12.0f, true}};
    for (const auto& c : cases) {
        screen.clear();
        clock.target_time = c.target;
        level_clock_draw(&clock, &game_state);
        EXPECT_EQ(screen.changed(), (c.shown ? 2u : 1u) * 6u * 8u * 12u)
            << "target " << c.target << ": expected " << (c.shown ? "shown" : "hidden");
        if (c.shown && float_is_zero(c.target)) {
            EXPECT_EQ(digit_at(68, 28, 0.5f), 0) << "a target of 0 shows 0:00.000";
        }
    }
}

} // namespace
