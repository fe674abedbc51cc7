// The level-select menu: fourteen buttons, each remembering its level's last run time.
#pragma once

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "graphics/ui_button.h"

typedef struct MenuButtonData_st {
    LevelID level_id;
    float level_target_time; // seconds; -1.0 until a run was finished
    GameState* game_state;
} MenuButtonData;

void menu_state_init(GameState* game_state);
void menu_state_update(GameState* game_state);
void menu_state_draw(const GameState* game_state);
void on_press(UIButton* button);
