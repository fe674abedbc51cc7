// Point masses: forces become velocity (entity_preupdate), velocity becomes position
// (entity_update), semi-implicit Euler.
#pragma once

#include "math/vec2.h"

typedef struct Entity_st {
    float mass;
    Vec2 gravity;  // a force, divided by mass like any other
    Vec2 force;    // accumulated this frame; cleared by entity_update
    Vec2 velocity; // px/s
    Vec2 position;
    Vec2 position_last_frame; // before the most recent entity_update
} Entity;

void entity_init(Entity* entity, float mass, float x, float y, const Vec2* gravity);
void entity_preupdate(Entity* entity, float delta);
void entity_apply_impulse(Entity* entity, const Vec2* impulse, float delta);
void entity_update(Entity* entity, float delta);
Vec2 entity_movement_vector(const Entity* entity);
