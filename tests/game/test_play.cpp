// The menu and the level play state, driven frame by frame through the game's own frame
// sequence on a disc of small levels made here.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_harness.h"
#include "level/level.h"
#include "player/player.h"
#include "states/menu_state.h"
#include "utils/float_exact.h"

namespace fs = std::filesystem;

namespace {

// Pad masks that can be joined with |. harness::frame takes the buttons held as its first argument
// and the buttons tapped in that frame as its second, so frame(LTRIGGER, START) taps start while
// the trigger is down.
const unsigned CROSS = PSP_CTRL_CROSS, CIRCLE = PSP_CTRL_CIRCLE, START = PSP_CTRL_START,
               SELECT = PSP_CTRL_SELECT, LEFT = PSP_CTRL_LEFT, RIGHT = PSP_CTRL_RIGHT,
               UP = PSP_CTRL_UP, DOWN = PSP_CTRL_DOWN, LTRIGGER = PSP_CTRL_LTRIGGER;

// A level file in the game's format.
struct LevelFile {
    // Grows field by field. The format has no padding or names, so the order of the f32 and u32
    // calls is the layout of the file.
    std::vector<unsigned char> bytes;
    void f32(float v) {
        // Copies the value's four bytes as they lie in memory, with no conversion, so the file has
        // the byte order of the machine that runs the tests.
        const unsigned char* p = (const unsigned char*)&v;
        bytes.insert(bytes.end(), p, p + 4);
    }
    void u32(uint32_t v) {
        const unsigned char* p = (const unsigned char*)&v;
        bytes.insert(bytes.end(), p, p + 4);
    }
};

// A closed floor box, clockwise on screen.
void add_box(LevelFile& f, float x0, float y0, float x1, float y1) {
    f.u32(0);
    // The number of points that follow. They run top left, top right, bottom right, bottom left,
    // with y growing downwards.
    f.u32(4);
    f.f32(x0);
    f.f32(y0);
    f.f32(x1);
    f.f32(y0);
    f.f32(x1);
    f.f32(y1);
    f.f32(x0);
    f.f32(y1);
}

// Writes spawn, goal, objectives and then one floor. The floor reaches from x = -200 to 2000 and
// is 40 px thick, so a floor_y of 200 fills y = 200 to 240 and lies under both the spawn point and
// anything a test walks to.
LevelFile make_level(Vec2 spawn, float goal_x, float goal_top, float goal_bottom,
                     const std::vector<Vec2>& objectives, float floor_y) {
    LevelFile f;
    f.f32(spawn.x);
    f.f32(spawn.y);
    f.f32(goal_x);
    f.f32(goal_top);
    f.f32(goal_bottom);
    // The count has to match the points written after it. An empty list writes 0 and no points,
    // and the collider data follows at once.
    f.u32((uint32_t)objectives.size());
    for (const Vec2& o : objectives) {
        f.f32(o.x);
        f.f32(o.y);
    }
    // One collider, matching the single add_box call below. A second box would need this count
    // raised too.
    f.u32(1);
    f.u32(4);
    add_box(f, -200.0f, floor_y, 2000.0f, floor_y + 40.0f);
    return f;
}

// Binary mode keeps the bytes as they are, and the stream closes on return, so the file is
// complete before the game opens it.
void write_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// The disc: the game's sprites and sounds, and these levels:
//  1: no objectives and the goal around the spawn point, so a run ends in its first frame;
//  2: an objective far away, so a run never ends;
//  3: not a level file;
//  4: the goal 700 px below the spawn point: a run ends after a fall of about 85 frames;
//  5 and up: missing.
const fs::path& disc() {
    // The lambda runs once, on the first call. Later calls hand back the same path without writing
    // anything, so set-up and tear-down speak of the same directory.
    static const fs::path dir = [] {
        // The process id keeps test programs that run at the same time out of each other's
        // directories.
        const fs::path root =
            fs::temp_directory_path() / ("zelto-play-" + std::to_string(getpid()));
        const fs::path resources = root / "resources";
        fs::create_directories(resources / "levels");
        // The sprites and sounds come from the build tree, so they must have been built already;
        // fs::copy throws if they are not there.
        const fs::path built = fs::path(ZELTO_BINARY_DIR) / "disc" / "resources";
        fs::copy(built / "sprites", resources / "sprites", fs::copy_options::recursive);
        fs::copy(built / "sounds", resources / "sounds", fs::copy_options::recursive);
        write_file(resources / "levels" / "Level1.level",
                   make_level({100.0f, 100.0f}, 90.0f, 80.0f, 140.0f, {}, 200.0f).bytes);
        write_file(
            resources / "levels" / "Level2.level",
            make_level({100.0f, 100.0f}, 1500.0f, 100.0f, 200.0f, {{1200.0f, 190.0f}}, 200.0f)
                .bytes);
        // Three bytes are fewer than the first four-byte float, so not even the spawn point can be
        // read whole.
        write_file(resources / "levels" / "Level3.level", {1, 2, 3});
        // The goal spans y = 700 to 760 and the floor starts at 760, so the player falls into the
        // goal before or as it lands.
        write_file(resources / "levels" / "Level4.level",
                   make_level({100.0f, 0.0f}, 90.0f, 700.0f, 760.0f, {}, 760.0f).bytes);
        return root;
    }();
    return dir;
}

// One game runs through the whole suite, so each test inherits the state, the menu highlight and
// the stored times of those before it. Tests therefore begin with menu_at or enter instead of
// assuming a fresh game.
struct Play : ::testing::Test {
    static void SetUpTestSuite() {
        // Has to come before the first use of the game, so that its umd0: paths already lead to
        // the disc made here when it starts up and loads.
        setenv("ZELTO_UMD0", disc().c_str(), 1);
        harness::game();
        harness::frame(); // the loading frame
    }
    static void TearDownTestSuite() { fs::remove_all(disc()); }

    GameState& gs = harness::game().state;

    // Back to the menu from wherever the last test left the game, and the highlight on `index`.
    void menu_at(size_t index) {
        if (gs.state_id == GAME_STATE_LEVEL) {
            if (!gs.level_failed) {
                harness::frame(0, SELECT); // restart, so that start is looked at again
                // The restart also lifts a pause. Tapping start when already paused would resume
                // play, and the circle after it would then do nothing.
                if (!gs.paused) harness::frame(0, START);
                harness::frame(0, CIRCLE);
            } else {
                harness::frame();
            }
        }
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_EQ(gs.state_id, GAME_STATE_MENU);
        // The first menu frame moves the highlight to the level just played, so it has to pass
        // before the highlight is read and stepped. It also gets a drawn menu on screen.
        harness::frame();
        while (gs.buttons.highlighted_idx != index) harness::frame(0, RIGHT);
    }

    // From the menu into level `index` (0-based): the press frame and the reset frame.
    void enter(size_t index) {
        // After these two frames the level is reset but no play step has run: the player is still
        // at the spawn point, and even level 1 has not yet reached its goal.
        menu_at(index);
        harness::frame(0, CROSS);
        harness::frame();
        ASSERT_EQ(gs.state_id, GAME_STATE_LEVEL);
    }

    // The time the menu keeps for a level; -1 means that no run has been stored.
    float menu_target(size_t index) { return gs.buttons_data[index].level_target_time; }
};

TEST_F(Play, StartUpBuiltEveryStateOnTheLoadedSprites) {
    // The menu measured the loaded button sprite, and the player took the jump sprite's size.
    ASSERT_EQ(gs.buttons.n_buttons, 14u);
    const Sprite& off = all_sprites[SPRITE_ID_MENU_OFF];
    // Guards the checks below: with a height of 0 the expected y would be plain 136, which would
    // say nothing about the sprite having been measured.
    ASSERT_GT(off.meta.height, 0);
    // 136 is half of the 272 px screen height, so the button row is centred vertically.
    EXPECT_EQ(gs.buttons.buttons[0].position.y, 136.0f - (float)off.meta.height * 0.5f);
    // Left of the last button lie 14 gaps of 9.6 px and 13 button widths.
    EXPECT_EQ(gs.buttons.buttons[13].position.x, 14.0f * 9.6f + 13.0f * (float)off.meta.width);
    ASSERT_NE(gs.player, nullptr);
    EXPECT_EQ(gs.player->collider.bbox.width, all_sprites[SPRITE_ID_PLAYER_JUMP].meta.width);
    EXPECT_EQ(gs.player->collider.bbox.height, all_sprites[SPRITE_ID_PLAYER_JUMP].meta.height);
    EXPECT_EQ(gs.level, nullptr);
    EXPECT_EQ(gs.level_id, _LEVEL_ID_COUNT_);
    // Holds only while no run has finished, so this test has to run before those that store a
    // time.
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(menu_target(i), -1.0f) << "button " << i;
}

TEST_F(Play, MenuNavigationWrapsBothWays) {
    menu_at(0);
    const struct {
        unsigned tapped;
        size_t expected;
    } steps[] = {
        {LEFT, 13},      {RIGHT, 0}, {UP, 13},
        {DOWN, 0},       {DOWN, 1},  {LEFT | RIGHT, 0}, // previous wins over next
        {UP | DOWN, 13},
    };
    // Each step starts where the one before it ended, so the order of the table matters. The last
    // one starts from 0, where going back wraps to 13.
    for (const auto& step : steps) {
        harness::frame(0, step.tapped);
        EXPECT_EQ(gs.buttons.highlighted_idx, step.expected) << "after tapping " << step.tapped;
        EXPECT_EQ(gs.state_id, GAME_STATE_MENU);
    }
}

// Without the extras (zelto-headless's default) the menu is the console's: only cross starts a
// level, and start does nothing there.
TEST_F(Play, StartInTheMenuDoesNothingWithoutTheExtras) {
    menu_at(2);
    harness::frame(0, START);
    harness::frame(0, START);
    EXPECT_EQ(gs.state_id, GAME_STATE_MENU);
    EXPECT_EQ(gs.buttons.highlighted_idx, 2u);
}

TEST_F(Play, EnteringALevelShowsTwoWhiteFramesThenTheLevel) {
    menu_at(1);
    EXPECT_FALSE(harness::shown_frame_is_white()) << "the menu itself should be drawn";
    harness::frame(0, CROSS | RIGHT); // cross wins over the arrow
    EXPECT_EQ(gs.buttons.highlighted_idx, 1u);
    EXPECT_EQ(gs.state_id, GAME_STATE_LEVEL);
    EXPECT_EQ(gs.level_id, LEVEL_ID_TWO);
    EXPECT_TRUE(harness::shown_frame_is_white()) << "the menu skips its draw in the press frame";
    harness::frame();
    EXPECT_TRUE(harness::shown_frame_is_white()) << "the reset frame is not drawn";
    harness::frame();
    EXPECT_FALSE(harness::shown_frame_is_white()) << "the third frame shows the level";
    // No test finishes level 2, so it has no stored time to show as its target.
    EXPECT_EQ(gs.level->level_clock.target_time, -1.0f);
}

TEST_F(Play, CircleWhilePlayingDoesNothingAndFromThePauseStoresNoTime) {
    enter(1);
    harness::frames(10, RIGHT);
    harness::frame(0, CIRCLE);
    EXPECT_EQ(gs.state_id, GAME_STATE_LEVEL);
    EXPECT_FALSE(gs.paused);

    harness::frame(0, START);
    EXPECT_TRUE(gs.paused);
    EXPECT_TRUE(harness::shown_frame_is_white());
    harness::frame(0, CIRCLE);
    EXPECT_EQ(gs.state_id, GAME_STATE_MENU);
    EXPECT_FALSE(gs.store_time);
    EXPECT_TRUE(harness::shown_frame_is_white());
    // A time would be stored in the menu's first frame, so the target is looked at only after that
    // frame has run.
    harness::frame();
    EXPECT_EQ(menu_target(1), -1.0f);
    EXPECT_EQ(gs.buttons.highlighted_idx, 1u);
}

TEST_F(Play, StartWithTheLeftTriggerPausesWithoutSlowMotion) {
    enter(1);
    harness::frames(5);
    ASSERT_FALSE(gs.slow_motion);
    harness::frame(LTRIGGER, START);
    EXPECT_TRUE(gs.paused);
    EXPECT_FALSE(gs.slow_motion) << "the trigger is not looked at in the pausing frame";
    EXPECT_NE(gs.delta, 0.001f);
}

TEST_F(Play, SlowMotionIsAOneMillisecondStepForTheClockAndTheAccumulatedTime) {
    enter(1);
    harness::frames(5);
    // The expected clock is built by the same 20 single-precision additions as the game's, so it
    // can be compared exactly. Adding 0.020 at once could round differently.
    float expected_clock = gs.level->level_clock.current_time;
    const float accumulated_before = gs.delta_accumulated;
    for (int i = 0; i < 20; ++i) {
        harness::frame(LTRIGGER);
        expected_clock = expected_clock + 0.001f;
        EXPECT_TRUE(gs.slow_motion);
        EXPECT_EQ(gs.delta, 0.001f);
    }
    EXPECT_EQ(gs.level->level_clock.current_time, expected_clock);
    // The difference of two accumulated floats carries rounding error, hence a tolerance here and
    // not for the clock.
    EXPECT_NEAR(gs.delta_accumulated - accumulated_before, 0.020f, 1e-4f);
    harness::frame();
    EXPECT_FALSE(gs.slow_motion);
    EXPECT_NE(gs.delta, 0.001f);
}

TEST_F(Play, ThePausedCameraPansAt150PixelsASecond) {
    enter(1);
    harness::frames(3);
    harness::frame(0, START);
    harness::frame();
    ASSERT_TRUE(gs.paused);
    const Vec2 before = gs.camera_focus;
    harness::frame(RIGHT | DOWN);
    // gs.delta still holds the step of the frame just run. Both axes move by the full amount, also
    // on a diagonal: a step of 1/60 s would give 2.5 px right and 2.5 px down.
    const float step = gs.delta * 150.0f;
    EXPECT_EQ(gs.camera_focus.x, before.x + step);
    EXPECT_EQ(gs.camera_focus.y, before.y + step);
    const Vec2 panned = gs.camera_focus;
    harness::frame();
    EXPECT_EQ(gs.camera_focus.x, panned.x);
    EXPECT_EQ(gs.camera_focus.y, panned.y);
    harness::frame(LEFT | UP);
    harness::frame(LEFT | UP);
    EXPECT_LT(gs.camera_focus.x, panned.x);
    EXPECT_LT(gs.camera_focus.y, panned.y);

    // Resuming hands the camera back to the player.
    harness::frame(0, START);
    EXPECT_FALSE(gs.paused);
    harness::frame();
    const Vec2 center = rect_center(&gs.player->collider.bbox);
    EXPECT_EQ(gs.camera_focus.x, center.x);
    EXPECT_EQ(gs.camera_focus.y, center.y);
}

TEST_F(Play, SelectWhilePausedRestartsAndUnpausesInOneFrame) {
    enter(1);
    harness::frames(30, RIGHT);
    ASSERT_NE(gs.player->entity.position.x, 100.0f);
    harness::frame(0, START);
    // The pausing frame itself is white, so one more frame is needed to see the paused level
    // drawn. Only then does the white frame after select prove anything.
    harness::frame();
    ASSERT_TRUE(gs.paused);
    EXPECT_FALSE(harness::shown_frame_is_white());

    harness::frame(0, SELECT);
    EXPECT_FALSE(gs.paused);
    EXPECT_TRUE(harness::shown_frame_is_white());
    EXPECT_EQ(gs.player->entity.position.x, 100.0f);
    EXPECT_EQ(gs.player->entity.position.y, 100.0f);
    EXPECT_EQ(gs.level->level_clock.current_time, 0.0f);
    harness::frame();
    EXPECT_FALSE(gs.paused);
    EXPECT_GT(gs.level->level_clock.current_time, 0.0f);
}

TEST_F(Play, AFinishedRunReturnsToTheMenuDrawingItsLastFrame) {
    enter(0);
    harness::frame();
    ASSERT_TRUE(gs.player->goal_reached);
    ASSERT_TRUE(gs.end_level_timer.running);
    // Starts at 1 because the goal frame has already run. The limit of 200 ends the loop if the
    // level never returns to the menu.
    int frames = 1;
    while (gs.state_id == GAME_STATE_LEVEL && frames < 200) {
        harness::frame();
        ++frames;
    }
    // The wind-down counts the play steps from the goal frame on, that frame's own included,
    // in single precision.
    int expected_frames = 0;
    // Repeats the subtraction instead of dividing 1.5 by the step, since rounding can add a frame.
    // It uses the last step for all of them, so it relies on equal steps throughout.
    for (float left = 1.5f; left > 0.0f; left = left - gs.delta) ++expected_frames;
    EXPECT_EQ(frames, expected_frames);
    ASSERT_EQ(gs.state_id, GAME_STATE_MENU);
    EXPECT_TRUE(gs.store_time);
    EXPECT_FALSE(harness::shown_frame_is_white()) << "the level draws its last frame";

    const float run_time = gs.level->level_clock.current_time;
    // The menu's first frame takes over the time and clears store_time.
    harness::frame();
    EXPECT_FALSE(gs.store_time);
    EXPECT_EQ(menu_target(0), run_time);
    EXPECT_EQ(gs.buttons.highlighted_idx, 0u) << "the menu highlights the level just played";
}

TEST_F(Play, EachRunsTimeBecomesTheNextTargetEvenWhenSlower) {
    const float times[] = {42.5f, 50.0f};
    for (float run_time : times) {
        enter(0);
        // Hold the clock at the run's time, so the goal frame freezes exactly that.
        level_clock_pause(&gs.level->level_clock);
        // Set after the pause, so that the goal frame adds no step to it.
        gs.level->level_clock.current_time = run_time;
        harness::frame();
        ASSERT_TRUE(gs.end_level_timer.running);
        // Checked in the second pass only: in the first, the target depends on whether an earlier
        // test has finished this level. Here 42.5 is stored and 50 is slower, so 42.5 stays on
        // show, yet the menu goes on to store 50.
        if (float_equal(run_time, 50.0f)) {
            EXPECT_EQ(gs.level->level_clock.target_time, 42.5f) << "the better time is shown";
        }
        while (gs.state_id == GAME_STATE_LEVEL) harness::frame();
        harness::frame();
        EXPECT_EQ(menu_target(0), run_time);
    }
    enter(0);
    EXPECT_EQ(gs.level->level_clock.target_time, 50.0f);
}

TEST_F(Play, SelectDuringTheWindDownAbandonsTheReturnToTheMenu) {
    const float target_before = menu_target(3);
    enter(3);
    int frames = 0;
    while (!gs.end_level_timer.running && frames < 200) {
        harness::frame();
        ++frames;
    }
    ASSERT_TRUE(gs.end_level_timer.running) << "the fall should reach the goal";
    // About halfway through the wind-down: 1.5 s is some 90 frames at 1/60 s each.
    harness::frames(45);
    harness::frame(0, SELECT);
    EXPECT_FALSE(gs.end_level_timer.running);
    // Past the moment the wind-down would have ended, and before the new fall reaches the goal.
    harness::frames(60);
    // 45 + 1 + 60 = 106 frames since the goal is past the old wind-down's 90, while 60 frames into
    // the new fall is short of the 85 it takes.
    EXPECT_EQ(gs.state_id, GAME_STATE_LEVEL);
    EXPECT_FALSE(gs.end_level_timer.running);
    EXPECT_FALSE(gs.store_time);
    EXPECT_EQ(menu_target(3), target_before);
}

TEST_F(Play, ALevelThatCannotBeLoadedLeadsBackToTheMenu) {
    const struct {
        size_t index;
        const char* message;
    } cases[] = {
        {2, "Level umd0:/resources/levels/Level3.level couldn't be loaded\n"},
        {4, "Level umd0:/resources/levels/Level5.level couldn't be loaded\n"},
    };
    for (const auto& c : cases) {
        menu_at(c.index);
        ::testing::internal::CaptureStdout();
        // Only the press frame is captured, so the message has to be printed in that very frame,
        // and once. The file number is the index plus one.
        harness::frame(0, CROSS);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, c.message);
        EXPECT_TRUE(harness::shown_frame_is_white());
        // A failed load leaves an empty level, not a null one.
        ASSERT_NE(gs.level, nullptr);
        EXPECT_EQ(gs.level->n_colliders, 0u);
        EXPECT_EQ(gs.level->n_objectives, 0u);

        // No button is needed: the failed level gives way to the menu in its next frame, which is
        // not drawn either.
        harness::frame();
        EXPECT_EQ(gs.state_id, GAME_STATE_MENU);
        EXPECT_TRUE(harness::shown_frame_is_white());
        harness::frame();
        EXPECT_FALSE(harness::shown_frame_is_white());
        EXPECT_EQ(gs.buttons.highlighted_idx, c.index);

        // A good level still loads afterwards.
        enter(1);
        harness::frame();
        EXPECT_FALSE(harness::shown_frame_is_white());
        // The one collider is the floor box of level 2, so nothing of the failed load lingers.
        EXPECT_EQ(gs.level->n_colliders, 1u);
    }
}

} // namespace
