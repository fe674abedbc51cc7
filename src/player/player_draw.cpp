#include "game_state/game_state.h"
#include "geometry/rect.h"
#include "graphics/animated_sprite.h"
#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "graphics/sprite.h"
#include "player/player.h"
#include "utils/truncate.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

static const float PLAYER_GHOST_ALPHA = 0.33f; // relative to the character
static const Color PLAYER_ATTACK_RING_COLOR = {255, 255, 0, 64};
static const int PLAYER_ATTACK_RING_WIDTH = 3;      // pixels on each side of a row's edge
static const int PLAYER_RING_MAX_OFFSET = 1 << 30;  // rows; a float holds it exactly
static const float PLAYER_RING_NEAR = 536870912.0f; // 2^29 pixels

const Sprite* player_get_sprite(const Player* player) {
    if (player->hook.fixed) {
        return player->swing_sprite;
    }
    switch (player->jump_state) {
    case JUMP_STATE_GROUNDED:
        return player_is_idle(player) ? animated_sprite_get(&player->idle_anim_sprite)
                                      : animated_sprite_get(&player->run_anim_sprite);
    case JUMP_STATE_GLIDING:
        return player->jump_sprite;
    case JUMP_STATE_AIRBORNE:
        // Rising or at the top of the jump.
        return (player->entity.velocity.y <= 0.0f) ? player->jump_sprite : player->fall_sprite;
    case JUMP_STATE_FREE_FALLING:
        return player->fall_sprite;
    }
    return player->fall_sprite;
}

void player_draw(const Player* player, const GameState* game_state) {
    if (player->hook.fixed) {
        hook_draw(&player->hook, game_state);
    } else if (game_state->slow_motion) {
        hook_draw_hook_preview(&player->hook, game_state);
    }
    const Sprite* sprite = player_get_sprite(player);
    const Vec2 origin = game_state_camera_transform(game_state, &player->entity.position);
    const Vec2 phasing_world = player_phasing_position(player);
    const Vec2 phasing = game_state_camera_transform(game_state, &phasing_world);

    // Ghost and character fade out with the end of the level; ring and rope do not.
    float alpha = 1.0f;
    if (game_state->end_level_timer.running) {
        alpha = game_state->end_level_timer.left / game_state->end_level_timer.countdown;
    }

    player_draw_attack_radius(player, game_state);
    // The ghost, where the body will be a moment from now; under the character at rest.
    sprite_draw(sprite, truncate_to_int(phasing.x), truncate_to_int(phasing.y),
                alpha * PLAYER_GHOST_ALPHA, player->flip_x, 0);
    sprite_draw(sprite, truncate_to_int(origin.x), truncate_to_int(origin.y), alpha, player->flip_x,
                0);
}

// Columns first ... last of row y held within 0 ... 479: the first element and the count, 0
// when none is left.
static inline size_t player_ring_run(int first, int last, int y, size_t* count) {
    const int x0 = first > 0 ? first : 0;
    const int xf = last < SCREEN_WIDTH - 1 ? last : SCREEN_WIDTH - 1;
    *count = x0 > xf ? 0 : (size_t)(xf - x0 + 1);
    return (size_t)y * BUFFER_WIDTH + (size_t)(x0 > xf ? 0 : x0);
}

// Half the width of the ring's row py rows from its centre: the square root of radius² - py²,
// or 0 beyond the ring. The square of the whole offset is rounded to float once: the same as
// squaring in integers and converting wherever that square fits an int, and defined beyond.
// Rows py and -py get the very same value (negating is exact, and so is the square's sign).
static inline float player_ring_half(float radius_sqr, int py) {
    const float offset = (float)py;
    const float fx = radius_sqr - offset * offset;
    return (fx < 0.0f) ? 0.0f : sqrtf(fx);
}

// Row y of the ring, whose half width is half. Unless `far`, both ends of the row are known to
// lie well within int's range and convert plainly; otherwise they saturate.
static inline void player_paint_ring_row(float center_x, float half, int y, bool_t far) {
    const float right = center_x + half;
    int xf = far ? truncate_to_int(right) : (int)right;
    // The mirror image of xf about the centre, so that both ends lie at the same whole distance.
    const float left = center_x - ((float)xf - center_x);
    int x0 = far ? truncate_to_int(left) : (int)left;
    xf = (xf < SCREEN_WIDTH) ? xf : SCREEN_WIDTH;
    x0 = (x0 > 0) ? x0 : 0;
    // The edge pixel and two outside it, on each side: the left run, then the right.
    size_t n_left = 0;
    size_t n_right = 0;
    const size_t left_idx = player_ring_run(x0 - (PLAYER_ATTACK_RING_WIDTH - 1), x0, y, &n_left);
    const size_t right_idx = player_ring_run(xf, xf + (PLAYER_ATTACK_RING_WIDTH - 1), y, &n_right);
    paint_span_pair(left_idx, n_left, right_idx, n_right, &PLAYER_ATTACK_RING_COLOR);
}

// The half widths of the last ring drawn, by offset from the centre row: rows py and -py share
// theirs, and the radius stays the same from frame to frame while the body runs at its cap or
// rests, so each square root is taken once for as long as the radius holds. An offset's entry
// is valid while its stamp is the radius's; a new radius takes a new stamp.
typedef struct PlayerRingHalves_st {
    uint32_t radius_sqr_bits;
    uint32_t stamp;
    uint32_t stamps[SCREEN_HEIGHT];
    float halves[SCREEN_HEIGHT];
} PlayerRingHalves;

static PlayerRingHalves player_ring_halves = {0, 0, {}, {}};

// The half width of the row py rows from the centre, from the kept ones when it can.
static inline float player_ring_half_kept(PlayerRingHalves* kept, float radius_sqr, int py) {
    const int k = py < 0 ? -py : py; // |py| <= 2^30
    if (k >= SCREEN_HEIGHT) {
        return player_ring_half(radius_sqr, py);
    }
    if (kept->stamps[k] != kept->stamp) {
        kept->halves[k] = player_ring_half(radius_sqr, k);
        kept->stamps[k] = kept->stamp;
    }
    return kept->halves[k];
}

// The rows y0 ... yf - 1, the first py rows from the centre.
static void player_paint_ring_rows(float center_x, float radius_sqr, int py, int y0, int yf,
                                   bool_t far) {
    PlayerRingHalves* const kept = &player_ring_halves;
    uint32_t bits = 0;
    memcpy(&bits, &radius_sqr, sizeof bits);
    // Stamp 0 marks nothing kept: the stamps start at 0, and the first ring takes stamp 1.
    if (kept->stamp == 0 || bits != kept->radius_sqr_bits) {
        kept->radius_sqr_bits = bits;
        ++kept->stamp;
        if (kept->stamp == 0) {
            memset(kept->stamps, 0, sizeof kept->stamps);
            kept->stamp = 1;
        }
    }
    for (int y = y0; y < yf; ++y, ++py) {
        player_paint_ring_row(center_x, player_ring_half_kept(kept, radius_sqr, py), y, far);
    }
}

void player_draw_attack_radius(const Player* player, const GameState* game_state) {
    const float radius = player->attack_radius;
    const float radius_sqr = radius * radius;
    const Vec2 center_world = rect_center(&player->collider.bbox);
    const Vec2 center = game_state_camera_transform(game_state, &center_world);

    // Rows are clipped to the screen before the loop; conversions truncate toward zero. A ring
    // with no number for its centre or its radius, or an infinite one at an infinite centre,
    // has no rows.
    const float top = center.y - radius;
    const float bottom = center.y + radius;
    if (isnan(top) || isnan(bottom) || isnan(center.x)) {
        return;
    }
    const int y0 = truncate_within(top, 0, SCREEN_HEIGHT);
    const int yf = truncate_within(bottom, 0, SCREEN_HEIGHT);
    // The offset of row y0 from the centre. An offset beyond 2^30 rows belongs to a ring far
    // larger than any screen; it is held at 2^30, so that counting the rows cannot overflow.
    int py = truncate_within((float)y0 - center.y, -PLAYER_RING_MAX_OFFSET, PLAYER_RING_MAX_OFFSET);
    // With centre and radius within 2^29 of the screen's corner, every row's ends lie within
    // 2^31 - 2^29 of it; only a ring beyond needs its ends checked.
    if (fabsf(center.x) < PLAYER_RING_NEAR && fabsf(radius) < PLAYER_RING_NEAR) {
        player_paint_ring_rows(center.x, radius_sqr, py, y0, yf, 0);
    } else {
        player_paint_ring_rows(center.x, radius_sqr, py, y0, yf, 1);
    }
}
