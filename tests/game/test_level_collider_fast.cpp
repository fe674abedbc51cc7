// A wall's outline is drawn with each corner moved to the screen once, and a wall that cannot
// put a pixel on the screen is left out; the picture must be exactly that of drawing every edge
// with draw_line between its two camera-transformed ends, in edge order.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game_state/game_state.h"
#include "geometry/draw_geometries.h"
#include "geometry/polygon.h"
#include "graphics/screen_buffer.h"
#include "level/level_collider.h"

namespace {

const Color white = {255, 255, 255, 255};
const Color solid = {11, 1, 25, 255};
const Color translucent = {120, 190, 252, 153}; // overlapping ends show as a darker pixel

// Two screens of the test's own: the wall drawn by level_draw_polygon, and the same wall drawn
// edge by edge.
class WallDrawing : public testing::Test {
  protected:
    WallDrawing()
        : got_((size_t)BUFFER_WIDTH * SCREEN_HEIGHT, white),
          expected_((size_t)BUFFER_WIDTH * SCREEN_HEIGHT, white), saved_(draw_buffer) {
        game_state_.camera_half_extension = Vec2{240.0f, 136.0f};
        look_at(Vec2{0.0f, 0.0f});
    }
    ~WallDrawing() override { draw_buffer = saved_; }

    // The screen's top-left corner at world point corner.
    void look_at(Vec2 corner) {
        game_state_.camera_focus = Vec2{corner.x + 240.0f, corner.y + 136.0f};
    }

    // Draws the wall both ways and says where they differ; empty when they do not.
    std::string compare(const std::vector<Vec2>& corners, const Color& color) {
        Polygon wall = {};
        polygon_init(&wall, corners.data(), corners.size());

        got_.assign(got_.size(), white);
        draw_buffer = got_.data();
        level_draw_polygon(&wall, &color, &game_state_);

        expected_.assign(expected_.size(), white);
        draw_buffer = expected_.data();
        const size_t n = wall.n_vertices;
        for (size_t i = 0; i < n; ++i) {
            const Vec2 p = game_state_camera_transform(&game_state_, &wall.vertices[i]);
            const Vec2 q = game_state_camera_transform(&game_state_, &wall.vertices[(i + 1) % n]);
            draw_line(&p, &q, &color);
        }
        draw_buffer = saved_;
        polygon_free(&wall);

        if (memcmp(got_.data(), expected_.data(), got_.size() * sizeof(Color)) == 0) {
            return "";
        }
        size_t differ = 0;
        size_t first = 0;
        for (size_t i = got_.size(); i-- > 0;) {
            if (memcmp(&got_[i], &expected_[i], sizeof(Color)) != 0) {
                ++differ;
                first = i;
            }
        }
        std::ostringstream text;
        text.precision(9);
        text << "corners";
        for (const Vec2& c : corners) {
            text << " (" << c.x << ", " << c.y << ")";
        }
        text << " seen from (" << game_state_.camera_focus.x - 240.0f << ", "
             << game_state_.camera_focus.y - 136.0f << "): " << differ
             << " pixels differ, the first at (" << first % BUFFER_WIDTH << ", "
             << first / BUFFER_WIDTH << "): expected red " << (int)expected_[first].red << ", got "
             << (int)got_[first].red;
        return text.str();
    }

    // How many pixels the edge-by-edge drawing of the last comparison painted.
    size_t painted() const {
        size_t n = 0;
        for (const Color& c : expected_) {
            n += memcmp(&c, &white, sizeof(Color)) != 0 ? 1 : 0;
        }
        return n;
    }

    GameState game_state_ = {};

  private:
    std::vector<Color> got_;
    std::vector<Color> expected_;
    Color* saved_;
};

TEST_F(WallDrawing, WallsAtTheScreensEdgesAreDrawnExactlyAsTheirEdges) {
    const struct {
        const char* what;
        std::vector<Vec2> corners;
        bool paints; // whether drawn edge by edge it puts a pixel on the screen
    } cases[] = {
        {"a box on screen", {{10, 10}, {100, 10}, {100, 100}, {10, 100}}, true},
        {"a box across the top-left corner", {{-50, -50}, {30, -50}, {30, 30}, {-50, 30}}, true},
        {"a box across the bottom-right corner",
         {{450, 250}, {600, 250}, {600, 400}, {450, 400}},
         true},
        {"x between -1 and 0 truncates to column 0", {{-0.5f, 10}, {-0.9f, 60}}, true},
        {"x at -1 paints nothing", {{-1, 10}, {-1, 60}, {-300, 60}, {-300, 10}}, false},
        {"x just under 480 paints column 479", {{479.9f, 10}, {479.5f, 60}}, true},
        {"x at 480 paints nothing", {{480, 10}, {480, 60}, {700, 60}, {700, 10}}, false},
        {"y between -1 and 0 truncates to row 0", {{10, -0.5f}, {200, -0.99f}}, true},
        {"y at -1 paints nothing", {{10, -1}, {200, -1}, {200, -90}, {10, -90}}, false},
        {"y just under 272 paints row 271", {{10, 271.9f}, {200, 271.5f}}, true},
        {"y at 272 paints nothing", {{10, 272}, {200, 272}, {200, 400}, {10, 400}}, false},
        // A steep edge one column wide plus fractions: its rows are stepped from the first
        // end's truncated column, so its third dot lies one whole step past its far end.
        {"both ends above, the far dot on screen", {{0.9f, -100}, {2.1f, -1.5f}}, true},
        {"both ends below, the far dot on screen", {{0.9f, 400}, {2.1f, 273}}, true},
        {"a thin steep wall above whose dots reach down",
         {{0.9f, -100}, {2.1f, -1.5f}, {2.1f, -2}},
         true},
        {"both ends above, the far dot still above", {{0.9f, -100}, {2.1f, -60}}, false},
        {"far above the screen", {{10, -900}, {300, -900}, {300, -700}, {10, -700}}, false},
        {"far below the screen", {{10, 900}, {300, 900}, {300, 1200}, {10, 1200}}, false},
        {"left of the screen, spanning its height", {{-90, -500}, {-2, -500}, {-2, 900}}, false},
        {"one corner", {{30.5f, 40.5f}}, true},
        {"one corner off screen", {{-30.5f, 40.5f}}, false},
    };
    for (const auto& c : cases) {
        for (const Color& color : {solid, translucent}) {
            const std::string differ = compare(c.corners, color);
            EXPECT_EQ(differ, "") << c.what;
            EXPECT_EQ(painted() > 0, c.paints)
                << c.what << ": expected " << (c.paints ? "pixels" : "no pixel") << ", got "
                << painted();
        }
    }
}

TEST_F(WallDrawing, TheCameraMovesTheWallBeforeTheTest) {
    // The world box (1000, 1000)-(1100, 1100), seen from where it lies just off each side and
    // just on it.
    const std::vector<Vec2> box = {{1000, 1000}, {1100, 1000}, {1100, 1100}, {1000, 1100}};
    const struct {
        Vec2 corner;
        bool paints;
    } views[] = {
        {{1101, 900}, false},   // the box at screen x -101 ... -1
        {{1100.5f, 900}, true}, // its right side at x -0.5: column 0
        {{520, 900}, false},    // its left side at x 480
        {{520.5f, 900}, true},  // at 479.5
        {{900, 1101}, false},   // its bottom side at y -1
        {{900, 1100.5f}, true}, // at -0.5: row 0
        {{900, 728}, false},    // its top side at y 272
        {{900, 728.5f}, true},  // at 271.5
    };
    for (const auto& v : views) {
        look_at(v.corner);
        EXPECT_EQ(compare(box, solid), "");
        EXPECT_EQ(painted() > 0, v.paints)
            << "seen from (" << v.corner.x << ", " << v.corner.y << "): expected "
            << (v.paints ? "pixels" : "no pixel") << ", got " << painted();
    }
}

TEST_F(WallDrawing, RandomWallsAroundTheScreenAreDrawnExactlyAsTheirEdges) {
    // Walls of one to six corners, many of them thin and steep, with fractional corners, in and
    // around the screen; the camera at fractional positions too.
    std::mt19937 random(20261221u);
    std::uniform_real_distribution<float> around_x(-700.0f, 1200.0f);
    std::uniform_real_distribution<float> around_y(-700.0f, 1000.0f);
    std::uniform_real_distribution<float> near(-3.0f, 3.0f);
    std::uniform_real_distribution<float> far(-400.0f, 400.0f);
    std::uniform_real_distribution<float> camera(-2.0f, 2.0f);
    std::uniform_int_distribution<int> corner_count(1, 6);
    std::uniform_int_distribution<int> shape(0, 2);
    size_t painting = 0;
    size_t blank = 0;
    for (int k = 0; k < 3000; ++k) {
        look_at(Vec2{camera(random), camera(random)});
        std::vector<Vec2> corners;
        Vec2 at = {around_x(random), around_y(random)};
        const int n = corner_count(random);
        const int kind = shape(random);
        for (int i = 0; i < n; ++i) {
            corners.push_back(at);
            if (kind == 0) { // steep: columns a pixel or two apart, rows far apart
                at = Vec2{at.x + near(random), at.y + far(random)};
            } else if (kind == 1) { // flat
                at = Vec2{at.x + far(random), at.y + near(random)};
            } else {
                at = Vec2{at.x + far(random), at.y + far(random)};
            }
        }
        const std::string differ = compare(corners, k % 2 == 0 ? solid : translucent);
        ASSERT_EQ(differ, "") << "wall " << k;
        (painted() > 0 ? painting : blank) += 1;
    }
    // Both kinds are well represented, or the sweep proves little.
    EXPECT_GT(painting, 300u) << "walls that paint";
    EXPECT_GT(blank, 300u) << "walls that paint nothing";
}

} // namespace
