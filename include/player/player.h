// The player: a body with a box collider, its speed caps, the hook, the jump rules, the frame
// update and the way it is drawn.
#pragma once

#include "geometry/polygon.h"
#include "graphics/animated_sprite.h"
#include "graphics/sprite.h"
#include "hook/hook.h"
#include "math/entity.h"
#include "math/physics.h"
#include "player_inertia/player_inertia.h"
#include "utils/timer.h"
#include "utils/types.h"

typedef struct GameState_st GameState;

typedef enum JumpState_en : uint32_t {
    JUMP_STATE_GROUNDED = 0,
    JUMP_STATE_GLIDING = 1,
    JUMP_STATE_AIRBORNE = 2,
    JUMP_STATE_FREE_FALLING = 3,
} JumpState;

typedef struct Player_st {
    Entity entity;    // position = top-left corner of the collider's box
    Polygon collider; // the jump sprite's size, kept in step with entity.position
    PlayerInertia inertia;
    Hook hook;
    JumpState jump_state;
    Timer forgiveness_timer; // while it runs, a jump is still allowed after leaving the ground
    float attack_radius;
    bool_t goal_reached; // input is ignored once set
    float delta;         // of the most recent player_update; 0 before the first
    bool_t flip_x;       // facing left
    AnimatedSprite idle_anim_sprite;
    AnimatedSprite run_anim_sprite;
    const Sprite* jump_sprite;
    const Sprite* fall_sprite;
    const Sprite* swing_sprite;
} Player;

// Body.
void player_init(Player* player);
void player_reset(Player* player, const Vec2* position);
void player_handle_attack(const Player* player, GameState* game_state);
void player_check_collisions(Player* player, const GameState* game_state);
void player_on_collision(Entity* entity, const CollisionData* collision, void* ptr);
void player_forgiveness_trigger(Timer* timer);
bool_t player_is_idle(const Player* player);
Vec2 player_phasing_position(const Player* player);
void player_handle_sprites(Player* player, float delta);

// Controls and frame.
void player_update(Player* player, GameState* game_state);
void player_handle_input(Player* player, const GameState* game_state);

// Presentation.
const Sprite* player_get_sprite(const Player* player);
void player_draw(const Player* player, const GameState* game_state);
void player_draw_attack_radius(const Player* player, const GameState* game_state);
