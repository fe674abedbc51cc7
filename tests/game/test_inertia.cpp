// The player's speed caps: targets built by chains of presses, the approach at a fixed rate, the
// clamp, and the end of a chain.
#include <gtest/gtest.h>

#include <math.h>

#include "player_inertia/player_inertia.h"

namespace {

const float kFrame = 1.0f / 60.0f;
const Vec2 kBase = {100.0f, 150.0f};

class Inertia : public ::testing::Test {
  protected:
    void SetUp() override { player_inertia_init(&inertia, &kBase, 0.2f); }

    void press(int times) {
        for (int i = 0; i < times; ++i) {
            player_inertia_button_pressed(&inertia);
        }
    }
    // Frames of play; `holding` stands for a direction held (the timer's time left renewed).
    void run(int frames, bool holding = false) {
        for (int i = 0; i < frames; ++i) {
            if (holding) {
                timer_reset(&inertia.button_press_timer);
            }
            player_inertia_update(&inertia, kFrame);
        }
    }

    PlayerInertia inertia = {};
};

TEST_F(Inertia, PressesFromRestFollowTheSquaredCountTable) {
    const struct {
        int n;
        float x, y, magnitude;
    } table[] = {
        {1, 101.5f, 150.408f, 181.45f},  {2, 106.0f, 151.632f, 185.01f},
        {3, 113.5f, 153.672f, 191.04f},  {4, 124.0f, 156.528f, 199.69f},
        {5, 137.5f, 160.200f, 211.12f},  {10, 250.0f, 190.802f, 314.49f},
        {20, 700.0f, 313.207f, 766.88f},
    };
    for (const auto& row : table) {
        player_inertia_init(&inertia, &kBase, 0.2f);
        // Quick presses: the caps have not moved between them, so each adds exactly one.
        press(row.n);
        EXPECT_EQ(inertia.button_press_count, row.n) << "n = " << row.n;
        EXPECT_NEAR(inertia.velocity_target.x, row.x, 5e-4f) << "n = " << row.n;
        EXPECT_NEAR(inertia.velocity_target.y, row.y, 5e-4f) << "n = " << row.n;
        EXPECT_NEAR(vec2_magnitude(&inertia.velocity_target), row.magnitude, 5e-3f)
            << "n = " << row.n;
        // A press raises the target only; the caps follow in the updates.
        EXPECT_EQ(inertia.current_velocity.x, kBase.x);
        EXPECT_EQ(inertia.current_velocity.y, kBase.y);
        EXPECT_TRUE(inertia.button_press_timer.running);
        EXPECT_EQ(inertia.button_press_timer.left, 0.2f);
    }
}

TEST_F(Inertia, APressAfterAChainResumesNearTheCapsLeft) {
    // A chain has ended while the caps were still high: count 0, target back at the base.
    inertia.current_velocity = Vec2{200.0f, 170.0f};
    press(1);
    // Count 7 (magnitude 242.90) does not beat the caps' 262.49; count 8 (263.50) does.
    EXPECT_EQ(inertia.button_press_count, 8);
    EXPECT_NEAR(inertia.velocity_target.x, 196.0f, 5e-4f);
    EXPECT_NEAR(inertia.velocity_target.y, 176.11f, 5e-3f);
    press(1);
    EXPECT_EQ(inertia.button_press_count, 9) << "within a chain a press adds exactly one";
}

TEST_F(Inertia, ClampLimitsHorizontalSpeedBothWaysAndOnlyUpwardSpeed) {
    const struct {
        Vec2 in, out;
    } table[] = {
        {{-300.0f, -400.0f}, {-100.0f, -150.0f}},
        {{50.0f, 500.0f}, {50.0f, 500.0f}}, // falling is never limited
        {{120.0f, 0.0f}, {100.0f, 0.0f}},
        {{-120.0f, 10.0f}, {-100.0f, 10.0f}},
        {{100.0f, -150.0f}, {100.0f, -150.0f}}, // exactly at the caps
        {{-99.5f, -149.5f}, {-99.5f, -149.5f}},
    };
    for (const auto& row : table) {
        Vec2 v = row.in;
        player_inertia_constrain_velocity(&inertia, &v);
        EXPECT_EQ(v.x, row.out.x) << "in (" << row.in.x << ", " << row.in.y << ")";
        EXPECT_EQ(v.y, row.out.y) << "in (" << row.in.x << ", " << row.in.y << ")";
    }
    EXPECT_EQ(inertia.current_velocity.x, kBase.x) << "the caps are not changed by a clamp";
    EXPECT_EQ(inertia.current_velocity.y, kBase.y);
}

TEST_F(Inertia, CapsReachTheTargetExactlyAndStayOnIt) {
    press(1);
    const Vec2 target = inertia.velocity_target;
    run(1, true);
    EXPECT_LT(inertia.current_velocity.x, target.x) << "one frame is not enough";
    run(1, true);
    // About 0.03 s: the second step would pass the target, so it stops on it.
    EXPECT_EQ(inertia.current_velocity.x, target.x);
    EXPECT_EQ(inertia.current_velocity.y, target.y);
    run(30, true);
    EXPECT_EQ(inertia.current_velocity.x, target.x) << "on the target an update changes nothing";
    EXPECT_EQ(inertia.current_velocity.y, target.y);
}

TEST_F(Inertia, CapsClimbAtFiftyPerSecondWhateverTheChainsLength) {
    press(10);
    run(60, true);
    // One second along the straight line to the target at 50 px/s per second.
    const Vec2 moved = vec2_subtract(&inertia.current_velocity, &kBase);
    EXPECT_NEAR(vec2_magnitude(&moved), 50.0f, 0.01f);

    // The chain ends; the caps sink at the same rate, although increment_speed has grown.
    run(13);
    ASSERT_EQ(inertia.button_press_count, 0);
    EXPECT_EQ(inertia.increment_speed, 500.0f) << "ten presses are worth 10 x 50";
    const Vec2 before = inertia.current_velocity;
    run(1);
    const Vec2 step = vec2_subtract(&inertia.current_velocity, &before);
    EXPECT_NEAR(vec2_magnitude(&step), 50.0f * kFrame, 1e-4f);
    EXPECT_LT(inertia.current_velocity.x, before.x) << "the caps turn back at once";

    run(5 * 60);
    EXPECT_EQ(inertia.current_velocity.x, kBase.x) << "they stop exactly on the base";
    EXPECT_EQ(inertia.current_velocity.y, kBase.y);
}

TEST_F(Inertia, AChainEndsOneCountdownAfterItsLastPress) {
    press(3);
    run(11);
    EXPECT_EQ(inertia.button_press_count, 3) << "after 11 frames (0.183 s) the chain lives";
    run(2);
    EXPECT_EQ(inertia.button_press_count, 0) << "after 13 frames it has ended";
    EXPECT_EQ(inertia.velocity_target.x, kBase.x);
    EXPECT_EQ(inertia.velocity_target.y, kBase.y);
    EXPECT_FALSE(inertia.button_press_timer.running);
    EXPECT_EQ(inertia.increment_speed, 150.0f);

    run(5 * 60); // the caps sink back to the base
    press(1);
    ASSERT_EQ(inertia.button_press_count, 1);
    EXPECT_EQ(inertia.increment_speed, 50.0f) << "a press sets it back";
    run(13);
    EXPECT_EQ(inertia.increment_speed, 50.0f) << "a one-press chain keeps the larger 50";
}

TEST_F(Inertia, HoldingKeepsAChainAliveButDoesNotRestartAnEndedOne) {
    press(2);
    run(120, true); // two seconds of holding a direction, no new press
    EXPECT_EQ(inertia.button_press_count, 2);
    EXPECT_TRUE(inertia.button_press_timer.running);

    run(13); // let go
    ASSERT_EQ(inertia.button_press_count, 0);
    ASSERT_FALSE(inertia.button_press_timer.running);

    run(120, true); // holding again, still without a press
    EXPECT_FALSE(inertia.button_press_timer.running) << "a reset does not start the timer";
    EXPECT_EQ(inertia.velocity_target.x, kBase.x);
    EXPECT_EQ(inertia.velocity_target.y, kBase.y);

    press(1);
    EXPECT_EQ(inertia.button_press_count, 1) << "the next press starts a new chain";
}

TEST_F(Inertia, InitReturnsToTheBaseButLeavesARunningChainTimer) {
    press(5);
    run(30, true);
    player_inertia_init(&inertia, &kBase, 0.2f);
    EXPECT_EQ(inertia.current_velocity.x, kBase.x);
    EXPECT_EQ(inertia.current_velocity.y, kBase.y);
    EXPECT_EQ(inertia.velocity_target.x, kBase.x);
    EXPECT_EQ(inertia.button_press_count, 0);
    EXPECT_TRUE(inertia.button_press_timer.running) << "the running timer is left alone";

    run(13);
    EXPECT_FALSE(inertia.button_press_timer.running) << "it ends the old chain on time";
    EXPECT_EQ(inertia.current_velocity.x, kBase.x) << "harmlessly";
    EXPECT_EQ(inertia.current_velocity.y, kBase.y);
}

} // namespace
