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

// The largest width or height a sprite file may give; larger files are refused.
#define SPRITE_MAX_SIDE 4096

// False when the file cannot be opened or is not a sprite file (short, negative or oversized
// size, fewer pixels than the size needs); the sprite is then 0 x 0 and its bitmap untouched.
bool_t sprite_load(Sprite* sprite, const char* path);
// Top-left corner at screen pixel (x, y); every pixel's alpha is scaled by alpha_factor.
void sprite_draw(const Sprite* sprite, int x, int y, float alpha_factor, bool_t flip_x,
                 bool_t flip_y);
