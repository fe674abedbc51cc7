// The swept corner-against-edge collision and its sliding response: which corners and edges are
// tested, the order hits are reported in, the path each corner is swept along, and the exact
// velocity and position the response leaves.
#include <gtest/gtest.h>

#include <vector>

#include "math/physics.h"
#include "test_util.h"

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

    void sweep() {
        check_collision(&entity, &body, &wall, record_hit, &recorder);
    }

    // Frees both polygons and leaves them cornerless, so that freeing again is harmless.
    void release() {
        polygon_free(&body);
        polygon_free(&wall);
        polygon_init(&body, nullptr, 0);
        polygon_init(&wall, nullptr, 0);
    }

    void TearDown() override {
        release();
    }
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
    Rect body;                      // used when body_corners is empty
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
    {"falling through the floor in one frame", FLOOR, {{2, -5}, 4, 4}, {}, {0, 8},
     {{2, {0, -1}, {1, 0}, {6, 0}}, {3, {0, -1}, {1, 0}, {2, 0}}}},
    // The side corners' normals are perpendicular to the floor's: they are tested too.
    {"diamond falling through the floor", FLOOR, {}, {{5, -4}, {6, -3}, {5, -2}, {4, -3}}, {0, 4},
     {{1, {0, -1}, {1, 0}, {6, 0}}, {2, {0, -1}, {1, 0}, {5, 0}}, {3, {0, -1}, {1, 0}, {4, 0}}}},
    {"path ending on the floor line", FLOOR, {{2, -5}, 4, 4}, {}, {0, 1},
     {{2, {0, -1}, {1, 0}, {6, 0}}, {3, {0, -1}, {1, 0}, {2, 0}}}},
    {"path starting on the floor line", FLOOR, {{2, -4}, 4, 4}, {}, {0, 1},
     {{2, {0, -1}, {1, 0}, {6, 0}}, {3, {0, -1}, {1, 0}, {2, 0}}}},
    {"landing diagonally", FLOOR, {{2, -5}, 4, 4}, {}, {4, 4},
     {{2, {0, -1}, {1, 0}, {7, 0}}, {3, {0, -1}, {1, 0}, {3, 0}}}},
    // Through the wall's top-left corner: both edges meeting there, in edge order.
    {"through a corner of the wall", FLOOR, {{-3, -3}, 2, 2}, {}, {2, 2},
     {{2, {0, -1}, {1, 0}, {0, 0}}, {2, {-1, 0}, {0, -1}, {0, 0}}}},
    {"wall with a zero-length edge", {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}},
     {{10, -3}, 2, 2}, {}, {0, 4},
     {{3, {0, -1}, {1, 0}, {10, 0}}}},
    {"wall listed the other way round is open from outside", {{0, 10}, {10, 10}, {10, 0}, {0, 0}},
     {{2, -5}, 4, 4}, {}, {0, 8}, {}},
    {"wall listed the other way round is solid from inside", {{0, 10}, {10, 10}, {10, 0}, {0, 0}},
     {{2, 1}, 4, 4}, {}, {0, -2},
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
        ASSERT_EQ(c.hits.size(), recorder.hits.size()) << "expected " << c.hits.size()
                                                       << " hits, got " << recorder.hits.size();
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
        CollisionData collision = {&body.vertices[2], &body.vertices_normals[2], &body, &wall,
                                   {0, 0}, {0, 0}, {0, 0}};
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
                                         {5, 0}, {1, 0}, {0, -1}};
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
        const Polygon holder = {1, const_cast<Vec2*>(&corner), nullptr,
                                const_cast<Vec2*>(&corner_normal), {{5, -1}, 0, 0}, 0};
        recorder = {false, {}, true, &entity, &holder, &floor};
        CollisionData collision = {&corner, &corner_normal, &holder, &floor,
                                   {0, 0}, {0, 0}, {0, 0}};
        check_vertex_collision(&entity, &collision, record_hit, &recorder);
        EXPECT_EQ(expected_hits[i], recorder.hits.size())
            << "edge normal " << show(normal_choices[i]) << ": expected " << expected_hits[i]
            << " hits, got " << recorder.hits.size();
    }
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
