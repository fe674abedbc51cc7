// The grappling hook: the ray cast against the level's walls, anchoring, the rope's forces, the
// steering wrap, and the drawn rope and preview.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <set>
#include <utility>
#include <vector>

#include "hook/hook.h"
#include "math/fmath.h"
#include "test_player_world.h"

namespace {

using namespace player_world;

typedef std::set<std::pair<int, int>> PixelSet;

const Color kWhite = {255, 255, 255, 255};
const Color kBlack = {0, 0, 0, 255};
const Color kGreen = {0, 255, 0, 255};
const Color kRed = {255, 0, 0, 255};
const Vec2 kOffset = {8.0f, 12.0f}; // the rope starts at (8, 12) while the body is at (0, 0)

bool same_color(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

class HookWorld : public World {
  protected:
    void SetUp() override {
        World::SetUp();
        const Vec2 no_gravity = {0.0f, 0.0f};
        entity_init(&body, 1.0f, 0.0f, 0.0f, &no_gravity);
        hook_init(&hook, &body, &kOffset, 100.0f, 0.075f);
        // What a miss must leave alone.
        hook.fixed_to = Vec2{-1.0f, -2.0f};
        hook.length = 7.0f;
        screen.assign((size_t)BUFFER_WIDTH * SCREEN_HEIGHT, kWhite);
        draw_buffer = screen.data();
    }
    void TearDown() override {
        draw_buffer = nullptr;
        World::TearDown();
    }

    // A wall whose left side, facing the shooter, stands at x from y = -50 to 50.
    size_t add_post(float x, bool ephemeral = false) {
        return add_box(x, -50.0f, 10.0f, 100.0f, ephemeral);
    }
    // The pixels not white any more, and whether all of them have the given colour.
    PixelSet painted(const Color* all_of = nullptr, bool* all_match = nullptr) const {
        PixelSet result;
        if (all_match != nullptr) {
            *all_match = true;
        }
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < BUFFER_WIDTH; ++x) {
                const Color& c = screen[(size_t)y * BUFFER_WIDTH + (size_t)x];
                if (same_color(c, kWhite)) {
                    continue;
                }
                result.insert({x, y});
                if (all_of != nullptr && !same_color(c, *all_of)) {
                    *all_match = false;
                }
            }
        }
        return result;
    }
    Vec2 force_after_pull(float delta = kFrame) {
        body.force = Vec2{0.0f, 0.0f};
        hook_apply_impulse(&hook, delta);
        return body.force;
    }

    Entity body = {};
    Hook hook = {};
    std::vector<Color> screen;
};

TEST_F(HookWorld, AShotAnchorsTautOnTheNearestWallFacingTheShooter) {
    // The ray points right from (8, 12), so it is exactly horizontal.
    const struct {
        const char* name;
        std::vector<float> posts; // left sides of walls, in index order
        std::vector<float> boxes; // x of 20-wide boxes around the shooter, from y = 0 to 24
        float reach;
        bool hit;
        float anchor_x;
    } table[] = {
        {"one wall", {50.0f}, {}, 100.0f, true, 50.0f},
        {"nearer wall listed second", {80.0f, 50.0f}, {}, 100.0f, true, 50.0f},
        {"nearer wall listed first", {50.0f, 80.0f}, {}, 100.0f, true, 50.0f},
        {"wall beyond the reach", {50.0f}, {}, 41.0f, false, 0.0f},
        {"hit exactly at the crosshair", {50.0f}, {}, 42.0f, true, 50.0f},
        {"wall behind the shooter", {-50.0f}, {}, 100.0f, false, 0.0f},
        {"ray leaving the wall it starts in", {}, {0.0f}, 100.0f, false, 0.0f},
        {"leaving one wall, hitting the next", {60.0f}, {0.0f}, 100.0f, true, 60.0f},
    };
    for (const auto& row : table) {
        for (Polygon& wall : walls) {
            polygon_free(&wall);
        }
        walls.clear();
        level.n_colliders = 0;
        for (float x : row.posts) {
            add_post(x);
        }
        for (float x : row.boxes) {
            add_box(x, 0.0f, 20.0f, 24.0f);
        }
        hook_init(&hook, &body, &kOffset, row.reach, 0.075f);
        hook.fixed_to = Vec2{-1.0f, -2.0f};
        hook.length = 7.0f;

        hook_shoot(&hook, &game_state);
        EXPECT_EQ(hook.fixed, row.hit ? 1 : 0) << row.name;
        if (row.hit) {
            EXPECT_NEAR(hook.fixed_to.x, row.anchor_x, 1e-4f) << row.name;
            EXPECT_NEAR(hook.fixed_to.y, 12.0f, 1e-4f) << row.name;
            const Vec2 start = hook_attachment_position(&hook);
            const Vec2 rope = vec2_subtract(&hook.fixed_to, &start);
            EXPECT_EQ(hook.length, vec2_magnitude(&rope)) << row.name << ": rope starts taut";
            EXPECT_NEAR(hook.length, row.anchor_x - 8.0f, 1e-4f) << row.name;
            // Taut, at rest, without gravity: the rope pulls with nothing at all.
            const Vec2 force = force_after_pull();
            EXPECT_EQ(force.x, 0.0f) << row.name;
            EXPECT_EQ(force.y, 0.0f) << row.name;
        } else {
            EXPECT_EQ(hook.fixed_to.x, -1.0f) << row.name << ": a miss keeps the anchor";
            EXPECT_EQ(hook.fixed_to.y, -2.0f) << row.name;
            EXPECT_EQ(hook.length, 7.0f) << row.name << ": a miss keeps the length";
        }
    }
}

TEST_F(HookWorld, EphemeralWallsStopTheHook) {
    add_post(30.0f, true);
    hook_shoot(&hook, &game_state);
    ASSERT_TRUE(hook.fixed);
    EXPECT_NEAR(hook.fixed_to.x, 30.0f, 1e-4f);
}

TEST_F(HookWorld, AShotFromAPointOnAWallEdgeIsRefused) {
    // The rope would start on the wall's left side: a rope of length 0.
    add_box(8.0f, -50.0f, 20.0f, 100.0f);
    Vec2 hit = {0.0f, 0.0f};
    ASSERT_TRUE(hook_check_colliders(&hook, &game_state, &hit)) << "the ray itself hits";
    EXPECT_EQ(hit.x, 8.0f);
    EXPECT_EQ(hit.y, 12.0f);

    hook_shoot(&hook, &game_state);
    EXPECT_FALSE(hook.fixed) << "no rope of length 0";
    EXPECT_EQ(hook.fixed_to.x, -1.0f);
    EXPECT_EQ(hook.fixed_to.y, -2.0f);
    EXPECT_EQ(hook.length, 7.0f);

    // The preview shows it as a miss: red, out to the crosshair.
    hook_draw_hook_preview(&hook, &game_state);
    bool all_red = false;
    const PixelSet pixels = painted(&kRed, &all_red);
    EXPECT_FALSE(pixels.empty());
    EXPECT_TRUE(all_red);
}

TEST_F(HookWorld, ReleaseAndALaterMissKeepAnchorAndLength) {
    add_post(50.0f);
    hook_shoot(&hook, &game_state);
    ASSERT_TRUE(hook.fixed);
    const Vec2 shot_anchor = hook.fixed_to;
    hook.length = 30.0f; // reeled in by the player
    hook_release(&hook);
    EXPECT_FALSE(hook.fixed);
    EXPECT_EQ(hook.fixed_to.x, shot_anchor.x);
    EXPECT_EQ(hook.fixed_to.y, shot_anchor.y);
    const Vec2 anchor = hook.fixed_to;
    EXPECT_EQ(hook.length, 30.0f);

    hook.crosshair_angle = -3.14159265f; // now aiming left, at nothing
    hook_shoot(&hook, &game_state);
    EXPECT_FALSE(hook.fixed);
    EXPECT_EQ(hook.fixed_to.x, anchor.x);
    EXPECT_EQ(hook.fixed_to.y, anchor.y);
    EXPECT_EQ(hook.length, 30.0f);
}

TEST_F(HookWorld, UpdatePullsOnlyWhileAnchored) {
    body.gravity = Vec2{0.0f, 700.0f};
    hook.fixed_to = Vec2{8.0f, -88.0f};
    hook.length = 100.0f;
    game_state.delta = kFrame;
    hook_update(&hook, &game_state);
    EXPECT_EQ(body.force.y, 0.0f) << "a free hook adds nothing";
    hook.fixed = 1;
    hook_update(&hook, &game_state);
    EXPECT_EQ(body.force.y, -700.0f);
}

TEST_F(HookWorld, RopeForcesCancelGravityAlongTheRopeAndHoldItsLength) {
    const struct {
        const char* name;
        Vec2 gravity;
        Vec2 velocity;
        Vec2 anchor;  // relative to the rope's start (8, 12)
        float length; // rest length
        Vec2 force;
        float tolerance;
    } table[] = {
        {"hanging below the anchor", {0, 700}, {0, 0}, {0, -100}, 100, {0, -700}, 0},
        {"standing above the anchor", {0, 700}, {0, 0}, {0, 100}, 100, {0, -700}, 0},
        {"level with the anchor", {0, 700}, {0, 0}, {100, 0}, 100, {0, 0}, 0},
        {"no gravity", {0, 0}, {0, 0}, {0, -100}, 100, {0, 0}, 0},
        {"at 45 degrees", {0, 700}, {0, 0}, {100, -100}, sqrtf(20000.0f), {350, -350}, 1e-3f},
        {"swinging at 50 px/s", {0, 0}, {30, 40}, {0, -100}, 100, {0, -25}, 0},
        {"rope 1 px too long", {0, 0}, {0, 0}, {0, -100}, 99, {0, -1000}, 0},
        {"rope 1 px too short", {0, 0}, {0, 0}, {0, -100}, 101, {0, 1000}, 0},
        {"all three", {0, 700}, {30, 40}, {0, -100}, 99, {0, -1725.2525f}, 1e-3f},
    };
    for (const auto& row : table) {
        body.gravity = row.gravity;
        body.velocity = row.velocity;
        hook.fixed = 1;
        hook.fixed_to = Vec2{8.0f + row.anchor.x, 12.0f + row.anchor.y};
        hook.length = row.length;
        const Vec2 force = force_after_pull();
        EXPECT_NEAR(force.x, row.force.x, row.tolerance) << row.name;
        EXPECT_NEAR(force.y, row.force.y, row.tolerance) << row.name;
        EXPECT_EQ(body.gravity.y, row.gravity.y) << row.name << ": gravity is not touched";
        EXPECT_EQ(body.velocity.x, row.velocity.x) << row.name << ": velocity is not touched";
    }
}

// The pull that swings the body round is v^2 / r along the rope. r is the rope's length, but
// never less than the shortest rope a shot gives (half the body's smaller side: 8 px for the
// rope that starts at (8, 12) of a 16 x 24 box) nor than the way the body covers in the frame.
// Reeled in to 0.1 px against a wall, the pull used to be 80 times that of the shortest shot
// and grew with the square of the speed it made; at ordinary lengths nothing changes.
TEST_F(HookWorld, TheSwingingPullIsBoundedByTheShortestShotAndTheFramesWay) {
    const struct {
        const char* name;
        float speed;  // straight across the rope, which hangs 100 px long...
        float length; // ...from a rest length of this
        float delta;
        float pull; // towards the anchor, above the spring's
    } table[] = {
        {"an ordinary swing", 500.0f, 50.0f, kFrame, 500.0f * 500.0f / 50.0f},
        {"the shortest shot", 200.0f, 8.0f, kFrame, 200.0f * 200.0f / 8.0f},
        {"reeled in to 0.1 px", 200.0f, 0.1f, kFrame, 200.0f * 200.0f / 8.0f},
        {"reeled in, in slow motion", 200.0f, 0.1f, kSlowFrame, 200.0f * 200.0f / 8.0f},
        {"fast on a short rope", 1200.0f, 8.0f, kFrame, 1200.0f * 1200.0f / (1200.0f * kFrame)},
        {"a long frame", 300.0f, 50.0f, 1.0f, 300.0f * 300.0f / 300.0f},
    };
    for (const auto& row : table) {
        body.gravity = Vec2{0.0f, 0.0f};
        body.velocity = Vec2{row.speed, 0.0f};
        hook.fixed = 1;
        hook.fixed_to = Vec2{8.0f, 12.0f - 100.0f};
        hook.length = row.length;
        // The spring's part, 1000 per px of stretch (softened in the long frame, see below).
        const float stiffness =
            (row.delta * row.delta * 1000.0f > 1.0f) ? 1.0f / (row.delta * row.delta) : 1000.0f;
        const float spring = (100.0f - row.length) * stiffness;
        const Vec2 force = force_after_pull(row.delta);
        EXPECT_EQ(force.x, 0.0f) << row.name;
        EXPECT_NEAR(-force.y - spring, row.pull, row.pull * 1e-5f)
            << row.name << ": expected a pull of " << row.pull << ", got " << -force.y - spring;
    }
}

// In a frame longer than 1 / sqrt(1000) s the spring would carry the body past the rope's
// length by more than the stretch, further at every such frame: it is softened to 1 / dt^2
// there, so that one frame's pull moves the body by the stretch at most. At 60 Hz and in slow
// motion it keeps its 1000 per px.
TEST_F(HookWorld, TheSpringNeverThrowsTheBodyPastTheRopeInOneFrame) {
    const struct {
        float delta;
        float stiffness;
    } table[] = {
        {kFrame, 1000.0f}, {kSlowFrame, 1000.0f}, {0.03f, 1000.0f},
        {0.25f, 16.0f},    {1.0f, 1.0f},          {60.0f, 1.0f / 3600.0f},
    };
    for (const auto& row : table) {
        body.gravity = Vec2{0.0f, 0.0f};
        body.velocity = Vec2{0.0f, 0.0f};
        hook.fixed = 1;
        hook.fixed_to = Vec2{8.0f, 12.0f - 100.0f};
        hook.length = 90.0f;
        const Vec2 force = force_after_pull(row.delta);
        EXPECT_NEAR(-force.y, 10.0f * row.stiffness, 10.0f * row.stiffness * 1e-5f)
            << "a frame of " << row.delta << " s";
        // Integrated over the frame, the pull closes at most the 10 px of stretch.
        EXPECT_LE(-force.y * row.delta * row.delta, 10.0f * (1.0f + 1e-5f))
            << "a frame of " << row.delta << " s";
    }
}

TEST_F(HookWorld, SteeringWrapsIntoMinusTwoPiToZero) {
    const double two_pi = 6.283185307179586;
    const struct {
        float from, sign, expected;
    } table[] = {
        {0.0f, 1.0f, (float)((double)0.075f - two_pi)},
        {0.0f, -1.0f, -0.075f},
        {0.0f, 0.0f, 0.0f},
        {-1.0f, 1.0f, -1.0f + 0.075f},
        {-6.25f, -1.0f, (float)((double)(-6.25f - 0.075f) + two_pi)},
        // The float nearest -2 pi lies below -2 pi in double, so it wraps to just below 0.
        {-6.2831855f, 0.0f, (float)((double)-6.2831855f + two_pi)},
    };
    for (const auto& row : table) {
        hook.crosshair_angle = row.from;
        hook_move_crosshair(&hook, row.sign);
        EXPECT_EQ(hook.crosshair_angle, row.expected) << "from " << row.from << " by " << row.sign;
    }
    for (float sign : {1.0f, -1.0f}) {
        hook.crosshair_angle = 0.0f;
        for (int i = 0; i < 10000; ++i) {
            hook_move_crosshair(&hook, sign);
            ASSERT_LE((double)hook.crosshair_angle, 0.0) << "step " << i << " sign " << sign;
            ASSERT_GE((double)hook.crosshair_angle, -two_pi) << "step " << i << " sign " << sign;
        }
    }
}

TEST_F(HookWorld, CrosshairLiesReachPixelsAlongTheAngle) {
    hook.reach = 50.0f;
    hook.crosshair_angle = 0.0f;
    Vec2 c = hook_crosshair(&hook);
    EXPECT_EQ(c.x, 58.0f);
    EXPECT_EQ(c.y, 12.0f);
    hook.crosshair_angle = -1.5707964f; // straight up
    c = hook_crosshair(&hook);
    EXPECT_NEAR(c.x, 8.0f, 1e-5f);
    EXPECT_EQ(c.y, -38.0f);
    body.position = Vec2{100.0f, 200.0f};
    const Vec2 a = hook_attachment_position(&hook);
    EXPECT_EQ(a.x, 108.0f) << "the rope starts at the body's position plus the offset";
    EXPECT_EQ(a.y, 212.0f);
}

TEST_F(HookWorld, RopeDotsFollowTheWaveAndAreClippedOneByOne) {
    const struct {
        const char* name;
        Vec2 start, end;
        PixelSet expected;
    } table[] = {
        {"start equal to end", {100.0f, 50.0f}, {100.0f, 50.0f}, {}},
        // Length 1: two steps, four dots, 2.5 px either side, then 2.5 cos(0.25).
        {"length 1", {100.5f, 50.5f}, {100.5f, 51.5f}, {{98, 50}, {103, 50}, {98, 51}, {102, 51}}},
        {"-1 < x < 0 lands in column 0", {2.0f, 100.0f}, {2.0f, 100.5f}, {{0, 100}, {4, 100}}},
        {"x = 480.5 is skipped", {478.0f, 100.0f}, {478.0f, 100.5f}, {{475, 100}}},
        {"y = 272.5 is skipped", {100.0f, 270.0f}, {100.5f, 270.0f}, {{100, 267}}},
        {"y = -1 is skipped", {100.0f, 1.5f}, {100.5f, 1.5f}, {{100, 4}}},
    };
    for (const auto& row : table) {
        screen.assign(screen.size(), kWhite);
        draw_procedural_hook(&row.start, &row.end, &kBlack);
        EXPECT_EQ(painted(), row.expected) << row.name;
    }
}

uint32_t bits_of(float x) {
    uint32_t bits = 0;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The wave's factors come from a table worked out once; every step a rope can reach, from a
// rope reeled all the way in (one step) to ropes longer than the table, must give the cosine
// itself, bit for bit.
TEST(HookRopeWave, EveryStepGivesTheCosineOfAQuarterRadianPerStep) {
    int differences = 0;
    for (int step = 0; step <= 4096; ++step) {
        const float expected = fmath_cosf((float)step * 0.25f);
        const float got = hook_rope_wave(step);
        if (bits_of(got) != bits_of(expected) && ++differences <= 5) {
            ADD_FAILURE() << "step " << step << ": expected " << expected << ", got " << got;
        }
    }
    EXPECT_EQ(differences, 0);
    // Steps far past any table, up to the most an int can count.
    for (int step : {100000, 1 << 24, 2147483647}) {
        EXPECT_EQ(bits_of(hook_rope_wave(step)), bits_of(fmath_cosf((float)step * 0.25f)))
            << "step " << step;
    }
}

// The dots of a rope as the cosine itself places them, the drawing's own arithmetic.
PixelSet rope_dots(const Vec2& start, const Vec2& end) {
    PixelSet dots;
    Vec2 v = vec2_subtract(&end, &start);
    const float length = vec2_magnitude(&v);
    vec2_normalize(&v);
    const Vec2 across = {-v.y, v.x};
    const Vec2 n = vec2_mult_scalar(2.5f, &across);
    const int iterations = (int)ceilf(length / 0.5f);
    const Vec2 increment = vec2_mult_scalar(0.5f, &v);
    Vec2 point = start;
    for (int it = 0; it < iterations; ++it) {
        const Vec2 offset = vec2_mult_scalar(fmath_cosf((float)it * 0.25f), &n);
        for (const Vec2& p : {vec2_add(&point, &offset), vec2_subtract(&point, &offset)}) {
            if (p.x > -1.0f && p.x < (float)SCREEN_WIDTH && p.y > -1.0f &&
                p.y < (float)SCREEN_HEIGHT) {
                dots.insert({(int)p.x, (int)p.y});
            }
        }
        point = vec2_add(&point, &increment);
    }
    return dots;
}

TEST_F(HookWorld, RopesOfEveryLengthPutTheirDotsWhereTheCosinePutsThem) {
    const struct {
        const char* name;
        Vec2 start, end;
    } table[] = {
        {"reeled all the way in (0.1 px)", {200.0f, 100.0f}, {200.1f, 100.0f}},
        {"half a step", {200.0f, 100.0f}, {200.0f, 100.25f}},
        {"the longest reach, level", {10.0f, 100.0f}, {132.4f, 100.0f}},
        {"the longest reach, slanted", {300.0f, 200.0f}, {213.45f, 113.45f}},
        {"stretched past the table's 256 px", {5.0f, 10.0f}, {470.0f, 260.0f}},
        {"far longer, mostly off screen", {-3000.0f, 50.0f}, {400.0f, 120.0f}},
    };
    for (const auto& row : table) {
        screen.assign(screen.size(), kWhite);
        draw_procedural_hook(&row.start, &row.end, &kBlack);
        const PixelSet expected = rope_dots(row.start, row.end);
        EXPECT_FALSE(expected.empty()) << row.name;
        EXPECT_EQ(painted(), expected) << row.name;
    }
}

TEST_F(HookWorld, AnchoredRopeIsDrawnBlackThroughTheCamera) {
    hook_draw(&hook, &game_state);
    EXPECT_TRUE(painted().empty()) << "a free hook draws no rope";

    hook.fixed = 1;
    hook.fixed_to = Vec2{208.0f, 12.0f};
    hook.length = 200.0f;
    // The camera's top-left corner at (100, -50): the rope runs on screen from x = -92 to 108.
    game_state.camera_focus = Vec2{340.0f, 86.0f};
    hook_draw(&hook, &game_state);
    bool all_black = false;
    const PixelSet pixels = painted(&kBlack, &all_black);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(all_black);
    EXPECT_EQ(pixels.begin()->first, 0) << "clipped at the left edge";
    EXPECT_EQ(pixels.rbegin()->first, 108) << "the anchor's column";
    for (const auto& p : pixels) {
        EXPECT_GE(p.second, 59);
        EXPECT_LE(p.second, 64);
    }
}

TEST_F(HookWorld, PreviewIsGreenToTheAnchorOrRedToTheCrosshair) {
    hook.reach = 100.0f;
    // A miss: red out to the crosshair at x = 108.
    hook_draw_hook_preview(&hook, &game_state);
    bool all_red = false;
    PixelSet pixels = painted(&kRed, &all_red);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(all_red);
    EXPECT_EQ(pixels.rbegin()->first, 107);

    // A wall at x = 50: green from the wall back to the rope's start.
    add_post(50.0f);
    screen.assign(screen.size(), kWhite);
    hook_draw_hook_preview(&hook, &game_state);
    bool all_green = false;
    pixels = painted(&kGreen, &all_green);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(all_green);
    EXPECT_EQ(pixels.begin()->first, 8);
    // The hit point lies within rounding of x = 50.
    EXPECT_GE(pixels.rbegin()->first, 49);
    EXPECT_LE(pixels.rbegin()->first, 50);
    EXPECT_FALSE(hook.fixed) << "the preview does not shoot";
}

} // namespace
