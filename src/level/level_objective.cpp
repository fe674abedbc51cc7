#include "level/level_objective.h"

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "utils/truncate.h"

#define LEVEL_OBJECTIVE_ANIM_FPS 6

void level_objective_init(LevelObjective* objective, const Vec2* position) {
    objective->default_sprite = &all_sprites[SPRITE_ID_OBJECTIVE_DEFAULT];
    objective->in_range_sprite = &all_sprites[SPRITE_ID_OBJECTIVE_IN_RANGE];
    animated_sprite_init(&objective->active_anim_sprite, 2, LEVEL_OBJECTIVE_ANIM_FPS);
    // A failed allocation leaves no frame list; level_load refuses the level then.
    if (objective->active_anim_sprite.frames != nullptr) {
        objective->active_anim_sprite.frames[0] = &all_sprites[SPRITE_ID_OBJECTIVE_ACTIVE_1];
        objective->active_anim_sprite.frames[1] = &all_sprites[SPRITE_ID_OBJECTIVE_ACTIVE_2];
    }
    objective->active = 0;
    // The file gives the sprite's bottom-left corner; the record keeps its top-left corner.
    objective->position =
        Vec2{position->x, position->y - (float)objective->default_sprite->meta.height};
    objective->hit_sfx = &all_sounds[SOUND_ID_CHIME_HIT];
}

void level_objective_free(LevelObjective* objective) {
    animated_sprite_free(&objective->active_anim_sprite);
}

void level_objective_update(LevelObjective* objective, GameState* game_state) {
    // An objective that is off keeps its animation frozen where it stands.
    if (objective->active) {
        animated_sprite_update(&objective->active_anim_sprite, game_state->delta);
    }
}

void level_objective_draw(const LevelObjective* objective, const GameState* game_state) {
    const Sprite* sprite = objective->active ? animated_sprite_get(&objective->active_anim_sprite)
                                             : objective->default_sprite;
    const Vec2 screen = game_state_camera_transform(game_state, &objective->position);
    sprite_draw(sprite, truncate_to_int(screen.x), truncate_to_int(screen.y), 1.0f, 0, 0);
}

void level_objective_set_active(LevelObjective* objective) {
    // Every call chimes; the player's range test only switches on objectives that are off.
    objective->active = 1;
    sound_play(objective->hit_sfx);
}

Vec2 level_objective_center(const LevelObjective* objective) {
    // Integer halves of the sprite's size, as the player's range test expects.
    const int half_w = objective->default_sprite->meta.width / 2;
    const int half_h = objective->default_sprite->meta.height / 2;
    return Vec2{objective->position.x + (float)half_w, objective->position.y + (float)half_h};
}
