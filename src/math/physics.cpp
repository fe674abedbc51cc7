#include "math/physics.h"

#include <math.h>

#include "geometry/line.h"
#include "geometry/line_cross.h"
#include "utils/float_exact.h"

// The share of the speed lost against a wall that is also lost along it.
static const double FRICTION_COEFFICIENT = 0.4;
// How many times the push that puts a corner back onto the edge's line is repeated, each time
// from where rounding left it and twice as far, before giving up; rounding is undone in one or
// two.
static const int RESOLVE_MOST_PUSHES = 32;

// Whether the point lies on the outer side of the edge p-q (normal n), or on its line, as the
// segment test of the sweep sees it when the point starts a path: there the sign of
// line_side(p, q, point) decides whether a path into the wall starts on the near side.
// `inward` is the same test for a movement straight against the normal.
static bool_t collision_outside_or_on(const Vec2* p, const Vec2* q, const Vec2* n,
                                      const Vec2* point) {
    const Vec2 u = vec2_subtract(q, p);
    const float inward = n->x * u.y - n->y * u.x;
    const float side = line_side(p, q, point);
    return (inward > 0.0f && side >= 0.0f) || (inward < 0.0f && side <= 0.0f) ||
           float_is_zero(inward);
}

// The sweep of one corner against every edge of one wall, and below of every corner; written
// once and inlined into both entry points, so that a caller's loop over the walls holds the
// loop over the edges without a call in between.
__attribute__((always_inline)) static inline void collision_sweep_corner(
    Entity* entity, CollisionData* collision, OnCollision_fp collision_cb, void* collision_cb_ptr) {
    // The corner's path is fixed for all edges of this corner, even if a response moves the
    // entity; the next corner reads the movement afresh and sees the correction.
    const Vec2 movement_vec = entity_movement_vector(entity);
    const Vec2 vertex_next_frame = vec2_add(collision->vertex, &movement_vec);
    // The path as the crossing test takes it: not always movement_vec, through rounding.
    const Vec2 path = vec2_subtract(&vertex_next_frame, collision->vertex);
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
        const Vec2* coll_q = &other->vertices[polygon_next_corner(k, other->n_vertices)];
        float t = 0.0f;
        if (!line_cross_along(collision->vertex, &path, coll_p, coll_q, &t)) {
            continue;
        }
        collision->point = line_segment_interpolate(collision->vertex, &vertex_next_frame, t);
        collision->tangent = vec2_subtract(coll_q, coll_p);
        vec2_normalize(&collision->tangent);
        collision->normal = coll_normal;
        collision->edge = k;
        collision_cb(entity, collision, collision_cb_ptr);
    }
}

__attribute__((always_inline)) static inline void collision_sweep(Entity* entity,
                                                                  const Polygon* entitys_collider,
                                                                  const Polygon* other_collider,
                                                                  OnCollision_fp collision_cb,
                                                                  void* collision_cb_ptr) {
    CollisionData collision = {
        NULL, NULL, entitys_collider, other_collider, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, 0,
    };
    for (size_t i = 0; i < entitys_collider->n_vertices; i++) {
        collision.vertex = &entitys_collider->vertices[i];
        collision.vertex_normal = &entitys_collider->vertices_normals[i];
        collision_sweep_corner(entity, &collision, collision_cb, collision_cb_ptr);
    }
}

void check_collision(Entity* entity, const Polygon* entitys_collider, const Polygon* other_collider,
                     OnCollision_fp collision_cb, void* collision_cb_ptr) {
    collision_sweep(entity, entitys_collider, other_collider, collision_cb, collision_cb_ptr);
}

void check_vertex_collision(Entity* entity, CollisionData* collision, OnCollision_fp collision_cb,
                            void* collision_cb_ptr) {
    collision_sweep_corner(entity, collision, collision_cb, collision_cb_ptr);
}

// The hit remembered for this corner and edge of this wall, if any.
static bool_t collision_seen(const CollisionPasses* passes, const Polygon* wall, size_t corner,
                             size_t edge, const CollisionHit** out_hit) {
    for (size_t i = 0; i < passes->n_hits; i++) {
        const CollisionHit* hit = &passes->hits[i];
        if (hit->wall == wall && hit->corner == corner && hit->edge == edge) {
            *out_hit = hit;
            return 1;
        }
    }
    return 0;
}

// Whether the hit's corner, where the entity's movement now takes it, lies on the hit edge's
// line or outside it.
static bool_t collision_corner_held_out(const Entity* entity, const CollisionData* collision) {
    const Polygon* wall = collision->collided_with;
    const Vec2* p = &wall->vertices[collision->edge];
    const Vec2* q = &wall->vertices[polygon_next_corner(collision->edge, wall->n_vertices)];
    const Vec2 movement = entity_movement_vector(entity);
    const Vec2 end = vec2_add(collision->vertex, &movement);
    return collision_outside_or_on(p, q, &collision->normal, &end);
}

static size_t collision_corner_index(const CollisionData* collision) {
    return (size_t)(collision->vertex - collision->polygon->vertices);
}

bool_t collision_passes_admit(const CollisionPasses* passes, const Entity* entity,
                              const CollisionData* collision) {
    const CollisionHit* earlier = NULL;
    if (!collision_seen(passes, collision->collided_with, collision_corner_index(collision),
                        collision->edge, &earlier)) {
        return 1;
    }
    // A hit let through stays let through.
    return (earlier->held_out && !collision_corner_held_out(entity, collision)) ? 1 : 0;
}

void collision_passes_note(CollisionPasses* passes, const Entity* entity,
                           const CollisionData* collision, bool_t moved) {
    if (moved) {
        passes->moves++;
        passes->last_move = passes->wall;
    }
    const CollisionHit* earlier = NULL;
    const size_t corner = collision_corner_index(collision);
    if (passes->n_hits >= COLLISION_MAX_HITS ||
        collision_seen(passes, collision->collided_with, corner, collision->edge, &earlier)) {
        return;
    }
    CollisionHit* hit = &passes->hits[passes->n_hits++];
    hit->wall = collision->collided_with;
    hit->corner = corner;
    hit->edge = collision->edge;
    hit->held_out = collision_corner_held_out(entity, collision);
}

void collision_passes_init(CollisionPasses* passes) {
    passes->n_hits = 0;
    passes->pass = 0;
    passes->moves = 0;
    passes->wall = 0;
    passes->last_move = 0;
    passes->last_move_before = 0;
    passes->box_known = 0;
}

void collision_passes_next(CollisionPasses* passes) {
    passes->pass++;
    passes->last_move_before = passes->last_move;
    passes->moves = 0;
    passes->wall = 0;
    passes->last_move = 0;
}

// Whether the box of the moving polygon's corners, from where they stand to where this frame's
// movement takes them, comes near the wall's box. The wall's box is short of its corners by
// less than a pixel (its size is truncated), and a path that only grazes a box can still be
// found crossing an edge through rounding, so the margin is two pixels and a 2^-16 part of the
// swept box's coordinates (a wall that comes near has coordinates of that size too). False only
// when no corner's path can cross any edge of the wall.
static bool_t collision_swept_box_reaches(const Entity* entity, const Polygon* moving,
                                          const Polygon* wall, CollisionPasses* passes) {
    if (moving->n_vertices == 0 || wall->n_vertices == 0) {
        return 0;
    }
    const Vec2 movement = entity_movement_vector(entity);
    if (!passes->box_known || !float_equal(movement.x, passes->box_movement.x) ||
        !float_equal(movement.y, passes->box_movement.y)) {
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (size_t i = 0; i < moving->n_vertices; i++) {
            const Vec2* v = &moving->vertices[i];
            const Vec2 w = vec2_add(v, &movement);
            x0 = fminf(x0, fminf(v->x, w.x));
            y0 = fminf(y0, fminf(v->y, w.y));
            x1 = fmaxf(x1, fmaxf(v->x, w.x));
            y1 = fmaxf(y1, fmaxf(v->y, w.y));
        }
        const float size = fmaxf(fmaxf(fabsf(x0), fabsf(x1)), fmaxf(fabsf(y0), fabsf(y1)));
        const float margin = 2.0f + size * 0x1p-16f;
        passes->box_movement = movement;
        passes->box_min_x = x0 - margin;
        passes->box_min_y = y0 - margin;
        passes->box_max_x = x1 + margin;
        passes->box_max_y = y1 + margin;
        passes->box_known = 1;
    }
    const Rect* box = &wall->bbox;
    const float wx0 = box->origin.x;
    const float wy0 = box->origin.y;
    const float wx1 = wx0 + (float)box->width + 1.0f;
    const float wy1 = wy0 + (float)box->height + 1.0f;
    // Written so that a box or a path that is not a number is never skipped.
    return !(passes->box_max_x < wx0 || wx1 < passes->box_min_x || passes->box_max_y < wy0 ||
             wy1 < passes->box_min_y);
}

bool_t collision_passes_sweeps(CollisionPasses* passes, const Entity* entity,
                               const Polygon* entitys_collider, const Polygon* wall, size_t index) {
    passes->wall = index;
    if (passes->pass == 0) {
        return 1;
    }
    // Swept in the pass before with the very movement it would be swept with now.
    if (index > passes->last_move_before && passes->moves == 0) {
        return 0;
    }
    return collision_swept_box_reaches(entity, entitys_collider, wall, passes);
}

// The gap between a float and the next one away from zero.
static float resolve_float_step(float x) {
    const float a = fabsf(x);
    return nextafterf(a, INFINITY) - a;
}

// The push of a response puts the corner back onto the edge's line only as exactly as the
// arithmetic allows, and it may leave the corner a hair behind it. The sweep would never find
// that corner again, since its next path starts behind the line instead of crossing it, and the
// body would sink through the wall, the faster the farther it is from the origin. So the body
// is pushed on along the normal, from where the corner ended, until the corner lies on the line
// or outside it as the sweep sees it: by the distance it is still behind, but at least by one
// float step of the coordinates involved, so that the corner does move, and twice as far at
// each further try.
static void resolve_keep_corner_out(Entity* entity, const CollisionData* collision) {
    const Polygon* wall = collision->collided_with;
    // A hit made up by hand, without its wall, has no edge to look at.
    if (wall == NULL || collision->edge >= wall->n_vertices) {
        return;
    }
    const Vec2* p = &wall->vertices[collision->edge];
    const Vec2* q = &wall->vertices[polygon_next_corner(collision->edge, wall->n_vertices)];
    const Vec2 u = vec2_subtract(q, p);
    const float edge_length = vec2_magnitude(&u);
    const Vec2* n = &collision->normal;
    float scale = 1.0f;
    for (int i = 0; i < RESOLVE_MOST_PUSHES; i++) {
        const Vec2 movement = entity_movement_vector(entity);
        const Vec2 corner = vec2_add(collision->vertex, &movement);
        if (collision_outside_or_on(p, q, n, &corner)) {
            return;
        }
        // |u x w| is the edge's length times the corner's distance from the line.
        const float behind = fabsf(line_side(p, q, &corner)) / edge_length;
        const float grain = fmaxf(
            fmaxf(resolve_float_step(corner.x), resolve_float_step(corner.y)),
            fmaxf(resolve_float_step(entity->position.x), resolve_float_step(entity->position.y)));
        const Vec2 push = vec2_mult_scalar(fmaxf(behind, grain) * scale, n);
        entity->position = vec2_add(&entity->position, &push);
        scale = scale * 2.0f;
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
    resolve_keep_corner_out(entity, collision);
}
