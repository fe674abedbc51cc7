#include "states/menu_state.h"

void menu_state_init(GameState*) {}
void menu_state_update(GameState*) {}
void menu_state_draw(const GameState*) {}
void on_press(UIButton*) {}
