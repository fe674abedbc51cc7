// A list of sprites cycled at a fixed number of frames per second by a cycling timer.
#pragma once

#include <stddef.h>

#include "graphics/sprite.h"
#include "utils/timer.h"

typedef struct AnimatedSprite_st {
    size_t n_frames;
    const Sprite** frames; // owned array; the sprites are not owned
    size_t rendered_frame_idx;
    Timer frame_tick;
} AnimatedSprite;

// The caller fills every entry of frames before the first draw.
void animated_sprite_init(AnimatedSprite* anim_sprite, size_t n_frames, int fps);
void animated_sprite_update(AnimatedSprite* anim_sprite, float delta);
const Sprite* animated_sprite_get(const AnimatedSprite* anim_sprite);
void animated_sprite_free(AnimatedSprite* anim_sprite);
void animated_sprite_on_tick(Timer* timer);
