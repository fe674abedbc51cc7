/*
 * Steps a point mass through time: entity_preupdate turns force into velocity, then entity_update
 * turns velocity into displacement and clears the force. Collision responses may correct the
 * position afterwards, and entity_movement_vector then includes that correction.
 */
#include "math/entity.h"

void entity_init(Entity* entity, float mass, float x, float y, const Vec2* gravity) {
    entity->mass = mass;
    entity->gravity = *gravity;
    entity->force.x = 0.0f;
    entity->force.y = 0.0f;
    entity->velocity.x = 0.0f;
    entity->velocity.y = 0.0f;
    entity->position.x = x;
    entity->position.y = y;
    entity->position_last_frame = entity->position;
}

void entity_preupdate(Entity* entity, float delta) {
    // Gravity acts as a force and is divided by the mass later: gravity 10 at mass 2 adds 5 to the
    // velocity per unit of delta.
    entity->force = vec2_add(&entity->force, &entity->gravity);
    entity_apply_impulse(entity, &entity->force, delta);
}

void entity_apply_impulse(Entity* entity, const Vec2* impulse, float delta) {
    // 1 / mass once, as a float, then into each component; delta comes after.
    const float inverse_mass = 1.0f / entity->mass;
    const Vec2 acceleration = vec2_mult_scalar(inverse_mass, impulse);
    const Vec2 velocity_change = vec2_mult_scalar(delta, &acceleration);
    entity->velocity = vec2_add(&entity->velocity, &velocity_change);
}

void entity_update(Entity* entity, float delta) {
    // Saved before the move, so the movement vector spans just this step.
    entity->position_last_frame = entity->position;
    const Vec2 displacement = vec2_mult_scalar(delta, &entity->velocity);
    entity->position = vec2_add(&entity->position, &displacement);
    entity->force.x = 0.0f;
    entity->force.y = 0.0f;
}

Vec2 entity_movement_vector(const Entity* entity) {
    return vec2_subtract(&entity->position, &entity->position_last_frame);
}
