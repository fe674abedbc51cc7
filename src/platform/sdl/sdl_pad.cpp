// Keys are bound by scancode, so the layout of the keyboard does not move them. Controllers use
// SDL's standard mapping by position (south is cross whatever the label says) and can come and
// go while the game runs. Every event recomputes the buttons held and hands them to the latch,
// which keeps each press even if it is released again before the next read.
#include "platform/sdl/sdl_pad.h"

#include <stdio.h>

#include "platform/common/pad.h"
#include "platform/ctrl.h"

// Past this, the left stick counts as an arrow (SDL's axes run from -32768 to 32767).
#define SDL_PAD_STICK_DEAD_ZONE 8000
// Past this, an analogue trigger counts as its shoulder button (0 to 32767).
#define SDL_PAD_TRIGGER_THRESHOLD 16384
// Size of the fixed controllers table. A ninth controller finds no free slot, so sdl_pad_add
// reports it and closes it again.
#define SDL_PAD_MAX_CONTROLLERS 8

typedef struct SdlKeyBinding_st {
    SDL_Scancode scancode;
    uint32_t button;
} SdlKeyBinding;

// An entry's index is also its index in key_held. A button may appear more than once: right shift
// and backspace both give SELECT, and each has its own held flag, so letting go of one while the
// other is down keeps SELECT held.
static const SdlKeyBinding key_bindings[] = {
    {SDL_SCANCODE_LEFT, PSP_CTRL_LEFT},
    {SDL_SCANCODE_RIGHT, PSP_CTRL_RIGHT},
    {SDL_SCANCODE_UP, PSP_CTRL_UP},
    {SDL_SCANCODE_DOWN, PSP_CTRL_DOWN},
    {SDL_SCANCODE_Z, PSP_CTRL_CROSS},
    {SDL_SCANCODE_X, PSP_CTRL_CIRCLE},
    {SDL_SCANCODE_A, PSP_CTRL_SQUARE},
    {SDL_SCANCODE_S, PSP_CTRL_TRIANGLE},
    {SDL_SCANCODE_Q, PSP_CTRL_LTRIGGER},
    {SDL_SCANCODE_W, PSP_CTRL_RTRIGGER},
    {SDL_SCANCODE_RETURN, PSP_CTRL_START},
    {SDL_SCANCODE_RSHIFT, PSP_CTRL_SELECT},
    {SDL_SCANCODE_BACKSPACE, PSP_CTRL_SELECT},
    {SDL_SCANCODE_G, PSP_CTRL_NOTE},
};
#define SDL_PAD_KEY_COUNT (sizeof key_bindings / sizeof key_bindings[0])

typedef struct SdlButtonBinding_st {
    SDL_GameControllerButton button;
    uint32_t pad_button;
} SdlButtonBinding;

// Motion of the analogue triggers arrives as axis events, so the triggers have no entry here;
// sdl_pad_axis turns them into the same bits as the shoulder buttons.
static const SdlButtonBinding button_bindings[] = {
    {SDL_CONTROLLER_BUTTON_A, PSP_CTRL_CROSS},
    {SDL_CONTROLLER_BUTTON_B, PSP_CTRL_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, PSP_CTRL_SQUARE},
    {SDL_CONTROLLER_BUTTON_Y, PSP_CTRL_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PSP_CTRL_LTRIGGER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PSP_CTRL_RTRIGGER},
    {SDL_CONTROLLER_BUTTON_START, PSP_CTRL_START},
    {SDL_CONTROLLER_BUTTON_BACK, PSP_CTRL_SELECT},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PSP_CTRL_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PSP_CTRL_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PSP_CTRL_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PSP_CTRL_RIGHT},
};

// One open controller. Each source of buttons has its own field because sources overlap: if the
// d-pad and the stick both hold LEFT, centring the stick clears only stick_x and LEFT stays held
// through buttons.
typedef struct SdlController_st {
    SDL_GameController* handle; // null: the slot is free
    SDL_JoystickID id;          // only meaningful while handle is set
    uint32_t buttons;           // from its buttons and d-pad
    uint32_t stick_x;           // LEFT or RIGHT from the left stick
    uint32_t stick_y;           // UP or DOWN from the left stick
    uint32_t triggers;          // LTRIGGER and RTRIGGER from the analogue triggers
} SdlController;

// Held state per binding, not per button; entry i belongs to key_bindings[i].
static bool key_held[SDL_PAD_KEY_COUNT];
static SdlController controllers[SDL_PAD_MAX_CONTROLLERS];

// Rebuilds the whole mask from the stored state instead of editing the last one. A button is
// therefore released only when no key and no controller holds it any more.
static void sdl_pad_publish(void) {
    uint32_t buttons = 0;
    for (size_t i = 0; i < SDL_PAD_KEY_COUNT; ++i) {
        if (key_held[i]) {
            buttons |= key_bindings[i].button;
        }
    }
    for (const SdlController& controller : controllers) {
        if (controller.handle != nullptr) {
            buttons |=
                controller.buttons | controller.stick_x | controller.stick_y | controller.triggers;
        }
    }
    pad_live_set(buttons);
}

// Finds the open slot for an instance id, or null. The handle has to be tested too: a cleared slot
// has id 0, which SDL can also give to a real controller.
static SdlController* sdl_pad_controller(SDL_JoystickID id) {
    for (SdlController& controller : controllers) {
        if (controller.handle != nullptr && controller.id == id) {
            return &controller;
        }
    }
    return nullptr;
}

// Takes a device index, which is only a position in SDL's current list. Later events name the
// controller by its instance id, so that is what the slot stores.
static void sdl_pad_add(int device_index) {
    SDL_GameController* handle = SDL_GameControllerOpen(device_index);
    if (handle == nullptr) {
        fprintf(stderr, "zelto: cannot open game controller %d: %s\n", device_index,
                SDL_GetError());
        return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle));
    if (sdl_pad_controller(id) != nullptr) {
        SDL_GameControllerClose(handle); // already open; SDL counts the opens
        return;
    }
    for (SdlController& controller : controllers) {
        if (controller.handle == nullptr) {
            // The slot starts with nothing held; its fields fill in as button and axis events
            // arrive.
            controller = SdlController{handle, id, 0, 0, 0, 0};
            return;
        }
    }
    // The name is read from the handle, so this must come before the close.
    fprintf(stderr, "zelto: more than %d game controllers; '%s' is ignored\n",
            SDL_PAD_MAX_CONTROLLERS, SDL_GameControllerName(handle));
    SDL_GameControllerClose(handle);
}

// Clearing the slot also drops what the controller was holding, so a button held at the moment of
// unplugging is released by the publish that follows. An id without a slot, such as a controller
// refused for lack of room, changes nothing.
static void sdl_pad_remove(SDL_JoystickID id) {
    SdlController* controller = sdl_pad_controller(id);
    if (controller != nullptr) {
        SDL_GameControllerClose(controller->handle);
        *controller = SdlController{nullptr, 0, 0, 0, 0, 0};
    }
}

// Both comparisons are strict: with a threshold of 8000, a value of 8000 or -8000 gives 0, 8001
// gives positive and -8001 gives negative. The value is an int, so SDL's lowest, -32768, needs no
// special case.
static uint32_t sdl_pad_axis_buttons(int value, int threshold, uint32_t negative,
                                     uint32_t positive) {
    if (value < -threshold) {
        return negative;
    }
    if (value > threshold) {
        return positive;
    }
    return 0;
}

static void sdl_pad_axis(SdlController* controller, Uint8 axis, int value) {
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        controller->stick_x =
            sdl_pad_axis_buttons(value, SDL_PAD_STICK_DEAD_ZONE, PSP_CTRL_LEFT, PSP_CTRL_RIGHT);
        break;
    // SDL's Y axis grows downwards, so negative values are UP.
    case SDL_CONTROLLER_AXIS_LEFTY:
        controller->stick_y =
            sdl_pad_axis_buttons(value, SDL_PAD_STICK_DEAD_ZONE, PSP_CTRL_UP, PSP_CTRL_DOWN);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        // Both triggers share one field, so each case replaces only its own bit. Assigning the
        // whole field would let go of the other trigger.
        controller->triggers = (controller->triggers & ~PSP_CTRL_LTRIGGER) |
                               (value > SDL_PAD_TRIGGER_THRESHOLD ? PSP_CTRL_LTRIGGER : 0);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        controller->triggers = (controller->triggers & ~PSP_CTRL_RTRIGGER) |
                               (value > SDL_PAD_TRIGGER_THRESHOLD ? PSP_CTRL_RTRIGGER : 0);
        break;
    default:
        break;
    }
}

static void sdl_pad_button(SdlController* controller, Uint8 button, bool down) {
    for (const SdlButtonBinding& binding : button_bindings) {
        if (binding.button == button) {
            controller->buttons = down ? controller->buttons | binding.pad_button
                                       : controller->buttons & ~binding.pad_button;
        }
    }
}

static bool sdl_pad_key(const SDL_KeyboardEvent* key) {
    // A repeat is no new press, so it leaves key_held alone. A key still down when sdl_pad_close
    // clears the flags thus stays released until it is pressed afresh.
    if (key->repeat != 0) {
        return true;
    }
    const bool down = key->type == SDL_KEYDOWN;
    bool bound = false;
    for (size_t i = 0; i < SDL_PAD_KEY_COUNT; ++i) {
        if (key_bindings[i].scancode == key->keysym.scancode) {
            key_held[i] = down;
            bound = true;
        }
    }
    return bound;
}

bool sdl_pad_handle(const SDL_Event* event) {
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // A key without a binding changes nothing here, so the mask is not published and the
        // caller learns that the event was not taken.
        if (!sdl_pad_key(&event->key)) {
            return false;
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // For this event which is a device index; for the removal and input events below it is an
        // instance id.
        sdl_pad_add(event->cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        sdl_pad_remove(event->cdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        // Input from a controller without a slot is dropped, but the event still counts as
        // handled.
        if (SdlController* controller = sdl_pad_controller(event->cbutton.which)) {
            sdl_pad_button(controller, event->cbutton.button,
                           event->type == SDL_CONTROLLERBUTTONDOWN);
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (SdlController* controller = sdl_pad_controller(event->caxis.which)) {
            sdl_pad_axis(controller, event->caxis.axis, event->caxis.value);
        }
        break;
    default:
        return false;
    }
    sdl_pad_publish();
    return true;
}

// Call it while SDL's controller support is still running, since the handles belong to SDL. Slots
// and flags end up as they were at program start, so a second call finds nothing to close.
void sdl_pad_close(void) {
    for (SdlController& controller : controllers) {
        if (controller.handle != nullptr) {
            SDL_GameControllerClose(controller.handle);
            controller = SdlController{nullptr, 0, 0, 0, 0, 0};
        }
    }
    for (bool& held : key_held) {
        held = false;
    }
}
