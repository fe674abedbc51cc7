// Swept, vertex-based collision of a moving polygon against a static one, and the standard
// sliding response.
#pragma once

#include "geometry/polygon.h"
#include "math/entity.h"

typedef struct CollisionData_st {
    const Vec2* vertex;          // the swept corner, where it stood before this frame's move
    const Vec2* vertex_normal;
    const Polygon* polygon;      // the moving polygon
    const Polygon* collided_with;
    Vec2 point;                  // where the corner's path crosses the edge
    Vec2 tangent;                // unit, along the edge from its first corner to its second
    Vec2 normal;                 // the edge's outward normal
} CollisionData;

typedef void (*OnCollision_fp)(Entity* entity, const CollisionData* collision, void* ptr);

void check_collision(Entity* entity, const Polygon* entitys_collider, const Polygon* other_collider,
                     OnCollision_fp collision_cb, void* collision_cb_ptr);
void check_vertex_collision(Entity* entity, CollisionData* collision, OnCollision_fp collision_cb,
                            void* collision_cb_ptr);
void resolve_collision(Entity* entity, const CollisionData* collision);
