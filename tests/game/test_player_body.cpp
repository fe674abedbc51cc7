// The player's body: reset, landing, passing ephemeral walls, switching objectives on, the
// look-ahead position and the animations.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/audio_kit.h"
#include "platform/host_audio.h"
#include "test_player_world.h"
#include "utils/float_exact.h"
#include "utils/sound.h"

namespace {

using namespace player_world;

// Adds nothing to World; it gives these tests a suite name of their own.
class Body : public World {};

// The player is disturbed first because a freshly built one could pass these checks without
// place() resetting anything. The coordinates are exact binary fractions, so the floats can be
// compared with EXPECT_EQ.
TEST_F(Body, ResetPutsTheBodyAtRestWithTheRopeAtTheBoxCentre) {
    // Leave some state behind first: moving, facing left, a chain running.
    place(0.0f, 0.0f);
    step(kLeft);
    step(kLeft | kCross);
    ASSERT_NE(player.entity.velocity.x, 0.0f);
    ASSERT_TRUE(player.flip_x);

    place(100.5f, 200.25f);
    EXPECT_EQ(player.entity.position.x, 100.5f);
    EXPECT_EQ(player.entity.position.y, 200.25f);
    EXPECT_EQ(player.entity.velocity.x, 0.0f);
    EXPECT_EQ(player.entity.velocity.y, 0.0f);
    EXPECT_EQ(player.entity.gravity.y, 0.0f);
    EXPECT_EQ(player.entity.mass, 1.0f);
    EXPECT_EQ(player.collider.bbox.origin.x, 100.5f) << "the box's corner is on the body";
    EXPECT_EQ(player.collider.bbox.origin.y, 200.25f);
    EXPECT_EQ(player.collider.bbox.width, kBodyWidth) << "the jump picture's size";
    EXPECT_EQ(player.collider.bbox.height, kBodyHeight);
    // Half of the 16 x 24 box is (8, 12), so the centre is 100.5 + 8 = 108.5 and 200.25 + 12 =
    // 212.25.
    const Vec2 rope = hook_attachment_position(&player.hook);
    EXPECT_EQ(rope.x, 108.5f) << "the rope hangs from the box's centre";
    EXPECT_EQ(rope.y, 212.25f);
    EXPECT_FALSE(player.hook.fixed);
    EXPECT_EQ(player.hook.crosshair_angle, 0.0f);
    // This value, like attack_radius below, holds just until the first player_update, which
    // replaces both by half the running horizontal cap: 50 at the base cap of 100.
    EXPECT_EQ(player.hook.reach, 100.0f);
    EXPECT_EQ(player.jump_state, JUMP_STATE_AIRBORNE);
    EXPECT_FALSE(player.forgiveness_timer.running);
    EXPECT_FALSE(player.goal_reached);
    EXPECT_FALSE(player.flip_x);
    EXPECT_EQ(player.attack_radius, 100.0f);
    EXPECT_EQ(player.inertia.current_velocity.x, 100.0f);
    EXPECT_EQ(player.inertia.current_velocity.y, 150.0f);
    EXPECT_EQ(player.inertia.button_press_count, 0);
}

TEST_F(Body, OnlyASurfaceFacingUpwardsGroundsTheBody) {
    const struct {
        const char* name;
        // The slope's upper left edge runs from (40, -200) to (20, 40), 20 px sideways over 240 px
        // of height, so it faces mostly left and just slightly up. That slight upward part is
        // enough to ground the body, while the truly vertical wall is not.
        std::vector<Vec2> wall;
        Vec2 velocity;
        unsigned int down;            // buttons held throughout
        // Without this check the two rows that expect no grounding would also pass if the body
        // missed the wall altogether.
        bool (*met)(const Player& p); // what the wall's response leaves after a frame
        bool grounds;
    } table[] = {
        {"floor",
         {{-100, 60}, {300, 60}, {300, 100}, {-100, 100}},
         {0, 0},
         0,
         [](const Player& p) {
             // On the floor at y = 60 the 24 px body rests at y = 36. The bound of 30 tells that
             // from a body still standing near its start at y = 0.
             return float_is_zero(p.entity.velocity.y) && p.entity.position.y > 30;
         },
         true},
        {"steep slope facing up",
         {{20, 40}, {40, -200}, {40, 200}},
         {100, 0},
         kRight,
         [](const Player& p) { return p.entity.velocity.x < 99.0f; },
         true},
        {"vertical wall",
         {{30, -500}, {60, -500}, {60, 500}, {30, 500}},
         {100, 0},
         kRight,
         [](const Player& p) { return float_is_zero(p.entity.velocity.x); },
         false},
        {"ceiling",
         {{-100, -60}, {300, -60}, {300, -10}, {-100, -10}},
         {0, -150},
         0,
         [](const Player& p) { return float_is_zero(p.entity.velocity.y); },
         false},
    };
    for (const auto& row : table) {
        // Every row must meet its own wall alone, so the previous one goes first. The polygons are
        // released before clear() forgets them.
        for (Polygon& wall : walls) {
            polygon_free(&wall);
        }
        walls.clear();
        add_wall(row.wall);
        place(0.0f, 0.0f);
        // This has to follow place(), which sets the velocity back to zero.
        player.entity.velocity = row.velocity;
        bool met = false;
        bool grounded = false;
        for (int i = 0; i < 30; ++i) {
            step(row.down);
            // Both results are latched over the half second, because a contact may last a single
            // frame: after the ceiling stops the rise, gravity pulls the body away again.
            met = met || row.met(player);
            grounded = grounded || player.jump_state == JUMP_STATE_GROUNDED;
        }
        EXPECT_TRUE(met) << row.name << ": the body never met the wall";
        EXPECT_EQ(grounded, row.grounds) << row.name;
    }
}

TEST_F(Body, LandingLeavesTheBodyOnTheFloorLine) {
    add_box(-100.0f, 100.0f, 400.0f, 50.0f);
    place(0.0f, 40.0f);
    // The box's lower edge starts at 40 + 24 = 64, so the body falls 36 px before it lands.
    ASSERT_TRUE(settle());
    EXPECT_NEAR(player.entity.position.y + kBodyHeight, 100.0f, 1e-3f);
    EXPECT_EQ(player.collider.bbox.origin.y, player.entity.position.y)
        << "the box follows the corrected movement";
    EXPECT_EQ(player.collider.bbox.origin.x, player.entity.position.x);
    // Resting: frame after frame it stays there, grounded, without the forgiveness timer.
    for (int i = 0; i < 60; ++i) {
        // Gravity presses the body into the floor again in these frames, and the contact must keep
        // renewing the grounded state. A frame that lost the floor would start the forgiveness
        // timer, as walking off a ledge does.
        step();
        ASSERT_EQ(player.jump_state, JUMP_STATE_GROUNDED) << "frame " << i;
        ASSERT_FALSE(player.forgiveness_timer.running) << "frame " << i;
    }
    EXPECT_NEAR(player.entity.position.y + kBodyHeight, 100.0f, 1e-3f);
}

// Whether the wall stops the body depends on the look-ahead position. With caps of (1000, 150) a
// speed of 1000 looks about 128 px ahead, from x = 150 to about 278 and beyond the wall's far side
// at 240. With the base caps a speed of 100 starts with about 10 px, less than the wall's 40.
TEST_F(Body, AFastBodyPassesAnEphemeralWallWhoseBoxItsLookAheadHasLeft) {
    const struct {
        const char* name;
        bool ephemeral;
        float speed; // px/s to the right, with the horizontal cap raised to match
        bool passes;
    } table[] = {
        {"fast, ephemeral", true, 1000.0f, true},
        {"slow, ephemeral", true, 100.0f, false},
        {"fast, solid", false, 1000.0f, false},
    };
    for (const auto& row : table) {
        for (Polygon& wall : walls) {
            polygon_free(&wall);
        }
        walls.clear();
        // Thicker than the slow body's look-ahead, so that one of its corners lands inside.
        add_box(200.0f, -500.0f, 40.0f, 1000.0f, row.ephemeral);
        place(150.0f, 0.0f);
        // place() has put the cap back to 100, and a frame would cut a speed of 1000 down to it.
        // The running cap and its target get the same value, so the cap stays put for the whole
        // run.
        player.inertia.current_velocity.x = row.speed;
        player.inertia.velocity_target.x = row.speed;
        player.entity.velocity.x = row.speed;
        for (int i = 0; i < 60; ++i) {
            step();
        }
        if (row.passes) {
            // The wall spans x = 200 to 240. Passing means that even the body's left side is
            // beyond it; being stopped means that its right side stays at 200, give or take
            // rounding.
            EXPECT_GT(player.entity.position.x, 240.0f) << row.name;
            EXPECT_NEAR(player.entity.velocity.x, row.speed, 1e-3f) << row.name << ": untouched";
        } else {
            EXPECT_LE(player.entity.position.x + kBodyWidth, 200.001f) << row.name;
            EXPECT_EQ(player.entity.velocity.x, 0.0f) << row.name;
        }
        EXPECT_EQ(player.jump_state, JUMP_STATE_AIRBORNE) << row.name;
    }
}

// Ten frames at 2000 px/s cover more than 333 px, and the look-ahead at that speed reaches
// hundreds of pixels, far beyond the 40 px floor. A final y above 140 puts the whole body below
// the floor's underside.
TEST_F(Body, AFastFallThroughAnEphemeralFloorDoesNotLand) {
    add_box(-100.0f, 100.0f, 400.0f, 40.0f, true);
    place(0.0f, 0.0f);
    player.entity.velocity.y = 2000.0f;
    for (int i = 0; i < 10; ++i) {
        step();
    }
    EXPECT_GT(player.entity.position.y, 140.0f);
    EXPECT_NE(player.jump_state, JUMP_STATE_GROUNDED);
}

TEST_F(Body, LookAheadIsTheBodyMovedAlongItsVelocity) {
    place(50.0f, 60.0f);
    Vec2 p = player_phasing_position(&player);
    EXPECT_EQ(p.x, 50.0f) << "at rest it is the body's own position";
    EXPECT_EQ(p.y, 60.0f);

    // Moving as fast as the caps' magnitude: one frame plus sqrt(0.0125) s ahead.
    player.delta = kFrame;
    player.entity.velocity = Vec2{100.0f, 150.0f};
    p = player_phasing_position(&player);
    // About 0.0167 + 0.1118 = 0.1285 s, which puts the look-ahead near (62.85, 79.27).
    const float t = kFrame + sqrtf(0.0125f);
    EXPECT_NEAR(p.x, 50.0f + 100.0f * t, 1e-4f);
    EXPECT_NEAR(p.y, 60.0f + 150.0f * t, 1e-4f);
    EXPECT_EQ(player.entity.position.x, 50.0f) << "the body does not move";
    EXPECT_EQ(player.entity.position_last_frame.x, 50.0f);

    // A quarter of that speed looks half as far ahead, beyond the frame.
    player.entity.velocity = Vec2{25.0f, 37.5f};
    p = player_phasing_position(&player);
    // The time grows with the square root of the speed: a quarter of the speed gives 0.0559 s
    // instead of 0.1118 s, and the frame is added in full. The result is x = 50 + 25 x 0.0726,
    // about 51.8.
    const float t_quarter = kFrame + sqrtf(0.25f * 0.0125f);
    EXPECT_NEAR(p.x, 50.0f + 25.0f * t_quarter, 1e-4f);
}

TEST_F(Body, OnTheGroundOnlyTheShownAnimationAdvances) {
    const struct {
        const char* name;
        JumpState state;
        float speed;
        size_t idle_frame, run_frame;
    } table[] = {
        {"grounded at exactly 0.5 px/s: idle", JUMP_STATE_GROUNDED, 0.5f, 1, 0},
        {"grounded just above 0.5 px/s: run", JUMP_STATE_GROUNDED, 0.5001f, 0, 1},
        {"airborne at rest: neither", JUMP_STATE_AIRBORNE, 0.0f, 0, 0},
        {"gliding while running: neither", JUMP_STATE_GLIDING, 80.0f, 0, 0},
    };
    for (const auto& row : table) {
        // Indices and ticks both start over for each row. Time left on a tick from the row before
        // would shift the moment of the next picture change.
        player.idle_anim_sprite.rendered_frame_idx = 0;
        player.run_anim_sprite.rendered_frame_idx = 0;
        timer_reset(&player.idle_anim_sprite.frame_tick);
        timer_reset(&player.run_anim_sprite.frame_tick);
        player.jump_state = row.state;
        player.entity.velocity = Vec2{row.speed, 0.0f};
        // Idleness is judged by speed alone: the airborne row at rest counts as idle too, although
        // neither animation advances there.
        EXPECT_EQ(player_is_idle(&player), row.speed <= 0.5f ? 1 : 0) << row.name;
        // A picture lasts 1/6 s, about 0.167 s, so 0.2 s moves the index by exactly one.
        player_handle_sprites(&player, 0.2f); // more than one frame of the 6 fps animations
        EXPECT_EQ(player.idle_anim_sprite.rendered_frame_idx, row.idle_frame) << row.name;
        EXPECT_EQ(player.run_anim_sprite.rendered_frame_idx, row.run_frame) << row.name;
    }
}

// The chimes go to the headless kit's log, one line per play.
class Objectives : public World {
  protected:
    void SetUp() override {
        World::SetUp();
        char path[] = "/tmp/zelto_player_audio_XXXXXX";
        // mkstemp replaces the six X in place, which is why the path is a writable array. The
        // descriptor is closed at once because the log is written and read through its path.
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        log_path = path;
        // The variable is set before the audio is initialised, so that the log path is already
        // there when the kit starts.
        setenv("ZELTO_AUDIO_LOG", log_path.c_str(), 1);
        oslInit(0);
        oslInitAudioME(OSL_FMT_MP3);
        // The slot is global and shared with other tests, so its content is kept here and put back
        // in TearDown.
        saved_chime = all_sounds[SOUND_ID_CHIME_HIT];
        // Any file that opens will do: the kit does not decode.
        ASSERT_TRUE(sound_load(&all_sounds[SOUND_ID_CHIME_HIT], 1, 0,
                               ZELTO_SOURCE_DIR "/tests/game/test_player_body.cpp"));
        place(100.0f, 100.0f); // box centre (108, 112)
    }
    void TearDown() override {
        host_audio_close();
        all_sounds[SOUND_ID_CHIME_HIT] = saved_chime;
        unlink(log_path.c_str());
        World::TearDown();
    }
    // Counts the log lines that record a play. A log that cannot be opened gives -1, which matches
    // no expected count, so it cannot pass for silence.
    int chimes() const {
        FILE* log = fopen(log_path.c_str(), "r");
        if (log == nullptr) {
            return -1;
        }
        int count = 0;
        char line[512];
        while (fgets(line, sizeof line, log) != nullptr) {
            count += strstr(line, " play 1 ") != nullptr ? 1 : 0;
        }
        fclose(log);
        return count;
    }

    std::string log_path;
    Sound saved_chime = {};
};

TEST_F(Objectives, SwitchedOnWithinTheRadiusIncludingExactlyAtItAndNeverTwice) {
    const struct {
        float cx, cy;
        bool on;
    } table[] = {
        {158.0f, 112.0f, true},   // 50 to the right: exactly the radius
        {108.0f, 62.0f, true},    // 50 above
        {138.0f, 152.0f, true},   // (30, 40): 50
        {139.0f, 152.0f, false},  // (31, 40): 50.6
        {158.01f, 112.0f, false}, // just beyond
        {108.0f, 112.0f, true},   // at the centre
    };
    for (const auto& row : table) {
        add_objective_centred_at(row.cx, row.cy);
    }
    // The radius is set by hand and player_handle_attack is called directly, because player_update
    // would first overwrite the radius with half the cap.
    player.attack_radius = 50.0f;
    player_handle_attack(&player, &game_state);
    int expected_on = 0;
    for (size_t i = 0; i < objectives.size(); ++i) {
        // Objectives are added in table order, so the index is the same in both.
        EXPECT_EQ(objectives[i].active, table[i].on ? 1 : 0)
            << "objective at (" << table[i].cx << ", " << table[i].cy << ")";
        expected_on += table[i].on ? 1 : 0;
    }
    EXPECT_EQ(chimes(), expected_on) << "one chime per objective switched on";

    player_handle_attack(&player, &game_state);
    player_handle_attack(&player, &game_state);
    EXPECT_EQ(chimes(), expected_on) << "objectives already on are never switched again";
}

TEST_F(Objectives, TheFrameSwitchesOnWithHalfTheRunningCapAsRadius) {
    // 49 px below the box's centre: within the radius of 50 at the base caps, not within 48.
    add_objective_centred_at(108.0f, 161.0f);
    // Half of 96 is 48, which misses the objective 161 - 112 = 49 px away; half of 100 is 50 and
    // reaches it. The target is set along with the cap so that the two agree.
    player.inertia.current_velocity.x = 96.0f;
    player.inertia.velocity_target.x = 96.0f;
    game_state.delta = 0.0f; // nothing moves
    player_update(&player, &game_state);
    EXPECT_EQ(player.attack_radius, 48.0f);
    EXPECT_FALSE(objectives[0].active);

    player.inertia.current_velocity.x = 100.0f;
    player.inertia.velocity_target.x = 100.0f;
    player_update(&player, &game_state);
    EXPECT_EQ(player.attack_radius, 50.0f);
    EXPECT_TRUE(objectives[0].active);
    EXPECT_EQ(chimes(), 1);
}

} // namespace
