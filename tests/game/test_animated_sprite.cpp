// Animated sprites: the frame shown after each update, driven by the cycling frame timer.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/animated_sprite.h"

namespace {

// Three distinct sprites to tell the frames apart.
Sprite frame_sprites[3] = {};

class AnimationTest : public ::testing::Test {
  protected:
    void TearDown() override { animated_sprite_free(&anim); }

    void start(size_t n_frames, int fps) {
        animated_sprite_init(&anim, n_frames, fps);
        for (size_t i = 0; i < n_frames; ++i) {
            anim.frames[i] = &frame_sprites[i];
        }
    }

    // Index into frame_sprites of the frame shown now.
    long shown() const { return animated_sprite_get(&anim) - frame_sprites; }

    AnimatedSprite anim = {};
};

TEST_F(AnimationTest, StartsRunningAtFrameZeroWithAFullPeriod) {
    start(2, 6);
    EXPECT_EQ(anim.n_frames, 2u);
    EXPECT_EQ(shown(), 0);
    EXPECT_TRUE(anim.frame_tick.running);
    EXPECT_TRUE(anim.frame_tick.cycle);
    EXPECT_EQ(anim.frame_tick.countdown, 1.0f / 6.0f);
    EXPECT_EQ(anim.frame_tick.left, anim.frame_tick.countdown);
}

TEST_F(AnimationTest, SixFramesPerSecondInSteps_of_0_05) {
    // 1/6 s is reached on the 4th step of 0.05 s; the overshoot is dropped, so the next
    // change is again 4 steps later.
    start(2, 6);
    const long expected[] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1};
    for (size_t update = 0; update < sizeof expected / sizeof expected[0]; ++update) {
        animated_sprite_update(&anim, 0.05f);
        EXPECT_EQ(shown(), expected[update]) << "after update " << update + 1;
    }
}

TEST_F(AnimationTest, SixFramesPerSecondAt60HzChangesEvery11thUpdate) {
    // Ten steps of 1/60 s fall just short of 1/6 s in single precision.
    start(2, 6);
    long previous = shown();
    std::vector<int> changes;
    for (int update = 1; update <= 66; ++update) {
        animated_sprite_update(&anim, 1.0f / 60.0f);
        if (shown() != previous) {
            changes.push_back(update);
            previous = shown();
        }
    }
    EXPECT_EQ(changes, std::vector<int>({11, 22, 33, 44, 55, 66}));
}

TEST_F(AnimationTest, FramesWrapAround) {
    start(3, 10);
    const long expected[] = {1, 2, 0, 1};
    for (long frame : expected) {
        animated_sprite_update(&anim, 0.1f);
        EXPECT_EQ(shown(), frame);
    }
}

TEST_F(AnimationTest, OneFrameAlwaysShowsThatFrame) {
    start(1, 6);
    for (int update = 0; update < 20; ++update) {
        animated_sprite_update(&anim, 0.1f);
        EXPECT_EQ(shown(), 0) << "after update " << update + 1;
    }
}

TEST_F(AnimationTest, StoppedTimerFreezesTheFrame) {
    start(2, 6);
    animated_sprite_update(&anim, 0.2f);
    ASSERT_EQ(shown(), 1);
    timer_stop(&anim.frame_tick);
    for (int update = 0; update < 10; ++update) {
        animated_sprite_update(&anim, 0.2f);
    }
    EXPECT_EQ(shown(), 1);
}

TEST(Animation, EachAnimationAdvancesItsOwnFrame) {
    AnimatedSprite a = {};
    AnimatedSprite b = {};
    animated_sprite_init(&a, 2, 6);
    animated_sprite_init(&b, 2, 6);
    a.frames[0] = b.frames[0] = &frame_sprites[0];
    a.frames[1] = b.frames[1] = &frame_sprites[1];
    animated_sprite_update(&a, 0.2f);
    EXPECT_EQ(animated_sprite_get(&a), &frame_sprites[1]);
    EXPECT_EQ(animated_sprite_get(&b), &frame_sprites[0]) << "b was never updated";
    animated_sprite_free(&a);
    animated_sprite_free(&b);
}

} // namespace
