// The SDL backend's pad: keys by scancode, game controllers by position, hot-plugging, the
// stick's dead zone and the analogue triggers, all as the latch reports them. Runs the real
// backend under SDL's dummy video driver, with a virtual controller.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/ctrl.h"
#include "platform/kernel.h"

// Feeds key events and virtual controller changes to SDL and checks which console buttons the next
// latch read reports. A test changes some input and then calls read_latch, which makes the backend
// take in what is waiting and returns the changes since the call before. SdlPad prepares the
// environment before the read that starts the backend, and SdlController plugs a controller in on
// top of that. The backend lives on from test to test, so tests let go of the keys they pressed
// and the controller is unplugged after each test.
extern const SceModuleInfo module_info = {"Zelto", 0, 1, 1};
// A const at namespace scope is private to its file unless declared extern; with it, both
// constants can be linked to from elsewhere.
extern const unsigned int sce_newlib_attribute = PSP_THREAD_ATTR_USER;

namespace {

std::string latch_text(const SceCtrlLatch& l) {
    char text[96] = {};
    // The release mask is left out, so expected values can give 0 as their fourth member although
    // a real read fills it.
    snprintf(text, sizeof text, "make %#x break %#x press %#x", l.uiMake, l.uiBreak, l.uiPress);
    return text;
}

SceCtrlLatch read_latch() {
    SceCtrlLatch latch = {};
    sceCtrlReadLatch(&latch);
    return latch;
}

// Only queues the event; it has no effect on the pad until the next latch read. The key symbol
// stays 0, so the scancode alone says which key it is.
void push_key(SDL_Scancode scancode, bool down, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative value on
    // error.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

class SdlPad : public ::testing::Test {
  protected:
    void SetUp() override {
        // SDL looks at these variables when it starts, so they must be set before the first read
        // below.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The dummy window never has focus, and SDL keeps controller events from windows
        // without it.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        read_latch(); // starts the backend on the first call, and drains what is left
        read_latch();
    }
};

TEST_F(SdlPad, KeysByScancode) {
    const struct {
        SDL_Scancode scancode;
        uint32_t button;
    } cases[] = {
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
    // Z down must give make CROSS and press CROSS; Z up must then give break CROSS and nothing
    // held. Every key is let go before the next, which lets two keys for SELECT be tested in turn.
    for (const auto& c : cases) {
        push_key(c.scancode, true);
        EXPECT_EQ(latch_text(read_latch()), latch_text({c.button, 0, c.button, 0}))
            << SDL_GetScancodeName(c.scancode) << " down";
        push_key(c.scancode, false);
        EXPECT_EQ(latch_text(read_latch()), latch_text({0, c.button, 0, 0}))
            << SDL_GetScancodeName(c.scancode) << " up";
    }
}

TEST_F(SdlPad, KeyTappedBetweenReadsIsPressedNotHeld) {
    // Both events wait in the queue for the same read. The key is up by then, so looking only at
    // its current state would miss the tap.
    push_key(SDL_SCANCODE_Z, true);
    push_key(SDL_SCANCODE_Z, false);
    EXPECT_EQ(latch_text(read_latch()), latch_text({PSP_CTRL_CROSS, PSP_CTRL_CROSS, 0, 0}));
}

TEST_F(SdlPad, TwoKeysForOneButtonHoldItUntilBothAreUp) {
    push_key(SDL_SCANCODE_RSHIFT, true);
    push_key(SDL_SCANCODE_BACKSPACE, true);
    push_key(SDL_SCANCODE_BACKSPACE, false);
    // Backspace is up but right shift still holds SELECT, so no break may be reported yet; it
    // comes with the second release.
    EXPECT_EQ(latch_text(read_latch()), latch_text({PSP_CTRL_SELECT, 0, PSP_CTRL_SELECT, 0}));
    push_key(SDL_SCANCODE_RSHIFT, false);
    EXPECT_EQ(latch_text(read_latch()), latch_text({0, PSP_CTRL_SELECT, 0, 0}));
}

TEST_F(SdlPad, RepeatsAndAltEnterAreNotPresses) {
    push_key(SDL_SCANCODE_Z, true, KMOD_NONE, 1);   // a repeat without its first press
    push_key(SDL_SCANCODE_RETURN, true, KMOD_LALT); // toggles fullscreen instead
    push_key(SDL_SCANCODE_H, true);                 // not bound
    EXPECT_EQ(latch_text(read_latch()), latch_text({0, 0, 0, 0}));
    // These keys never counted as pressed. The read after them consumes whatever their releases
    // leave, so the next test starts from nothing.
    push_key(SDL_SCANCODE_RETURN, false);
    push_key(SDL_SCANCODE_H, false);
    read_latch();
}

class SdlController : public SdlPad {
  protected:
    // The values -1 and null mean that there is nothing to clean up. TearDown runs even when SetUp
    // stops at a failed assertion, and relies on them.
    int device = -1;
    SDL_GameController* controller = nullptr;
    // Belongs to the controller, so it is not closed separately and is of no use once the
    // controller is closed.
    SDL_Joystick* joystick = nullptr;

    void SetUp() override {
        // Must come first: it starts the backend, and with it SDL, before a device can be
        // attached.
        SdlPad::SetUp();
        // There is a slot for every axis and button SDL knows. The last argument asks for no hats,
        // so the directional pad arrives as buttons.
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                           SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        // SDL counts the opens of a device, so closing this handle gives up the test's own hold
        // and not one the backend has.
        controller = SDL_GameControllerOpen(device);
        ASSERT_NE(controller, nullptr) << SDL_GetError();
        joystick = SDL_GameControllerGetJoystick(controller);
        // Analogue triggers rest at the bottom of their range.
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        // Lets the backend find the new device and the trigger positions; neither may look like a
        // press.
        EXPECT_EQ(latch_text(read_latch()), latch_text({0, 0, 0, 0})) << "plugged in, at rest";
    }

    void TearDown() override {
        if (controller != nullptr) {
            SDL_GameControllerClose(controller);
        }
        if (device >= 0) {
            SDL_JoystickDetachVirtual(device); // the only controller, so still at its index
        }
        // Lets the backend notice the removal now, so that its effects do not reach the next test.
        read_latch();
    }

    void set_button(SDL_GameControllerButton button, bool down) {
        // Looks up which raw joystick button stands for this one in SDL's mapping. The bind value
        // is a union, so its type must be checked before the button number is read.
        const SDL_GameControllerButtonBind bind =
            SDL_GameControllerGetBindForButton(controller, button);
        ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_BUTTON)
            << SDL_GameControllerGetStringForButton(button);
        SDL_JoystickSetVirtualButton(joystick, bind.value.button, down ? 1 : 0);
    }

    void set_axis(SDL_GameControllerAxis axis, Sint16 value) {
        // As for buttons, the axis number comes from the mapping and counts only if the bind is an
        // axis.
        const SDL_GameControllerButtonBind bind =
            SDL_GameControllerGetBindForAxis(controller, axis);
        ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_AXIS)
            << SDL_GameControllerGetStringForAxis(axis);
        SDL_JoystickSetVirtualAxis(joystick, bind.value.axis, value);
    }
};

TEST_F(SdlController, ButtonsByPosition) {
    const struct {
        SDL_GameControllerButton button;
        uint32_t pad_button;
    } cases[] = {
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
    for (const auto& c : cases) {
        const char* name = SDL_GameControllerGetStringForButton(c.button);
        set_button(c.button, true);
        EXPECT_EQ(latch_text(read_latch()), latch_text({c.pad_button, 0, c.pad_button, 0}))
            << name << " down";
        set_button(c.button, false);
        EXPECT_EQ(latch_text(read_latch()), latch_text({0, c.pad_button, 0, 0})) << name << " up";
    }
    set_button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    EXPECT_EQ(latch_text(read_latch()), latch_text({0, 0, 0, 0})) << "guide is not bound";
    set_button(SDL_CONTROLLER_BUTTON_GUIDE, false);
}

// An axis keeps its value until it is set again, and each case compares the whole held mask. The
// order therefore matters: an axis has to end inside the dead zone or at rest before the next one
// is tried. Going from 20000 straight to -20000 must drop RIGHT and hold LEFT in the same read.
TEST_F(SdlController, StickPastTheDeadZoneAndTriggersPastHalfway) {
    const struct {
        SDL_GameControllerAxis axis;
        Sint16 value;
        uint32_t held;
    } cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 20000, PSP_CTRL_RIGHT},
        {SDL_CONTROLLER_AXIS_LEFTX, -20000, PSP_CTRL_LEFT},
        {SDL_CONTROLLER_AXIS_LEFTX, 7000, 0}, // inside the dead zone
        {SDL_CONTROLLER_AXIS_LEFTX, -7000, 0},
        {SDL_CONTROLLER_AXIS_LEFTY, -20000, PSP_CTRL_UP},
        {SDL_CONTROLLER_AXIS_LEFTY, 20000, PSP_CTRL_DOWN},
        {SDL_CONTROLLER_AXIS_LEFTY, 0, 0},
        {SDL_CONTROLLER_AXIS_RIGHTX, 32767, 0}, // the right stick is not used
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, PSP_CTRL_LTRIGGER},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768, 0},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, PSP_CTRL_RTRIGGER},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768, 0},
    };
    for (const auto& c : cases) {
        set_axis(c.axis, c.value);
        EXPECT_EQ(read_latch().uiPress, c.held)
            << SDL_GameControllerGetStringForAxis(c.axis) << " at " << c.value;
    }
    set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
}

TEST_F(SdlController, KeyboardAndControllerHoldTogether) {
    push_key(SDL_SCANCODE_Z, true);
    set_button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(read_latch().uiPress, PSP_CTRL_CROSS);
    push_key(SDL_SCANCODE_Z, false);
    // A button is held as long as either source holds it, so the key's release alone changes
    // nothing.
    EXPECT_EQ(read_latch().uiPress, PSP_CTRL_CROSS) << "the controller still holds cross";
    set_button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(read_latch().uiPress, 0u);
}

TEST_F(SdlController, UnpluggedControllerReleasesItsButtons) {
    set_button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(read_latch().uiPress, PSP_CTRL_CIRCLE);
    SDL_GameControllerClose(controller);
    // Null here and -1 below keep TearDown from closing and detaching a second time.
    controller = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    device = -1;
    // The button was never let go by the test; the break has to come from the loss of the device,
    // or CIRCLE would stay held for good.
    EXPECT_EQ(latch_text(read_latch()), latch_text({0, PSP_CTRL_CIRCLE, 0, 0}));
}

} // namespace
