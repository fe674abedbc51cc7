// The buttons, latched once a frame: was a button pressed since the last frame, is it held now.
#pragma once

#include "platform/ctrl.h"
#include "utils/types.h"

typedef enum InputButton_en : uint32_t {
    INPUT_BUTTON_SELECT = 1,
    INPUT_BUTTON_START = 8,
    INPUT_BUTTON_UP = 16,
    INPUT_BUTTON_RIGHT = 32,
    INPUT_BUTTON_DOWN = 64,
    INPUT_BUTTON_LEFT = 128,
    INPUT_BUTTON_LEFT_TRIGGER = 256,
    INPUT_BUTTON_RIGHT_TRIGGER = 512,
    INPUT_BUTTON_CIRCLE = 8192,
    INPUT_BUTTON_CROSS = 16384,
    INPUT_BUTTON_SQUARE = 32768,
    INPUT_BUTTON_NOTE = 0x800000, // only the extras look at it: it shows and hides the ghost
} InputButton;

// The last read; zero before the first.
extern SceCtrlLatch latch;

void input_init();
void input_update();
bool_t input_button_pressed(InputButton button);
bool_t input_button_held(InputButton button);
