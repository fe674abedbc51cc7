/*
 * Boils the game's state down to one 64-bit hash for each frame, so that a recorded run and its
 * replay can be compared step by step, and copies ten of the player's values out of a game and
 * back into one. The walls and the spawn point are hashed once by run_state_begin, and that hash
 * leads the bytes that run_state_hash gathers for each frame. Fields are written one by one in a
 * fixed order, which keeps padding and addresses out. Changing that order or the set of fields
 * changes the hashes, and runs recorded earlier then no longer match.
 */
#include "verify/run_state.h"

#include <string.h>

#ifdef ZELTO_XXHASH_INLINE
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include "level/level.h"
#include "player/player.h"

namespace {

// Appends into a buffer sized beforehand; never grows it.
struct Out {
    uint8_t* p;
    void u8(uint32_t v) { *p++ = (uint8_t)v; }
    // Lowest byte first on any machine: 0x01020304 is written as 04 03 02 01.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) *p++ = (uint8_t)(v >> (8 * i));
    }
    // The exact bits count, so the smallest drift in a float shows, and 0.0 and -0.0 give
    // different hashes.
    void f(float v) {
        uint32_t bits = 0;
        memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void vec(const Vec2& v) {
        f(v.x);
        f(v.y);
    }
    // Every timer of the game is reset as it starts, so a stopped timer's time left decides
    // nothing: only a running one's is part of the state.
    void timer(const Timer& t) {
        u8(t.cycle);
        f(t.countdown);
        f(t.running ? t.left : 0.0f);
        u8(t.running);
    }
    void rect(const Rect& r) {
        vec(r.origin);
        u32((uint32_t)r.width);
        u32((uint32_t)r.height);
    }
    void entity(const Entity& e) {
        f(e.mass);
        vec(e.gravity);
        vec(e.force);
        vec(e.velocity);
        vec(e.position);
        vec(e.position_last_frame);
    }
    void anim(const AnimatedSprite& a) {
        u32((uint32_t)a.rendered_frame_idx);
        timer(a.frame_tick);
    }
};

// The most bytes a frame's encoding takes, objectives and the body's box aside.
const size_t fixed_bytes = 1024;
// An objective uses 23 of these: 8 for its position, 1 for active, 4 for the sprite's frame and 10
// for its timer. Out does not check for room, so a field added to the encoding must still fit
// these sizes.
const size_t objective_bytes = 40;
// Three vectors of 8 bytes for each vertex: the vertex, its normal and its vertex normal.
const size_t vertex_bytes = 8 * 3;

} // namespace

// To be called at the start of each run, once its level is loaded. run_state_hash calls it by
// itself only when the buffer is too small, so a new level with no more objectives than the last
// would otherwise be hashed with the old walls.
void run_state_begin(RunStateHasher* hasher, const GameState* game) {
    const Level* level = game->level;
    const size_t objectives = level != nullptr ? level->n_objectives : 0;
    const size_t body = game->player != nullptr ? game->player->collider.n_vertices : 0;
    hasher->bytes.assign(fixed_bytes + objectives * objective_bytes + body * vertex_bytes, 0);
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    if (level != nullptr) {
        for (size_t i = 0; i < level->n_colliders; ++i) {
            const Polygon& wall = level->colliders[i];
            uint8_t head[5];
            // The vertex count goes in ahead of the vertices, so the same points divided
            // differently among the walls give another hash.
            const uint32_t n = (uint32_t)wall.n_vertices;
            for (int k = 0; k < 4; ++k) head[k] = (uint8_t)(n >> (8 * k));
            head[4] = wall.ephemeral;
            XXH3_64bits_update(state, head, sizeof head);
            for (size_t v = 0; v < wall.n_vertices; ++v) {
                uint8_t xy[8];
                Out o{xy};
                o.vec(wall.vertices[v]);
                XXH3_64bits_update(state, xy, sizeof xy);
            }
        }
        uint8_t spawn[8];
        Out o{spawn};
        o.vec(level->spawn_position);
        XXH3_64bits_update(state, spawn, sizeof spawn);
    }
    hasher->walls = XXH3_64bits_digest(state);
    XXH3_freeState(state);
}

// The recorder and the verifier both call this right after a step, and the two hashes agree only
// if each field written here has the same bits. A missing level or player leaves its part out.
uint64_t run_state_hash(RunStateHasher* hasher, const GameState* game) {
    const Level* level = game->level;
    const Player* player = game->player;
    const size_t objectives = level != nullptr ? level->n_objectives : 0;
    const size_t body = player != nullptr ? player->collider.n_vertices : 0;
    if (hasher->bytes.size() < fixed_bytes + objectives * objective_bytes + body * vertex_bytes) {
        run_state_begin(hasher, game); // a level loaded since: only ever at a run's start
    }
    Out o{hasher->bytes.data()};
    // The walls' hash stands for all their vertices, which spares going through the level's
    // geometry in each frame.
    for (int k = 0; k < 8; ++k) o.u8((uint32_t)(hasher->walls >> (8 * k)));
    // The state machine and the frame's step.
    o.u32(game->state_id);
    o.f(game->delta);
    o.f(game->delta_accumulated);
    o.u8(game->skip_frame);
    o.vec(game->camera_focus);
    o.u8(game->store_time);
    o.u8(game->paused);
    // Slow motion is in the step; the level is in the walls, whichever button it was played
    // from.
    o.u8(game->restart_level);
    o.u8(game->level_failed);
    o.timer(game->end_level_timer);
    if (level != nullptr) {
        // The goal, the objectives and the clock.
        o.f(level->goal.x);
        o.f(level->goal.top_y);
        o.f(level->goal.bottom_y);
        o.u8(level->goal.active);
        o.rect(level->goal.bbox);
        o.u32((uint32_t)objectives);
        for (size_t i = 0; i < objectives; ++i) {
            const LevelObjective& obj = level->objectives[i];
            o.vec(obj.position);
            o.u8(obj.active);
            o.anim(obj.active_anim_sprite);
        }
        o.u8(level->level_clock.running);
        o.f(level->level_clock.current_time);
        o.f(level->level_clock.target_time);
    }
    if (player != nullptr) {
        // The body, its box, its inertia and the hook.
        o.entity(player->entity);
        o.u32((uint32_t)body);
        for (size_t i = 0; i < body; ++i) {
            o.vec(player->collider.vertices[i]);
            o.vec(player->collider.normals[i]);
            o.vec(player->collider.vertices_normals[i]);
        }
        o.rect(player->collider.bbox);
        const PlayerInertia& in = player->inertia;
        o.vec(in.base_velocity);
        o.vec(in.current_velocity);
        o.vec(in.velocity_target);
        o.f(in.increment_speed);
        o.u32((uint32_t)in.button_press_count);
        o.timer(in.button_press_timer);
        const Hook& hook = player->hook;
        o.f(hook.reach);
        o.f(hook.crosshair_angle);
        o.f(hook.crosshair_angular_vel);
        o.u8(hook.fixed);
        o.f(hook.fixed ? hook.length : 0.0f); // the rope's length means nothing once let go
        o.vec(hook.fixed_to);
        // Whether the hook is attached, not to what: an address may differ from one process to the
        // next.
        o.u8(hook.attached_to != nullptr);
        o.vec(hook.attachment_position_offset);
        o.u32(player->jump_state);
        o.timer(player->forgiveness_timer);
        o.f(player->attack_radius);
        o.u8(player->goal_reached);
        o.f(player->delta);
        o.u8(player->flip_x);
        o.anim(player->idle_anim_sprite);
        o.anim(player->run_anim_sprite);
    }
    // Only the bytes written this time are hashed; the buffer may be larger and hold an earlier
    // frame's bytes further on.
    const size_t size = (size_t)(o.p - hasher->bytes.data());
    return XXH3_64bits(hasher->bytes.data(), size);
}

// Copies the bits and converts nothing: 1.0f gives 0x3f800000, where a cast would give 1.
static uint32_t run_float_bits(float v) {
    uint32_t bits = 0;
    memcpy(&bits, &v, sizeof bits);
    return bits;
}

static float run_bits_float(uint32_t bits) {
    float v = 0.0f;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// The places in this array are the order of the values on a run's "start player" line, and
// run_carry_apply reads them by the same numbers, so the two functions must change together. The
// game must have a player.
void run_carry_take(const GameState* game, uint32_t carry[RUN_CARRY_COUNT]) {
    const Player* p = game->player;
    carry[0] = (uint32_t)p->idle_anim_sprite.rendered_frame_idx;
    carry[1] = run_float_bits(p->idle_anim_sprite.frame_tick.left);
    carry[2] = p->idle_anim_sprite.frame_tick.running;
    carry[3] = (uint32_t)p->run_anim_sprite.rendered_frame_idx;
    carry[4] = run_float_bits(p->run_anim_sprite.frame_tick.left);
    carry[5] = p->run_anim_sprite.frame_tick.running;
    carry[6] = run_float_bits(p->forgiveness_timer.left);
    carry[7] = run_float_bits(p->delta);
    carry[8] = p->inertia.button_press_timer.running;
    carry[9] = run_float_bits(p->inertia.button_press_timer.left);
}

void run_carry_apply(GameState* game, const uint32_t carry[RUN_CARRY_COUNT]) {
    Player* p = game->player;
    const size_t idle = p->idle_anim_sprite.n_frames, run = p->run_anim_sprite.n_frames;
    // A pose's frame beyond its frames would draw past them: taken within them.
    p->idle_anim_sprite.rendered_frame_idx = idle > 0 ? carry[0] % idle : 0;
    p->idle_anim_sprite.frame_tick.left = run_bits_float(carry[1]);
    // The word comes from a file and may be any number, so all but 0 count as running.
    p->idle_anim_sprite.frame_tick.running = carry[2] != 0;
    // With 4 frames, a stored 9 becomes 1. A sprite without frames takes 0, as a remainder by zero
    // is undefined.
    p->run_anim_sprite.rendered_frame_idx = run > 0 ? carry[3] % run : 0;
    p->run_anim_sprite.frame_tick.left = run_bits_float(carry[4]);
    p->run_anim_sprite.frame_tick.running = carry[5] != 0;
    p->forgiveness_timer.left = run_bits_float(carry[6]);
    p->delta = run_bits_float(carry[7]);
    p->inertia.button_press_timer.running = carry[8] != 0;
    p->inertia.button_press_timer.left = run_bits_float(carry[9]);
}
