// Drawing a body and a level that lie far beyond the screen, infinitely far or at no number at
// all: a dive that never ends, a body flung away by the rope. Every conversion to a pixel
// position must stay defined (the ubsan-clang preset checks float-to-int conversions) and
// nothing may be written outside the visible part of the draw buffer.
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "test_player_world.h"

namespace {

using namespace player_world;

const Color kWhite = {255, 255, 255, 255};
// What no drawing paints: the guard rows around the buffer and its hidden columns keep it.
const Color kGuard = {1, 2, 3, 4};
const Color kJumpPicture = {50, 0, 0, 255}; // the jump picture's colour in player_world
const Color kFallPicture = {60, 0, 0, 255};

const float kInf = INFINITY;
const float kNaN = NAN;
const float kTwo31 = 2147483648.0f;

bool same_color(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

std::string describe(float v) {
    char text[32];
    snprintf(text, sizeof text, "%g", (double)v);
    return text;
}

// The player's world drawn into a buffer with guard rows above and below it.
class FarAway : public World {
  protected:
    static const size_t kGuardPixels = (size_t)4 * BUFFER_WIDTH;
    static const size_t kScreenPixels = (size_t)BUFFER_WIDTH * SCREEN_HEIGHT;

    void SetUp() override {
        World::SetUp();
        memory.assign(kGuardPixels + kScreenPixels + kGuardPixels, kGuard);
        draw_buffer = memory.data() + kGuardPixels;
        clear();
    }
    void TearDown() override {
        draw_buffer = nullptr;
        World::TearDown();
    }

    // The visible 480 x 272 white; the hidden columns and the guards keep the guard colour.
    void clear() {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                draw_buffer[(size_t)y * BUFFER_WIDTH + (size_t)x] = kWhite;
            }
        }
    }
    // A frame's drawing as the level play state does it: the player, then the level.
    void draw() {
        player_draw(&player, &game_state);
        level_draw(&level, &game_state);
    }
    // Empty when nothing outside the visible pixels was written, else the first such pixel.
    std::string written_outside() const {
        for (size_t i = 0; i < memory.size(); ++i) {
            const bool guard_row = i < kGuardPixels || i >= kGuardPixels + kScreenPixels;
            const size_t column = (i - kGuardPixels) % BUFFER_WIDTH;
            if ((guard_row || column >= (size_t)SCREEN_WIDTH) && !same_color(memory[i], kGuard)) {
                const long offset = (long)i - (long)kGuardPixels;
                return "pixel " + std::to_string(offset) + " of the buffer (row " +
                       std::to_string(offset / BUFFER_WIDTH) + ") was written";
            }
        }
        return "";
    }
    int visible_count(const Color& c) const {
        int n = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                n += same_color(draw_buffer[(size_t)y * BUFFER_WIDTH + (size_t)x], c) ? 1 : 0;
            }
        }
        return n;
    }
    // The body's box with its top-left corner at `position`, whatever that is; the rest of
    // the body as given.
    void put_body(Vec2 position, Vec2 velocity, float radius) {
        place(0.0f, 0.0f);
        const Vec2 movement = vec2_subtract(&position, &player.entity.position);
        polygon_move(&player.collider, &movement);
        player.entity.position = position;
        player.entity.velocity = velocity;
        player.attack_radius = radius;
        player.delta = kFrame;
    }

    void dive(const char* what);

    std::vector<Color> memory;
};

// Bodies at, moving toward and reaching to hostile places, with the camera following the body
// (the level then lies far away) or left at the level (the body does). A finite body the camera
// follows is drawn on screen; a far one the camera does not follow leaves no pixel of the
// character; nothing is ever written outside the visible pixels.
TEST_F(FarAway, HostileBodiesDrawOnlyInsideTheScreen) {
    add_box(40.0f, 200.0f, 300.0f, 40.0f);
    add_box(-5000.0f, -5000.0f, 10000.0f, 10000.0f);
    add_objective_centred_at(120.0f, 150.0f);
    level_goal_init(&level.goal, 380.0f, 100.0f, 200.0f);

    const float hostile[] = {
        1e10f,      -1e10f, kInf,    -kInf,
        kNaN,       kTwo31, -kTwo31, 2147483520.0f /* the last float below 2^31 */,
        16777216.0f};
    struct Case {
        std::string name;
        Vec2 position, velocity;
        float radius;
    };
    std::vector<Case> cases = {{"an ordinary body", {100.0f, 100.0f}, {0.0f, 0.0f}, 40.0f}};
    for (float h : hostile) {
        const std::string v = describe(h);
        cases.push_back({"x " + v, {h, 100.0f}, {0.0f, 0.0f}, 40.0f});
        cases.push_back({"y " + v, {100.0f, h}, {0.0f, 0.0f}, 40.0f});
        cases.push_back({"x and y " + v, {h, h}, {300.0f, -200.0f}, 40.0f});
        cases.push_back({"x and -y " + v, {h, -h}, {0.0f, 0.0f}, 40.0f});
        cases.push_back({"speed " + v, {100.0f, 100.0f}, {h, h}, 40.0f});
        cases.push_back({"radius " + v, {100.0f, 100.0f}, {0.0f, 0.0f}, h});
        cases.push_back({"radius negated " + v, {100.0f, 100.0f}, {0.0f, 0.0f}, -h});
        cases.push_back({"all " + v, {h, h}, {h, -h}, h});
    }

    for (const Case& c : cases) {
        for (bool follow : {true, false}) {
            put_body(c.position, c.velocity, c.radius);
            game_state.camera_focus =
                follow ? box_center() : game_state.camera_half_extension; // else the identity
            clear();
            draw();
            const std::string where = c.name + (follow ? ", camera on the body" : ", camera still");
            ASSERT_EQ(written_outside(), "") << where;

            const Vec2 p = player.entity.position;
            const bool finite = isfinite(p.x) && isfinite(p.y);
            const bool far = !(fabsf(p.x) < 10000.0f && fabsf(p.y) < 10000.0f);
            const int character = visible_count(kJumpPicture) + visible_count(kFallPicture);
            if (follow && finite) {
                EXPECT_GT(character, 0) << where << ": the character is on screen";
            }
            if (!follow && far) {
                EXPECT_EQ(character, 0) << where << ": the character is far off screen";
            }
        }
    }
}

// A dive with nothing to land on: free fall at 3000 px/s^2 for 100,000 frames (almost half an
// hour) carries the body past 2^31 px, where every drawn position leaves int's range (the goal's
// caps first, at frame 71,793 of a real run). Drawn every frame through the camera, which
// follows the body and leaves the level behind.
void FarAway::dive(const char* what) {
    add_objective_centred_at(100.0f, 0.0f);
    step();
    pad.tap(kCross, kDown);
    update();
    ASSERT_EQ(player.jump_state, JUMP_STATE_FREE_FALLING) << what << ": the dive";
    for (int frame = 3; frame <= 100000; ++frame) {
        step();
        draw();
        if (frame % 5000 == 0) {
            ASSERT_EQ(written_outside(), "") << what << ", frame " << frame;
            clear();
        }
    }
    EXPECT_GT(player.entity.position.y, 1.5f * kTwo31)
        << what << ": the dive must carry the body well past int's range";
    EXPECT_EQ(player.jump_state, JUMP_STATE_FREE_FALLING) << what;
    draw();
    ASSERT_EQ(written_outside(), "") << what;
    EXPECT_GT(visible_count(kFallPicture), 0) << what << ": the diving character is drawn";
}

TEST_F(FarAway, AHundredThousandFramesOfDivingWithoutWallsDrawWithoutFault) {
    place(0.0f, 0.0f);
    dive("without walls");
}

TEST_F(FarAway, AHundredThousandFramesOfDivingBelowAClosedBoxDrawWithoutFault) {
    add_box(-300.0f, -300.0f, 600.0f, 20.0f);
    add_box(-300.0f, 280.0f, 600.0f, 20.0f);
    add_box(-300.0f, -300.0f, 20.0f, 600.0f);
    add_box(280.0f, -300.0f, 20.0f, 600.0f);
    place(0.0f, 400.0f); // outside, below its floor
    dive("below a closed box");
}

} // namespace
