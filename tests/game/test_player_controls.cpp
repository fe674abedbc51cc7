// The player's frame: jumps and the forgiveness window, glide and dive, the pushes, the speed
// caps, the reach, the rope, aiming and shooting, facing, and reaching the goal.
#include <math.h>

#include "test_player_world.h"
#include "utils/float_exact.h"

namespace {

using namespace player_world;

// Minus a quarter turn in radians; y grows downwards, so a negative angle points up.
const float kStraightUp = -1.5707964f;

// A long floor whose top is at y = 100.
class Controls : public World {
  protected:
    // Builds a floor from x = -1000 to floor_right and lets the body drop onto it from 16 px
    // above. A failed ASSERT in a helper like this leaves the helper alone, not the test that
    // called it.
    void stand_on_floor(float x = 0.0f, float floor_right = 1000.0f) {
        add_box(-1000.0f, 100.0f, floor_right + 1000.0f, 50.0f);
        place(x, 60.0f);
        ASSERT_TRUE(settle()) << "the body never came to rest on the floor";
    }
    // One call of the pad handling alone, with no physics after it.
    void input(unsigned int down, float delta = kFrame) {
        pad.frame(down);
        game_state.delta = delta;
        player_handle_input(&player, &game_state);
    }
    // Hanging from a ceiling whose underside is at y = -40, straight above the rope's start.
    void hang_from_ceiling() {
        add_box(-1000.0f, -60.0f, 2000.0f, 20.0f);
        place(0.0f, 0.0f);
        player.hook.crosshair_angle = kStraightUp;
        // Slow motion is on for the shot alone, since SQUARE does not shoot at full speed. The
        // empty pad frame afterwards lets go of SQUARE, so that a test's next press is a fresh
        // one.
        game_state.slow_motion = 1;
        input(kSquare, kSlowFrame);
        game_state.slow_motion = 0;
        pad.frame(0);
        ASSERT_TRUE(player.hook.fixed);
        ASSERT_NEAR(player.hook.length, 52.0f, 1e-3f);
    }
};

TEST_F(Controls, AJumpFromTheGroundLeavesAtTheCapOrWithTheOneFramePush) {
    const struct {
        const char* name;
        float delta;
    } table[] = {{"60 Hz", kFrame}, {"slow motion", kSlowFrame}};
    for (const auto& row : table) {
        for (Polygon& wall : walls) {
            polygon_free(&wall);
        }
        walls.clear();
        stand_on_floor();
        ASSERT_EQ(player.entity.velocity.y, 0.0f);
        step(kCross, row.delta);
        // CROSS is still down in the frame of the jump, so the body goes straight into the glide
        // and gets its weaker gravity.
        EXPECT_EQ(player.jump_state, JUMP_STATE_GLIDING) << row.name;
        EXPECT_EQ(player.inertia.button_press_count, 1) << row.name << ": a jump is a press";
        if (float_equal(row.delta, kFrame)) {
            // 15000 / 60 = 250 px/s, more than the cap, which has just begun to climb.
            EXPECT_EQ(player.entity.velocity.y, -player.inertia.current_velocity.y) << row.name;
        } else {
            // Only 15 px/s, less the glide's gravity of the same frame.
            const float pushed = 0.0f + (-15000.0f * 1.0f) * kSlowFrame;
            // -15 + 0.2 = -14.8 px/s. The factors of 1 and the added zero spell out the float
            // arithmetic step by step, so that an exact comparison is possible.
            EXPECT_EQ(player.entity.velocity.y, pushed + (200.0f * 1.0f) * kSlowFrame) << row.name;
        }
        EXPECT_LT(player.entity.position.y + kBodyHeight, 100.0f) << row.name << ": it left";
    }
}

// The body stands at x = 70 with its right side at 86 and has to walk until its left side passes
// the ledge at 100. The frame limit keeps a body that never gets there from hanging the test.
TEST_F(Controls, AJumpWithinTheForgivenessWindowStartsFromZeroVerticalSpeed) {
    stand_on_floor(70.0f, 100.0f); // the floor ends at x = 100
    int frames = 0;
    while (!player.forgiveness_timer.running && frames < 60) {
        step(kRight);
        ++frames;
    }
    ASSERT_TRUE(player.forgiveness_timer.running) << "the body never walked off the ledge";
    EXPECT_EQ(player.jump_state, JUMP_STATE_GROUNDED) << "still grounded within the window";
    // Some fall speed must already be there, or the check that the jump drops it would prove
    // nothing.
    ASSERT_GT(player.entity.velocity.y, 0.0f);

    // The slow frame keeps the push at 15 px/s. A full frame's 250 px/s would be cut to the cap,
    // and the result would look the same whether or not the fall speed had been dropped.
    step(kRight | kCross, kSlowFrame);
    EXPECT_EQ(player.jump_state, JUMP_STATE_GLIDING);
    EXPECT_FALSE(player.forgiveness_timer.running) << "a jump stops the window";
    const float pushed = 0.0f + (-15000.0f * 1.0f) * kSlowFrame;
    EXPECT_EQ(player.entity.velocity.y, pushed + (200.0f * 1.0f) * kSlowFrame)
        << "the fall speed gathered so far is dropped before the push";
}

TEST_F(Controls, AfterTheForgivenessWindowAJumpPressDoesNothing) {
    stand_on_floor(70.0f, 100.0f);
    while (!player.forgiveness_timer.running) {
        step(kRight);
    }
    // Thirteen frames are about 0.217 s, just past the window of 0.2 s.
    for (int i = 0; i < 13; ++i) { // 0.2 s and a little
        step();
    }
    ASSERT_EQ(player.jump_state, JUMP_STATE_AIRBORNE) << "the window has closed";
    const float vy = player.entity.velocity.y;
    const int presses = player.inertia.button_press_count;
    step(kCross);
    EXPECT_EQ(player.jump_state, JUMP_STATE_AIRBORNE);
    // One frame of the normal gravity adds 700 / 60, about 11.7 px/s. A jump would have turned the
    // speed upwards, and a glide would have added just 3.3.
    EXPECT_EQ(player.entity.velocity.y, vy + (700.0f * 1.0f) * kFrame) << "gravity alone";
    EXPECT_EQ(player.inertia.button_press_count, presses);
}

TEST_F(Controls, GlideGravityLastsWhileCrossIsHeld) {
    stand_on_floor();
    step(kCross);
    // The jump starts near -150 px/s and the glide adds 3.3 px/s a frame, so the top comes after
    // about 45 frames. At the end of the loop the body is still some 50 px above the floor, and no
    // landing cuts the glide short.
    for (int i = 0; i < 59; ++i) { // a second of gliding, past the top of the jump
        const float vy = player.entity.velocity.y;
        step(kCross);
        ASSERT_EQ(player.jump_state, JUMP_STATE_GLIDING) << "frame " << i;
        ASSERT_EQ(player.entity.gravity.y, 200.0f) << "frame " << i;
        ASSERT_EQ(player.entity.velocity.y, vy + (200.0f * 1.0f) * kFrame)
            << "frame " << i << ": holding CROSS pushes only in the frame of the jump";
    }
    EXPECT_GT(player.entity.velocity.y, 0.0f) << "on the way down, still gliding";
    const float vy = player.entity.velocity.y;
    // Letting go of CROSS ends the glide in the same frame: that frame already falls under the
    // full gravity.
    step();
    EXPECT_EQ(player.jump_state, JUMP_STATE_AIRBORNE);
    EXPECT_EQ(player.entity.gravity.y, 700.0f);
    EXPECT_EQ(player.entity.velocity.y, vy + (700.0f * 1.0f) * kFrame);
}

TEST_F(Controls, ATapShorterThanAFrameJumpsWithoutAPush) {
    stand_on_floor();
    // The tap stands in for pad.frame, so the pad handling is called directly; input() would feed
    // another pad frame. The press is seen, but the button is up again, and both the push and the
    // glide depend on it being held.
    pad.tap(kCross);
    game_state.delta = kFrame;
    player_handle_input(&player, &game_state);
    EXPECT_EQ(player.jump_state, JUMP_STATE_AIRBORNE) << "pressed but no longer held";
    EXPECT_EQ(player.entity.velocity.y, 0.0f) << "no push";
    EXPECT_EQ(player.entity.gravity.y, 700.0f);
    EXPECT_EQ(player.inertia.button_press_count, 1) << "the jump still counts as a press";
}

TEST_F(Controls, DownAndCrossOnTheGroundJumpAndDiveInOneFrame) {
    stand_on_floor();
    const float y = player.entity.position.y;
    // The press jumps and DOWN turns the jump into a dive within one call. The dive's gravity of
    // 3000 then drives the body into the floor in the same frame, and that contact restores the
    // grounded state.
    step(kDown | kCross);
    EXPECT_EQ(player.entity.gravity.y, 3000.0f) << "the frame's gravity is the dive's";
    EXPECT_GE(player.entity.velocity.y, 0.0f) << "the jump's push was cancelled";
    EXPECT_NEAR(player.entity.position.y, y, 1e-3f) << "the body stays on the floor";
    EXPECT_EQ(player.jump_state, JUMP_STATE_GROUNDED) << "the floor hit grounds it again";
    EXPECT_FALSE(player.forgiveness_timer.running);
}

TEST_F(Controls, ADiveInTheAirReleasesTheHookAndKeepsTheChainAlive) {
    hang_from_ceiling();
    // The press is registered by hand because this test makes no jump or push that would start a
    // chain. The count must still be 1 at the end, while the test below shows it back at 0 after
    // 13 frames without a dive.
    player_inertia_button_pressed(&player.inertia); // a chain is running
    step(kDown | kCross);
    EXPECT_EQ(player.jump_state, JUMP_STATE_FREE_FALLING);
    EXPECT_FALSE(player.hook.fixed) << "the dive releases the hook";
    EXPECT_EQ(player.entity.gravity.y, 3000.0f);
    for (int i = 0; i < 60; ++i) {
        step(kDown);
    }
    EXPECT_EQ(player.jump_state, JUMP_STATE_FREE_FALLING);
    EXPECT_EQ(player.inertia.button_press_count, 1) << "a second of diving: the chain lives";
    // Gravity adds 50 px/s a frame, so the 61 diving frames bring the speed to about 3050 px/s,
    // far above the vertical cap.
    EXPECT_GT(player.entity.velocity.y, 2500.0f) << "the fall is never limited";

    // A CROSS press alone in the air with no window: no jump, no change of state.
    const float vy = player.entity.velocity.y;
    // DOWN is up in this frame, yet the state and its gravity of 3000 remain: a dive outlasts the
    // button that started it.
    step(kCross);
    EXPECT_EQ(player.jump_state, JUMP_STATE_FREE_FALLING);
    EXPECT_EQ(player.entity.velocity.y, vy + (3000.0f * 1.0f) * kFrame);
}

TEST_F(Controls, WithoutADiveAChainEndsInTheAir) {
    place(0.0f, 0.0f);
    player_inertia_button_pressed(&player.inertia);
    for (int i = 0; i < 13; ++i) {
        step();
    }
    EXPECT_EQ(player.inertia.button_press_count, 0);
}

TEST_F(Controls, CrossWhileHangingReleasesTheHookWithoutAJump) {
    hang_from_ceiling();
    // One press does one thing: it lets go of the rope and is then used up. The state is airborne
    // rather than gliding even though CROSS is down.
    input(kCross);
    EXPECT_FALSE(player.hook.fixed);
    EXPECT_EQ(player.jump_state, JUMP_STATE_AIRBORNE);
    EXPECT_EQ(player.entity.velocity.y, 0.0f) << "no push";
}

TEST_F(Controls, HorizontalPushesWithTheFreshPressBonusAndTheTurnRule) {
    const struct {
        const char* name;
        float vx;
        // A fresh press multiplies the impulse by 1.25, which makes 625 out of 500, and counts
        // towards the chain. A held button does neither.
        bool fresh; // RIGHT or LEFT newly pressed in this frame, else held since before
        unsigned int down;
        // The turning rows work out to (-500 + 50) x 1.25 = -562.5 and (500 + 50) x 1.25 = 687.5.
        float impulse;
        int presses;
    } table[] = {
        {"fresh RIGHT at rest", 0.0f, true, kRight, 625.0f, 1},
        {"held RIGHT at rest", 0.0f, false, kRight, 500.0f, 0},
        {"held LEFT", 20.0f, false, kLeft, -500.0f, 0},
        {"fresh RIGHT while moving right", 50.0f, true, kRight, 625.0f, 1},
        // Turning adds the speed's magnitude: weaker to the left, stronger to the right.
        {"fresh LEFT while moving right", 50.0f, true, kLeft, (-500.0f + 50.0f) * 1.25f, 1},
        {"fresh RIGHT while moving left", -50.0f, true, kRight, (500.0f + 50.0f) * 1.25f, 1},
        {"LEFT and RIGHT pressed together", 0.0f, true, kLeft | kRight, 0.0f, 0},
        {"LEFT and RIGHT held together", 30.0f, false, kLeft | kRight, 0.0f, 0},
    };
    for (const auto& row : table) {
        place(0.0f, 0.0f); // in the air, nothing around
        // Releases the buttons of the row before. For a held row the same buttons are then fed
        // once ahead of the measured frame, so that they are no longer new in it.
        pad.frame(0);
        if (!row.fresh) {
            pad.frame(row.down);
        }
        player.entity.velocity.x = row.vx;
        const bool flip = player.flip_x;
        input(row.down);
        // For a fresh RIGHT at rest this is 625 / 60, about 10.4 px/s. input() runs no physics, so
        // the impulse is the whole change.
        EXPECT_EQ(player.entity.velocity.x, row.vx + (row.impulse * 1.0f) * kFrame) << row.name;
        EXPECT_EQ(player.inertia.button_press_count, row.presses) << row.name;
        if (row.down == (kLeft | kRight)) {
            EXPECT_EQ(player.flip_x, flip) << row.name << ": no press, no turn";
        }
    }
}

TEST_F(Controls, SpeedIsCappedOffTheHookOnly) {
    place(0.0f, 0.0f);
    for (int i = 0; i < 120; ++i) {
        step(kRight);
        // The cap is read again in each frame because it can move while the run goes on.
        ASSERT_LE(player.entity.velocity.x, player.inertia.current_velocity.x) << "frame " << i;
    }
    EXPECT_EQ(player.entity.velocity.x, player.inertia.current_velocity.x) << "held at the cap";
    EXPECT_GT(player.entity.velocity.y, player.inertia.current_velocity.y)
        << "the fall is not limited";

    for (Polygon& wall : walls) {
        polygon_free(&wall);
    }
    walls.clear();
    hang_from_ceiling();
    // Three times the base cap. Off the rope a single frame would cut this to the cap; the bound
    // of 250 leaves room for what the swing itself takes away.
    player.entity.velocity.x = 300.0f;
    step();
    EXPECT_GT(player.entity.velocity.x, 250.0f) << "hanging, the speed is not limited";
}

TEST_F(Controls, ReachIsHalfTheRunningCapUpToItsLimit) {
    // This is the float just below 122.4, written out because 122.4f would round to its upper
    // neighbour, about 122.4000015. The same rounding makes 244.8f slightly too large, so its half
    // lies one float step above the limit and has to be cut back.
    const float limit = 122.39999389648438f;
    const struct {
        float cap_x, reach;
    } table[] = {
        {100.0f, 50.0f},
        {200.0f, 100.0f},
        {244.79997253417969f, 122.39998626708984f}, // one step below twice the limit
        {244.79998779296875f, limit},               // exactly twice the limit
        {244.8f, limit},                            // half of it rounds above the limit
        {1000.0f, limit},
    };
    place(0.0f, 0.0f);
    // The test goes through player_update because the reach is worked out there. A zero step keeps
    // the caps at the values set below.
    game_state.delta = 0.0f; // the caps stand still
    for (const auto& row : table) {
        player.inertia.current_velocity.x = row.cap_x;
        player.inertia.velocity_target.x = row.cap_x;
        player_update(&player, &game_state);
        EXPECT_EQ(player.hook.reach, row.reach) << "cap " << row.cap_x;
        EXPECT_EQ(player.attack_radius, row.reach) << "cap " << row.cap_x;
    }
}

TEST_F(Controls, TheRopeIsReeledBetweenItsShortestLengthAndTheReach) {
    hang_from_ceiling();
    const float reach = player.hook.reach;
    const float length = player.hook.length;
    // The rope moves at 100 px/s, so one frame changes 52 to about 53.67.
    input(kDown);
    EXPECT_EQ(player.hook.length, length + kFrame * 100.0f * 1.0f) << "DOWN lets the rope out";
    // Two hundred frames could move the rope 333 px, several times the distance between its two
    // ends, so both loops run well into their limits. The limits are assigned exactly, which is
    // why EXPECT_EQ holds.
    for (int i = 0; i < 200; ++i) {
        input(kUp);
    }
    EXPECT_EQ(player.hook.length, 0.1f) << "never shorter than 0.1 px";
    input(kUp | kDown);
    EXPECT_EQ(player.hook.length, 0.1f) << "UP and DOWN together keep the length";
    for (int i = 0; i < 200; ++i) {
        input(kDown);
    }
    EXPECT_EQ(player.hook.length, reach) << "never longer than the reach";
    EXPECT_TRUE(player.hook.fixed);
}

TEST_F(Controls, AimingAndShootingOnlyInSlowMotion) {
    // The wall's near face is at x = 60, 52 px from the rope's start at x = 8 and within the reach
    // of 100.
    add_box(60.0f, -50.0f, 10.0f, 100.0f); // a wall to the right
    place(0.0f, 0.0f);

    input(kRight | kSquare);
    EXPECT_EQ(player.hook.crosshair_angle, 0.0f) << "no aiming at full speed";
    EXPECT_FALSE(player.hook.fixed) << "no shooting at full speed";

    game_state.slow_motion = 1;
    input(kRight, kSlowFrame);
    // The angle is kept wrapped by a full turn: 0 + 0.075 becomes 0.075 - 6.2832, about -6.208,
    // which is the same direction. The subtraction is done in double and rounded to float once, as
    // the expected value is.
    EXPECT_EQ(player.hook.crosshair_angle, (float)((double)0.075f - 6.283185307179586))
        << "RIGHT turns the crosshair by one step a frame";
    // SQUARE was up in the call before, so this is a fresh press although the button was also used
    // at full speed above.
    input(kRight | kSquare, kSlowFrame);
    EXPECT_TRUE(player.hook.fixed);
    EXPECT_NEAR(player.hook.fixed_to.x, 60.0f, 1e-3f);
    const float angle = player.hook.crosshair_angle;
    input(kRight, kSlowFrame);
    EXPECT_EQ(player.hook.crosshair_angle, angle) << "a fixed hook is not aimed";

    // SQUARE while hanging in slow motion: released and shot again along the crosshair.
    player.entity.position.y = 10.0f;
    const Vec2 old_anchor = player.hook.fixed_to;
    input(kSquare, kSlowFrame);
    EXPECT_TRUE(player.hook.fixed);
    EXPECT_NEAR(player.hook.fixed_to.y, old_anchor.y + 10.0f, 1e-2f) << "a new anchor";

    // At full speed the same press only releases.
    game_state.slow_motion = 0;
    // SQUARE is still down from the shot; without this empty frame the next call would see a held
    // button and no press.
    pad.frame(0);
    input(kSquare);
    EXPECT_FALSE(player.hook.fixed);
}

TEST_F(Controls, FacingFollowsFreshPressesOrTheSwing) {
    // Off the rope a fresh press decides the facing and a held button does not. On the rope the
    // direction of the swing wins, even against a press the other way, unless the body is nearly
    // still as at 0.05 px/s; then the press decides again.
    const struct {
        const char* name;
        bool hanging;
        float vx;          // before the frame
        unsigned int held; // down before the frame
        unsigned int down; // down at this frame's read
        bool flip_before, flip_after;
    } table[] = {
        {"fresh LEFT", false, 0.0f, 0, kLeft, false, true},
        {"fresh RIGHT", false, 0.0f, 0, kRight, true, false},
        {"LEFT merely held", false, 0.0f, kLeft, kLeft, false, false},
        {"no press", false, -80.0f, 0, 0, false, false},
        {"hanging, swinging left, RIGHT pressed", true, -50.0f, 0, kRight, false, true},
        {"hanging, swinging right", true, 50.0f, 0, 0, true, false},
        {"hanging, nearly still, fresh LEFT", true, 0.05f, 0, kLeft, false, true},
    };
    for (const auto& row : table) {
        // The reset also lets go of the hook fixed by an earlier row and clears the facing, so the
        // row's values have to be set after it.
        place(0.0f, 0.0f);
        if (row.hanging) {
            player.hook.fixed = 1;
            // The anchor is straight above the box centre (8, 12) at a distance of 100, equal to
            // the rope's length, so the rope starts out taut.
            player.hook.fixed_to = Vec2{8.0f, -88.0f};
            player.hook.length = 100.0f;
        }
        pad.frame(row.held);
        player.entity.velocity.x = row.vx;
        player.flip_x = row.flip_before ? 1 : 0;
        input(row.down);
        EXPECT_EQ(player.flip_x, row.flip_after ? 1 : 0) << row.name;
    }
}

TEST_F(Controls, TheCameraFollowsTheBoxCentre) {
    place(300.0f, -40.0f);
    step();
    // The centre is read after the frame, so the focus must come from the box after it has moved,
    // not from where it started.
    const Vec2 center = box_center();
    EXPECT_EQ(game_state.camera_focus.x, center.x);
    EXPECT_EQ(game_state.camera_focus.y, center.y);
}

// The play state's order: the player's update, then the wind-down timer with the same step.
class Goal : public Controls {
  protected:
    // The body starts at x = 0 with its right side at 16, clear of the gate, so a test has to walk
    // it in.
    void SetUp() override {
        Controls::SetUp();
        stand_on_floor();
        level_goal_init(&level.goal, 40.0f, 0.0f, 100.0f); // a gate from x = 40 to 72
        level.level_clock.current_time = 12.5f;
    }
    void play(unsigned int down = 0) {
        // The timer advances in the same call that may have started it, so the frame that reaches
        // the goal already takes 1/60 s off the countdown.
        step(down);
        timer_update(&game_state.end_level_timer, game_state.delta);
    }
};

TEST_F(Goal, TouchingTheClosedGoalDoesNothing) {
    for (int i = 0; i < 120; ++i) {
        play(kRight);
    }
    // The position is the left side of the box, so beyond 72 the whole body has gone through.
    ASSERT_GT(player.entity.position.x, 72.0f) << "the body ran through the gate";
    EXPECT_FALSE(player.goal_reached);
    EXPECT_FALSE(game_state.end_level_timer.running);
    EXPECT_TRUE(level.level_clock.running);
}

TEST_F(Goal, TouchingTheOpenGoalEndsTheRunOnceAndThePadIsIgnored) {
    level.goal.active = 1;
    int frames = 0;
    while (!player.goal_reached && frames < 120) {
        play(kRight);
        ++frames;
    }
    ASSERT_TRUE(player.goal_reached);
    EXPECT_TRUE(game_state.end_level_timer.running);
    EXPECT_FALSE(level.level_clock.running) << "the clock stops";
    EXPECT_EQ(level.level_clock.target_time, 12.5f) << "no previous target: this run";
    // The countdown is 1.5 s, and one step has already been taken from it.
    EXPECT_EQ(game_state.end_level_timer.left, 1.5f - kFrame) << "the goal frame counts";

    // From now on the pad is ignored, while the body keeps moving and colliding.
    level.level_clock.current_time = 20.0f;
    const float vx = player.entity.velocity.x;
    const int presses = player.inertia.button_press_count;
    play(kLeft);
    EXPECT_LE(player.entity.velocity.x, vx) << "no push from LEFT, only friction";
    EXPECT_GE(player.entity.velocity.x, 0.0f);
    EXPECT_FALSE(player.flip_x) << "no turn";
    EXPECT_EQ(player.inertia.button_press_count, presses);
    EXPECT_EQ(level.level_clock.target_time, 12.5f) << "the run ended once";
    EXPECT_NEAR(player.entity.position.y + kBodyHeight, 100.0f, 1e-3f) << "still on the floor";

    // Off the end of the world: the body keeps falling under the last gravity.
    for (Polygon& wall : walls) {
        polygon_free(&wall);
    }
    walls.clear();
    // Nothing is added after this clear(), so the level's own count is zeroed by hand. Left alone,
    // it would still cover a polygon that has been freed.
    level.n_colliders = 0;
    const float vy = player.entity.velocity.y;
    play(kCross);
    // CROSS is down, yet the speed grows by the full gravity of 700: neither the jump nor the
    // lighter glide takes effect once the goal is reached.
    EXPECT_EQ(player.entity.velocity.y, vy + (700.0f * 1.0f) * kFrame) << "falls, no jump";
}

TEST_F(Goal, TheWindDownReturnsToTheMenuAtThe91stStep) {
    level.goal.active = 1;
    while (!player.goal_reached) {
        play(kRight);
    }
    // The goal frame was the first step.
    for (int i = 2; i <= 90; ++i) {
        // Ninety steps of 1/60 s add up to the countdown of 1.5 s, and the level must still be
        // running after the last of them; the change comes with the next step.
        play();
        ASSERT_EQ(game_state.state_id, GAME_STATE_LEVEL) << "step " << i;
    }
    EXPECT_FALSE(game_state.store_time);
    play();
    EXPECT_EQ(game_state.state_id, GAME_STATE_MENU) << "step 91";
    EXPECT_TRUE(game_state.store_time);
    EXPECT_FALSE(game_state.skip_frame) << "the level is drawn once more";
}

TEST(EndLevel, TheClockKeepsTheBetterOfTheOldTargetAndThisRun) {
    const struct {
        // A negative target means that there is none. Zero is a real time, so the last row keeps
        // it against a run of 3 s.
        float target, current, expected;
    } table[] = {
        {-1.0f, 12.5f, 12.5f},                        // no target yet
        {10.0f, 12.5f, 10.0f},                        // slower: the target stays
        {10.0f, 8.0f, 8.0f},                          // faster: replaced
        {10.0f, 9.75f, 9.75f}, {10.0f, 10.0f, 10.0f}, // equal
        {0.0f, 3.0f, 0.0f},                           // a target of 0 is a target
    };
    for (const auto& row : table) {
        // No fixture here: the level and the state start zeroed, and the lines below fill in what
        // ending a run needs. The timer's callback gets its state through trigger_cb_ptr.
        Level level = {};
        GameState game_state = {};
        game_state.level = &level;
        game_state.end_level_timer.countdown = 1.5f;
        game_state.end_level_timer.trigger_cb = end_level_trigger;
        game_state.end_level_timer.trigger_cb_ptr = &game_state;
        level.level_clock.running = 1;
        level.level_clock.target_time = row.target;
        level.level_clock.current_time = row.current;
        level_state_end_level(&game_state);
        EXPECT_EQ(level.level_clock.target_time, row.expected)
            << "target " << row.target << ", run " << row.current;
        EXPECT_FALSE(level.level_clock.running);
        EXPECT_EQ(level.level_clock.current_time, row.current);
        EXPECT_TRUE(game_state.end_level_timer.running);
        EXPECT_EQ(game_state.end_level_timer.left, 1.5f);

        // A second call while the wind-down runs changes nothing.
        timer_update(&game_state.end_level_timer, 0.5f);
        // This time is 5 s better than the run just ended, so a second pass through the ending
        // would replace the target. The timer must likewise go on from 1.5 - 0.5 = 1.0 instead of
        // starting again.
        level.level_clock.current_time = row.current - 5.0f;
        level_state_end_level(&game_state);
        EXPECT_EQ(level.level_clock.target_time, row.expected);
        EXPECT_EQ(game_state.end_level_timer.left, 1.0f);
    }
}

} // namespace
