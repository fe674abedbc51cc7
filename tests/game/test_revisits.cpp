// A level played again plays the same: every committed run still finishes its level, in
// exactly the same time, when the game has played that level before (the player's box having
// been moved around all through the first run), and a restart puts the box back exactly.
#include <gtest/gtest.h>

#include <string>

#include "committed_run.h"
#include "game_harness.h"
#include "player/player.h"
#include "states/menu_state.h"

namespace {

std::string describe_box(const Polygon& box) {
    std::string text;
    for (size_t i = 0; i < box.n_vertices; ++i) {
        char corner[64];
        snprintf(corner, sizeof corner, "%s(%.9g, %.9g)", i > 0 ? " " : "",
                 (double)box.vertices[i].x, (double)box.vertices[i].y);
        text += corner;
    }
    return text;
}

TEST(Revisits, EveryCommittedRunFinishesItsLevelInTheSameTimeOnASecondVisit) {
    GameState& state = harness::game().state;
    harness::frame(); // the loading frame
    int played = 0;
    for (int level = 1; level <= 14; ++level) {
        const std::string run = faults::committed_run(level);
        if (run.empty()) {
            continue;
        }
        SCOPED_TRACE(run);
        std::string why;
        ASSERT_TRUE(faults::play_committed_run(run, harness::frame, &why))
            << "first visit: " << why;
        const float first = state.buttons_data[level - 1].level_target_time;
        ASSERT_TRUE(faults::play_committed_run(run, harness::frame, &why))
            << "second visit: " << why;
        const float second = state.buttons_data[level - 1].level_target_time;
        EXPECT_EQ(second, first) << "expected the second visit to take " << first << " s, got "
                                 << second << " s";
        ++played;
    }
    if (played == 0) {
        GTEST_SKIP() << "no committed run yet";
    }
}

TEST(Revisits, ARestartPutsThePlayersBoxBackExactly) {
    GameState& state = harness::game().state;
    harness::frame();
    if (state.state_id != GAME_STATE_MENU) {
        harness::frame(0, INPUT_BUTTON_START);
        harness::frame(0, INPUT_BUTTON_CIRCLE);
    }
    harness::frame(0, INPUT_BUTTON_CROSS); // level 1, or the level last chosen
    harness::frame();
    ASSERT_EQ(state.state_id, GAME_STATE_LEVEL) << "needs a level on the disc";
    const Polygon& box = state.player->collider;
    const std::string at_start = describe_box(box);

    // Far and fast: runs, jumps and glides move the box hundreds of times.
    for (int i = 0; i < 20; ++i) {
        harness::frames(10, INPUT_BUTTON_RIGHT);
        harness::frame(INPUT_BUTTON_RIGHT, INPUT_BUTTON_RIGHT);
        harness::frames(15, INPUT_BUTTON_RIGHT | INPUT_BUTTON_CROSS);
    }
    ASSERT_NE(describe_box(box), at_start) << "the run must have moved the box";
    harness::frame(0, INPUT_BUTTON_SELECT);
    EXPECT_EQ(describe_box(box), at_start) << "expected the box of the level's start";
}

} // namespace
