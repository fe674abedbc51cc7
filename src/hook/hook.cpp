#include "hook/hook.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "game_state/game_state.h"
#include "geometry/line.h"
#include "graphics/screen_buffer.h"
#include "level/level.h"
#include "math/fmath.h"

static const double HOOK_TWO_PI = 6.283185307179586;
// Stiffness of the rope, force units per pixel of stretch.
static const float HOOK_ROPE_STIFFNESS = 1000.0f;
// The drawn rope: two dotted lines mirrored about it, this far from it at their widest, with a
// step of this many pixels along it.
static const float HOOK_ROPE_WAVE_AMPLITUDE = 2.5f;
static const float HOOK_ROPE_STEP = 0.5f;
static const float HOOK_ROPE_WAVE_PHASE_PER_STEP = 0.25f;

// The wave's factor depends on the step alone, so its first steps are worked out once, at
// start-up, by the same cosine: a rope drawn each frame then costs no cosine per dot. Twice
// the longest reach, so that a stretched rope stays within it; a longer one (a rope seen
// through a long frame's stretch) takes the cosine past the table's end.
static const int HOOK_ROPE_WAVE_STEPS = 512;

typedef struct HookRopeWave_st {
    float factor[HOOK_ROPE_WAVE_STEPS];
} HookRopeWave;

static HookRopeWave hook_rope_wave_make(void) {
    HookRopeWave wave = {};
    for (int it = 0; it < HOOK_ROPE_WAVE_STEPS; ++it) {
        wave.factor[it] = fmath_cosf((float)it * HOOK_ROPE_WAVE_PHASE_PER_STEP);
    }
    return wave;
}

static const HookRopeWave HOOK_ROPE_WAVE = hook_rope_wave_make();

float hook_rope_wave(int step) {
    if (step >= 0 && step < HOOK_ROPE_WAVE_STEPS) {
        return HOOK_ROPE_WAVE.factor[step];
    }
    return fmath_cosf((float)step * HOOK_ROPE_WAVE_PHASE_PER_STEP);
}

static const Color HOOK_ROPE_COLOR = {0, 0, 0, 255};
static const Color HOOK_PREVIEW_HIT_COLOR = {0, 255, 0, 255};
static const Color HOOK_PREVIEW_MISS_COLOR = {255, 0, 0, 255};

void hook_init(Hook* hook, Entity* attach_to, const Vec2* position_offset, float reach,
               float angular_vel) {
    hook->reach = reach;
    hook->crosshair_angle = 0.0f;
    hook->crosshair_angular_vel = angular_vel;
    hook->fixed = 0;
    hook->attached_to = attach_to;
    hook->fixed_to = Vec2{0.0f, 0.0f};
    hook->attachment_position_offset = *position_offset;
    // length is only read while anchored, and a shot sets it.
}

void hook_release(Hook* hook) {
    hook->fixed = 0;
}

void hook_move_crosshair(Hook* hook, float sign) {
    hook->crosshair_angle = hook->crosshair_angle + sign * hook->crosshair_angular_vel;
    // Each wrap step is taken in double and rounded back before the next comparison.
    while ((double)hook->crosshair_angle > 0.0) {
        hook->crosshair_angle = (float)((double)hook->crosshair_angle - HOOK_TWO_PI);
    }
    while ((double)hook->crosshair_angle < -HOOK_TWO_PI) {
        hook->crosshair_angle = (float)((double)hook->crosshair_angle + HOOK_TWO_PI);
    }
}

Vec2 hook_attachment_position(const Hook* hook) {
    return vec2_add(&hook->attached_to->position, &hook->attachment_position_offset);
}

// The direction of the last angle aimed at: a frame asks for the crosshair more than once (the
// preview's cast, then its line to a missed crosshair, a shot's cast) at one angle, which
// moves only while steered. Keyed on
// the angle's bits; it starts at +0, whose cosine is 1 and sine +0, as fmath_* give them.
typedef struct HookAim_st {
    uint32_t angle_bits;
    float cosine;
    float sine;
} HookAim;

static HookAim hook_last_aim = {0, 1.0f, 0.0f};

static const HookAim* hook_aim(float angle) {
    uint32_t bits = 0;
    memcpy(&bits, &angle, sizeof bits);
    if (bits != hook_last_aim.angle_bits) {
        hook_last_aim = HookAim{bits, fmath_cosf(angle), fmath_sinf(angle)};
    }
    return &hook_last_aim;
}

Vec2 hook_crosshair(const Hook* hook) {
    const Vec2 attachment = hook_attachment_position(hook);
    const HookAim* direction = hook_aim(hook->crosshair_angle);
    const Vec2 aim = {hook->reach * direction->cosine, hook->reach * direction->sine};
    return vec2_add(&attachment, &aim);
}

// The nearest hit of the aiming ray and its distance from the attachment position.
static bool_t hook_cast(const Hook* hook, const GameState* game_state, Vec2* out_collision_point,
                        float* out_distance) {
    const Vec2 shot_from = hook_attachment_position(hook);
    const Vec2 crosshair = hook_crosshair(hook);
    const Vec2 vector = vec2_subtract(&crosshair, &shot_from);
    const Level* level = game_state->level;
    bool_t collided = 0;
    float collided_distance = 0.0f;
    for (size_t i = 0; i < level->n_colliders; ++i) {
        const Polygon* wall = &level->colliders[i];
        for (size_t k = 0; k < wall->n_vertices; ++k) {
            // Only edges whose outer side faces the shooter: a ray that starts inside a wall
            // passes out through it.
            if (vec2_dot(&vector, &wall->normals[k]) >= 0.0f) {
                continue;
            }
            const Vec2* p = &wall->vertices[k];
            const Vec2* q = &wall->vertices[polygon_next_corner(k, wall->n_vertices)];
            float t = 0.0f;
            if (!line_segments_cross(&shot_from, &crosshair, p, q, &t)) {
                continue;
            }
            const Vec2 intersection_point = line_segment_interpolate(&shot_from, &crosshair, t);
            const Vec2 to_hit = vec2_subtract(&intersection_point, &shot_from);
            const float distance = vec2_magnitude(&to_hit);
            // Only rounding at the far end of the ray can put a hit beyond the reach.
            if (hook->reach < distance) {
                continue;
            }
            // Strictly nearer: of two hits at the same distance the first found stays.
            if (!collided || distance < collided_distance) {
                collided_distance = distance;
                *out_collision_point = intersection_point;
            }
            collided = 1;
        }
    }
    if (collided) {
        *out_distance = collided_distance;
    }
    return collided;
}

// A hit the rope can hang from: a shot from a point lying on a wall edge would give a rope of
// length 0, which the rope's pull divides by.
static bool_t hook_find_anchor(const Hook* hook, const GameState* game_state, Vec2* out_anchor) {
    Vec2 hit = {0.0f, 0.0f};
    float distance = 0.0f;
    if (!hook_cast(hook, game_state, &hit, &distance) || !(distance > 0.0f)) {
        return 0;
    }
    *out_anchor = hit;
    return 1;
}

bool_t hook_check_colliders(const Hook* hook, const GameState* game_state,
                            Vec2* out_collision_point) {
    float distance = 0.0f;
    return hook_cast(hook, game_state, out_collision_point, &distance);
}

void hook_shoot(Hook* hook, const GameState* game_state) {
    Vec2 anchor = {0.0f, 0.0f};
    // A miss, or a hit where the rope would have no length, changes nothing.
    if (!hook_find_anchor(hook, game_state, &anchor)) {
        return;
    }
    hook->fixed_to = anchor;
    const Vec2 shot_from = hook_attachment_position(hook);
    hook->fixed = 1;
    // The rope starts exactly taut.
    const Vec2 rope = vec2_subtract(&hook->fixed_to, &shot_from);
    hook->length = vec2_magnitude(&rope);
}

void hook_update(Hook* hook, GameState* game_state) {
    if (hook->fixed) {
        hook_apply_impulse(hook, game_state->delta);
    }
}

// The rope starts at the centre of the body's box, and walls hold the box off them, so no shot
// gives a rope shorter than half the box's smaller side: the body cannot come nearer to a point
// it can hook than that. Reeled in further, the rope is shorter than the body can follow.
static float hook_shortest_shot(const Hook* hook) {
    const float x = fabsf(hook->attachment_position_offset.x);
    const float y = fabsf(hook->attachment_position_offset.y);
    return (x < y) ? x : y;
}

void hook_apply_impulse(const Hook* hook, float delta) {
    // The entity integrates the forces over the frame itself; the frame's length only bounds
    // them in frames that the pull would otherwise overshoot.
    Entity* entity = hook->attached_to;
    const Vec2 origin = hook_attachment_position(hook);
    const Vec2 hook_v = vec2_subtract(&hook->fixed_to, &origin);
    const Vec2 hook_vu = vec2_normalized(&hook_v);

    // Cancels the part of gravity along the rope, pulling when the body hangs below the anchor
    // and pushing when it stands above it.
    const Vec2 neg_gravity = vec2_mult_scalar(-1.0f, &entity->gravity);
    const Vec2 neg_gravity_u = vec2_normalized(&neg_gravity);
    const float cos_angle = vec2_dot(&hook_vu, &neg_gravity_u);
    const float gravity_mag = vec2_magnitude(&neg_gravity);
    const float tension_mag = cos_angle * gravity_mag;
    const Vec2 tension = vec2_mult_scalar(tension_mag, &hook_vu);
    entity->force = vec2_add(&entity->force, &tension);

    // The whole speed counts, not only its part across the rope. The radius is the rope's
    // length, but never shorter than the shortest rope a shot gives, since a wall holds the body
    // that far out, and never shorter than the way the body covers in this frame, so that one
    // frame turns the velocity by a radian at most. Otherwise, with the rope reeled in to a
    // tenth of a pixel while a wall holds the body, the pull grows with the square of the speed
    // it makes and the speed runs away within a few frames.
    const float velocity_mag = vec2_magnitude(&entity->velocity);
    float radius = hook->length;
    const float shortest = hook_shortest_shot(hook);
    if (radius < shortest) {
        radius = shortest;
    }
    const float covered = velocity_mag * delta;
    if (radius < covered) {
        radius = covered;
    }
    const float centripetal_mag = (radius > 0.0f) ? velocity_mag * velocity_mag / radius : 0.0f;
    const Vec2 centripetal = vec2_mult_scalar(centripetal_mag, &hook_vu);
    entity->force = vec2_add(&entity->force, &centripetal);

    // A stiff spring with no damping: the rope acts as a rod, never slack. In a frame longer
    // than 1 / sqrt(stiffness), about 32 ms, its pull would carry the body past the rope's
    // length by more than the stretch, and further at every such frame; there the spring is
    // softened so that one frame's pull moves the body by the stretch at most.
    const float current_length = vec2_magnitude(&hook_v);
    const float length_diff = current_length - hook->length;
    float stiffness = HOOK_ROPE_STIFFNESS;
    if (stiffness * delta * delta > 1.0f) {
        stiffness = 1.0f / (delta * delta);
    }
    const Vec2 restoring = vec2_mult_scalar(length_diff * stiffness, &hook_vu);
    entity->force = vec2_add(&entity->force, &restoring);
}

// One dot of the rope. Truncating toward zero puts -1 < x < 0 in column 0; the test on the
// float is the same as testing the truncated value, without converting what is off screen.
static void hook_paint_dot(const Vec2* point, const Color* color) {
    if (!(point->x > -1.0f && point->x < (float)SCREEN_WIDTH)) {
        return;
    }
    if (!(point->y > -1.0f && point->y < (float)SCREEN_HEIGHT)) {
        return;
    }
    const int px = (int)point->x;
    const int py = (int)point->y;
    screen_buffer_paint((size_t)py * BUFFER_WIDTH + (size_t)px, color);
}

void draw_procedural_hook(const Vec2* start, const Vec2* end, const Color* color) {
    Vec2 v = vec2_subtract(end, start);
    const float length = vec2_magnitude(&v);
    vec2_normalize(&v);
    const Vec2 across = {-v.y, v.x};
    const Vec2 n = vec2_mult_scalar(HOOK_ROPE_WAVE_AMPLITUDE, &across);
    Vec2 point_in_line = *start;
    const float steps = ceilf(length / HOOK_ROPE_STEP);
    // A rope too long to count in an int (or not a number) has no drawable shape.
    if (!(steps < 2147483648.0f)) {
        return;
    }
    const int iterations = (int)steps;
    const Vec2 iteration_increment = vec2_mult_scalar(HOOK_ROPE_STEP, &v);
    for (int it = 0; it < iterations; ++it) {
        const float it_factor = hook_rope_wave(it);
        const Vec2 offset = vec2_mult_scalar(it_factor, &n);
        const Vec2 p_positive = vec2_add(&point_in_line, &offset);
        const Vec2 p_negative = vec2_subtract(&point_in_line, &offset);
        hook_paint_dot(&p_positive, color);
        hook_paint_dot(&p_negative, color);
        point_in_line = vec2_add(&point_in_line, &iteration_increment);
    }
}

void hook_draw(const Hook* hook, const GameState* game_state) {
    if (!hook->fixed) {
        return;
    }
    const Vec2 attachment = hook_attachment_position(hook);
    const Vec2 anchor_screen = game_state_camera_transform(game_state, &hook->fixed_to);
    const Vec2 attachment_screen = game_state_camera_transform(game_state, &attachment);
    draw_procedural_hook(&anchor_screen, &attachment_screen, &HOOK_ROPE_COLOR);
}

void hook_draw_hook_preview(const Hook* hook, const GameState* game_state) {
    const Vec2 attachment = hook_attachment_position(hook);
    const Vec2 position = game_state_camera_transform(game_state, &attachment);
    // Green to where a shot would anchor; red to the crosshair when it would not.
    Vec2 anchor = {0.0f, 0.0f};
    if (hook_find_anchor(hook, game_state, &anchor)) {
        const Vec2 anchor_screen = game_state_camera_transform(game_state, &anchor);
        draw_procedural_hook(&anchor_screen, &position, &HOOK_PREVIEW_HIT_COLOR);
    } else {
        const Vec2 crosshair = hook_crosshair(hook);
        const Vec2 crosshair_screen = game_state_camera_transform(game_state, &crosshair);
        draw_procedural_hook(&position, &crosshair_screen, &HOOK_PREVIEW_MISS_COLOR);
    }
}
