// The grappling hook: aimed around the body, shot at the nearest wall, then a rope of
// adjustable length that pulls the body.
#pragma once

#include "graphics/color.h"
#include "math/entity.h"
#include "math/vec2.h"
#include "utils/types.h"

typedef struct GameState_st GameState;

typedef struct Hook_st {
    float reach;                 // length of the aiming ray, world pixels
    float crosshair_angle;       // radians, kept within -2pi .. 0; -pi/2 points up
    float crosshair_angular_vel; // radians per steering call
    bool_t fixed;                // anchored
    float length;                // rope rest length; only meaningful while fixed
    Vec2 fixed_to;               // the anchor of the last successful shot
    Entity* attached_to;         // not owned
    Vec2 attachment_position_offset;
} Hook;

void hook_init(Hook* hook, Entity* attach_to, const Vec2* position_offset, float reach,
               float angular_vel);
void hook_release(Hook* hook);
void hook_move_crosshair(Hook* hook, float sign);
Vec2 hook_attachment_position(const Hook* hook);
Vec2 hook_crosshair(const Hook* hook);
bool_t hook_check_colliders(const Hook* hook, const GameState* game_state,
                            Vec2* out_collision_point);
void hook_shoot(Hook* hook, const GameState* game_state);
void hook_update(Hook* hook, GameState* game_state);
void hook_apply_impulse(const Hook* hook, float delta);
void hook_draw(const Hook* hook, const GameState* game_state);
void hook_draw_hook_preview(const Hook* hook, const GameState* game_state);
void draw_procedural_hook(const Vec2* start, const Vec2* end, const Color* color);
// The rope's wave at dot `step` along it: cos(step × a quarter radian), as fmath_cosf gives it.
float hook_rope_wave(int step);
