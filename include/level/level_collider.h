// Drawing the level's walls: solid ones opaque, ephemeral ones pulsing.
#pragma once

#include "geometry/polygon.h"
#include "graphics/color.h"

typedef struct GameState_st GameState;

void level_collider_draw(const Polygon* collider, const GameState* game_state);
void level_draw_polygon(const Polygon* collider, const Color* color, const GameState* game_state);
