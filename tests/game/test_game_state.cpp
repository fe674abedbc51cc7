// The camera transform and the frame bookkeeping of the state machine.
#include <gtest/gtest.h>

#include "game_state/game_state.h"

// The corner is camera_focus minus camera_half_extension: with the focus at (1000, 500) it is
// (760, 364), so the world point (1000, 400) lands at (240, 36) on screen.
TEST(GameStateCamera, TransformSubtractsTheCamerasTopLeftCorner) {
    GameState game_state = {};
    game_state.camera_half_extension = Vec2{240.0f, 136.0f};
    const struct {
        Vec2 focus;
        Vec2 world;
        Vec2 screen;
    } cases[] = {
        {{240.0f, 136.0f}, {17.5f, -3.0f}, {17.5f, -3.0f}}, // identity
        {{1000.0f, 500.0f}, {1000.0f, 500.0f}, {240.0f, 136.0f}},
        {{1000.0f, 500.0f}, {1000.0f, 400.0f}, {240.0f, 36.0f}},
    };
    for (const auto& c : cases) {
        game_state.camera_focus = c.focus;
        const Vec2 world = c.world;
        const Vec2 got = game_state_camera_transform(&game_state, &world);
        EXPECT_EQ(got.x, c.screen.x);
        EXPECT_EQ(got.y, c.screen.y);
        // The point is passed by address, so its value is compared again after the call.
        EXPECT_EQ(world.x, c.world.x);
        EXPECT_EQ(world.y, c.world.y);
    }
}
