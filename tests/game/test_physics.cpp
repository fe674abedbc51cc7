// The swept corner-against-edge collision and its sliding response: which corners and edges are
// tested, the order hits are reported in, the path each corner is swept along, and the exact
// velocity and position the response leaves.
#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <vector>

#include "math/physics.h"
#include "test_util.h"
#include "utils/float_exact.h"

namespace {

const float R = 0.70710677f; // the float nearest the square root of 1/2

using test_util::show;

struct Hit {
    size_t corner;
    Vec2 point;
    Vec2 tangent;
    Vec2 normal;
    Vec2 movement; // the entity's movement vector when the callback ran
};

// Collects every hit through the context pointer; optionally answers with the standard response.
struct Recorder {
    bool resolve;
    std::vector<Hit> hits;
    bool fields_ok;
    Entity* expected_entity;
    const Polygon* expected_body;
    const Polygon* expected_wall;
};

void record_hit(Entity* entity, const CollisionData* collision, void* ptr) {
    Recorder* recorder = static_cast<Recorder*>(ptr);
    const size_t corner = (size_t)(collision->vertex - collision->polygon->vertices);
    recorder->fields_ok = recorder->fields_ok && entity == recorder->expected_entity &&
                          collision->polygon == recorder->expected_body &&
                          collision->collided_with == recorder->expected_wall &&
                          corner < collision->polygon->n_vertices &&
                          collision->vertex_normal == &collision->polygon->vertices_normals[corner];
    recorder->hits.push_back(Hit{corner, collision->point, collision->tangent, collision->normal,
                                 entity_movement_vector(entity)});
    if (recorder->resolve) {
        resolve_collision(entity, collision);
    }
}

// A solid block whose top edge, from (0, 0) to (10, 0), is the floor: normal (0, -1).
const std::vector<Vec2> FLOOR = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

class CollisionTest : public ::testing::Test {
  protected:
    Polygon body = {};
    Polygon wall = {};
    Entity entity = {};
    Recorder recorder = {false, {}, true, nullptr, nullptr, nullptr};

    // The body is swept by `movement`, the frame's displacement from (0, 0).
    void set_up(const std::vector<Vec2>& wall_corners, const Rect& body_rect, Vec2 movement,
                Vec2 velocity, bool resolve) {
        polygon_init(&wall, wall_corners.data(), wall_corners.size());
        polygon_from_rect(&body, &body_rect);
        const Vec2 no_gravity = {0, 0};
        entity_init(&entity, 1.0f, 0.0f, 0.0f, &no_gravity);
        entity.position = movement;
        entity.velocity = velocity;
        recorder = {resolve, {}, true, &entity, &body, &wall};
    }

    void sweep() { check_collision(&entity, &body, &wall, record_hit, &recorder); }

    // Frees both polygons and leaves them cornerless, so that freeing again is harmless.
    void release() {
        polygon_free(&body);
        polygon_free(&wall);
        polygon_init(&body, nullptr, 0);
        polygon_init(&wall, nullptr, 0);
    }

    void TearDown() override { release(); }
};

struct ExpectedHit {
    size_t corner;
    Vec2 normal;
    Vec2 tangent;
    Vec2 point;
};

struct SweepCase {
    const char* name;
    std::vector<Vec2> wall;
    Rect body; // used when body_corners is empty
    std::vector<Vec2> body_corners;
    Vec2 movement;
    std::vector<ExpectedHit> hits;
};

// Body corners of a box: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
const SweepCase sweep_cases[] = {
    {"standing still", FLOOR, {{2, -4}, 4, 4}, {}, {0, 0}, {}},
    {"rising away from the floor", FLOOR, {{2, -5}, 4, 4}, {}, {0, -3}, {}},
    {"sliding along the floor line", FLOOR, {{2, -4}, 4, 4}, {}, {3, 0}, {}},
    // The upper corners cross the floor line too, but face away from it.
    {"falling through the floor in one frame",
     FLOOR,
     {{2, -5}, 4, 4},
     {},
     {0, 8},
     {{2, {0, -1}, {1, 0}, {6, 0}}, {3, {0, -1}, {1, 0}, {2, 0}}}},
    // The side corners' normals are perpendicular to the floor's: they are tested too.
    {"diamond falling through the floor",
     FLOOR,
     {},
     {{5, -4}, {6, -3}, {5, -2}, {4, -3}},
     {0, 4},
     {{1, {0, -1}, {1, 0}, {6, 0}}, {2, {0, -1}, {1, 0}, {5, 0}}, {3, {0, -1}, {1, 0}, {4, 0}}}},
    {"path ending on the floor line",
     FLOOR,
     {{2, -5}, 4, 4},
     {},
     {0, 1},
     {{2, {0, -1}, {1, 0}, {6, 0}}, {3, {0, -1}, {1, 0}, {2, 0}}}},
    {"path starting on the floor line",
     FLOOR,
     {{2, -4}, 4, 4},
     {},
     {0, 1},
     {{2, {0, -1}, {1, 0}, {6, 0}}, {3, {0, -1}, {1, 0}, {2, 0}}}},
    {"landing diagonally",
     FLOOR,
     {{2, -5}, 4, 4},
     {},
     {4, 4},
     {{2, {0, -1}, {1, 0}, {7, 0}}, {3, {0, -1}, {1, 0}, {3, 0}}}},
    // Through the wall's top-left corner: both edges meeting there, in edge order.
    {"through a corner of the wall",
     FLOOR,
     {{-3, -3}, 2, 2},
     {},
     {2, 2},
     {{2, {0, -1}, {1, 0}, {0, 0}}, {2, {-1, 0}, {0, -1}, {0, 0}}}},
    {"wall with a zero-length edge",
     {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}},
     {{10, -3}, 2, 2},
     {},
     {0, 4},
     {{3, {0, -1}, {1, 0}, {10, 0}}}},
    {"wall listed the other way round is open from outside",
     {{0, 10}, {10, 10}, {10, 0}, {0, 0}},
     {{2, -5}, 4, 4},
     {},
     {0, 8},
     {}},
    {"wall listed the other way round is solid from inside",
     {{0, 10}, {10, 10}, {10, 0}, {0, 0}},
     {{2, 1}, 4, 4},
     {},
     {0, -2},
     {{0, {0, 1}, {-1, 0}, {2, 0}}, {1, {0, 1}, {-1, 0}, {6, 0}}}},
};

TEST_F(CollisionTest, WhichCornersAndEdgesAreReported) {
    for (const SweepCase& c : sweep_cases) {
        SCOPED_TRACE(c.name);
        set_up(c.wall, c.body, c.movement, Vec2{0, 0}, false);
        if (!c.body_corners.empty()) {
            polygon_free(&body);
            polygon_init(&body, c.body_corners.data(), c.body_corners.size());
        }
        sweep();
        EXPECT_TRUE(recorder.fields_ok) << "the callback's entity, polygons or corner pointers";
        ASSERT_EQ(c.hits.size(), recorder.hits.size())
            << "expected " << c.hits.size() << " hits, got " << recorder.hits.size();
        for (size_t i = 0; i < c.hits.size(); i++) {
            const ExpectedHit& want = c.hits[i];
            const Hit& got = recorder.hits[i];
            EXPECT_EQ(want.corner, got.corner) << "hit " << i;
            EXPECT_VEC(want.normal, got.normal) << " (hit " << i << ")";
            EXPECT_VEC(want.tangent, got.tangent) << " (hit " << i << ")";
            EXPECT_VEC(want.point, got.point) << " (hit " << i << ")";
        }
        release();
    }
}

struct FloorCase {
    Vec2 velocity;
    Vec2 expected_velocity;
};

// The corner (5, -1) moving by (0, 3) onto the floor.
TEST_F(CollisionTest, FloorExample) {
    const FloorCase cases[] = {
        {{100, 50}, {80, 0}},
        {{10, 50}, {0, 0}},
    };
    for (const FloorCase& c : cases) {
        SCOPED_TRACE(show(c.velocity));
        set_up(FLOOR, {{3, -3}, 2, 2}, {0, 3}, c.velocity, true);
        CollisionData collision = {
            &body.vertices[2], &body.vertices_normals[2], &body, &wall, {0, 0}, {0, 0}, {0, 0}, 0};
        check_vertex_collision(&entity, &collision, record_hit, &recorder);
        ASSERT_EQ(1u, recorder.hits.size());
        // t is the float nearest 1/3, and (1 - t)(-1) + t(2) is 2^-24, not 0: a hair below
        // the line, which the push-back below absorbs.
        EXPECT_VEC((Vec2{5, 0x1p-24f}), recorder.hits[0].point);
        EXPECT_VEC((Vec2{1, 0}), recorder.hits[0].tangent);
        EXPECT_VEC((Vec2{0, -1}), recorder.hits[0].normal);
        EXPECT_VEC((Vec2{0, 1}), entity.position) << " (pushed by (0, -2))";
        EXPECT_VEC((Vec2{0, 0}), entity.position_last_frame);
        EXPECT_VEC(c.expected_velocity, entity.velocity);
        release();
    }
}

struct ResolveCase {
    const char* name;
    Vec2 velocity;
    Vec2 expected_velocity;
};

const ResolveCase resolve_cases[] = {
    {"sliding right loses 0.4 of the normal speed", {100, 50}, {80, 0}},
    {"sliding left", {-100, 50}, {-80, 0}},
    {"friction larger than the slide stops it", {10, 50}, {0, 0}},
    {"friction equal to the slide stops it", {20, 50}, {0, 0}},
    {"moving away still loses the normal part", {30, -50}, {10, 0}},
    {"no normal speed, no friction", {30, 0}, {30, 0}},
    {"at rest", {0, 0}, {0, 0}},
    // 9 × 0.4 in double rounds to 3.5999999; in float it would be 3.60000014 and leave 1.39999986.
    {"friction computed in double", {5, 9}, {1.4000001f, 0}},
};

// A hand-made hit: the corner (5, -1) swept by (0, 3) meets the floor exactly at (5, 0).
TEST_F(CollisionTest, ResolveCollision) {
    for (const ResolveCase& c : resolve_cases) {
        SCOPED_TRACE(c.name);
        const Vec2 no_gravity = {0, 0};
        entity_init(&entity, 1.0f, 0.0f, 0.0f, &no_gravity);
        entity.position = Vec2{0, 3};
        entity.velocity = c.velocity;
        const Vec2 corner = {5, -1};
        const Vec2 corner_normal = {R, R};
        const CollisionData collision = {&corner, &corner_normal, nullptr, nullptr,
                                         {5, 0},  {1, 0},         {0, -1}, 0};
        resolve_collision(&entity, &collision);
        EXPECT_VEC(c.expected_velocity, entity.velocity);
        EXPECT_VEC((Vec2{0, 1}), entity.position) << " (the push is along the normal only)";
        EXPECT_VEC((Vec2{0, 0}), entity.position_last_frame);
        EXPECT_VEC((Vec2{5, -1}), corner);
    }
}

TEST_F(CollisionTest, PushKeepsTheMovementAlongTheEdge) {
    set_up(FLOOR, {{2, -5}, 4, 4}, {4, 4}, Vec2{240, 240}, true);
    sweep();
    ASSERT_EQ(2u, recorder.hits.size());
    EXPECT_VEC((Vec2{4, 1}), entity.position) << " (the x movement survives)";
    EXPECT_VEC((Vec2{4, 1}), entity_movement_vector(&entity));
}

TEST_F(CollisionTest, BoxFallingFlatSecondCornerSeesTheCorrection) {
    set_up(FLOOR, {{2, -5}, 4, 4}, {0, 3}, Vec2{0, 180}, true);
    sweep();
    ASSERT_EQ(2u, recorder.hits.size()) << "both lower corners, the second at t = 1";
    EXPECT_EQ(2u, recorder.hits[0].corner);
    EXPECT_VEC((Vec2{0, 3}), recorder.hits[0].movement);
    EXPECT_EQ(3u, recorder.hits[1].corner);
    EXPECT_VEC((Vec2{0, 1}), recorder.hits[1].movement) << " (the corrected movement)";
    EXPECT_VEC((Vec2{2, 0}), recorder.hits[1].point) << " (its path ends on the floor line)";
    EXPECT_VEC((Vec2{0, 1}), entity.position) << " (the second push is zero)";
    EXPECT_VEC((Vec2{0, 0}), entity.velocity);
}

// Through the wall's corner with the response on: the first response moves the entity, yet the
// same corner is still swept along its original path for the second edge.
TEST_F(CollisionTest, OneCornerKeepsItsPathForAllEdges) {
    set_up(FLOOR, {{-3, -3}, 2, 2}, {2, 2}, Vec2{60, 60}, true);
    sweep();
    ASSERT_EQ(2u, recorder.hits.size());
    EXPECT_EQ(2u, recorder.hits[1].corner);
    EXPECT_VEC((Vec2{-1, 0}), recorder.hits[1].normal);
    EXPECT_VEC((Vec2{0, 0}), recorder.hits[1].point);
    EXPECT_VEC((Vec2{2, 1}), recorder.hits[1].movement) << " (the entity was moved by the first)";
    EXPECT_VEC((Vec2{1, 1}), entity.position);
    EXPECT_VEC((Vec2{0, 0}), entity.velocity);
}

// The skip rules read the stored normals as they are. A hand-made floor whose edge normal is
// perpendicular to the movement is skipped although the corner's path crosses the edge; with the
// true normal the same path is a hit.
TEST_F(CollisionTest, EdgeNormalPerpendicularToTheMovementIsSkipped) {
    const Vec2 corners[] = {{0, 0}, {10, 0}};
    Vec2 normals[] = {{1, 0}, {0, 1}};
    const Vec2 corner = {5, -1};
    const Vec2 corner_normal = {0, 1};
    const Vec2 normal_choices[] = {{1, 0}, {0, -1}};
    const size_t expected_hits[] = {0, 1};
    for (size_t i = 0; i < 2; i++) {
        normals[0] = normal_choices[i];
        const Polygon floor = {2, const_cast<Vec2*>(corners), normals, normals, {{0, 0}, 10, 0}, 0};
        const Vec2 no_gravity = {0, 0};
        entity_init(&entity, 1.0f, 0.0f, 0.0f, &no_gravity);
        entity.position = Vec2{0, 4};
        const Polygon holder = {1,
                                const_cast<Vec2*>(&corner),
                                nullptr,
                                const_cast<Vec2*>(&corner_normal),
                                {{5, -1}, 0, 0},
                                0};
        recorder = {false, {}, true, &entity, &holder, &floor};
        CollisionData collision = {&corner, &corner_normal, &holder, &floor,
                                   {0, 0},  {0, 0},         {0, 0},  0};
        check_vertex_collision(&entity, &collision, record_hit, &recorder);
        EXPECT_EQ(expected_hits[i], recorder.hits.size())
            << "edge normal " << show(normal_choices[i]) << ": expected " << expected_hits[i]
            << " hits, got " << recorder.hits.size();
    }
}

// The passes of one frame's sweeps over the walls: the first reports what check_collision
// reports, and a later one only what is new.
class CollisionPassesTest : public CollisionTest {
  protected:
    // One pass over the one wall, answering the hits the passes admit as the player does.
    void pass() {
        if (collision_passes_sweeps(&passes, &entity, &body, &wall, 0)) {
            check_collision(&entity, &body, &wall, record_hit_in_pass, this);
        }
    }
    static void record_hit_in_pass(Entity* e, const CollisionData* collision, void* ptr) {
        CollisionPassesTest* test = static_cast<CollisionPassesTest*>(ptr);
        if (!collision_passes_admit(&test->passes, e, collision)) {
            return;
        }
        const Vec2 before = e->position;
        record_hit(e, collision, &test->recorder);
        collision_passes_note(&test->passes, e, collision,
                              !float_equal(e->position.x, before.x) ||
                                  !float_equal(e->position.y, before.y));
    }
    CollisionPasses passes = {};
};

// Once the passes of a frame have answered everything, every corner that hit lies on its
// edge's line or outside it, as the next frame's sweep sees it: a corner left a hair behind
// the line starts its next path behind it, the sweep never finds it crossing, and the body
// sinks through the wall. The push puts the corner on the line only as exactly as the floats
// allow, which far from the origin (a float steps by 0.25 px at four million) or on a slope
// leaves it behind about half of the time; and the other lower corner's answer, a push of a
// rounding error either way, can take the first one back behind. Each case is a 4 x 4 box swept
// across a wall's top edge along many paths, then moved a little further in: the next sweep
// must report the corner that hit.
TEST_F(CollisionPassesTest, NoCornerIsLeftWhereTheNextSweepCannotFindIt) {
    const struct {
        const char* name;
        Vec2 origin; // of the wall's top edge, which is 64 px long
        float rise;  // of the edge over its length
    } table[] = {
        {"a floor at the origin", {0, 0}, 0},
        {"a floor at 1,000,000", {1e6f, 1e6f}, 0},
        {"a floor at 4,000,000", {4e6f, 4e6f}, 0},
        {"a floor at 16,000,000", {1.6e7f, 1.6e7f}, 0},
        {"a gentle slope", {0, 0}, -4.57f},
        {"a steep slope", {0, 0}, 40},
        {"a gentle slope at 1,000,000", {1e6f, 1e6f}, -4.57f},
        {"a steep slope at 4,000,000", {4e6f, 4e6f}, 40},
    };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> along(4.0f, 56.0f);
    std::uniform_real_distribution<float> across(-3.0f, 3.0f);
    std::uniform_real_distribution<float> fall(0.5f, 12.0f);
    for (const auto& row : table) {
        const Vec2 p = row.origin;
        const Vec2 q = {p.x + 64.0f, p.y + row.rise};
        const std::vector<Vec2> block = {p, q, {q.x, q.y + 40.0f}, {p.x, p.y + 40.0f}};
        int lost = 0;
        int tried = 0;
        for (int i = 0; i < 300; ++i) {
            // The box's lower right corner starts just above the edge and falls through it.
            const float x = p.x + along(random);
            const float surface = p.y + row.rise * (x - p.x) / 64.0f;
            const Rect box = {{x - 4.0f, surface - 4.0f - 2.0f}, 4, 4};
            set_up(block, box, {across(random), 2.0f + fall(random)}, Vec2{0, 100}, true);
            entity.position = vec2_add(&entity.position, &box.origin);
            entity.position_last_frame = box.origin;
            collision_passes_init(&passes);
            pass();
            for (int more = 0; more < 8 && passes.moves > 0; ++more) {
                collision_passes_next(&passes);
                pass();
            }
            if (recorder.hits.empty()) {
                release();
                continue;
            }
            ++tried;
            const size_t corner = recorder.hits[0].corner;
            // The next frame: the box where the response left it, moved on into the wall by a
            // few floats' steps more than a tenth of a pixel.
            Vec2 movement = entity_movement_vector(&entity);
            polygon_move(&body, &movement);
            const float step = 4.0f * (nextafterf(fabsf(x), INFINITY) - fabsf(x)) + 0.1f;
            entity.position_last_frame = entity.position;
            entity.position.y += step;
            recorder.hits.clear();
            recorder.resolve = false;
            sweep();
            bool found = false;
            for (const Hit& hit : recorder.hits) {
                found = found || hit.corner == corner;
            }
            lost += found ? 0 : 1;
            release();
        }
        EXPECT_GT(tried, 200) << row.name << ": most paths cross the edge";
        EXPECT_EQ(lost, 0) << row.name << ": " << lost << " of " << tried
                           << " corners were lost behind the edge after their response";
    }
}

// A box on a floor runs into a step of the same wall in one long frame. Its lower right corner
// is swept first along the frame's path down through the floor and answered: the push keeps
// the 40 px along the floor. The corners swept before it never saw that path, which runs
// through the step; the second pass finds it, and the third has nothing left to answer.
TEST_F(CollisionPassesTest, ALaterPassFindsTheEdgeThePushedPathCrosses) {
    // Clockwise: a floor at y = 0 up to x = 20, then a step up to y = -10 that goes on right.
    const std::vector<Vec2> ground = {{-50, 0}, {20, 0}, {20, -10}, {60, -10}, {60, 40}, {-50, 40}};
    set_up(ground, {{0, -4}, 4, 4}, {40, 30}, Vec2{40, 30}, true);
    collision_passes_init(&passes);
    pass();
    ASSERT_EQ(1u, recorder.hits.size()) << "the floor, under the lower right corner";
    EXPECT_VEC((Vec2{0, -1}), recorder.hits[0].normal);
    EXPECT_VEC((Vec2{40, 0}), entity_movement_vector(&entity)) << " (the push keeps the slide)";
    EXPECT_GT(passes.moves, 0u);

    recorder.hits.clear();
    collision_passes_next(&passes);
    pass();
    ASSERT_FALSE(recorder.hits.empty()) << "the step, in the second pass";
    for (const Hit& hit : recorder.hits) {
        EXPECT_VEC((Vec2{-1, 0}), hit.normal) << " (only the step is new)";
    }
    EXPECT_VEC((Vec2{16, 0}), entity_movement_vector(&entity)) << " (stopped at the step)";

    recorder.hits.clear();
    collision_passes_next(&passes);
    pass();
    EXPECT_EQ(0u, passes.moves) << "nothing left to answer";
}

// A hit that the callback lets through (an ephemeral wall the body is fast enough for) is never
// reported again in a later pass; one it answered is reported again only once a later push has
// taken the corner back behind the edge.
TEST_F(CollisionPassesTest, HitsAreReportedAgainOnlyWhenPushedBackBehindTheirEdge) {
    set_up(FLOOR, {{3, -3}, 2, 2}, {0, 3}, Vec2{0, 180}, false);
    collision_passes_init(&passes);
    pass();
    ASSERT_EQ(2u, recorder.hits.size()) << "both lower corners cross the floor";
    EXPECT_EQ(0u, passes.moves) << "let through";
    recorder.hits.clear();
    collision_passes_next(&passes);
    pass();
    EXPECT_EQ(0u, recorder.hits.size()) << "a hit let through stays let through";

    release();
    set_up(FLOOR, {{3, -3}, 2, 2}, {0, 3}, Vec2{0, 180}, true);
    collision_passes_init(&passes);
    pass();
    ASSERT_FALSE(recorder.hits.empty());
    ASSERT_GT(passes.moves, 0u);
    EXPECT_VEC((Vec2{0, 1}), entity.position);
    recorder.hits.clear();
    collision_passes_next(&passes);
    pass();
    EXPECT_EQ(0u, recorder.hits.size()) << "the corners lie on the floor's line now";

    // Something else pushes the box half a pixel back into the floor.
    entity.position.y += 0.5f;
    recorder.hits.clear();
    collision_passes_next(&passes);
    pass();
    // The first corner's answer puts the box back on the floor, and with it the second corner.
    EXPECT_EQ(1u, recorder.hits.size()) << "the corners are behind the floor again";
    EXPECT_VEC((Vec2{0, 1}), entity.position) << " (back on the floor)";
}

TEST_F(CollisionTest, BodyWithoutCornersNeverHits) {
    set_up(FLOOR, {{2, -5}, 4, 4}, {0, 8}, Vec2{0, 0}, false);
    polygon_free(&body);
    polygon_init(&body, nullptr, 0);
    recorder.expected_body = &body;
    sweep();
    EXPECT_EQ(0u, recorder.hits.size());
}

} // namespace
