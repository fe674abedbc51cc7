// Objectives: placement from the file's bottom-left point, the centre, the chime of every
// switch-on, the animation (frozen while off) and drawing through the camera.
#include "test_level_support.h"

using namespace level_test;

namespace {

// Tests a single objective set up directly with level_objective_init, without a level file. Each
// test places it with init_at, then switches it on, updates it or draws it, and reads the result
// from its fields, from the count of chimes or from a pixel on a white screen. The sprites are
// plain squares of different colours, so one pixel names the sprite or animation frame that was
// drawn. Time passes only through level_objective_update, which is given a fixed step of 1/60 s.
const float frame_delta = 1.0f / 60.0f;

class ObjectiveTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(chimes.loaded());
        pictures.set(SPRITE_ID_OBJECTIVE_DEFAULT, 16, 16, off);
        pictures.set(SPRITE_ID_OBJECTIVE_IN_RANGE, 16, 16, in_range);
        pictures.set(SPRITE_ID_OBJECTIVE_ACTIVE_1, 16, 16, on_1);
        pictures.set(SPRITE_ID_OBJECTIVE_ACTIVE_2, 16, 16, on_2);
        game_state.delta = frame_delta;
    }
    // TearDown runs even when SetUp fails at its assertion, and then no objective exists yet; the
    // flag keeps level_objective_free to objectives that were really set up.
    void TearDown() override {
        if (initialised) {
            level_objective_free(&objective);
        }
    }

    void init_at(Vec2 file_point) {
        level_objective_init(&objective, &file_point);
        initialised = true;
    }

    // The colour the objective shows at its top-left pixel once drawn on a white screen.
    Color drawn() {
        screen.clear();
        level_objective_draw(&objective, &game_state);
        // Takes the world position as a screen position, which holds only while the camera is the
        // identity. A test that moves the camera has to read the screen itself.
        const int x = (int)objective.position.x;
        const int y = (int)objective.position.y;
        return screen.at(x, y);
    }

    const Color off = {0, 200, 0, 255};
    const Color in_range = {0, 100, 100, 255};
    const Color on_1 = {200, 0, 0, 255};
    const Color on_2 = {0, 0, 200, 255};

    ScratchDir dir;
    Chimes chimes{dir};
    Pictures pictures;
    Screen screen;
    Level level = new_level();
    GameState game_state = identity_game_state(&level);
    LevelObjective objective = {};
    bool initialised = false;
};

TEST_F(ObjectiveTest, TheFilePointIsTheSpritesBottomLeftCorner) {
    init_at({100.0f, 200.0f});
    EXPECT_TRUE(same_vec(objective.position, {100.0f, 184.0f}))
        << "a 16-high sprite whose bottom-left is (100, 200): expected top-left (100, 184), got "
        << describe(objective.position);
    EXPECT_FALSE(objective.active);
    EXPECT_EQ(objective.default_sprite, &all_sprites[SPRITE_ID_OBJECTIVE_DEFAULT]);
    EXPECT_EQ(objective.in_range_sprite, &all_sprites[SPRITE_ID_OBJECTIVE_IN_RANGE]);
    EXPECT_EQ(objective.hit_sfx, &all_sounds[SOUND_ID_CHIME_HIT]);
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_HIT), 0) << "setting up an objective chimed";
}

TEST_F(ObjectiveTest, TheCentreUsesIntegerHalvesOfTheSprite) {
    const struct {
        int width, height;
        Vec2 file_point;
        Vec2 expected_centre;
    } cases[] = {
        {15, 17, {100.0f, 201.0f}, {107.0f, 192.0f}}, // top-left (100, 184), halves 7 and 8
        {16, 16, {100.0f, 200.0f}, {108.0f, 192.0f}},
        {1, 1, {0.5f, 10.5f}, {0.5f, 9.5f}}, // halves of 1 are 0
    };
    for (const auto& c : cases) {
        // The size must be set before init_at, because the sprite's height decides the top-left
        // corner. For 15 x 17 at y = 201 the top is 201 - 17 = 184, and the centre is (100 + 7,
        // 184 + 8); halves with fractions would give 107.5 and 192.5.
        pictures.set(SPRITE_ID_OBJECTIVE_DEFAULT, c.width, c.height, off);
        init_at(c.file_point);
        const Vec2 centre = level_objective_center(&objective);
        EXPECT_TRUE(same_vec(centre, c.expected_centre))
            << c.width << " x " << c.height << " at " << describe(c.file_point) << ": expected "
            << describe(c.expected_centre) << ", got " << describe(centre);
        level_objective_free(&objective);
        // Cleared after the free so that TearDown does not free the same objective a second time.
        initialised = false;
    }
}

TEST_F(ObjectiveTest, EverySwitchOnChimesOnce) {
    init_at({100.0f, 200.0f});
    level_objective_set_active(&objective);
    EXPECT_TRUE(objective.active);
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_HIT), 1);
    level_objective_set_active(&objective);
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_HIT), 2) << "a second switch-on must chime again";
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_ALL), 0);
}

TEST_F(ObjectiveTest, WhileOffItShowsTheStillSpriteAndItsAnimationStandsStill) {
    init_at({100.0f, 200.0f});
    // 100 updates are far more than one animation period. Had the animation run while off, it
    // would have changed 100 / 11 = 9 times and stand on the second frame, so the check for frame
    // 0 after the switch-on would fail.
    for (int i = 0; i < 100; ++i) {
        level_objective_update(&objective, &game_state);
        ASSERT_TRUE(same_color(drawn(), off))
            << "update " << i + 1 << ": expected the still sprite " << describe(off) << ", got "
            << describe(drawn());
    }
    // Switched on after all that time, it starts from the animation's first frame.
    level_objective_set_active(&objective);
    EXPECT_TRUE(same_color(drawn(), on_1))
        << "expected frame 0 " << describe(on_1) << ", got " << describe(drawn());
}

TEST_F(ObjectiveTest, WhileOnItChangesFrameOnEveryEleventhUpdateAtSixtyHertz) {
    // Ten deltas of 1/60 s in single precision fall just short of the 1/6 s period.
    init_at({100.0f, 200.0f});
    level_objective_set_active(&objective);
    for (int update = 1; update <= 44; ++update) {
        level_objective_update(&objective, &game_state);
        // Updates 1 to 10 show the first frame, 11 to 21 the second, and 22 wraps back to the
        // first. This needs the frame time to start from zero at each change: carrying over the
        // surplus of about 1/60 s would bring the second change before update 22.
        const Color expected = (update / 11) % 2 == 0 ? on_1 : on_2;
        ASSERT_TRUE(same_color(drawn(), expected))
            << "after update " << update << ": expected " << describe(expected) << ", got "
            << describe(drawn());
    }
}

TEST_F(ObjectiveTest, ItIsDrawnThroughTheCamera) {
    init_at({100.0f, 200.0f});
    // The screen's top-left at world (50, 0).
    game_state.camera_focus = Vec2{290.0f, 136.0f};
    screen.clear();
    level_objective_draw(&objective, &game_state);
    // World (100, 184) less the camera's (50, 0) is screen (50, 184), and the 16 x 16 sprite ends
    // at (65, 199). The pixels beside it and the total of 256 show that it was neither shifted nor
    // drawn twice.
    EXPECT_TRUE(same_color(screen.at(50, 184), off))
        << "expected the top-left at screen (50, 184), got " << describe(screen.at(50, 184));
    EXPECT_TRUE(same_color(screen.at(65, 199), off)) << "bottom-right pixel";
    EXPECT_TRUE(same_color(screen.at(49, 184), white));
    EXPECT_TRUE(same_color(screen.at(66, 184), white));
    EXPECT_EQ(screen.changed(), 16u * 16u);
}

} // namespace
