#include "player/player.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "geometry/rect.h"
#include "level/level.h"
#include "level/level_objective.h"
#include "utils/float_exact.h"

static const float PLAYER_MASS = 1.0f;
static const Vec2 PLAYER_BASE_VELOCITY = {100.0f, 150.0f}; // px/s, the inertia's resting caps
static const float PLAYER_PRESS_CHAIN_COUNTDOWN = 0.2f;    // s
static const float PLAYER_FORGIVENESS_COUNTDOWN = 0.2f;    // s
static const float PLAYER_HOOK_ANGULAR_VEL = 0.075f;       // radians per frame of aiming
static const float PLAYER_IDLE_SPEED = 0.5f;               // px/s, at or below counts as idle
static const float PLAYER_LOOK_AHEAD_SCALE = 0.0125f;      // s, under the square root
static const size_t PLAYER_ANIM_FRAMES = 2;
static const int PLAYER_ANIM_FPS = 6;
// Passes of the sweep over every wall in one frame before the body is given up on.
static const int PLAYER_COLLISION_PASSES = 8;

// The player is built once at start-up; without these few bytes the game cannot go on.
static void player_require(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "out of memory for the player's %s\n", what);
        abort();
    }
}

void player_init(Player* player) {
    animated_sprite_init(&player->idle_anim_sprite, PLAYER_ANIM_FRAMES, PLAYER_ANIM_FPS);
    animated_sprite_init(&player->run_anim_sprite, PLAYER_ANIM_FRAMES, PLAYER_ANIM_FPS);
    player_require(player->idle_anim_sprite.frames != nullptr &&
                       player->run_anim_sprite.frames != nullptr,
                   "animations");
    player->idle_anim_sprite.frames[0] = &all_sprites[SPRITE_ID_PLAYER_IDLE_1];
    player->idle_anim_sprite.frames[1] = &all_sprites[SPRITE_ID_PLAYER_IDLE_2];
    player->run_anim_sprite.frames[0] = &all_sprites[SPRITE_ID_PLAYER_RUN_1];
    player->run_anim_sprite.frames[1] = &all_sprites[SPRITE_ID_PLAYER_RUN_2];
    player->jump_sprite = &all_sprites[SPRITE_ID_PLAYER_JUMP];
    player->fall_sprite = &all_sprites[SPRITE_ID_PLAYER_FALL];
    player->swing_sprite = &all_sprites[SPRITE_ID_PLAYER_SWING];

    // The body has the jump picture's size in every state.
    const Rect body = {
        {0.0f, 0.0f}, player->jump_sprite->meta.width, player->jump_sprite->meta.height};
    polygon_from_rect(&player->collider, &body);
    player_require(player->collider.n_vertices == 4, "body");
    player->collider.ephemeral = 0;

    // Neither is read before a reset or a shot sets it; a fresh record starts from known values.
    player->hook.length = 0.0f;
    player->forgiveness_timer.left = 0.0f;
    player->inertia.button_press_timer.left = 0.0f;

    const Vec2 origin = {0.0f, 0.0f};
    player_reset(player, &origin);

    player->forgiveness_timer.cycle = 0;
    player->forgiveness_timer.countdown = PLAYER_FORGIVENESS_COUNTDOWN;
    player->forgiveness_timer.trigger_cb = player_forgiveness_trigger;
    player->forgiveness_timer.trigger_cb_ptr = player;

    player->delta = 0.0f;
    timer_stop(&player->inertia.button_press_timer);
}

void player_reset(Player* player, const Vec2* position) {
    // At rest; player_handle_input sets each frame's gravity.
    const Vec2 no_gravity = {0.0f, 0.0f};
    entity_init(&player->entity, PLAYER_MASS, position->x, position->y, &no_gravity);
    // The box is laid out again at the origin as player_init built it (polygon_from_rect's
    // corners; its normals and size never change), then its top-left corner lands on the
    // body's position. A run's moves round its corners apart by units in the last place, and a
    // restart must start from the very same body, or the same input plays differently.
    const float width = (float)player->jump_sprite->meta.width;
    const float height = (float)player->jump_sprite->meta.height;
    Vec2* const corners = player->collider.vertices;
    corners[0] = Vec2{0.0f, 0.0f};
    corners[1] = Vec2{width, 0.0f};
    corners[2] = Vec2{width, height};
    corners[3] = Vec2{0.0f, height};
    player->collider.bbox.origin = corners[0];
    polygon_place_at(&player->collider, position);
    player_inertia_init(&player->inertia, &PLAYER_BASE_VELOCITY, PLAYER_PRESS_CHAIN_COUNTDOWN);

    // The rope hangs from the centre of the box.
    const Vec2 box_center = rect_center(&player->collider.bbox);
    const Vec2 hook_offset = vec2_subtract(&box_center, &player->entity.position);
    hook_init(&player->hook, &player->entity, &hook_offset, player->inertia.current_velocity.x,
              PLAYER_HOOK_ANGULAR_VEL);

    player->jump_state = JUMP_STATE_AIRBORNE;
    timer_stop(&player->forgiveness_timer);
    player->goal_reached = 0;
    player->flip_x = 0;
    // Reach and radius take their per-frame value at the first update.
    player->attack_radius = player->inertia.current_velocity.x;
}

void player_handle_attack(const Player* player, GameState* game_state) {
    Level* level = game_state->level;
    const Vec2 center = rect_center(&player->collider.bbox);
    const float radius_sqr = player->attack_radius * player->attack_radius;
    for (size_t i = 0; i < level->n_objectives; ++i) {
        LevelObjective* objective = &level->objectives[i];
        // An objective already on is never touched again, so its chime plays once a run.
        if (objective->active) {
            continue;
        }
        const Vec2 objective_center = level_objective_center(objective);
        const Vec2 v = vec2_subtract(&objective_center, &center);
        // A distance exactly equal to the radius counts.
        if (vec2_dot(&v, &v) <= radius_sqr) {
            level_objective_set_active(objective);
        }
    }
}

// The player and the passes of this frame's sweeps, for player_on_collision_in_pass.
typedef struct PlayerSweep_st {
    Player* player;
    CollisionPasses* passes;
} PlayerSweep;

// A hit of the sweep: answered as player_on_collision answers it, unless an earlier pass of
// this frame has it already.
static void player_on_collision_in_pass(Entity* entity, const CollisionData* collision, void* ptr) {
    PlayerSweep* sweep = (PlayerSweep*)ptr;
    if (!collision_passes_admit(sweep->passes, entity, collision)) {
        return;
    }
    const Vec2 before = entity->position;
    player_on_collision(entity, collision, sweep->player);
    const bool_t moved =
        (!float_equal(entity->position.x, before.x) || !float_equal(entity->position.y, before.y))
            ? 1
            : 0;
    collision_passes_note(sweep->passes, entity, collision, moved);
}

void player_check_collisions(Player* player, const GameState* game_state) {
    const Level* level = game_state->level;
    // Every wall in index order, and then again with the corrected movement for as long as a
    // pass has moved the body: a response moves the body along a wall, and the corners and
    // walls swept before it never saw that path.
    CollisionPasses passes;
    collision_passes_init(&passes);
    PlayerSweep sweep = {player, &passes};
    for (int pass = 0; pass < PLAYER_COLLISION_PASSES; ++pass) {
        if (pass > 0) {
            collision_passes_next(&passes);
        }
        for (size_t i = 0; i < level->n_colliders; ++i) {
            if (collision_passes_sweeps(&passes, &player->entity, &player->collider,
                                        &level->colliders[i], i)) {
                check_collision(&player->entity, &player->collider, &level->colliders[i],
                                player_on_collision_in_pass, &sweep);
            }
        }
        if (passes.moves == 0) {
            return;
        }
    }
    // Walls that keep pushing the body into one another (a notch narrower than the body) leave
    // no place for it along this frame's path: it stays where the frame found it, at rest.
    player->entity.position = player->entity.position_last_frame;
    player->entity.velocity = Vec2{0.0f, 0.0f};
}

// Whether the body, looked at a little ahead along its velocity, still overlaps the wall's box
// with at least one corner.
static bool_t player_phasing_box_touches(const Player* player, const Rect* own_box,
                                         const Rect* wall_box) {
    const Vec2 origin = player_phasing_position(player);
    const float w = (float)own_box->width;
    const float h = (float)own_box->height;
    const Vec2 corners[4] = {
        {origin.x, origin.y},
        {origin.x + w, origin.y},
        {origin.x + w, origin.y + h},
        {origin.x, origin.y + h},
    };
    for (size_t i = 0; i < 4; ++i) {
        if (rect_contains_point(wall_box, &corners[i])) {
            return 1;
        }
    }
    return 0;
}

void player_on_collision(Entity* entity, const CollisionData* collision, void* ptr) {
    Player* player = (Player*)ptr;
    // A body fast enough to be clear of an ephemeral wall's box a moment from now goes through
    // it: no response and no landing. The wall's box is used, not its outline.
    if (collision->collided_with->ephemeral &&
        !player_phasing_box_touches(player, &collision->polygon->bbox,
                                    &collision->collided_with->bbox)) {
        return;
    }
    resolve_collision(entity, collision);
    // Any surface facing upwards, however steeply, is ground. Landing leaves the forgiveness
    // timer alone.
    if (player->jump_state != JUMP_STATE_GROUNDED && collision->normal.y < 0.0f) {
        player->jump_state = JUMP_STATE_GROUNDED;
    }
}

void player_forgiveness_trigger(Timer* timer) {
    Player* player = (Player*)timer->trigger_cb_ptr;
    player->jump_state = JUMP_STATE_AIRBORNE;
}

bool_t player_is_idle(const Player* player) {
    const float speed = vec2_magnitude(&player->entity.velocity);
    return (fabsf(0.0f - speed) <= PLAYER_IDLE_SPEED) ? 1 : 0;
}

Vec2 player_phasing_position(const Player* player) {
    const float v_mag = vec2_magnitude(&player->entity.velocity);
    const float v_inertia_mag = vec2_magnitude(&player->inertia.current_velocity);
    const float ratio = v_mag / v_inertia_mag;
    // One frame ahead, plus a time that grows with the square root of the speed ratio.
    const float delta_increment = sqrtf(ratio * PLAYER_LOOK_AHEAD_SCALE);
    const float t = player->delta + delta_increment;
    // Along the present velocity only: gravity and forces play no part.
    Entity look_ahead = player->entity;
    entity_update(&look_ahead, t);
    return look_ahead.position;
}

void player_handle_sprites(Player* player, float delta) {
    // In the air the animations stand still.
    if (player->jump_state != JUMP_STATE_GROUNDED) {
        return;
    }
    // Only the animation shown advances; the other resumes where it stood.
    AnimatedSprite* to_update =
        player_is_idle(player) ? &player->idle_anim_sprite : &player->run_anim_sprite;
    animated_sprite_update(to_update, delta);
}
