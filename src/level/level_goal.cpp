#include "level/level_goal.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "level/level.h"
#include "utils/truncate.h"

static const Color level_goal_open_color = {216, 143, 60, 255};
static const Color level_goal_closed_color = {11, 1, 25, 255};

void level_goal_init(LevelGoal* goal, float x, float top_y, float bottom_y) {
    const Sprite* closed = &all_sprites[SPRITE_ID_GOAL_INACTIVE];
    goal->active = 0;
    goal->x = x;
    goal->top_y = top_y;
    goal->bottom_y = bottom_y - (float)closed->meta.height;
    // The area spans the file's edges, not the lower sprite's position.
    goal->bbox.origin = Vec2{x, top_y};
    goal->bbox.width = closed->meta.width;
    goal->bbox.height = truncate_to_int(bottom_y - top_y);
    goal->inactive_sprite = closed;
    goal->active_sprite = &all_sprites[SPRITE_ID_GOAL_ACTIVE];
    goal->hit_sfx = &all_sounds[SOUND_ID_CHIME_HIT];
    goal->active_sfx = &all_sounds[SOUND_ID_CHIME_ALL];
}

void level_goal_update(LevelGoal* goal, GameState* game_state) {
    if (goal->active) {
        return;
    }
    // A level without objectives counts as all on.
    const Level* level = game_state->level;
    for (size_t i = 0; i < level->n_objectives; ++i) {
        if (!level->objectives[i].active) {
            return;
        }
    }
    goal->active = 1;
    sound_play(goal->active_sfx);
}

void level_goal_draw(const LevelGoal* goal, const GameState* game_state) {
    level_goal_draw_effect(goal, game_state);
    const Sprite* sprite = goal->active ? goal->active_sprite : goal->inactive_sprite;

    const Vec2 top = {goal->x, goal->top_y};
    const Vec2 top_screen = game_state_camera_transform(game_state, &top);
    sprite_draw(sprite, truncate_to_int(top_screen.x), truncate_to_int(top_screen.y), 1.0f, 0, 1);

    const Vec2 bottom = {goal->x, goal->bottom_y};
    const Vec2 bottom_screen = game_state_camera_transform(game_state, &bottom);
    sprite_draw(sprite, truncate_to_int(bottom_screen.x), truncate_to_int(bottom_screen.y), 1.0f, 0,
                0);
}

// The rows' alphas of the last gate drawn: a row's alpha depends only on its distance from the
// gate's top and the gate's height, and from frame to frame the same rows are painted (the
// first one's distance only changes while the top is above the screen), so each alpha is
// worked out once, not with a division a row every frame. Valid for `filled` rows from the
// first painted one, for the height's bits and the first row's distance.
typedef struct LevelGoalRows_st {
    uint32_t height_bits;
    int first_from_top;
    int filled;
    u8_t alpha[SCREEN_HEIGHT];
} LevelGoalRows;

static LevelGoalRows level_goal_rows = {0, 0, 0, {}};

// Strongest near the top and bottom of the gate, faintest (25) in the middle.
static u8_t level_goal_row_alpha(int from_top, float height) {
    const float r = (float)from_top / height;
    const float a = 2.0f * r - 1.0f;
    return (u8_t)truncate_to_int(((a * 0.75f) * a + 0.1f) * 255.0f);
}

void level_goal_draw_effect(const LevelGoal* goal, const GameState* game_state) {
    const Vec2 o = game_state_camera_transform(game_state, &goal->bbox.origin);
    const float width = (float)goal->bbox.width;
    const float height = (float)goal->bbox.height;

    // Inset by 4 pixels left and right, 3 at top and bottom. Any value beyond the screen paints
    // the same as its edge, so the ends are held within it before they are converted.
    const int x0 = truncate_within(o.x + 4.0f, 0, SCREEN_WIDTH);
    const int y0 = truncate_within(o.y + 3.0f, 0, SCREEN_HEIGHT);
    const int xf = truncate_within(width + o.x - 4.0f, 0, SCREEN_WIDTH);
    const int yf = truncate_within(ceilf(height + o.y - 3.0f), 0, SCREEN_HEIGHT);
    if (y0 >= yf) {
        return;
    }
    const Color base = goal->active ? level_goal_open_color : level_goal_closed_color;
    // The first painted row's distance from the top of the area: 3 unless clipped.
    const int d = truncate_to_int((float)y0 - floorf(o.y));

    LevelGoalRows* const rows = &level_goal_rows;
    uint32_t height_bits = 0;
    memcpy(&height_bits, &height, sizeof height_bits);
    if (rows->height_bits != height_bits || rows->first_from_top != d) {
        *rows = LevelGoalRows{height_bits, d, 0, {}};
    }
    for (int py = y0, j = 0; py < yf; ++py, ++j) {
        // The row's distance saturates rather than overflow, for a gate taller than any level
        // holds. Rows are painted from the first on, so the alphas are filled in order.
        if (j >= rows->filled) {
            const int from_top = d <= INT_MAX - j ? j + d : INT_MAX;
            rows->alpha[j] = level_goal_row_alpha(from_top, height);
            rows->filled = j + 1;
        }
        Color color = base;
        color.alpha = rows->alpha[j];
        if (x0 < xf) {
            paint_span((size_t)py * BUFFER_WIDTH + (size_t)x0, (size_t)(xf - x0), &color);
        }
    }
}
