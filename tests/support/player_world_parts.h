// The parts of the player's small world that need no test framework, for the player's tests
// and the benchmarks alike: pictures of known sizes in the global sprite table, round walls,
// and freeing what a world built in place owns.
#pragma once

#include <math.h>
#include <stddef.h>

#include <vector>

#include "assets/assets.h"
#include "geometry/polygon.h"
#include "graphics/animated_sprite.h"
#include "graphics/color.h"
#include "level/level_objective.h"
#include "math/vec2.h"
#include "player/player.h"

namespace player_world {

const float kFrame = 1.0f / 60.0f;
const float kSlowFrame = 0.001f;
// The body: the jump picture's size.
const int kBodyWidth = 16;
const int kBodyHeight = 24;

// Every picture one flat colour, so a drawn pixel tells which picture it came from.
inline void sprite_fill(Sprite* sprite, std::vector<Color>* pixels, int width, int height,
                        Color color) {
    pixels->assign((size_t)width * (size_t)height, color);
    sprite->meta.width = width;
    sprite->meta.height = height;
    sprite->bitmap = pixels->data();
}

// The pictures the player, the objectives, the goal and the digits draw, in place of the
// global sprite table's for as long as it lives.
class Pictures {
  public:
    Pictures() {
        for (size_t i = 0; i < _SPRITE_ID_COUNT_; ++i) {
            saved_[i] = all_sprites[i];
        }
        const struct {
            SpriteID id;
            int width, height;
            Color color;
        } table[] = {
            {SPRITE_ID_PLAYER_IDLE_1, kBodyWidth, kBodyHeight, {10, 0, 0, 255}},
            {SPRITE_ID_PLAYER_IDLE_2, kBodyWidth, kBodyHeight, {20, 0, 0, 255}},
            {SPRITE_ID_PLAYER_RUN_1, kBodyWidth, kBodyHeight, {30, 0, 0, 255}},
            {SPRITE_ID_PLAYER_RUN_2, kBodyWidth, kBodyHeight, {40, 0, 0, 255}},
            {SPRITE_ID_PLAYER_JUMP, kBodyWidth, kBodyHeight, {50, 0, 0, 255}},
            {SPRITE_ID_PLAYER_FALL, kBodyWidth, kBodyHeight, {60, 0, 0, 255}},
            {SPRITE_ID_PLAYER_SWING, kBodyWidth, kBodyHeight, {70, 0, 0, 255}},
            {SPRITE_ID_OBJECTIVE_DEFAULT, 16, 16, {0, 80, 0, 255}},
            {SPRITE_ID_OBJECTIVE_IN_RANGE, 16, 16, {0, 90, 0, 255}},
            {SPRITE_ID_OBJECTIVE_ACTIVE_1, 16, 16, {0, 100, 0, 255}},
            {SPRITE_ID_OBJECTIVE_ACTIVE_2, 16, 16, {0, 110, 0, 255}},
            {SPRITE_ID_GOAL_INACTIVE, 32, 24, {0, 0, 120, 255}},
            {SPRITE_ID_GOAL_ACTIVE, 32, 24, {0, 0, 130, 255}},
        };
        for (const auto& row : table) {
            sprite_fill(&all_sprites[row.id], &pixels_[row.id], row.width, row.height, row.color);
        }
        for (size_t i = SPRITE_ID_NUMBER_0; i <= SPRITE_ID_NUMBER_9; ++i) {
            sprite_fill(&all_sprites[i], &pixels_[i], 8, 12, Color{0, 0, 0, 255});
        }
    }
    ~Pictures() {
        for (size_t i = 0; i < _SPRITE_ID_COUNT_; ++i) {
            all_sprites[i] = saved_[i];
        }
    }
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // A picture of the character with a different colour (e.g. translucent).
    void set_color(SpriteID id, Color color) { pixels_[id].assign(pixels_[id].size(), color); }

  private:
    Sprite saved_[_SPRITE_ID_COUNT_] = {};
    std::vector<Color> pixels_[_SPRITE_ID_COUNT_];
};

// The corners of a convex wall: n points on a circle, by growing angle, which is clockwise on
// screen (y points down), as walls must be for outward normals.
inline std::vector<Vec2> round_wall_corners(Vec2 center, float radius, int n) {
    std::vector<Vec2> corners;
    for (int i = 0; i < n; i++) {
        const float angle = 6.2831853f * (float)i / (float)n;
        corners.push_back(Vec2{center.x + radius * cosf(angle), center.y + radius * sinf(angle)});
    }
    return corners;
}

// Frees what a world built in place owns: its walls, its objectives, and the player's body and
// animations.
inline void world_free(std::vector<Polygon>* walls, std::vector<LevelObjective>* objectives,
                       Player* player) {
    for (Polygon& wall : *walls) {
        polygon_free(&wall);
    }
    for (LevelObjective& objective : *objectives) {
        level_objective_free(&objective);
    }
    polygon_free(&player->collider);
    animated_sprite_free(&player->idle_anim_sprite);
    animated_sprite_free(&player->run_anim_sprite);
}

} // namespace player_world
