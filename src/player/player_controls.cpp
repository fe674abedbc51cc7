#include <math.h>

#include "game_state/game_state.h"
#include "geometry/rect.h"
#include "level/level.h"
#include "player/player.h"
#include "states/level_state.h"
#include "utils/float_exact.h"
#include "utils/input.h"

// Gravities are forces on a body of mass 1, so they act as accelerations, px/s^2.
static const float PLAYER_GRAVITY = 700.0f;
static const float PLAYER_GRAVITY_GLIDING = 200.0f;
static const float PLAYER_GRAVITY_FREE_FALLING = 3000.0f;
// Pushes, px/s^2, applied for one frame each.
static const float PLAYER_RUN_PUSH = 500.0f;
static const float PLAYER_FRESH_PRESS_FACTOR = 1.25f;
static const float PLAYER_JUMP_PUSH = 15000.0f;
static const float PLAYER_ROPE_SPEED = 100.0f;       // px/s while UP or DOWN is held
static const float PLAYER_ROPE_SHORTEST = 0.1f;      // px
static const float PLAYER_SWING_FACING_SPEED = 0.1f; // px/s
static const double PLAYER_REACH_FACTOR = 0.5;
// One unit in the last place below the float nearest to 122.4.
static const float PLAYER_REACH_LIMIT = 122.39999389648438f;

void player_update(Player* player, GameState* game_state) {
    player->delta = game_state->delta;

    // Half the running cap, in double, up to the limit: the hook's reach and the radius within
    // which objectives switch on.
    const double r = (double)player->inertia.current_velocity.x * PLAYER_REACH_FACTOR;
    const float reach = (r > (double)PLAYER_REACH_LIMIT) ? PLAYER_REACH_LIMIT : (float)r;
    player->hook.reach = reach;
    player->attack_radius = reach;

    if (!player->goal_reached) {
        player_handle_input(player, game_state);
    }
    // The physics goes on after the goal: the body keeps falling and colliding.
    hook_update(&player->hook, game_state);
    player_inertia_update(&player->inertia, player->delta);
    entity_preupdate(&player->entity, player->delta);
    // While hanging from the hook the speed is not limited.
    if (!player->hook.fixed) {
        player_inertia_constrain_velocity(&player->inertia, &player->entity.velocity);
    }
    entity_update(&player->entity, player->delta);
    player_check_collisions(player, game_state);
    // The collider follows the frame's final movement, collision corrections included.
    const Vec2 movement = entity_movement_vector(&player->entity);
    polygon_move(&player->collider, &movement);
    game_state->camera_focus = rect_center(&player->collider.bbox);
    player_handle_attack(player, game_state);

    const LevelGoal* goal = &game_state->level->goal;
    if (!player->goal_reached && goal->active &&
        rect_within_rect(&player->collider.bbox, &goal->bbox)) {
        player->goal_reached = 1;
        level_state_end_level(game_state);
    }

    timer_update(&player->forgiveness_timer, player->delta);
    // A grounded body that starts to move down (off a ledge, down a slope) may still jump for
    // the forgiveness time, after which it counts as airborne.
    if (player->jump_state == JUMP_STATE_GROUNDED && player->entity.velocity.y > 0.0f &&
        !player->forgiveness_timer.running) {
        timer_reset(&player->forgiveness_timer);
        timer_start(&player->forgiveness_timer);
    }
    player_handle_sprites(player, player->delta);
}

// -1, 0 or +1; y is negative upwards.
static float player_pad_axis(InputButton negative, InputButton positive,
                             bool_t (*query)(InputButton)) {
    return (float)((int)query(positive) - (int)query(negative));
}

void player_handle_input(Player* player, const GameState* game_state) {
    Entity* entity = &player->entity;
    Hook* hook = &player->hook;
    const Vec2 input_pressed = {
        player_pad_axis(INPUT_BUTTON_LEFT, INPUT_BUTTON_RIGHT, input_button_pressed),
        (float)(-(int)input_button_pressed(INPUT_BUTTON_CROSS)),
    };
    const Vec2 input_held = {
        player_pad_axis(INPUT_BUTTON_LEFT, INPUT_BUTTON_RIGHT, input_button_held),
        (float)(-(int)input_button_held(INPUT_BUTTON_CROSS)),
    };
    bool_t jumped_this_frame = 0;
    bool_t forgiveness_triggered = 0;

    // Jump: from the ground, or within the forgiveness time after leaving it.
    if (!float_is_zero(input_pressed.y) &&
        (player->jump_state == JUMP_STATE_GROUNDED || player->forgiveness_timer.running)) {
        forgiveness_triggered = player->forgiveness_timer.running;
        player->jump_state = JUMP_STATE_GLIDING;
        timer_stop(&player->forgiveness_timer);
        player_inertia_button_pressed(&player->inertia);
        jumped_this_frame = 1;
    }
    // The glide lasts while CROSS is held, from the frame of the jump on.
    if (player->jump_state == JUMP_STATE_GLIDING && float_is_zero(input_held.y)) {
        player->jump_state = JUMP_STATE_AIRBORNE;
    }
    // Dive; a jump made in this same frame is cancelled.
    if (input_button_held(INPUT_BUTTON_DOWN) && input_button_pressed(INPUT_BUTTON_CROSS) &&
        (player->jump_state == JUMP_STATE_GLIDING || player->jump_state == JUMP_STATE_AIRBORNE)) {
        player->jump_state = JUMP_STATE_FREE_FALLING;
        jumped_this_frame = 0;
        forgiveness_triggered = 0;
        timer_stop(&player->forgiveness_timer);
    }

    // The gravity follows this frame's transitions.
    float gravity = PLAYER_GRAVITY;
    if (player->jump_state == JUMP_STATE_GLIDING) {
        gravity = PLAYER_GRAVITY_GLIDING;
    } else if (player->jump_state == JUMP_STATE_FREE_FALLING) {
        gravity = PLAYER_GRAVITY_FREE_FALLING;
    }
    entity->gravity = Vec2{0.0f, gravity};

    const Vec2 pushes = {PLAYER_RUN_PUSH, PLAYER_JUMP_PUSH};
    Vec2 impulse = vec2_mult_components(&input_held, &pushes);
    if (!float_is_zero(input_pressed.x)) {
        // Turning against the present motion adds the speed's magnitude, whichever way the body
        // turns: a turn to the right out of a leftward run is strengthened, a turn to the left
        // out of a rightward run weakened, by the same amount.
        if (impulse.x * entity->velocity.x < 0.0f) {
            impulse.x = impulse.x + fabsf(entity->velocity.x);
        }
        impulse.x = impulse.x * PLAYER_FRESH_PRESS_FACTOR;
        player_inertia_button_pressed(&player->inertia);
    }
    // Holding CROSS pushes only in the frame of the jump; a jump within the forgiveness time
    // starts from zero vertical speed.
    if (!float_is_zero(impulse.y)) {
        if (forgiveness_triggered) {
            entity->velocity.y = 0.0f;
        } else if (!jumped_this_frame) {
            impulse.y = 0.0f;
        }
    }
    entity_apply_impulse(entity, &impulse, game_state->delta);

    // Holding a direction, or diving, keeps the built-up speed from falling back. A reset does
    // not start a chain that has already ended.
    if (!float_is_zero(input_held.x) || player->jump_state == JUMP_STATE_FREE_FALLING) {
        timer_reset(&player->inertia.button_press_timer);
    }

    if (hook->fixed) {
        if (player->jump_state == JUMP_STATE_FREE_FALLING ||
            input_button_pressed(INPUT_BUTTON_SQUARE) || input_button_pressed(INPUT_BUTTON_CROSS)) {
            hook_release(hook);
        } else {
            // DOWN lets the rope out, UP reels it in, between the shortest rope and the reach.
            const float hook_input =
                player_pad_axis(INPUT_BUTTON_UP, INPUT_BUTTON_DOWN, input_button_held);
            const float new_length =
                hook->length + game_state->delta * PLAYER_ROPE_SPEED * hook_input;
            const float x = (PLAYER_ROPE_SHORTEST < new_length) ? new_length : PLAYER_ROPE_SHORTEST;
            hook->length = (hook->reach < x) ? hook->reach : x;
        }
    }
    // Aiming and shooting happen only in slow motion, on a free hook: a SQUARE press while
    // hanging releases the hook above and shoots it again here.
    if (game_state->slow_motion && !hook->fixed) {
        hook_move_crosshair(hook, input_held.x);
        if (input_button_pressed(INPUT_BUTTON_SQUARE)) {
            hook_shoot(hook, game_state);
        }
    }

    // Hanging, the facing follows the swing; otherwise it changes only on a fresh press.
    if (hook->fixed && fabsf(entity->velocity.x) > PLAYER_SWING_FACING_SPEED) {
        player->flip_x = (entity->velocity.x < 0.0f) ? 1 : 0;
    } else if (!float_is_zero(input_pressed.x)) {
        player->flip_x = (input_pressed.x < 0.0f) ? 1 : 0;
    }
}
