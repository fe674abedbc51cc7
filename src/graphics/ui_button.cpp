/*
 * Keeps an array of buttons with one highlighted, and turns input into callbacks and highlight
 * moves. Initialisation zeroes the buttons, so their callbacks are filled in before the first
 * update; an update runs the highlight callback first and then acts on at most one input.
 */
#include "graphics/ui_button.h"

#include <stdio.h>
#include <stdlib.h>

#include "utils/input.h"

void ui_button_collection_init(UIButtonCollection* button_coll, size_t n_buttons) {
    button_coll->n_buttons = n_buttons;
    button_coll->buttons = (UIButton*)calloc(n_buttons, sizeof(UIButton));
    // For zero buttons calloc may return null without having failed.
    if (button_coll->buttons == nullptr && n_buttons > 0) {
        fprintf(stderr, "out of memory for %zu buttons\n", n_buttons);
        abort();
    }
    button_coll->highlighted_idx = 0;
}

void ui_button_collection_update(UIButtonCollection* button_coll) {
    for (size_t i = 0; i < button_coll->n_buttons; ++i) {
        UIButton* const button = &button_coll->buttons[i];
        if (i == button_coll->highlighted_idx && button->on_highlighted_cb != nullptr) {
            button->on_highlighted_cb(button);
        }
    }

    // Confirming wins over moving, and previous wins over next.
    if (input_button_pressed(INPUT_BUTTON_CROSS)) {
        UIButton* const button = &button_coll->buttons[button_coll->highlighted_idx];
        // Required, unlike on_highlighted_cb: it is called without a null test.
        button->on_press_cb(button);
        return;
    }
    if (input_button_pressed(INPUT_BUTTON_LEFT) || input_button_pressed(INPUT_BUTTON_UP)) {
        // Wraps before subtracting, as a size_t cannot go below 0: with 3 buttons, index 0 becomes
        // 3 and then 2.
        const size_t idx = button_coll->highlighted_idx == 0 ? button_coll->n_buttons
                                                             : button_coll->highlighted_idx;
        button_coll->highlighted_idx = idx - 1;
    } else if (input_button_pressed(INPUT_BUTTON_RIGHT) ||
               input_button_pressed(INPUT_BUTTON_DOWN)) {
        button_coll->highlighted_idx = (button_coll->highlighted_idx + 1) % button_coll->n_buttons;
    }
}
