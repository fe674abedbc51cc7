// A closed room holds the body in, whatever it does: dropped at every distance from the origin
// that a level may lie at, played at random far out, with the rope reeled all the way in
// against a wall, a ceiling, a corner or round a small block, and through single frames of any
// length.
#include <math.h>
#include <stdio.h>

#include <random>
#include <string>

#include "test_player_world.h"

namespace {

using namespace player_world;

// The farthest a level's coordinates may lie from the origin: what the level loader accepts.
const float kLimit = 16777216.0f;
const float kStraightUp = -1.5707964f;

struct Box {
    float x0, y0, x1, y1;
};

class Room : public World {
  protected:
    // A room of w x h pixels with its top-left corner at (x, y), and nothing else: one wall
    // wound the other way round, so that it holds the body in, as a level's enclosing wall does.
    void enclose(float x, float y, float w, float h) {
        for (Polygon& wall : walls) {
            polygon_free(&wall);
        }
        walls.clear();
        add_wall({{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}});
        room = Box{x, y, x + w, y + h};
        step_up = Box{x + w, y + h, x + w, y + h};
    }
    // The same with the floor's last `step_w` pixels raised by `step_h`, in the same wall.
    void enclose_with_step(float w, float h, float step_w, float step_h) {
        enclose(0.0f, 0.0f, w, h);
        polygon_free(&walls[0]);
        walls.clear();
        add_wall(
            {{0, 0}, {0, h}, {w - step_w, h}, {w - step_w, h - step_h}, {w, h - step_h}, {w, 0}});
        step_up = Box{w - step_w, h - step_h, w, h};
    }
    // Every corner of the body within the room, borders included, and none inside the step.
    ::testing::AssertionResult body_inside() const {
        const Polygon& body = player.collider;
        for (size_t i = 0; i < body.n_vertices; ++i) {
            const Vec2 c = body.vertices[i];
            const bool in_step =
                c.x > step_up.x0 && c.x < step_up.x1 && c.y > step_up.y0 && c.y < step_up.y1;
            if (!(c.x >= room.x0 && c.x <= room.x1 && c.y >= room.y0 && c.y <= room.y1) ||
                in_step) {
                char text[256];
                snprintf(text, sizeof text,
                         "corner %zu at (%.9g, %.9g), outside the room (%.9g, %.9g)-(%.9g, %.9g) "
                         "or in its step",
                         i, (double)c.x, (double)c.y, (double)room.x0, (double)room.y0,
                         (double)room.x1, (double)room.y1);
                return ::testing::AssertionFailure() << text;
            }
        }
        return ::testing::AssertionSuccess();
    }
    float speed() const { return vec2_magnitude(&player.entity.velocity); }
    // Aims at the given angle and shoots in one slow-motion frame, as the level play state runs
    // a frame with L held; true when the hook holds.
    bool shoot(float angle) {
        player.hook.crosshair_angle = angle;
        game_state.slow_motion = 1;
        step(kSquare, kSlowFrame);
        game_state.slow_motion = 0;
        return player.hook.fixed != 0;
    }
    // Caps built up by a long chain of presses: the reach is at its limit.
    void build_up_speed() {
        player.inertia.current_velocity = Vec2{250.0f, 170.0f};
        player.inertia.velocity_target = player.inertia.current_velocity;
    }

    Box room = {0.0f, 0.0f, 0.0f, 0.0f};
    Box step_up = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Dropped from rest with no input from a height above the floor, the body lands on it and
// stays on it: every frame inside the room, and at the end standing within the two floats
// above the floor's line (a pixel at most, near the limit, where a frame's fall of a fifth of a
// pixel does not move the body at all).
class Dropping : public Room {
  protected:
    void drop(float x, float y, float height) {
        enclose(x, y, 640.0f, 480.0f);
        place(x + 312.0f, y + 480.0f - 24.0f - height);
        for (int frame = 1; frame <= 300; ++frame) {
            step();
            ASSERT_TRUE(body_inside()) << "frame " << frame;
        }
        const float bottom = player.collider.vertices[2].y;
        EXPECT_GE(bottom, nextafterf(nextafterf(room.y1, -INFINITY), -INFINITY))
            << "expected the body to stand on the floor at " << room.y1 << ", got its bottom at "
            << bottom;
    }
};

// At every power of two from the origin up to the limit, on either side, from heights of 100
// to 380 px. Far out a float steps by up to 2 px; the push that put the body back on the floor
// to the nearest float left it a hair below now and then, and the next frame's sweep, which
// looks for a path across the floor's line, never found it again: the body fell out of the
// room. The floor lies a fraction of a pixel off the power of two.
TEST_F(Dropping, ItStandsOnTheFloorAtEveryDistance) {
    for (int k = 0; k <= 24; ++k) {
        for (const float sign : {1.0f, -1.0f}) {
            const float d = sign * ldexpf(1.0f, k);
            // The whole room within the limit.
            const float x = sign > 0.0f ? fminf(d, kLimit - 640.0f) : fmaxf(d, -kLimit);
            for (const float off : {0.375f, 0.75f}) {
                const float y = (sign > 0.0f ? fminf(d, kLimit - 481.0f) : fmaxf(d, -kLimit)) + off;
                for (int height = 100; height < 380; height += 7) {
                    SCOPED_TRACE("distance " + std::to_string(d) + ", floor at " +
                                 std::to_string(y + 480.0f) + ", from " + std::to_string(height) +
                                 " px");
                    drop(x, y, (float)height);
                }
            }
        }
    }
}

// Four million pixels out, the body used to end a quarter of a pixel (one float) below the
// floor 50 frames after it was dropped, and then fell out of the room.
TEST_F(Dropping, ItStandsOnTheFloorFourMillionPixelsOut) {
    drop(4000000.0f - 312.0f, 4000000.0f - 240.0f + 0.74f, 240.0f);
}

// Random play in an empty room far out: runs, jumps, glides, dives, hook shots in slow motion,
// reeling. At these distances random play used to leave the room in a few runs in a hundred.
class RandomPlay : public Room {
  protected:
    void play(float d, std::mt19937* random) {
        const unsigned buttons[] = {kLeft, kRight, kUp, kDown, kCross, kSquare};
        enclose(d, d, 640.0f, 480.0f);
        place(d + 312.0f, d + 200.0f);
        unsigned down = 0;
        bool slow = false;
        for (int frame = 1; frame <= 900; ++frame) {
            if (frame % 8 == 1) {
                down = 0;
                for (const unsigned b : buttons) {
                    down |= ((*random)() % 3 == 0) ? b : 0u;
                }
                slow = (*random)() % 4 == 0;
                if (slow) {
                    player.hook.crosshair_angle = -(float)((*random)() % 628) / 100.0f;
                }
            }
            game_state.slow_motion = slow ? 1 : 0;
            step(down, slow ? kSlowFrame : kFrame);
            game_state.slow_motion = 0;
            ASSERT_TRUE(body_inside()) << "frame " << frame;
        }
    }
};

TEST_F(RandomPlay, FarOutItStaysInTheRoom) {
    std::mt19937 random(20);
    for (const float d : {0.0f, 1e6f, 4e6f, 8e6f, 1.2e7f, 1.6e7f}) {
        for (int run = 0; run < 60; ++run) {
            SCOPED_TRACE("distance " + std::to_string(d) + ", run " + std::to_string(run));
            play(d, &random);
        }
    }
}

// The rope reeled in to its shortest while a wall holds the body away from the anchor. The
// rope's pull used to grow with the square of the speed it made and without bound as the rope
// shortened: wrapped round a small block like the rings of rock of the hook levels, the body
// reached 6,000 to 19,000 px/s and was thrown out of the room.
enum Held {
    STILL,
    AWAY,
    INTO,
    PUMPING
};

struct ReelCase {
    const char* name;
    float height; // of a room 600 px wide
    Rect block;   // a block in the room, if it has a size
    Vec2 start;   // the body's top-left corner
    Vec2 target;  // where the shot is aimed
    Held held;    // what the pad does besides UP while the rope is reeled in
    bool dive;    // a dive before the shot, which lets the hook go at once
};

class Reeling : public Room {
  protected:
    void reel_in(const ReelCase& row) {
        enclose(0.0f, 0.0f, 600.0f, row.height);
        if (row.block.width > 0) {
            add_box(row.block.origin.x, row.block.origin.y, (float)row.block.width,
                    (float)row.block.height);
        }
        place(row.start.x, row.start.y);
        build_up_speed();
        if (row.dive) {
            pad.tap(kCross, kDown);
            update();
            ASSERT_EQ(player.jump_state, JUMP_STATE_FREE_FALLING);
        }
        step(row.dive ? kDown : 0u);
        const Vec2 from = hook_attachment_position(&player.hook);
        float angle = atan2f(row.target.y - from.y, row.target.x - from.x);
        if (angle > 0.0f) {
            angle -= 6.2831853f;
        }
        ASSERT_TRUE(shoot(angle)) << "the shot found no wall";
        float fastest = 0.0f;
        for (int frame = 1; frame <= 600; ++frame) {
            const bool on = frame % 20 < 10;
            const unsigned held = row.held == AWAY      ? (on ? kLeft : 0u)
                                  : row.held == INTO    ? (on ? kRight : 0u)
                                  : row.held == PUMPING ? (frame % 40 < 20 ? kLeft : kRight)
                                                        : 0u;
            step(kUp | held);
            ASSERT_TRUE(body_inside()) << "frame " << frame;
            ASSERT_TRUE(isfinite(player.entity.velocity.x) && isfinite(player.entity.velocity.y))
                << "frame " << frame << ": the speed is not a number";
            fastest = fmaxf(fastest, speed());
        }
        if (row.dive) {
            EXPECT_FALSE(player.hook.fixed) << "a dive lets the hook go";
        } else {
            EXPECT_EQ(player.hook.length, 0.1f) << "the rope is reeled all the way in";
        }
        // A swing of the committed runs peaks near 1,000 px/s.
        EXPECT_LT(fastest, 2500.0f) << "expected the speed to stay sane";
    }
};

TEST_F(Reeling, AllTheWayInKeepsTheBodyInAndItsSpeedSane) {
    const Rect ring = {{300, 200}, 24, 16};
    const ReelCase table[] = {
        {"against the wall", 300, {}, {584, 276}, {600, 288}, STILL, false},
        {"against the wall, pushing away", 300, {}, {584, 276}, {600, 288}, AWAY, false},
        {"against the wall, pushing into it", 300, {}, {584, 276}, {600, 288}, INTO, false},
        {"against the ceiling", 60, {}, {300, 36}, {308, 0}, STILL, false},
        {"against the ceiling, running along it", 60, {}, {300, 36}, {308, 0}, AWAY, false},
        {"into the corner", 60, {}, {584, 36}, {600, 0}, STILL, false},
        {"round a small block, from below", 400, ring, {264, 156}, {312, 208}, STILL, false},
        {"round a small block, pushing", 400, ring, {264, 156}, {312, 208}, AWAY, false},
        {"round a small block, pumping", 400, ring, {264, 156}, {312, 208}, PUMPING, false},
        {"round a small block, from the side", 400, ring, {244, 176}, {312, 208}, STILL, false},
        {"round a small block, from further out", 400, ring, {244, 156}, {312, 208}, AWAY, false},
        {"while diving", 300, {}, {560, 100}, {600, 140}, AWAY, true},
    };
    for (const ReelCase& row : table) {
        SCOPED_TRACE(row.name);
        reel_in(row);
    }
}

// One frame of any length, in every state a frame can find the body in: at rest, running,
// jumping, hanging from the rope, reeling it in or letting it out. Such frames happen when the
// window is switched to fullscreen or resized: 0.6 to 4.9 s have been seen. Running along the
// floor into the step, the body used to be pushed up out of the floor and then slid on through
// the step, since the corners swept before that push never saw the path it gave them.
class LongFrame : public Room {
  protected:
    void one_long_frame(float length, unsigned held, bool hook) {
        // A step up in the floor, a block in the way, and a beam to hang from.
        enclose_with_step(800.0f, 300.0f, 300.0f, 40.0f);
        add_box(200.0f, 120.0f, 60.0f, 40.0f);
        add_box(60.0f, 230.0f, 100.0f, 10.0f);
        place(100.0f, 276.0f);
        if (hook) {
            ASSERT_TRUE(shoot(kStraightUp)) << "the shot found no wall";
        }
        for (int i = 0; i < 40; ++i) {
            step(i % 3 == 0 ? held : (held & ~kCross));
        }
        step(held, length);
        ASSERT_TRUE(body_inside()) << "after the long frame";
        for (int frame = 1; frame <= 120; ++frame) {
            step(held);
            ASSERT_TRUE(body_inside()) << "frame " << frame << " after the long frame";
        }
    }
};

TEST_F(LongFrame, KeepsTheBodyInTheRoom) {
    const struct {
        const char* name;
        unsigned held;
        bool hook;
    } states[] = {
        {"at rest", 0, false}, {"running", kRight, false}, {"jumping", kCross | kLeft, false},
        {"hanging", 0, true},  {"reeling in", kUp, true},  {"letting out", kDown | kRight, true},
    };
    for (const float length : {0.1f, 0.25f, 0.5f, 1.0f, 2.0f, 5.0f, 60.0f, 4294.0f}) {
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(state.name) + ", a frame of " + std::to_string(length) + " s");
            one_long_frame(length, state.held, state.hook);
        }
    }
}

} // namespace
