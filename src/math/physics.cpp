#include "math/physics.h"

#include "geometry/line.h"

// The share of the speed lost against a wall that is also lost along it.
static const double FRICTION_COEFFICIENT = 0.4;

void check_collision(Entity* entity, const Polygon* entitys_collider, const Polygon* other_collider,
                     OnCollision_fp collision_cb, void* collision_cb_ptr) {
    CollisionData collision = {
        NULL, NULL, entitys_collider, other_collider, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f},
    };
    for (size_t i = 0; i < entitys_collider->n_vertices; i++) {
        collision.vertex = &entitys_collider->vertices[i];
        collision.vertex_normal = &entitys_collider->vertices_normals[i];
        check_vertex_collision(entity, &collision, collision_cb, collision_cb_ptr);
    }
}

void check_vertex_collision(Entity* entity, CollisionData* collision, OnCollision_fp collision_cb,
                            void* collision_cb_ptr) {
    // The corner's path is fixed for all edges of this corner, even if a response moves the
    // entity; the next corner reads the movement afresh and sees the correction.
    const Vec2 movement_vec = entity_movement_vector(entity);
    const Vec2 vertex_next_frame = vec2_add(collision->vertex, &movement_vec);
    const Polygon* other = collision->collided_with;

    // Every crossed edge is reported in edge order; there is no search for the earliest hit.
    for (size_t k = 0; k < other->n_vertices; k++) {
        const Vec2 coll_normal = other->normals[k];
        // Not moving against the edge's outer side (this also skips zero-length edges).
        const float movement_dot = vec2_dot(&movement_vec, &coll_normal);
        if (movement_dot >= 0.0f) {
            continue;
        }
        // The corner faces away from the edge, like the upper corners of a box on a floor.
        const float normal_dot = vec2_dot(collision->vertex_normal, &coll_normal);
        if (normal_dot > 0.0f) {
            continue;
        }
        const Vec2* coll_p = &other->vertices[k];
        const Vec2* coll_q = &other->vertices[(k + 1) % other->n_vertices];
        float t = 0.0f;
        if (!line_segments_intersect(collision->vertex, &vertex_next_frame, coll_p, coll_q, &t)) {
            continue;
        }
        collision->point = line_segment_interpolate(collision->vertex, &vertex_next_frame, t);
        collision->tangent = vec2_subtract(coll_q, coll_p);
        vec2_normalize(&collision->tangent);
        collision->normal = coll_normal;
        collision_cb(entity, collision, collision_cb_ptr);
    }
}

void resolve_collision(Entity* entity, const CollisionData* collision) {
    // Read afresh: includes the corrections of earlier responses this frame.
    const Vec2 movement_vec = entity_movement_vector(entity);
    const Vec2 vertex_next_frame = vec2_add(collision->vertex, &movement_vec);

    // Fully inelastic: the whole velocity component along the normal goes, whichever way.
    const Vec2 normal_velocity = vec2_project(&entity->velocity, &collision->normal);
    const Vec2 anti_velocity = vec2_mult_scalar(-1.0f, &normal_velocity);
    entity->velocity = vec2_add(&entity->velocity, &anti_velocity);

    // Friction opposes the sliding; at a sliding speed of exactly 0 the tangent stays.
    Vec2 tangent = collision->tangent;
    const float tangent_dot = vec2_dot(&entity->velocity, &tangent);
    if (tangent_dot > 0.0f) {
        tangent = vec2_mult_scalar(-1.0f, &tangent);
    }
    const float normal_magnitude = vec2_magnitude(&anti_velocity);
    const float friction_magnitude = (float)((double)normal_magnitude * FRICTION_COEFFICIENT);
    Vec2 friction = vec2_mult_scalar(friction_magnitude, &tangent);
    // Friction stops the sliding but never reverses it.
    if (vec2_magnitude(&entity->velocity) <= vec2_magnitude(&friction)) {
        friction = vec2_mult_scalar(-1.0f, &entity->velocity);
    }
    entity->velocity = vec2_add(&entity->velocity, &friction);

    // Back onto the edge's line along the normal only; the movement along the edge survives.
    // position_last_frame stays, so the movement vector now has its normal part cut at the edge.
    const Vec2 surface_vec = vec2_subtract(&collision->point, &vertex_next_frame);
    const Vec2 penalty = vec2_project(&surface_vec, &collision->normal);
    entity->position = vec2_add(&entity->position, &penalty);
}
