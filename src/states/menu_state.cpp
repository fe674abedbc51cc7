/*
 * Lays out one button per level, starts the level of a pressed one and takes the run's time back
 * afterwards. Each button reaches its MenuButtonData through cb_ptr, and that row keeps the target
 * time between runs. The sprites must be loaded before menu_state_init, since the layout reads
 * their size.
 */
#include "states/menu_state.h"

#include <stdio.h>
#include <stdlib.h>

#include "graphics/sprite.h"
#include "level/level.h"
#include "states/level_state.h"
#include "utils/truncate.h"

void menu_state_init(GameState* game_state) {
    game_state->store_time = 0;
    ui_button_collection_init(&game_state->buttons, _LEVEL_ID_COUNT_);
    const size_t n_buttons = game_state->buttons.n_buttons;
    game_state->buttons_data = (MenuButtonData*)calloc(n_buttons, sizeof(MenuButtonData));
    if (game_state->buttons_data == nullptr) {
        fprintf(stderr, "out of memory for the menu\n");
        abort();
    }

    const Sprite* const sprite = &all_sprites[SPRITE_ID_MENU_OFF];
    const float width = (float)sprite->meta.width;
    // Puts the sprite's middle at 136: a height of 20 gives 126.
    const float y = 136.0f - (float)sprite->meta.height * 0.5f;
    const float gap = 9.6f;

    for (size_t i = 0; i < n_buttons; ++i) {
        MenuButtonData* const data = &game_state->buttons_data[i];
        data->level_id = (LevelID)i;
        // Passed to the level clock as its target until a run has been stored.
        data->level_target_time = -1.0f;
        data->game_state = game_state;

        UIButton* const button = &game_state->buttons.buttons[i];
        // A gap precedes each button. With a width of 20 the x values are 9.6, 39.2 and 68.8,
        // drawn at 9, 39 and 68, so the visible gaps differ by a pixel.
        button->position = Vec2{(float)(i + 1) * gap + (float)i * width, y};
        button->sprite = sprite;
        button->on_press_cb = on_press;
        button->on_highlighted_cb = nullptr;
        button->cb_ptr = data;
    }
}

void menu_state_update(GameState* game_state) {
    // Handled before the buttons update, while highlighted_idx still names the button that started
    // the run.
    if (game_state->store_time) {
        // The run's own time becomes the next target, even when it was slower than the last.
        MenuButtonData* const data = &game_state->buttons_data[game_state->buttons.highlighted_idx];
        data->level_target_time = game_state->level->level_clock.current_time;
        game_state->store_time = 0;
    }
    game_state->camera_focus = game_state->camera_half_extension;
    ui_button_collection_update(&game_state->buttons);
}

void menu_state_draw(const GameState* game_state) {
    const UIButtonCollection* const buttons = &game_state->buttons;
    for (size_t i = 0; i < buttons->n_buttons; ++i) {
        const UIButton* const button = &buttons->buttons[i];
        const Sprite* const sprite =
            i == buttons->highlighted_idx ? &all_sprites[SPRITE_ID_MENU_ON] : button->sprite;
        sprite_draw(sprite, truncate_to_int(button->position.x),
                    truncate_to_int(button->position.y), 1.0f, 0, 0);
    }
}

// The state changes even if the load fails; level_state_update then sees level_failed and returns
// to the menu.
void on_press(UIButton* button) {
    const MenuButtonData* const data = (const MenuButtonData*)button->cb_ptr;
    GameState* const game_state = data->game_state;
    game_state->skip_frame = 1;
    game_state->state_id = GAME_STATE_LEVEL;
    level_state_load_level(game_state, data->level_id, data->level_target_time);
}
