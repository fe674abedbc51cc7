// With every resource missing the game still starts and reaches the menu in its second frame.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "game_harness.h"

namespace fs = std::filesystem;

TEST(EmptyDisc, EveryAssetIsReportedAndTheMenuRunsFromTheSecondFrame) {
    const fs::path empty = fs::temp_directory_path() / ("zelto-empty-" + std::to_string(getpid()));
    fs::create_directories(empty);
    setenv("ZELTO_UMD0", empty.c_str(), 1);

    ::testing::internal::CaptureStdout();
    GameState& gs = harness::game().state;
    const std::string printed = ::testing::internal::GetCapturedStdout();

    std::string expected;
    for (const SpriteLoadData& row : sprite_load_data) {
        expected += std::string("Sprite ") + row.path + " couldn't be loaded\n";
    }
    for (const SoundLoadData& row : sound_load_data) {
        expected += std::string("Sound ") + row.path + " couldn't be loaded\n";
    }
    EXPECT_EQ(printed, expected);

    harness::frame();
    EXPECT_EQ(gs.state_id, GAME_STATE_MENU);
    EXPECT_TRUE(harness::shown_frame_is_white());

    // The second frame is the menu's: it answers the pad.
    harness::frame(0, PSP_CTRL_RIGHT);
    EXPECT_EQ(gs.buttons.highlighted_idx, 1u);
    // Unloaded button sprites measure 0: the buttons stand on row 136, 9.6 px apart.
    EXPECT_EQ(gs.buttons.buttons[3].position.x, 4.0f * 9.6f);
    EXPECT_EQ(gs.buttons.buttons[3].position.y, 136.0f);
    fs::remove_all(empty);
}
