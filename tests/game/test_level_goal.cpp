// The goal: its area from the file's edges, opening once all objectives are on (with one
// chime), closing at reset, the curtain and the two caps.
#include "test_level_support.h"

using namespace level_test;

namespace {

// Tests a level's goal through two fixtures. GoalTest writes a small level file, loads it and
// resets it, then switches objectives on and steps level_goal_update by hand, reading the active
// flag and the number of chimes played. CurtainTest sets up a goal on its own and reads back the
// pixels level_goal_draw_effect leaves on a white screen, comparing them with alphas worked out
// from each row's distance to the area's top. The last test returns to GoalTest to draw the two
// caps. Sprites must be set before a goal is set up or a level loaded, since the goal's geometry
// depends on their size.
class GoalTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(chimes.loaded());
        pictures.set(SPRITE_ID_OBJECTIVE_DEFAULT, 16, 16, {0, 200, 0, 255});
        pictures.set_rows(SPRITE_ID_GOAL_INACTIVE, 32, 24, closed_top, closed_rest);
        pictures.set_rows(SPRITE_ID_GOAL_ACTIVE, 32, 24, open_top, open_rest);
        game_state.delta = 1.0f / 60.0f;
    }
    // Runs after the test that never loads a file too, so level_free has to accept a level
    // straight from new_level().
    void TearDown() override { level_free(&level); }

    // A level with n objectives and the goal of the file's edges 300 / 100 / 260.
    void load_with_objectives(uint32_t n) {
        // The order is the file's own: spawn point and goal edges, the objective count, one point
        // per objective, then the wall count and the largest vertex count. Both last values are
        // zero here, so the level has no walls.
        LevelBytes b = level_header({10, 20}, 300, 100, 260);
        b.u32(n);
        for (uint32_t i = 0; i < n; ++i) {
            b.point(50.0f + 30.0f * (float)i, 200.0f);
        }
        b.u32(0).u32(0);
        ASSERT_TRUE(level_load(&level, dir.write("goal.level", b.bytes()).c_str()));
        level_reset(&level);
    }

    // Four different greys, so that one pixel tells both which sprite was drawn and whether it
    // came from the sprite's first row or a later one. That is what shows the mirroring of the
    // upper cap.
    const Color closed_top = {10, 10, 10, 255};
    const Color closed_rest = {20, 20, 20, 255};
    const Color open_top = {30, 30, 30, 255};
    const Color open_rest = {40, 40, 40, 255};

    // Members are initialised in the order they are declared: dir must stand before chimes, and
    // level before game_state, because the later one is built from the earlier.
    ScratchDir dir;
    Chimes chimes{dir};
    Pictures pictures;
    Level level = new_level();
    GameState game_state = identity_game_state(&level);
};

TEST_F(GoalTest, InitTakesTheAreaFromTheFilesEdgesAndTheClosedSprite) {
    LevelGoal goal = {};
    level_goal_init(&goal, 300.0f, 100.0f, 260.0f);
    // With a 24-high sprite, bottom_y is 260 - 24 = 236, while the area's height still runs to the
    // file's bottom edge: 260 - 100 = 160.
    EXPECT_EQ(goal.x, 300.0f);
    EXPECT_EQ(goal.top_y, 100.0f);
    EXPECT_EQ(goal.bottom_y, 236.0f) << "the lower cap begins one sprite height above the bottom";
    EXPECT_TRUE(same_vec(goal.bbox.origin, {300.0f, 100.0f})) << describe(goal.bbox.origin);
    EXPECT_EQ(goal.bbox.width, 32);
    EXPECT_EQ(goal.bbox.height, 160) << "the area spans the file's top and bottom edges";
    EXPECT_FALSE(goal.active);
    EXPECT_EQ(goal.inactive_sprite, &all_sprites[SPRITE_ID_GOAL_INACTIVE]);
    EXPECT_EQ(goal.active_sprite, &all_sprites[SPRITE_ID_GOAL_ACTIVE]);
    EXPECT_EQ(goal.hit_sfx, &all_sounds[SOUND_ID_CHIME_HIT]);
    EXPECT_EQ(goal.active_sfx, &all_sounds[SOUND_ID_CHIME_ALL]);
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_ALL), 0);

    // The height is truncated from the difference of the edges.
    level_goal_init(&goal, 0.0f, 0.5f, 10.25f);
    // 10.25 - 0.5 = 9.75 becomes 9, where rounding would give 10. The bottom cap keeps its
    // fraction: 10.25 - 24 = -13.75.
    EXPECT_EQ(goal.bbox.height, 9);
    EXPECT_EQ(goal.bottom_y, 10.25f - 24.0f);
}

TEST_F(GoalTest, ItOpensOnceTheLastObjectiveIsOnWithOneChime) {
    load_with_objectives(3);
    // The middle objective is the one left off, so a goal that looked only at the first or the
    // last of them would open too early and be caught here.
    level_objective_set_active(&level.objectives[0]);
    level_objective_set_active(&level.objectives[2]);
    for (int i = 0; i < 3; ++i) {
        level_goal_update(&level.goal, &game_state);
    }
    EXPECT_FALSE(level.goal.active) << "two of three objectives on: the goal must stay closed";
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_ALL), 0);

    level_objective_set_active(&level.objectives[1]);
    EXPECT_FALSE(level.goal.active) << "the goal opens at its own update, not at the switch-on";
    level_goal_update(&level.goal, &game_state);
    EXPECT_TRUE(level.goal.active);
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_ALL), 1);
    // Further updates with all objectives still on must find the goal already open and leave the
    // chime alone; the sound belongs to the change, not to the state.
    for (int i = 0; i < 3; ++i) {
        level_goal_update(&level.goal, &game_state);
    }
    EXPECT_TRUE(level.goal.active);
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_ALL), 1) << "an open goal chimed again";
}

TEST_F(GoalTest, ResetClosesItAndItOpensAgainWithAnotherChime) {
    load_with_objectives(2);
    level_objective_set_active(&level.objectives[0]);
    level_objective_set_active(&level.objectives[1]);
    level_goal_update(&level.goal, &game_state);
    ASSERT_TRUE(level.goal.active);

    level_reset(&level);
    EXPECT_FALSE(level.goal.active);
    // The update after the reset matters: if reset closed the goal but left the objectives on, the
    // goal would open again right here.
    level_goal_update(&level.goal, &game_state);
    EXPECT_FALSE(level.goal.active)
        << "reset switched the objectives off; the goal must stay closed";

    level_objective_set_active(&level.objectives[0]);
    level_objective_set_active(&level.objectives[1]);
    level_goal_update(&level.goal, &game_state);
    EXPECT_TRUE(level.goal.active);
    // The count runs over the whole test: one chime from the opening before the reset and one from
    // the opening after it.
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_ALL), 2);
}

// A goal whose area is 100 high, at screen point (200, 50) with the camera at the origin.
class CurtainTest : public testing::Test {
  protected:
    // The sprite is set first because level_goal_init takes the goal's width and cap position from
    // it. The goal is not part of level, so these tests set its fields and draw it directly, with
    // no objectives involved.
    void SetUp() override {
        pictures.set(SPRITE_ID_GOAL_INACTIVE, 32, 24, {0, 0, 0, 255});
        level_goal_init(&goal, 200.0f, 50.0f, 150.0f);
    }

    Pictures pictures;
    Screen screen;
    Level level = new_level();
    GameState game_state = identity_game_state(&level);
    LevelGoal goal = {};
};

TEST_F(CurtainTest, RowsAndAlphasOfAHundredPixelArea) {
    level_goal_draw_effect(&goal, &game_state);
    // Rows 53 to 146, columns 204 to width + 195 = 227.
    const struct {
        // Row 53 is k = 3 of 100: a = 2 * 0.03 - 1 = -0.94, and (0.75 * 0.8836 + 0.1) * 255 =
        // 194.5, cut to 194. Row 100 is the middle, where a = 0 leaves only 0.1 * 255 = 25.5, cut
        // to 25. Row 146 is k = 96 and mirrors row 54.
        int row;
        int alpha;
    } rows[] = {{53, 194}, {54, 187}, {100, 25}, {146, 187}};
    for (const auto& r : rows) {
        const Color expected = painted_over(white, Color{11, 1, 25, (u8_t)r.alpha});
        for (int x : {204, 215, 227}) {
            EXPECT_TRUE(same_color(screen.at(x, r.row), expected))
                << "(" << x << ", " << r.row << "): expected alpha " << r.alpha << " "
                << describe(expected) << ", got " << describe(screen.at(x, r.row));
        }
    }
    for (int row : {52, 147}) {
        EXPECT_TRUE(same_color(screen.at(215, row), white)) << "row " << row << " was painted";
    }
    for (int x : {203, 228}) {
        EXPECT_TRUE(same_color(screen.at(x, 100), white)) << "column " << x << " was painted";
    }
    // 24 columns by 94 rows make 2256 pixels. The probes above only sample the edges; the total
    // shows that nothing else on the screen was touched.
    EXPECT_EQ(screen.changed(), (size_t)(227 - 204 + 1) * (146 - 53 + 1));
}

TEST_F(CurtainTest, AFractionalOriginCountsRowsFromTheWholePixelAbove) {
    // The area's origin at screen (200.5, 50.5): columns 204..227, rows 53..147 (the end row
    // rounds up), and row 53 is still the area's third row, alpha 194, as is row 147.
    game_state.camera_focus = Vec2{239.5f, 135.5f};
    level_goal_draw_effect(&goal, &game_state);
    // Rows count from floor(50.5) = 50, so row 53 is k = 3 with a = -0.94 and row 147 is k = 97
    // with a = 0.94. The square makes both alphas 194.
    const Color expected = painted_over(white, Color{11, 1, 25, 194});
    for (int row : {53, 147}) {
        EXPECT_TRUE(same_color(screen.at(215, row), expected))
            << "row " << row << ": expected alpha 194 " << describe(expected) << ", got "
            << describe(screen.at(215, row));
    }
    EXPECT_TRUE(same_color(screen.at(215, 52), white));
    EXPECT_TRUE(same_color(screen.at(215, 148), white));
    EXPECT_EQ(screen.changed(), (size_t)(227 - 204 + 1) * (147 - 53 + 1));
}

TEST_F(CurtainTest, ItTakesTheOpenColourOnceOpen) {
    // Set by hand, so neither objectives nor an update are needed. Only the colour changes with
    // it: row 100 keeps the middle's alpha of 25.
    goal.active = 1;
    level_goal_draw_effect(&goal, &game_state);
    const Color expected = painted_over(white, Color{216, 143, 60, 25});
    EXPECT_TRUE(same_color(screen.at(215, 100), expected))
        << "expected " << describe(expected) << ", got " << describe(screen.at(215, 100));
}

TEST_F(CurtainTest, EachRowKeepsItsAlphaWhenTheTopIsCutOff) {
    // Drawn with its top 10 pixels above the screen, row k of the area looks as it does when
    // the whole area is shown.
    level_goal_draw_effect(&goal, &game_state);
    std::vector<Color> whole;
    // Painted rows start at k = 3, so row k of the area is stored at whole[k - 3]; the last one
    // kept is k = 96.
    for (int k = 3; k < 97; ++k) {
        whole.push_back(screen.at(215, 50 + k));
    }
    screen.clear();
    game_state.camera_focus = Vec2{240.0f, 196.0f}; // the area's top at screen y = -10
    level_goal_draw_effect(&goal, &game_state);
    // Row k now lies at screen y = k - 10, so the first visible row, k = 10, is compared with
    // whole[7], which was read at screen row 60. Alphas counted from the first visible row instead
    // of the area's top would fail here.
    for (int k = 10; k < 97; ++k) {
        EXPECT_TRUE(same_color(screen.at(215, k - 10), whole[(size_t)(k - 3)]))
            << "row " << k << " of the area: expected " << describe(whole[(size_t)(k - 3)])
            << ", got " << describe(screen.at(215, k - 10));
    }
    EXPECT_TRUE(same_color(screen.at(215, 87), white)) << "painted below the area";
}

// The alpha of the area's row k from its top, in an area `height` rows high.
int curtain_alpha(int k, float height) {
    // a runs from -1 at the top to 1 at the bottom, so the alpha is a parabola, strongest at both
    // ends and weakest in the middle. The result is truncated, not rounded.
    const float a = 2.0f * ((float)k / height) - 1.0f;
    return (int)(((a * 0.75f) * a + 0.1f) * 255.0f);
}

// The alphas are kept from one drawing to the next: every drawing must still give each row the
// alpha of its distance from the area's top, as the camera pans the top off the screen and
// back, as more rows come into view, and as two gates of other heights take turns.
TEST_F(CurtainTest, EveryDrawingGivesEachRowItsAlphaWhateverWasDrawnBefore) {
    LevelGoal other = {};
    // This gate is 57 - 20 = 37 rows high, so the same k needs another alpha: row 10 gives 65 here
    // but 147 in the gate 100 rows high. Alphas kept from the other gate would show at once.
    level_goal_init(&other, 100.0f, 20.0f, 57.0f);
    const struct {
        const char* what;
        const LevelGoal* gate;
        float focus_y;
    } drawings[] = {
        {"whole", &goal, 136.0f},
        {"top 10 above the screen", &goal, 196.0f},
        {"top 30 above the screen", &goal, 216.0f},
        {"whole again", &goal, 136.0f},
        {"the bottom cut off, then more rows", &goal, 136.0f - 180.0f},
        {"", &goal, 136.0f - 150.0f},
        {"", &goal, 136.0f},
        {"another gate", &other, 136.0f},
        {"the first again", &goal, 136.0f},
        {"the other again, half a row down", &other, 136.5f},
    };
    for (const auto& d : drawings) {
        screen.clear();
        game_state.camera_focus = Vec2{240.0f, d.focus_y};
        level_goal_draw_effect(d.gate, &game_state);
        const Vec2 top = game_state_camera_transform(&game_state, &d.gate->bbox.origin);
        const float height = (float)d.gate->bbox.height;
        int rows = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            // Ten pixels right of the area's left edge, well within the painted columns, which
            // begin 4 pixels in.
            const int column = (int)top.x + 10;
            if (same_color(screen.at(column, y), white)) {
                continue;
            }
            ++rows;
            // For the gate half a row down the top is at 19.5, so rows count from 19, the whole
            // pixel above.
            const int k = y - (int)floorf(top.y);
            const int alpha = curtain_alpha(k, height);
            const Color expected = painted_over(white, Color{11, 1, 25, (u8_t)alpha});
            EXPECT_TRUE(same_color(screen.at(column, y), expected))
                << d.what << ", row " << k << " of the area: expected alpha " << alpha << " "
                << describe(expected) << ", got " << describe(screen.at(column, y));
        }
        // Unpainted rows are skipped in the loop, so without this check a drawing that painted
        // nothing would pass.
        EXPECT_GT(rows, 0) << d.what;
    }
}

TEST_F(CurtainTest, AnAreaOffScreenPaintsNothing) {
    // Moving the camera by 400 puts the area fully past one side, for example rows 50 to 149 at
    // -350 to -251. The last case gives coordinates near 3.0e9, beyond the 2147483647 a 32-bit int
    // can hold, so the drawing has to reject or clip them before turning them into pixel numbers.
    const struct {
        const char* what;
        Vec2 focus;
    } cases[] = {
        {"wholly above", {240.0f, 136.0f + 400.0f}},
        {"wholly below", {240.0f, 136.0f - 400.0f}},
        {"wholly left", {240.0f + 400.0f, 136.0f}},
        {"wholly right", {240.0f - 400.0f, 136.0f}},
        {"far away", {240.0f + 3.0e9f, 136.0f - 3.0e9f}},
    };
    for (const auto& c : cases) {
        screen.clear();
        game_state.camera_focus = c.focus;
        level_goal_draw_effect(&goal, &game_state);
        EXPECT_EQ(screen.changed(), 0u) << c.what;
    }
}

TEST_F(GoalTest, TheUpperCapIsMirroredAndBothCapsOpenTogether) {
    // The goal of the file 300 / 100 / 260, seen with the screen's top-left at world (200, 0):
    // the upper cap covers screen rows 100..123, the lower one rows 236..259.
    load_with_objectives(0);
    game_state.camera_focus = Vec2{440.0f, 136.0f};
    Screen screen;
    const struct {
        const char* what;
        bool_t open;
        Color top, rest;
    } cases[] = {
        {"closed", 0, closed_top, closed_rest},
        {"open", 1, open_top, open_rest},
    };
    for (const auto& c : cases) {
        // The flag is set without an update, so the caps' look must follow from active alone.
        level.goal.active = c.open;
        screen.clear();
        level_goal_draw(&level.goal, &game_state);
        const struct {
            const char* where;
            int y;
            Color expected;
        } probes[] = {
            {"upper cap, first row (the sprite's last)", 100, c.rest},
            {"upper cap, last row (the sprite's first)", 123, c.top},
            {"lower cap, first row", 236, c.top},
            {"lower cap, last row", 259, c.rest},
        };
        // Column 116 is the middle of the caps, which cover columns 100 to 131. The upper cap
        // shows the sprite's first row at its bottom, row 123, and the lower cap shows it at its
        // top, row 236, so the two face each other.
        for (const auto& p : probes) {
            EXPECT_TRUE(same_color(screen.at(116, p.y), p.expected))
                << c.what << ", " << p.where << ": expected " << describe(p.expected) << ", got "
                << describe(screen.at(116, p.y));
        }
        EXPECT_TRUE(same_color(screen.at(99, 110), white)) << c.what << ": left of the caps";
        EXPECT_TRUE(same_color(screen.at(132, 110), white)) << c.what << ": right of the caps";
    }
}

} // namespace
