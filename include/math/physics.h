// Swept, vertex-based collision of a moving polygon against a static one, and the standard
// sliding response.
#pragma once

#include "geometry/polygon.h"
#include "math/entity.h"

typedef struct CollisionData_st {
    const Vec2* vertex; // the swept corner, where it stood before this frame's move
    const Vec2* vertex_normal;
    const Polygon* polygon; // the moving polygon
    const Polygon* collided_with;
    Vec2 point;   // where the corner's path crosses the edge
    Vec2 tangent; // unit, along the edge from its first corner to its second
    Vec2 normal;  // the edge's outward normal
    size_t edge;  // the crossed edge: collided_with's corner `edge` to the next
} CollisionData;

typedef void (*OnCollision_fp)(Entity* entity, const CollisionData* collision, void* ptr);

void check_collision(Entity* entity, const Polygon* entitys_collider, const Polygon* other_collider,
                     OnCollision_fp collision_cb, void* collision_cb_ptr);
void check_vertex_collision(Entity* entity, CollisionData* collision, OnCollision_fp collision_cb,
                            void* collision_cb_ptr);
void resolve_collision(Entity* entity, const CollisionData* collision);

// One frame's sweeps in passes over all the walls. A response can move the body onto a path
// that crosses an edge its first path did not, or take a corner back across an edge an earlier
// response put it on, so the corrected movement is swept again, pass after pass, until a pass
// moves nothing. The caller sweeps every wall that collision_passes_sweeps names with
// check_collision, and answers in its callback the hits that collision_passes_admit lets by,
// then tells collision_passes_note whether the answer moved the body.
#define COLLISION_MAX_HITS 64

typedef struct CollisionHit_st {
    const Polygon* wall;
    size_t corner;   // of the moving polygon
    size_t edge;     // of the wall
    bool_t held_out; // after the callback the corner lay on the edge or outside it
} CollisionHit;

typedef struct CollisionPasses_st {
    size_t n_hits; // hits remembered, at most COLLISION_MAX_HITS
    CollisionHit hits[COLLISION_MAX_HITS];
    unsigned pass;           // 0 for the first pass over the walls
    size_t moves;            // answers of this pass that moved the entity
    size_t wall;             // the index of the wall being swept
    size_t last_move;        // the index of the last wall of this pass that moved it
    size_t last_move_before; // the same in the pass before
    // The swept box of the moving polygon, with a margin, for the movement it was last worked
    // out for.
    Vec2 box_movement;
    float box_min_x, box_min_y, box_max_x, box_max_y;
    bool_t box_known;
} CollisionPasses;

// Forgets every hit: the first pass of a frame's sweeps begins.
void collision_passes_init(CollisionPasses* passes);
// The next pass over the walls begins.
void collision_passes_next(CollisionPasses* passes);
// Whether the wall of the given index is to be swept in this pass (the walls come in the same
// order in every pass). After the first pass a wall is skipped when its sweep could find
// nothing new: it was swept after the last move of the pass before and nothing has moved the
// entity since, or the moving polygon's swept box does not reach the wall's box.
bool_t collision_passes_sweeps(CollisionPasses* passes, const Entity* entity,
                               const Polygon* entitys_collider, const Polygon* wall, size_t index);
// Whether a hit of the sweep is to be answered in this pass: any hit of the first pass; later,
// a hit that no earlier pass reported, or one that left the corner on the edge or outside it
// and whose corner a later push has taken back behind the edge.
bool_t collision_passes_admit(const CollisionPasses* passes, const Entity* entity,
                              const CollisionData* collision);
// Notes an admitted hit once it has been answered: whether the answer moved the entity, and,
// for the first report of that corner and edge, whether the corner now lies on the edge or
// outside it. A pass that moved nothing (moves is 0) leaves nothing for the next one.
void collision_passes_note(CollisionPasses* passes, const Entity* entity,
                           const CollisionData* collision, bool_t moved);
