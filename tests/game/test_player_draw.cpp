// How the player is drawn: the picture for each state, the ghost, the fade at the end of a run,
// the attack ring and the hook's rope or preview.
#include <math.h>

#include <map>
#include <utility>
#include <vector>

#include "test_player_world.h"

namespace {

using namespace player_world;

typedef std::map<std::pair<int, int>, int> PaintCounts; // (x, y) -> times painted

const Color kWhite = {255, 255, 255, 255};
// Yellow over white changes nothing but blue, and a further coat lowers it again: 255, then about
// 191, then about 143. The blue value therefore tells how often a pixel was painted, which is why
// the failure messages print it.
const Color kRing = {255, 255, 0, 64};

bool same_color(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// `c` with alpha `alpha` painted over `under`, as the screen does it.
Color over(const Color& under, Color c, int alpha) {
    // The replaced alpha serves twice: it is stored in the colour and, divided by 255, is the
    // weight of the blend. At 0 the colour below stays as it is.
    c.alpha = (u8_t)alpha;
    return color_interpolate(&under, &c, (float)c.alpha / 255.0f);
}

class Drawing : public World {
  protected:
    void SetUp() override {
        World::SetUp();
        // Rows are BUFFER_WIDTH apart in memory. draw_buffer points into this vector, so tests may
        // refill it with assign() at the same size, which keeps the storage, but must not let it
        // grow.
        screen.assign((size_t)BUFFER_WIDTH * SCREEN_HEIGHT, kWhite);
        draw_buffer = screen.data();
    }
    void TearDown() override {
        // The global pointer is cleared because the vector it points into goes away with the
        // fixture.
        draw_buffer = nullptr;
        World::TearDown();
    }
    const Color& at(int x, int y) const { return screen[(size_t)y * BUFFER_WIDTH + (size_t)x]; }
    // The body still, in the air, with no ring: the jump picture at (x, y).
    void still_at(float x, float y) {
        place(x, y);
        // At radius 0 the ring's first and end rows coincide, so no row is painted and the pixels
        // hold nothing but the body, its ghost and the hook.
        player.attack_radius = 0.0f;
    }
    // Looks at the whole buffer, so paint that landed far from the expected place is counted too.
    int count(const Color& c) const {
        int n = 0;
        for (const Color& p : screen) {
            n += same_color(p, c) ? 1 : 0;
        }
        return n;
    }

    std::vector<Color> screen;
};

TEST_F(Drawing, ThePictureFollowsTheHookTheJumpStateAndTheSpeed) {
    const struct {
        const char* name;
        bool hanging;
        JumpState state;
        Vec2 velocity;
        SpriteID expected;
    } table[] = {
        {"hanging, grounded", true, JUMP_STATE_GROUNDED, {0, 0}, SPRITE_ID_PLAYER_SWING},
        {"hanging, diving", true, JUMP_STATE_FREE_FALLING, {0, 300}, SPRITE_ID_PLAYER_SWING},
        {"grounded at rest", false, JUMP_STATE_GROUNDED, {0, 0}, SPRITE_ID_PLAYER_IDLE_1},
        {"grounded at exactly 0.5 px/s",
         false,
         JUMP_STATE_GROUNDED,
         {0.5f, 0},
         SPRITE_ID_PLAYER_IDLE_1},
        {"grounded, running", false, JUMP_STATE_GROUNDED, {0.51f, 0}, SPRITE_ID_PLAYER_RUN_1},
        {"gliding on the way down", false, JUMP_STATE_GLIDING, {0, 40}, SPRITE_ID_PLAYER_JUMP},
        {"airborne, rising", false, JUMP_STATE_AIRBORNE, {0, -10}, SPRITE_ID_PLAYER_JUMP},
        {"airborne at the top", false, JUMP_STATE_AIRBORNE, {0, 0}, SPRITE_ID_PLAYER_JUMP},
        {"airborne, falling", false, JUMP_STATE_AIRBORNE, {0, 0.001f}, SPRITE_ID_PLAYER_FALL},
        {"diving", false, JUMP_STATE_FREE_FALLING, {0, -5}, SPRITE_ID_PLAYER_FALL},
    };
    for (const auto& row : table) {
        // A fixed hook comes before all else, so the first two rows show the swing picture
        // whatever the jump state says. Off the hook, the airborne state alone looks at the
        // vertical speed, and 0 still counts as rising; a dive shows the fall even while moving
        // up.
        player.hook.fixed = row.hanging ? 1 : 0;
        player.jump_state = row.state;
        player.entity.velocity = row.velocity;
        // The comparison is by address: the function hands out an entry of all_sprites. Both
        // animations still stand at their first picture here.
        EXPECT_EQ(player_get_sprite(&player), &all_sprites[row.expected]) << row.name;
    }
    // The animations show their current frames.
    player.hook.fixed = 0;
    player.jump_state = JUMP_STATE_GROUNDED;
    player.entity.velocity = Vec2{0.0f, 0.0f};
    // More than one picture's time at 6 a second but less than two, so the idle animation goes on
    // to its second picture. The run animation waits at its first until the call below.
    player_handle_sprites(&player, 0.2f);
    EXPECT_EQ(player_get_sprite(&player), &all_sprites[SPRITE_ID_PLAYER_IDLE_2]);
    player.entity.velocity = Vec2{80.0f, 0.0f};
    player_handle_sprites(&player, 0.2f);
    EXPECT_EQ(player_get_sprite(&player), &all_sprites[SPRITE_ID_PLAYER_RUN_2]);
}

TEST_F(Drawing, AtRestTheGhostLiesUnderTheCharacter) {
    const Color picture = {50, 0, 0, 255};
    still_at(100.0f, 100.0f);
    player_draw(&player, &game_state);
    EXPECT_TRUE(same_color(at(100, 100), picture)) << "an opaque character hides its ghost";
    // The last pixel of the 16 x 24 picture: 100 + 15 and 100 + 23.
    EXPECT_TRUE(same_color(at(115, 123), picture));
    EXPECT_TRUE(same_color(at(116, 100), kWhite)) << "nothing beside the picture";
    EXPECT_TRUE(same_color(at(99, 100), kWhite));
    // The count of 16 x 24 = 384 also rules out a ghost sticking out at some side that the single
    // pixels above do not cover.
    EXPECT_EQ(count(picture), kBodyWidth * kBodyHeight);

    // With translucent pixels the ghost shows through, at 0.33 of their alpha.
    pictures.set_color(SPRITE_ID_PLAYER_JUMP, Color{50, 0, 0, 128});
    // The first drawing has to go, or the translucent pixels would blend with it instead of with
    // white.
    screen.assign(screen.size(), kWhite);
    player_draw(&player, &game_state);
    // The ghost is painted first and the character over it; blending in the other order would give
    // another colour. The ghost's alpha is 128 x 0.33 = 42.24, cut to 42.
    const Color expected = over(over(kWhite, picture, 42), picture, 128);
    EXPECT_TRUE(same_color(at(100, 100), expected))
        << "got (" << (int)at(100, 100).red << ", " << (int)at(100, 100).green << ", "
        << (int)at(100, 100).blue << ")";
}

TEST_F(Drawing, AMovingBodysGhostLiesAhead) {
    const Color picture = {50, 0, 0, 255};
    still_at(100.0f, 100.0f);
    // player_draw is called without an update, so the frame length used for the look-ahead has to
    // be supplied here.
    player.delta = kFrame;
    player.entity.velocity = Vec2{-100.0f, 0.0f}; // rising at 0: the jump picture
    const Vec2 ghost = player_phasing_position(&player);
    // The ghost should lie near x = 90. The bound leaves several columns to the left of the
    // character where nothing else is painted.
    ASSERT_LT(ghost.x, 92.0f);
    player_draw(&player, &game_state);
    const int gx = (int)ghost.x;
    // An opaque picture gives the ghost an alpha of 255 x 0.33 = 84.15, cut to 84.
    EXPECT_TRUE(same_color(at(gx, 100), over(kWhite, picture, 84))) << "the ghost alone";
    EXPECT_TRUE(same_color(at(gx - 1, 100), kWhite));
    EXPECT_TRUE(same_color(at(100, 100), picture)) << "the character";
}

TEST_F(Drawing, CharacterAndGhostMirrorTogetherWithTheFacing) {
    const Color marked = {0, 0, 200, 255};
    all_sprites[SPRITE_ID_PLAYER_JUMP].bitmap[0] = marked; // top-left pixel
    still_at(100.0f, 100.0f);
    player.flip_x = 1;
    player_draw(&player, &game_state);
    // The picture covers columns 100 to 115, so its first column ends up in the last one when
    // mirrored.
    EXPECT_TRUE(same_color(at(115, 100), marked)) << "mirrored: the pixel is on the right";
    EXPECT_FALSE(same_color(at(100, 100), marked));
}

TEST_F(Drawing, CharacterAndGhostFadeWithTheEndTimerButTheRingDoesNot) {
    const Color picture = {50, 0, 0, 255};
    place(100.0f, 100.0f);
    player.attack_radius = 40.0f; // box centre (108, 112): the ring's row 112 ends at x = 148
    game_state.end_level_timer.left = 0.75f; // stale: the timer is not running
    player_draw(&player, &game_state);
    EXPECT_TRUE(same_color(at(100, 100), picture)) << "full strength while the level runs";
    // This pixel lies outside the picture, so it shows the ring alone and serves as the reference
    // for every stage of the fade below.
    const Color ring = at(148, 112);
    EXPECT_TRUE(same_color(ring, over(kWhite, kRing, 64)));

    const struct {
        float left;
        // The fade is the time left divided by 1.5 s. Half way the character has 127.5, cut to
        // 127, and the ghost 42.075, cut to 42; at 0 both vanish and the pixel stays white.
        int character_alpha, ghost_alpha;
    } table[] = {
        {1.5f, 255, 84},
        {0.75f, 127, 42}, // half way: 255 x 0.5, 255 x 0.165
        {0.0f, 0, 0},
    };
    // The same 0.75 s that was ignored above counts from here on, because the timer now runs.
    game_state.end_level_timer.running = 1;
    for (const auto& row : table) {
        screen.assign(screen.size(), kWhite);
        game_state.end_level_timer.left = row.left;
        player_draw(&player, &game_state);
        const Color expected =
            over(over(kWhite, picture, row.ghost_alpha), picture, row.character_alpha);
        EXPECT_TRUE(same_color(at(100, 100), expected))
            << "left " << row.left << ": got red " << (int)at(100, 100).red << ", expected "
            << (int)expected.red;
        EXPECT_TRUE(same_color(at(148, 112), ring)) << "left " << row.left << ": ring unchanged";
    }
}

TEST_F(Drawing, TheRingPaintsSixPixelsARowClippedAtTheScreenEdges) {
    std::vector<std::pair<int, std::vector<int>>> column_0_in_every_row;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        column_0_in_every_row.push_back({y, {0}});
    }
    const struct {
        const char* name;
        Vec2 center; // on screen; the camera is the identity
        float radius;
        // A row gets three pixels at either end, the inner one being the end itself. With centre
        // (20, 30) and radius 2, row 29 is 1 away: the square root of 3 cuts the right end to 21
        // and the left one mirrors it to 19, which gives 17 to 19 and 21 to 23. In row 28 both
        // ends are 20, so that column is painted twice. Row 32 is left out, as the end row is
        // exclusive.
        std::vector<std::pair<int, std::vector<int>>> rows; // row -> columns, repeats counted
    } table[] = {
        {"whole",
         {20.0f, 30.0f},
         2.0f,
         {{28, {18, 19, 20, 20, 21, 22}},
          {29, {17, 18, 19, 21, 22, 23}},
          {30, {16, 17, 18, 22, 23, 24}},
          {31, {17, 18, 19, 21, 22, 23}}}},
        {"cut by the top: starts at row 0",
         {20.0f, 1.5f},
         3.0f,
         {{0, {16, 17, 18, 22, 23, 24}},
          {1, {15, 16, 17, 23, 24, 25}},
          {2, {16, 17, 18, 22, 23, 24}},
          {3, {16, 17, 18, 22, 23, 24}}}},
        {"cut by the bottom: ends at row 271",
         {20.0f, 270.5f},
         3.0f,
         {{267, {18, 19, 20, 20, 21, 22}},
          {268, {16, 17, 18, 22, 23, 24}},
          {269, {16, 17, 18, 22, 23, 24}},
          {270, {15, 16, 17, 23, 24, 25}},
          {271, {16, 17, 18, 22, 23, 24}}}},
        {"cut by the left edge: column 0 in each row",
         {1.5f, 30.0f},
         3.0f,
         {{27, {0, 1, 2, 1, 2, 3}},
          {28, {0, 3, 4, 5}},
          {29, {0, 4, 5, 6}},
          {30, {0, 4, 5, 6}},
          {31, {0, 4, 5, 6}},
          {32, {0, 3, 4, 5}}}},
        {"wholly left of the screen",
         {-10.0f, 30.0f},
         3.0f,
         {{27, {0}}, {28, {0}}, {29, {0}}, {30, {0}}, {31, {0}}, {32, {0}}}},
        {"just right of the screen: only within two pixels of its left end",
         {483.0f, 30.0f},
         3.0f,
         {{28, {479}}, {29, {479}}, {30, {478, 479}}, {31, {479}}, {32, {479}}}},
        {"wholly below the screen", {100.0f, 300.0f}, 3.0f, {}},
        // Far out, where the ends of the rows need checked conversions.
        {"wholly left, a billion and a half pixels away",
         {-1.5e9f, 30.0f},
         3.0f,
         {{27, {0}}, {28, {0}}, {29, {0}}, {30, {0}}, {31, {0}}, {32, {0}}}},
        {"wholly right, a billion and a half pixels away", {1.5e9f, 30.0f}, 3.0f, {}},
        {"far larger than the screen: its left end in every row",
         {240.0f, 136.0f},
         1073741824.0f,
         column_0_in_every_row},
    };
    for (const auto& row : table) {
        screen.assign(screen.size(), kWhite);
        // Half the box is taken off, so that the box centre, and with it the ring, lies at the
        // row's point.
        place(row.center.x - 8.0f, row.center.y - 12.0f);
        player.attack_radius = row.radius;
        // The ring is drawn by itself, so no body or hook covers the pixels compared below.
        player_draw_attack_radius(&player, &game_state);

        PaintCounts expected;
        for (const auto& r : row.rows) {
            for (int x : r.second) {
                // A missing key starts at 0, so a column listed twice ends up as two coats.
                expected[{x, r.first}] += 1;
            }
        }
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            // The check goes over the full row in memory and so also catches paint in the columns
            // beyond the visible width.
            for (int x = 0; x < BUFFER_WIDTH; ++x) {
                const auto found = expected.find({x, y});
                const int times = found == expected.end() ? 0 : found->second;
                Color want = kWhite;
                for (int i = 0; i < times; ++i) {
                    want = over(want, kRing, 64);
                }
                EXPECT_TRUE(same_color(at(x, y), want))
                    << row.name << ": pixel (" << x << ", " << y << ") expected painted " << times
                    << " times, got blue " << (int)at(x, y).blue;
            }
        }
    }
}

// Rows above and below the centre share their half widths, and the half widths are kept from
// one ring to the next while the radius stays; every row must still come out as its own square
// root gives it. Centres off the whole pixel, rings cut by the top or the bottom or crossing
// only a few rows, against each row worked out by itself; drawn in both orders, so that the
// kept half widths serve many centres in turn and are replaced at every radius.
TEST_F(Drawing, EveryRowOfTheRingIsItsOwnSquareRootWhereverTheCentreLies) {
    const float centers_y[] = {-20.25f, 0.0f, 0.5f, 3.75f, 135.0f, 135.3f, 200.9f, 271.5f, 290.0f};
    const float radii[] = {0.0f, 0.4f, 1.0f, 7.5f, 33.3f, 64.0f, 150.25f, 400.0f};
    std::vector<std::pair<float, float>> rings; // centre y, radius
    for (float cy : centers_y) {
        for (float radius : radii) {
            rings.push_back({cy, radius});
        }
    }
    // The first list changes the radius from one ring to the next; this one keeps it while the
    // centre moves. A half width kept for the wrong radius or the wrong row would show up in one
    // of the two.
    for (float radius : radii) {
        for (float cy : centers_y) {
            rings.push_back({cy, radius});
        }
    }
    for (const auto& ring : rings) {
        const float cy = ring.first;
        const float radius = ring.second;
        const float cx = 240.7f;
        screen.assign(screen.size(), kWhite);
        place(cx - 8.0f, cy - 12.0f);
        player.attack_radius = radius;
        player_draw_attack_radius(&player, &game_state);

        // Each row by itself: its offset from the centre, its half width, both ends.
        PaintCounts expected;
        const float top = cy - radius;
        const float bottom = cy + radius;
        // The rows are clamped to the screen before the conversion to int. With centre 3.75 and
        // radius 7.5 the top is -3.75 and becomes 0, and the bottom 11.25 becomes 11, which is not
        // painted.
        const int y0 = top < 0.0f ? 0 : (top > (float)SCREEN_HEIGHT ? SCREEN_HEIGHT : (int)top);
        const int yf =
            bottom < 0.0f ? 0 : (bottom > (float)SCREEN_HEIGHT ? SCREEN_HEIGHT : (int)bottom);
        for (int y = y0; y < yf; ++y) {
            // The offset is cut to a whole number once, at the first row, and then counted up by
            // one a row. For the centre at 3.75 the first row gets -3, not -3.75, and working out
            // y - cy afresh in each row would give other widths.
            const int py = (int)((float)y0 - cy) + (y - y0);
            const float offset = (float)py;
            const float fx = radius * radius - offset * offset;
            // Cutting the first row can put it outside the circle: with centre 135.3 and radius
            // 7.5 row 127 has the offset -8, and 56.25 - 64 is negative. Such a row has no width,
            // and both ends fall at the centre.
            const float half = fx < 0.0f ? 0.0f : sqrtf(fx);
            int xf = (int)(cx + half);
            // The left end mirrors the right one after that has been cut to a whole pixel. With a
            // half width of 6.87 the right end is 247, 6.3 from the centre at 240.7, so the left
            // end is 234.4, cut to 234. Going back 6.87 directly would give 233.
            int x0 = (int)(cx - ((float)xf - cx));
            xf = xf < SCREEN_WIDTH ? xf : SCREEN_WIDTH;
            // A left end beyond the screen is moved to column 0, so the row still gets one visible
            // pixel there; the two pixels before it are dropped by the check below.
            x0 = x0 > 0 ? x0 : 0;
            for (int x = x0 - 2; x <= x0; ++x) {
                if (x >= 0 && x < SCREEN_WIDTH) {
                    expected[{x, y}] += 1;
                }
            }
            for (int x = xf; x <= xf + 2; ++x) {
                if (x >= 0 && x < SCREEN_WIDTH) {
                    expected[{x, y}] += 1;
                }
            }
        }
        int wrong = 0;
        // Stops after three wrong pixels, because one misplaced row width can spoil hundreds and
        // drown the report.
        for (int y = 0; y < SCREEN_HEIGHT && wrong < 3; ++y) {
            for (int x = 0; x < SCREEN_WIDTH && wrong < 3; ++x) {
                const auto found = expected.find({x, y});
                const int times = found == expected.end() ? 0 : found->second;
                Color want = kWhite;
                for (int i = 0; i < times; ++i) {
                    want = over(want, kRing, 64);
                }
                if (!same_color(at(x, y), want)) {
                    ++wrong;
                    ADD_FAILURE() << "centre y " << cy << ", radius " << radius << ": pixel (" << x
                                  << ", " << y << ") expected painted " << times
                                  << " times, got blue " << (int)at(x, y).blue;
                }
            }
        }
    }
}

TEST_F(Drawing, TheRopeIsDrawnWhenHangingAndThePreviewOnlyInSlowMotion) {
    const Color black = {0, 0, 0, 255};
    // The body's own picture is a dark red of 50, so an exact match on 255 counts the preview
    // alone.
    const Color red = {255, 0, 0, 255};
    still_at(100.0f, 100.0f);

    player_draw(&player, &game_state);
    EXPECT_EQ(count(red), 0) << "no preview at full speed";

    game_state.slow_motion = 1;
    screen.assign(screen.size(), kWhite);
    player_draw(&player, &game_state);
    EXPECT_GT(count(red), 0) << "the preview while aiming";

    player.hook.fixed = 1;
    // The anchor is 72 px straight above the box centre (108, 112), which matches the length set
    // below, so the rope is taut.
    player.hook.fixed_to = Vec2{108.0f, 40.0f};
    player.hook.length = 72.0f;
    // Slow motion brings up the preview just while the hook is free; once it is fixed, the rope is
    // drawn at either speed.
    for (bool slow : {true, false}) {
        game_state.slow_motion = slow ? 1 : 0;
        screen.assign(screen.size(), kWhite);
        player_draw(&player, &game_state);
        EXPECT_EQ(count(red), 0) << "no preview while hanging";
        EXPECT_GT(count(black), 0) << "the rope, slow motion " << slow;
    }
}

} // namespace
