// The level file and the level's lifecycle: loading (and refusing broken files), freeing,
// resetting, updating and drawing, and the walls' colours.
#include "test_level_support.h"

#include <limits>

using namespace level_test;

namespace {

// Feeds byte images of level files through level_load and drives the resulting record through
// reset, update, draw and free. LevelFileTest covers what loading accepts, refuses and leaves
// behind. LevelPlayTest adds chimes and a distinct colour per kind of picture, so that the goal's
// opening and the painting order can be observed. Files are built in memory, written to a scratch
// directory and loaded by path, and drawing is judged by probing the pixels of a Screen. A level
// has to be reset before its updates count time. This colour is the outline expected of a wall
// that is not ephemeral.
const Color solid_wall = {11, 1, 25, 255};

// GoogleTest builds a new fixture for each test, so a test starts with its own level, scratch
// directory and pictures, and no loaded array carries over from one test to the next.
class LevelFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // The picture heights enter the loaded positions. An objective is stored by its bottom
        // edge, so with a 16-pixel picture a stored y of 200 becomes a top edge of 184. The goal's
        // lower sprite is likewise placed 24 above the stored bottom. Changing these sizes changes
        // the coordinates the tests expect.
        pictures.set(SPRITE_ID_OBJECTIVE_DEFAULT, 16, 16, {0, 200, 0, 255});
        pictures.set(SPRITE_ID_GOAL_INACTIVE, 32, 24, {0, 0, 200, 255});
        // Values that differ from the -1 and 0 a newly initialised clock holds, so a load that
        // initialised or cleared the clock would show. Both are exact in binary, which lets
        // expect_clock_kept compare with plain equality.
        level.level_clock.target_time = 42.5f;
        level.level_clock.current_time = 3.25f;
    }
    // Also runs after tests that have already freed the level, so level_free has to accept a
    // record whose counts are 0 and whose pointers are null.
    void TearDown() override { level_free(&level); }

    // Each call writes to the same file name, so a test holds one file at a time and the latest
    // bytes are the ones loaded. The temporary path string lives until the full expression ends,
    // which covers the level_load call using its c_str().
    bool load(const std::vector<uint8_t>& bytes) {
        return level_load(&level, dir.write("test.level", bytes).c_str());
    }

    // Counts and pointers are checked together: a count left above 0 beside a null pointer would
    // send update and draw through null, and a pointer left behind with a count of 0 could be
    // freed twice.
    void expect_empty(const std::string& what) {
        EXPECT_EQ(level.n_objectives, 0u) << what;
        EXPECT_EQ(level.objectives, nullptr) << what;
        EXPECT_EQ(level.n_colliders, 0u) << what;
        EXPECT_EQ(level.colliders, nullptr) << what;
    }

    // The clock is not part of the level file, so loading must leave it alone whether the file is
    // accepted or refused. One digit pointer stands for the table of ten.
    void expect_clock_kept(const std::string& what) {
        EXPECT_EQ(level.level_clock.target_time, 42.5f) << what << ": the clock lost its target";
        EXPECT_EQ(level.level_clock.current_time, 3.25f) << what;
        EXPECT_EQ(level.level_clock.numeric_sprites[7], &all_sprites[SPRITE_ID_NUMBER_7]) << what;
    }

    ScratchDir dir;
    Pictures pictures;
    Level level = new_level();
};

TEST_F(LevelFileTest, TheEightyByteExampleLoadsOneObjectiveAndOneSolidSquare) {
    const std::vector<uint8_t> bytes = example_level_file();
    // The size adds up as 20 bytes for the spawn and the goal's three floats, 4 for the objective
    // count, 8 for one point, 8 for the collider count and max_vertices, 8 for the wall's
    // ephemeral flag and vertex count, and 32 for four points.
    ASSERT_EQ(bytes.size(), 80u);
    ASSERT_TRUE(load(bytes));

    EXPECT_TRUE(same_vec(level.spawn_position, {10.0f, 20.0f})) << describe(level.spawn_position);
    EXPECT_EQ(level.goal.x, 300.0f);
    EXPECT_EQ(level.goal.top_y, 100.0f);
    // The goal's two vertical values use different references: 236 is the top of the lower sprite,
    // 236 + 24 = 260 is the goal's bottom, and the box spans the whole opening, 260 - 100 = 160.
    EXPECT_EQ(level.goal.bottom_y, 236.0f);
    EXPECT_EQ(level.goal.bbox.height, 160);
    EXPECT_FALSE(level.goal.active);

    ASSERT_EQ(level.n_objectives, 1u);
    EXPECT_TRUE(same_vec(level.objectives[0].position, {50.0f, 184.0f}))
        << "expected the sprite's top-left (50, 184), got "
        << describe(level.objectives[0].position);
    EXPECT_FALSE(level.objectives[0].active);

    ASSERT_EQ(level.n_colliders, 1u);
    const Polygon& wall = level.colliders[0];
    ASSERT_EQ(wall.n_vertices, 4u);
    const Vec2 corners[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // Normal i belongs to the edge from corner i to corner i + 1, and the last edge closes back to
    // corner 0. With y growing downwards the first edge, (0, 0) to (100, 0), is the top, so its
    // outward normal is (0, -1).
    const Vec2 normals[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(same_vec(wall.vertices[i], corners[i]))
            << "corner " << i << ": expected " << describe(corners[i]) << ", got "
            << describe(wall.vertices[i]);
        EXPECT_TRUE(same_vec(wall.normals[i], normals[i]))
            << "normal " << i << ": expected " << describe(normals[i]) << ", got "
            << describe(wall.normals[i]) << " (outward normals need clockwise corners)";
    }
    EXPECT_EQ(wall.ephemeral, 0);
    EXPECT_EQ(wall.bbox.width, 100);
    EXPECT_EQ(wall.bbox.height, 100);
    expect_clock_kept("a good load");
}

TEST_F(LevelFileTest, ALevelWithoutWallsLoadsAndDrawsNoWall) {
    // Goal and clock drawn off screen or with empty pictures: only walls could paint.
    LevelBytes b = level_header({10.0f, 20.0f}, -1000.0f, -1000.0f, -900.0f);
    // The three zeros are the objective count, the collider count and max_vertices. The last one
    // must be present even when there are no colliders: a file that stops before it is refused.
    b.u32(0).u32(0).u32(0);
    ASSERT_TRUE(load(b.bytes()));
    EXPECT_EQ(level.n_colliders, 0u);
    EXPECT_EQ(level.colliders, nullptr);

    Screen screen;
    const GameState game_state = identity_game_state(&level);
    level_draw(&level, &game_state);
    EXPECT_EQ(screen.changed(), 0u) << "a level without walls painted something";
}

TEST_F(LevelFileTest, BytesAfterTheLastColliderAreIgnored) {
    std::vector<uint8_t> bytes = example_level_file();
    // Seven bytes are neither a whole number of 4-byte fields nor a whole point, so the loader has
    // to stop by its counts and not by reaching the end of the file.
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6, 7});
    ASSERT_TRUE(load(bytes));
    EXPECT_EQ(level.n_objectives, 1u);
    ASSERT_EQ(level.n_colliders, 1u);
    EXPECT_EQ(level.colliders[0].n_vertices, 4u);
}

// The flag takes four bytes in the file but only the lowest one counts. 0x100 is non-zero and
// still loads as 0, because its low byte is 0, while 0x80000001 loads as 1. A test of the whole
// word against zero would get 0x100 and 0xFFFFFF00 wrong.
TEST_F(LevelFileTest, EphemeralTakesTheLeastSignificantByte) {
    const struct {
        uint32_t stored;
        bool_t expected;
    } cases[] = {{0, 0}, {1, 1}, {0x100, 0}, {0x101, 1}, {0xFFFFFF00u, 0}, {0x80000001u, 1}};
    for (const auto& c : cases) {
        LevelBytes b = level_header({0, 0}, 0, 0, 10);
        b.u32(0).u32(1).u32(3).u32(c.stored).u32(3).point(0, 0).point(10, 0).point(0, 10);
        ASSERT_TRUE(load(b.bytes())) << "ephemeral " << c.stored;
        ASSERT_EQ(level.n_colliders, 1u);
        EXPECT_EQ(level.colliders[0].ephemeral, c.expected)
            << "stored " << std::hex << c.stored << ": expected " << (int)c.expected << ", got "
            << (int)level.colliders[0].ephemeral;
        // The next round loads into the same record, so this round's arrays are released first;
        // TearDown covers only what the last load left.
        level_free(&level);
    }
}

TEST_F(LevelFileTest, AHugeAnnouncedVertexBoundIsOnlyABound) {
    // max_vertices says nothing about the file's size; a loader that trusted it would try to
    // allocate 32 GiB of scratch here.
    LevelBytes b = level_header({0, 0}, 0, 0, 10);
    b.u32(0).u32(1).u32(0xFFFFFFFFu);
    // The only collider has 3 vertices, 24 bytes of points, and that is what the loader has to
    // size its work by. The bound serves just to refuse a collider with more vertices than
    // announced.
    b.u32(0).u32(3).point(0, 0).point(10, 0).point(0, 10);
    ASSERT_TRUE(load(b.bytes()));
    ASSERT_EQ(level.n_colliders, 1u);
    EXPECT_EQ(level.colliders[0].n_vertices, 3u);
}

TEST_F(LevelFileTest, MalformedFilesAreRefusedAndLeaveTheRecordEmpty) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The announced count and the points really written are separate arguments, so a case can make
    // them disagree. The builder is returned unfinished, and the case appends the rest of the file
    // or leaves it off.
    const auto with_objectives = [](uint32_t n, int points_present) {
        LevelBytes b = level_header({0, 0}, 0, 0, 10);
        b.u32(n);
        for (int i = 0; i < points_present; ++i) {
            b.point(1, 2);
        }
        return b;
    };
    const auto with_wall = [](uint32_t max_vertices, uint32_t n_vertices, int points_present) {
        LevelBytes b = level_header({0, 0}, 0, 0, 10);
        b.u32(0).u32(1).u32(max_vertices).u32(0).u32(n_vertices);
        for (int i = 0; i < points_present; ++i) {
            // The points (0, 0), (1, 1), (2, 4), (3, 9) and so on lie on a parabola: no three
            // share a line, and they turn the same way as the clockwise square. The shape gives no
            // ground for refusal, which leaves the counts.
            b.point((float)i, (float)(i * i));
        }
        return b;
    };
    // Cases come in three kinds: data that ends too early, counts that cannot be true, and
    // coordinates out of range. With 2 objectives and 1 present, the two zeros that follow fill
    // exactly one 8-byte point, so that file runs out at the collider count instead. Beyond 2^24 a
    // float can no longer hold every whole number, so coordinates there lose whole pixels.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"an empty file", {}},
        {"a header cut short", LevelBytes().point(1, 2).f32(3).bytes()},
        {"no objective count", level_header({0, 0}, 0, 0, 10).bytes()},
        {"4294967295 objectives in an empty rest", with_objectives(0xFFFFFFFFu, 0).bytes()},
        {"2 objectives, 1 present", with_objectives(2, 1).u32(0).u32(0).bytes()},
        {"no collider count", with_objectives(1, 1).bytes()},
        {"no max_vertices", with_objectives(0, 0).u32(0).bytes()},
        {"4294967295 colliders", with_objectives(0, 0).u32(0xFFFFFFFFu).u32(4).bytes()},
        {"2 colliders, 1 present", with_objectives(0, 0)
                                       .u32(2)
                                       .u32(3)
                                       .u32(0)
                                       .u32(3)
                                       .point(0, 0)
                                       .point(1, 0)
                                       .point(0, 1)
                                       .bytes()},
        {"a collider over max_vertices (5 > 4)", with_wall(4, 5, 5).bytes()},
        {"4294967295 vertices", with_wall(0xFFFFFFFFu, 0xFFFFFFFFu, 3).bytes()},
        {"a collider cut inside its points", with_wall(4, 4, 3).bytes()},
        {"a collider without its vertex count", with_objectives(0, 0).u32(1).u32(4).u32(0).bytes()},
        {"a NaN spawn", level_header({nan, 0}, 0, 0, 10).u32(0).u32(0).u32(0).bytes()},
        {"an infinite goal bottom", level_header({0, 0}, 0, 0, inf).u32(0).u32(0).u32(0).bytes()},
        {"a -inf objective",
         level_header({0, 0}, 0, 0, 10).u32(1).point(0, -inf).u32(0).u32(0).bytes()},
        {"a NaN vertex", with_objectives(0, 0)
                             .u32(1)
                             .u32(3)
                             .u32(0)
                             .u32(3)
                             .point(0, 0)
                             .point(nan, 0)
                             .point(0, 1)
                             .bytes()},
        {"a coordinate beyond 2^24", with_objectives(0, 0)
                                         .u32(1)
                                         .u32(3)
                                         .u32(0)
                                         .u32(3)
                                         .point(0, 0)
                                         .point(1e30f, 0)
                                         .point(0, 1)
                                         .bytes()},
    };
    for (const auto& c : cases) {
        // The marker is written again before each load because the check after it must tell "not
        // written" from "written with the file's value"; most of these files store a spawn of (0,
        // 0).
        level.spawn_position = Vec2{-7.0f, -8.0f};
        EXPECT_FALSE(load(c.bytes)) << c.what << ": expected refused, got loaded";
        expect_empty(c.what);
        expect_clock_kept(c.what);
        EXPECT_TRUE(same_vec(level.spawn_position, {-7.0f, -8.0f}))
            << c.what << ": a refused file wrote the spawn, got " << describe(level.spawn_position);
        // Should a case load against expectation, its arrays are released here and the next case
        // still starts from an empty record.
        level_free(&level);
    }
}

TEST_F(LevelFileTest, EveryStrictPrefixOfAValidFileIsRefused) {
    LevelBytes b = level_header({10, 20}, 300, 100, 260);
    // This file is 128 bytes long and holds more than one of each repeated part, so the cuts also
    // fall between two objectives, between two colliders and inside a second collider's points.
    b.u32(2).point(50, 200).point(80, 200);
    b.u32(2).u32(5);
    b.u32(1).u32(3).point(0, 0).point(10, 0).point(0, 10);
    // The point (5, 0) lies in the middle of the top edge. It has to survive loading as a vertex
    // of its own, hence the count of 5 below, which also equals max_vertices: the bound is
    // inclusive.
    b.u32(0).u32(5).point(0, 0).point(5, 0).point(10, 0).point(10, 10).point(0, 10);
    const std::vector<uint8_t>& bytes = b.bytes();
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + (long)n);
        EXPECT_FALSE(load(prefix)) << "the first " << n << " of " << bytes.size()
                                   << " bytes: expected refused, got loaded";
        expect_empty("prefix of " + std::to_string(n) + " bytes");
        level_free(&level);
    }
    // The complete file is loaded last as a control: if it were refused too, the refusals in the
    // loop would prove nothing about truncation.
    ASSERT_TRUE(load(bytes));
    EXPECT_EQ(level.n_objectives, 2u);
    ASSERT_EQ(level.n_colliders, 2u);
    EXPECT_EQ(level.colliders[0].ephemeral, 1);
    EXPECT_EQ(level.colliders[1].n_vertices, 5u);
}

TEST_F(LevelFileTest, AMissingFileChangesNothing) {
    ASSERT_TRUE(load(example_level_file()));
    // The addresses are kept, not just the counts, so that freeing the arrays and building equal
    // ones would be noticed. This differs from a file that opens but is malformed, after which the
    // arrays are expected to be empty.
    const LevelObjective* objectives = level.objectives;
    const Polygon* colliders = level.colliders;
    EXPECT_FALSE(level_load(&level, dir.file("no such level.level").c_str()));
    EXPECT_EQ(level.objectives, objectives) << "a file that cannot be opened touched the record";
    EXPECT_EQ(level.colliders, colliders);
    EXPECT_EQ(level.n_objectives, 1u);
    EXPECT_TRUE(same_vec(level.spawn_position, {10.0f, 20.0f}));
}

TEST_F(LevelFileTest, AFreedLevelThatFailsToLoadIsASafeEmptyLevel) {
    ASSERT_TRUE(load(example_level_file()));
    level_free(&level);
    expect_empty("after level_free");
    EXPECT_FALSE(load({1, 2, 3}));
    expect_empty("a refused load after level_free");

    // The play state goes on to reset, update and draw such a level.
    Screen screen;
    GameState game_state = identity_game_state(&level);
    game_state.delta = 1.0f / 60.0f;
    // The reset comes first because it starts the clock from 0. The single update then adds one
    // frame, and 0 + 1/60 is exact, so the time can be compared with plain equality.
    level_reset(&level);
    level_update(&level, &game_state);
    level_draw(&level, &game_state);
    EXPECT_EQ(level.level_clock.current_time, 1.0f / 60.0f);
}

// ------------------------------------------------------------------ lifecycle and drawing

class LevelPlayTest : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a test that counts
        // chimes does not run without its sounds.
        ASSERT_TRUE(chimes.loaded());
        pictures.set(SPRITE_ID_OBJECTIVE_DEFAULT, 16, 16, objective_off);
        pictures.set(SPRITE_ID_OBJECTIVE_ACTIVE_1, 16, 16, objective_on_1);
        pictures.set(SPRITE_ID_OBJECTIVE_ACTIVE_2, 16, 16, objective_on_2);
        pictures.set(SPRITE_ID_GOAL_INACTIVE, 32, 24, goal_closed);
        pictures.set(SPRITE_ID_GOAL_ACTIVE, 32, 24, goal_open);
        for (int d = 0; d < 10; ++d) {
            // Adding d to the first digit's id relies on the ten digit ids being consecutive. All
            // digits share one colour here, since these tests ask only whether the clock painted a
            // pixel, not which digit.
            pictures.set((SpriteID)(SPRITE_ID_NUMBER_0 + (uint32_t)d), 8, 12, digit);
        }
        game_state.delta = 1.0f / 60.0f;
    }
    void TearDown() override { level_free(&level); }

    bool load(const std::vector<uint8_t>& bytes) {
        return level_load(&level, dir.write("play.level", bytes).c_str());
    }

    const Color objective_off = {0, 200, 0, 255};
    const Color objective_on_1 = {0, 210, 0, 255};
    const Color objective_on_2 = {0, 220, 0, 255};
    const Color goal_closed = {0, 0, 200, 255};
    const Color goal_open = {0, 0, 210, 255};
    const Color digit = {200, 0, 0, 255};

    ScratchDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order and destroyed in reverse, which keeps the directory alive as long as the chimes. In
    // the same way game_state follows the level whose address it is given.
    Chimes chimes{dir};
    Pictures pictures;
    Level level = new_level();
    GameState game_state = identity_game_state(&level);
};

TEST_F(LevelPlayTest, WithoutObjectivesTheGoalOpensAtTheFirstUpdateWithOneChime) {
    LevelBytes b = level_header({10, 20}, 300, 100, 260);
    b.u32(0).u32(0).u32(0);
    ASSERT_TRUE(load(b.bytes()));
    level_reset(&level);
    EXPECT_FALSE(level.goal.active);
    level_update(&level, &game_state);
    EXPECT_TRUE(level.goal.active) << "a level without objectives counts as all on";
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_ALL), 1);
    // Further updates find the same condition still true, so the chime has to depend on the goal
    // changing from closed to open, not on the objectives being on.
    for (int i = 0; i < 5; ++i) {
        level_update(&level, &game_state);
    }
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_ALL), 1) << "an open goal chimed again";
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_HIT), 0);
}

TEST_F(LevelPlayTest, UpdateRunsObjectivesThenGoalThenClock) {
    LevelBytes b = level_header({10, 20}, 300, 100, 260);
    b.u32(2).point(50, 200).point(90, 200).u32(0).u32(0);
    ASSERT_TRUE(load(b.bytes()));
    level_reset(&level);
    // With both objectives off the goal must stay closed, while the clock counts a frame in the
    // same call.
    level_update(&level, &game_state);
    EXPECT_FALSE(level.goal.active);
    EXPECT_EQ(level.level_clock.current_time, 1.0f / 60.0f) << "the clock did not count";

    level_objective_set_active(&level.objectives[0]);
    level_objective_set_active(&level.objectives[1]);
    // One update has to be enough. If the goal were handled before the objectives were looked at,
    // it would open one frame late and the next check would fail.
    level_update(&level, &game_state);
    EXPECT_TRUE(level.goal.active)
        << "the goal did not open in the update after the last switch-on";
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_HIT), 2);
    EXPECT_EQ(chimes.plays(SOUND_ID_CHIME_ALL), 1);
}

TEST_F(LevelPlayTest, ResetSwitchesEverythingOffAndRestartsTheClock) {
    LevelBytes b = level_header({10, 20}, 300, 100, 260);
    b.u32(2).point(50, 200).point(90, 200).u32(0).u32(0);
    ASSERT_TRUE(load(b.bytes()));
    level.level_clock.target_time = 12.0f;
    level_reset(&level);
    level_objective_set_active(&level.objectives[0]);
    level_objective_set_active(&level.objectives[1]);
    // Long enough for the first objective's animation to move on to its second frame.
    for (int i = 0; i < 11; ++i) {
        level_update(&level, &game_state);
    }
    ASSERT_TRUE(level.goal.active);
    ASSERT_GT(level.level_clock.current_time, 0.0f);
    const size_t frame = level.objectives[0].active_anim_sprite.rendered_frame_idx;
    // The index must have left 0 before the second reset. Otherwise an animation that restarted
    // and one that kept its place would both read 0 afterwards.
    ASSERT_EQ(frame, 1u);

    level_reset(&level);
    EXPECT_FALSE(level.goal.active);
    EXPECT_FALSE(level.objectives[0].active);
    EXPECT_FALSE(level.objectives[1].active);
    EXPECT_EQ(level.level_clock.current_time, 0.0f);
    EXPECT_TRUE(level.level_clock.running);
    EXPECT_EQ(level.level_clock.target_time, 12.0f) << "reset changed the target";
    EXPECT_EQ(level.objectives[0].active_anim_sprite.rendered_frame_idx, frame)
        << "reset moved the animation; it must resume where it stood";
}

TEST_F(LevelPlayTest, DrawPaintsWallsThenObjectivesThenGoalThenClock) {
    // With the camera at the origin: the clock's first digit covers (10..17, 10..21); the
    // goal's upper sprite (4..35, 4..27); the objective (30..45, 20..35); the wall runs along
    // row 30 from column 36 to 60. Each pair overlaps in one probed pixel.
    LevelBytes b = level_header({0, 0}, 4, 4, 204);
    b.u32(1).point(30, 36);
    b.u32(1).u32(4).u32(0).u32(4).point(36, 30).point(60, 30).point(60, 200).point(36, 200);
    ASSERT_TRUE(load(b.bytes()));
    // After a reset the objective is off and the goal closed, which is why the probes below expect
    // those two colours.
    level_reset(&level);
    Screen screen;
    level_draw(&level, &game_state);

    const struct {
        const char* what;
        int x, y;
        Color expected;
    } probes[] = {
        {"the wall alone", 50, 30, solid_wall},
        {"an objective over a wall", 40, 30, objective_off},
        {"the goal over an objective", 32, 24, goal_closed},
        {"the clock over the goal", 12, 12, digit},
    };
    // The last thing painted owns the pixel, so a probe in an overlap tells which of two was drawn
    // later. Chained together, wall under objective, objective under goal and goal under clock fix
    // the whole order. For example (32, 24) lies in the objective's 30..45 by 20..35 and in the
    // goal's 4..35 by 4..27.
    for (const auto& p : probes) {
        EXPECT_TRUE(same_color(screen.at(p.x, p.y), p.expected))
            << p.what << " at (" << p.x << ", " << p.y << "): expected " << describe(p.expected)
            << ", got " << describe(screen.at(p.x, p.y));
    }
}

TEST_F(LevelPlayTest, WallsAreOutlinedThroughTheCamera) {
    LevelBytes b = level_header({0, 0}, -1000, -1000, -900);
    b.u32(0).u32(1).u32(4).u32(0).u32(4).point(100, 50).point(200, 50).point(200, 150).point(100,
                                                                                             150);
    ASSERT_TRUE(load(b.bytes()));
    // The screen's top-left at world (50, 20).
    game_state.camera_focus = Vec2{290.0f, 156.0f};
    Screen screen;
    level_draw(&level, &game_state);
    // A screen point is the world point minus (50, 20), so world (150, 50) appears at (100, 30).
    // The left edge joins the last corner back to the first, so its probe also checks that the
    // outline is closed. The probes keep clear of the clock's digits, which the same call draws.
    const struct {
        int x, y;
        bool painted;
    } probes[] = {
        {100, 30, true},  // top edge, world (150, 50)
        {50, 80, true},   // left edge, world (100, 100)
        {150, 130, true}, // bottom edge, world (200, 150)
        {100, 80, false}, // inside: walls are not filled
        {120, 50, false}, // where the top edge would be without the camera
    };
    for (const auto& p : probes) {
        const bool painted = same_color(screen.at(p.x, p.y), solid_wall);
        EXPECT_EQ(painted, p.painted)
            << "screen (" << p.x << ", " << p.y << "): expected "
            << (p.painted ? "wall" : "nothing") << ", got " << describe(screen.at(p.x, p.y));
    }
}

TEST(LevelCollider, SolidIsOpaqueAndEphemeralPulses) {
    Screen screen;
    Level level = new_level();
    GameState game_state = identity_game_state(&level);
    const Vec2 corners[] = {{10, 10}, {100, 10}, {100, 100}, {10, 100}};
    Polygon wall = {};
    polygon_init(&wall, corners, 4);

    // The expected alphas fit 255 * (0.6 + 0.4 * sin(2t)), with the fraction dropped. At t = 0
    // that is 153; at t = 1, sin 2 is about 0.909, which gives 245.7 and so 245. The swing runs
    // between 51 and 255, so an ephemeral wall never fades out completely.
    const struct {
        const char* what;
        bool_t ephemeral;
        float accumulated;
        Color expected_color;
    } cases[] = {
        {"solid", 0, 0.0f, solid_wall},
        {"solid at another time", 0, 1.0f, solid_wall},
        {"ephemeral at time 0: alpha 153", 1, 0.0f, {120, 190, 252, 153}},
        {"ephemeral at 1 s: alpha 245", 1, 1.0f, {120, 190, 252, 245}},
        {"ephemeral at pi/4 s: the top of its swing", 1, 0.78539816f, {120, 190, 252, 255}},
        {"ephemeral at 3 pi/4 s: the bottom of its swing", 1, 2.3561945f, {120, 190, 252, 51}},
    };
    for (const auto& c : cases) {
        // A translucent outline blends with what is already there, so the previous case has to be
        // wiped for the expected blend over white to hold.
        screen.clear();
        wall.ephemeral = c.ephemeral;
        game_state.delta_accumulated = c.accumulated;
        level_collider_draw(&wall, &game_state);
        const Color expected = painted_over(white, c.expected_color);
        EXPECT_TRUE(same_color(screen.at(50, 10), expected))
            << c.what << ": expected " << describe(expected) << ", got "
            << describe(screen.at(50, 10));
    }
    polygon_free(&wall);
}

TEST(LevelCollider, APolygonWithoutCornersDrawsNothing) {
    Screen screen;
    Level level = new_level();
    const GameState game_state = identity_game_state(&level);
    Polygon empty = {};
    const Vec2 none = {0, 0};
    // The count is 0, but a pointer to a real Vec2 is passed, so the test is about an empty
    // polygon and not about a null corner array.
    polygon_init(&empty, &none, 0);
    const Color red = {255, 0, 0, 255};
    // An outline that closes itself joins its last corner to its first, and here there is neither.
    // The colour is opaque, so a single stray pixel would be counted.
    level_draw_polygon(&empty, &red, &game_state);
    EXPECT_EQ(screen.changed(), 0u);
    polygon_free(&empty);
}

} // namespace
