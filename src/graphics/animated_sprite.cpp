/*
 * Loops through an array of sprite pointers: init starts a timer, update feeds it elapsed time,
 * and the timer's callback steps the index that get reads.
 */
#include "graphics/animated_sprite.h"

#include <stdlib.h>

void animated_sprite_init(AnimatedSprite* anim_sprite, size_t n_frames, int fps) {
    anim_sprite->n_frames = n_frames;
    // The caller stores every frame before the first draw; until then the entries are null.
    anim_sprite->frames = (const Sprite**)calloc(n_frames, sizeof(const Sprite*));
    anim_sprite->rendered_frame_idx = 0;

    Timer* const tick = &anim_sprite->frame_tick;
    tick->cycle = 1;
    tick->countdown = 1.0f / (float)fps; // single precision: 6 fps gives 1/6 s
    tick->trigger_cb = animated_sprite_on_tick;
    // The timer keeps this address, so the struct must not be moved or copied elsewhere after
    // init.
    tick->trigger_cb_ptr = anim_sprite;
    tick->left = tick->countdown;
    tick->running = 0;
    timer_start(tick);
}

void animated_sprite_update(AnimatedSprite* anim_sprite, float delta) {
    timer_update(&anim_sprite->frame_tick, delta);
}

const Sprite* animated_sprite_get(const AnimatedSprite* anim_sprite) {
    return anim_sprite->frames[anim_sprite->rendered_frame_idx];
}

void animated_sprite_free(AnimatedSprite* anim_sprite) {
    // Releases the pointer array only; the sprites it refers to are left alone.
    free(anim_sprite->frames);
    anim_sprite->frames = nullptr;
}

void animated_sprite_on_tick(Timer* timer) {
    AnimatedSprite* const anim_sprite = (AnimatedSprite*)timer->trigger_cb_ptr;
    // With 3 frames, index 2 wraps to 0; the modulo needs n_frames to be at least 1.
    anim_sprite->rendered_frame_idx = (anim_sprite->rendered_frame_idx + 1) % anim_sprite->n_frames;
}
