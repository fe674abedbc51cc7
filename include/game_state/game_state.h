// The game record and the state machine over it: load, menu, level play.
#pragma once

#include "assets/assets.h"
#include "graphics/ui_button.h"
#include "math/vec2.h"
#include "utils/timer.h"
#include "utils/types.h"

typedef struct GameState_st GameState;
typedef struct MenuButtonData_st MenuButtonData;
typedef struct Level_st Level;
typedef struct Player_st Player;

typedef enum GameStateID_en : uint32_t {
    GAME_STATE_LOAD = 0,
    GAME_STATE_MENU = 1,
    GAME_STATE_LEVEL = 2,
    _GAME_STATE_N_STATES_ = 3
} GameStateID;

typedef void (*GameStateInit_fp)(GameState* game_state);
typedef void (*GameStateUpdate_fp)(GameState* game_state);
typedef void (*GameStateDraw_fp)(const GameState* game_state);

typedef struct GameStateCallbacks_st {
    GameStateInit_fp init_cb;
    GameStateUpdate_fp update_cb;
    GameStateDraw_fp draw_cb;
} GameStateCallbacks;

extern const GameStateCallbacks state_cbs[_GAME_STATE_N_STATES_];

typedef struct GameState_st {
    float delta;             // seconds; this frame's time step
    float delta_accumulated; // never reset
    bool_t skip_frame;       // set during an update to suppress this frame's draw
    GameStateID state_id;
    Vec2 camera_focus;          // world point at the centre of the screen
    Vec2 camera_half_extension; // (240, 136)

    // The menu's.
    bool_t store_time;
    UIButtonCollection buttons;
    MenuButtonData* buttons_data;

    // The level play state's.
    bool_t paused;
    bool_t slow_motion;
    bool_t restart_level;
    LevelID level_id;      // _LEVEL_ID_COUNT_ before any level was chosen
    Timer end_level_timer; // left is only meaningful once the wind-down has reset it
    Level* level;          // null until the first level load
    Player* player;
    bool_t level_failed; // the last level file was refused; back to the menu at the next update
} GameState;

void game_state_init(GameState* game_state, GameStateID initial_state);
void game_state_update(GameState* game_state, float delta);
// The update half of game_state_update, without the draw: the frame's step and the current
// state's update. Returns the state whose draw belongs to this frame.
GameStateID game_state_step(GameState* game_state, float delta);
Vec2 game_state_camera_transform(const GameState* game_state, const Vec2* position);
