// A small world for the player's tests: pictures of known sizes in the global sprite table, a
// level built in place (walls, objectives, goal, clock), the game record, a player, and the pad
// driven through the real latch.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "geometry/polygon.h"
#include "graphics/screen_buffer.h"
#include "level/level.h"
#include "platform/host.h"
#include "player/player.h"
#include "player_world_parts.h"
#include "states/level_state.h"
#include "utils/float_exact.h"
#include "utils/input.h"

namespace player_world {

// Pad state for each frame, through the host's pad and the game's latch.
class Pad {
  public:
    Pad() {
        host_pad_release(0xFFFFFFFFu);
        input_update();
        input_update();
    }
    ~Pad() {
        host_pad_release(0xFFFFFFFFu);
        input_update();
    }
    // The buttons down at this frame's read; those not down before are newly pressed.
    void frame(unsigned int down) {
        apply(down);
        input_update();
    }
    // As frame(down), and besides `buttons` went down and up again before the read: pressed,
    // not held.
    void tap(unsigned int buttons, unsigned int down = 0) {
        apply(down);
        host_pad_press(buttons);
        host_pad_release(buttons);
        input_update();
    }

  private:
    void apply(unsigned int down) {
        const unsigned int released = held_ & ~down;
        const unsigned int pressed = down & ~held_;
        if (released != 0) {
            host_pad_release(released);
        }
        if (pressed != 0) {
            host_pad_press(pressed);
        }
        held_ = down;
    }
    unsigned int held_ = 0;
};

const unsigned int kLeft = INPUT_BUTTON_LEFT;
const unsigned int kRight = INPUT_BUTTON_RIGHT;
const unsigned int kUp = INPUT_BUTTON_UP;
const unsigned int kDown = INPUT_BUTTON_DOWN;
const unsigned int kCross = INPUT_BUTTON_CROSS;
const unsigned int kSquare = INPUT_BUTTON_SQUARE;

// The level, the game record and the player, as the level play state keeps them.
class World : public ::testing::Test {
  protected:
    void SetUp() override {
        level.spawn_position = Vec2{0.0f, 0.0f};
        level.n_objectives = 0;
        level.objectives = nullptr;
        level.n_colliders = 0;
        level.colliders = nullptr;
        level_goal_init(&level.goal, -10000.0f, -10000.0f, -9900.0f); // far away, closed
        level_clock_init(&level.level_clock);
        level_clock_reset(&level.level_clock);

        game_state.camera_half_extension = Vec2{240.0f, 136.0f};
        game_state.camera_focus = game_state.camera_half_extension; // the identity
        game_state.state_id = GAME_STATE_LEVEL;
        game_state.level_id = _LEVEL_ID_COUNT_;
        game_state.end_level_timer.cycle = 0;
        game_state.end_level_timer.countdown = 1.5f;
        game_state.end_level_timer.trigger_cb = end_level_trigger;
        game_state.end_level_timer.trigger_cb_ptr = &game_state;
        game_state.end_level_timer.left = 0.0f;
        game_state.end_level_timer.running = 0;
        game_state.level = &level;
        game_state.player = &player;
        objectives.reserve(16);

        player_init(&player);
    }

    void TearDown() override { world_free(&walls, &objectives, &player); }

    // A wall from its corners, clockwise on screen for outward normals.
    size_t add_wall(std::vector<Vec2> corners, bool ephemeral = false) {
        Polygon wall = {};
        polygon_init(&wall, corners.data(), corners.size());
        wall.ephemeral = ephemeral ? 1 : 0;
        walls.push_back(wall);
        level.colliders = walls.data();
        level.n_colliders = walls.size();
        return walls.size() - 1;
    }
    size_t add_box(float x, float y, float w, float h, bool ephemeral = false) {
        return add_wall({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, ephemeral);
    }
    // An objective whose picture (16 x 16) is centred on the given point.
    size_t add_objective_centred_at(float cx, float cy) {
        // Built in place: its animation's timer points back into the record.
        EXPECT_LT(objectives.size(), objectives.capacity()) << "room for more objectives";
        objectives.emplace_back();
        const Vec2 bottom_left = {cx - 8.0f, cy + 8.0f};
        level_objective_init(&objectives.back(), &bottom_left);
        level.objectives = objectives.data();
        level.n_objectives = objectives.size();
        return objectives.size() - 1;
    }

    // The body at rest with its box's top-left corner at (x, y).
    void place(float x, float y) {
        const Vec2 position = {x, y};
        player_reset(&player, &position);
    }
    Vec2 box_center() const { return rect_center(&player.collider.bbox); }

    // One running frame of play with the given buttons down.
    void step(unsigned int down = 0, float delta = kFrame) {
        pad.frame(down);
        update(delta);
    }
    void update(float delta = kFrame) {
        game_state.delta = delta;
        player_update(&player, &game_state);
    }
    // Frames until the body stands on something, at most `limit`.
    bool settle(int limit = 600) {
        for (int i = 0; i < limit; ++i) {
            step();
            if (player.jump_state == JUMP_STATE_GROUNDED &&
                float_is_zero(player.entity.velocity.y)) {
                return true;
            }
        }
        return false;
    }

    Pictures pictures;
    Pad pad;
    Level level = {};
    GameState game_state = {};
    Player player = {};
    std::vector<Polygon> walls;
    std::vector<LevelObjective> objectives;
};

} // namespace player_world
