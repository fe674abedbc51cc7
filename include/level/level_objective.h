// Objectives: switched on when within the player's attack radius, with a chime, then animated.
#pragma once

#include "graphics/animated_sprite.h"
#include "graphics/sprite.h"
#include "math/vec2.h"
#include "utils/sound.h"
#include "utils/types.h"

typedef struct GameState_st GameState;

typedef struct LevelObjective_st {
    Vec2 position; // top-left corner of the sprite, world pixels
    bool_t active;
    const Sprite* default_sprite;  // shown while off; its size places the objective
    const Sprite* in_range_sprite; // drawn by nothing
    AnimatedSprite active_anim_sprite;
    Sound* hit_sfx;
} LevelObjective;

// position is the sprite's bottom-left corner, as the level file gives it.
void level_objective_init(LevelObjective* objective, const Vec2* position);
void level_objective_free(LevelObjective* objective);
void level_objective_update(LevelObjective* objective, GameState* game_state);
void level_objective_draw(const LevelObjective* objective, const GameState* game_state);
void level_objective_set_active(LevelObjective* objective);
Vec2 level_objective_center(const LevelObjective* objective);
