// Point masses: gravity as a force, 1/mass formed once, velocity before position, and when a
// force added by an owner takes effect.
#include <gtest/gtest.h>

#include <string.h>

#include "math/entity.h"
#include "test_util.h"

namespace {

// Every byte is set to 0xAB first, so a field that entity_init left unset would hold garbage and
// fail its check instead of passing as a lucky zero. The movement is zero because both positions
// start at the same point.
TEST(EntityTest, InitSetsEveryField) {
    Entity e;
    memset(&e, 0xAB, sizeof e);
    const Vec2 gravity = {0, 700};
    entity_init(&e, 1.0f, 12.5f, -3.0f, &gravity);
    EXPECT_EQ(1.0f, e.mass);
    EXPECT_VEC(gravity, e.gravity);
    EXPECT_VEC((Vec2{0, 0}), e.force);
    EXPECT_VEC((Vec2{0, 0}), e.velocity);
    EXPECT_VEC((Vec2{12.5f, -3.0f}), e.position);
    EXPECT_VEC((Vec2{12.5f, -3.0f}), e.position_last_frame);
    EXPECT_VEC((Vec2{0, 0}), entity_movement_vector(&e));
}

// One row gives the inputs of a single frame, then the velocity and position expected at its end.
// With mass 2 and delta 0.1, gravity 700 gives 700 × 0.5 × 0.1 = 35 of velocity, and that moves
// the body 35 × 0.1 = 3.5.
struct FrameCase {
    const char* name;
    float mass;
    Vec2 gravity;
    float delta;
    Vec2 velocity;
    Vec2 position;
};

// One frame from rest at (0, 0). The mass-3 row tells the orders apart: 25 × float(1/3) × 0.1
// is 0.833333433, while 25 / 3 × 0.1 would be 0.833333313 and 25 × (float(1/3) × 0.1)
// 0.833333373.
const FrameCase frame_cases[] = {
    {"gravity example", 1.0f, {0, 700}, 0.1f, {0, 70}, {0, 7}},
    {"mass 2 halves the change", 2.0f, {0, 700}, 0.1f, {0, 35}, {0, 3.5f}},
    {"mass 3, order of the products",
     3.0f,
     {0, 25},
     0.1f,
     {0, 0x1.aaaaaep-1f},
     {0, 0x1.555558p-4f}},
    {"sideways gravity", 1.0f, {-300, 0}, 0.5f, {-150, 0}, {-75, 0}},
    {"zero step", 1.0f, {0, 700}, 0.0f, {0, 0}, {0, 0}},
};

// The checks between the two calls pin the split of work: preupdate turns the summed force into
// velocity and leaves the position alone, then update moves the body and empties the sum.
TEST(EntityTest, OneFrameFromRest) {
    for (const FrameCase& c : frame_cases) {
        Entity e;
        entity_init(&e, c.mass, 0.0f, 0.0f, &c.gravity);
        entity_preupdate(&e, c.delta);
        EXPECT_VEC(c.velocity, e.velocity) << " (" << c.name << ", after preupdate)";
        EXPECT_VEC(c.gravity, e.force) << " (" << c.name << ": the sum stays until the update)";
        EXPECT_VEC((Vec2{0, 0}), e.position) << " (" << c.name << ")";

        entity_update(&e, c.delta);
        EXPECT_VEC(c.velocity, e.velocity) << " (" << c.name << ", after update)";
        EXPECT_VEC(c.position, e.position) << " (" << c.name << ": the new velocity moves it)";
        EXPECT_VEC((Vec2{0, 0}), e.position_last_frame) << " (" << c.name << ")";
        EXPECT_VEC(c.position, entity_movement_vector(&e)) << " (" << c.name << ")";
        // Without this clearing, the next preupdate would add gravity to a sum that still held
        // this frame's, and the body would accelerate twice as hard.
        EXPECT_VEC((Vec2{0, 0}), e.force) << " (" << c.name << ": cleared by the update)";
        EXPECT_VEC(c.gravity, e.gravity) << " (" << c.name << ")";
    }
}

struct ForceTimingCase {
    const char* name;
    bool added_before_preupdate; // otherwise added after the first update
    // The full push is worth 10 / 1 × 0.5 = 5 of velocity, so 0 here means it has not acted yet.
    Vec2 velocity_after_first;
    Vec2 velocity_after_second;
};

// No gravity, mass 1, delta 0.5, a force of (10, 0) added once.
const ForceTimingCase force_timing_cases[] = {
    {"added before preupdate: this frame", true, {5, 0}, {5, 0}},
    {"added after update: next frame", false, {0, 0}, {5, 0}},
};

// Both rows run two whole frames and end at 5, which shows that the push acts exactly once
// whichever side of the frame it is added on.
TEST(EntityTest, WhenAnAddedForceActs) {
    for (const ForceTimingCase& c : force_timing_cases) {
        const Vec2 no_gravity = {0, 0};
        Entity e;
        entity_init(&e, 1.0f, 0.0f, 0.0f, &no_gravity);
        const Vec2 push = {10, 0};
        if (c.added_before_preupdate) {
            e.force = vec2_add(&e.force, &push);
        }
        entity_preupdate(&e, 0.5f);
        entity_update(&e, 0.5f);
        // By now update has emptied the sum, so this push waits there for the second frame's
        // preupdate.
        if (!c.added_before_preupdate) {
            e.force = vec2_add(&e.force, &push);
        }
        EXPECT_VEC(c.velocity_after_first, e.velocity) << " (" << c.name << ", first frame)";
        entity_preupdate(&e, 0.5f);
        entity_update(&e, 0.5f);
        EXPECT_VEC(c.velocity_after_second, e.velocity) << " (" << c.name << ", second frame)";
    }
}

TEST(EntityTest, ApplyImpulse) {
    const Vec2 gravity = {0, 700};
    Entity e;
    entity_init(&e, 2.0f, 0.0f, 0.0f, &gravity);
    // Nonzero starting values tell adding to the velocity apart from overwriting it, and would
    // expose a force that was cleared.
    e.velocity = Vec2{1, 2};
    e.force = Vec2{3, 4};
    const Vec2 impulse = {100, -60};

    entity_apply_impulse(&e, &impulse, 0.0f);
    EXPECT_VEC((Vec2{1, 2}), e.velocity) << " (delta 0 changes nothing)";

    // The change is (100, -60) / 2 × 0.25 = (12.5, -7.5), added to (1, 2).
    entity_apply_impulse(&e, &impulse, 0.25f);
    EXPECT_VEC((Vec2{13.5f, -5.5f}), e.velocity) << " (divided by the mass 2, times 0.25)";
    EXPECT_VEC((Vec2{3, 4}), e.force) << " (force is not touched)";
    EXPECT_VEC((Vec2{0, 0}), e.position);
}

TEST(EntityTest, DirectCorrectionShowsInTheMovement) {
    const Vec2 gravity = {0, 700};
    Entity e;
    entity_init(&e, 1.0f, 10.0f, 20.0f, &gravity);
    entity_preupdate(&e, 0.1f);
    entity_update(&e, 0.1f);
    EXPECT_VEC((Vec2{0, 7}), entity_movement_vector(&e));
    // The body fell from 20 to 27; pulling it back to 25 leaves a movement of 25 - 20 = 5, so the
    // movement is worked out from the positions when asked, not stored by the update.
    e.position.y -= 2.0f;
    EXPECT_VEC((Vec2{0, 5}), entity_movement_vector(&e));
    EXPECT_VEC((Vec2{10, 20}), e.position_last_frame);

    // The next frame starts from the corrected position.
    entity_preupdate(&e, 0.1f);
    entity_update(&e, 0.1f);
    EXPECT_VEC((Vec2{10, 25}), e.position_last_frame);
}

} // namespace
