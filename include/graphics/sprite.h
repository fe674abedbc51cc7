// RGBA sprites loaded from sprite files and drawn with alpha, mirroring and clipping.
#pragma once

#include <stdint.h>

#include "graphics/color.h"
#include "utils/types.h"

// Exactly the first 8 bytes of a sprite file.
typedef struct SpriteMeta_st {
    int32_t width;
    int32_t height;
} SpriteMeta;

typedef struct Sprite_st {
    SpriteMeta meta;
    Color* bitmap; // width * height pixels, top row first; owned, never released
} Sprite;

bool_t sprite_load(Sprite* sprite, const char* path);
void sprite_draw(const Sprite* sprite, int x, int y, float alpha_factor, bool_t flip_x,
                 bool_t flip_y);
