// A row of buttons with one highlighted: navigation with wrap-around, press and highlight
// callbacks. Knows nothing of levels.
#pragma once

#include <stddef.h>

#include "graphics/sprite.h"
#include "math/vec2.h"

typedef struct UIButton_st UIButton;
typedef void (*UIButtonOnPress_fp)(UIButton* button);
typedef void (*UIButtonOnHighlighted_fp)(UIButton* button);

typedef struct UIButton_st {
    Vec2 position;                              // top-left corner, screen pixels
    const Sprite* sprite;                       // drawn while not highlighted
    UIButtonOnPress_fp on_press_cb;             // must be set
    UIButtonOnHighlighted_fp on_highlighted_cb; // may be null
    void* cb_ptr;
} UIButton;

typedef struct UIButtonCollection_st {
    size_t n_buttons;       // at least 1
    UIButton* buttons;      // owned
    size_t highlighted_idx; // always below n_buttons
} UIButtonCollection;

void ui_button_collection_init(UIButtonCollection* button_coll, size_t n_buttons);
void ui_button_collection_update(UIButtonCollection* button_coll);
