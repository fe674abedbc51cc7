// Faults of the host that the game must ride out, on the real SDL console under SDL's dummy
// video driver: no audio device at all, a controller unplugged and plugged in again in the
// middle of play, and the window closed in the middle of a frame.
//
// The level runs step the game by one blank period, 1/60 s, a frame, as the headless console
// does, rather than by the wall clock's measure: the frames still go through the SDL console
// (its pad, display, blank and audio kit), but the committed runs then play as they were made.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "committed_run.h"
#include "game_harness.h"
#include "player/player.h"
#include "platform/host.h"
#include "states/menu_state.h"
#include "utils/exit_callback.h"
#include "utils/input.h"

extern const SceModuleInfo module_info = {"Zelto", 0, 1, 1};
extern const unsigned int sce_newlib_attribute = PSP_THREAD_ATTR_USER;

namespace {

// Start-up with no audio device: SDL is asked for an audio driver that does not exist.
class NoAudioDevice : public testing::Environment {
  public:
    static std::string startup_output;
    static std::string startup_errors;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        // The dummy window never has focus, and SDL keeps controller events from windows
        // without it.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        setenv("ZELTO_UMD0", ZELTO_BINARY_DIR "/disc", 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        harness::game();
        fflush(stdout);
        fflush(stderr);
        startup_errors = testing::internal::GetCapturedStderr();
        startup_output = testing::internal::GetCapturedStdout();
    }
};

std::string NoAudioDevice::startup_output;
std::string NoAudioDevice::startup_errors;
testing::Environment* const no_audio_device = testing::AddGlobalTestEnvironment(new NoAudioDevice);

// One frame of the game, timed by the window's steady console clock.
void frame(unsigned held, unsigned tapped) {
    harness::frame(held, tapped);
}

void frames(int n) {
    for (int i = 0; i < n; ++i) {
        frame(0, 0);
    }
}

GameState& state() {
    return harness::game().state;
}

void to_menu() {
    for (int i = 0; i < 4 && state().state_id != GAME_STATE_MENU; ++i) {
        if (state().state_id == GAME_STATE_LEVEL && !state().paused) {
            frame(0, INPUT_BUTTON_START);
        }
        frame(0, state().state_id == GAME_STATE_LEVEL ? INPUT_BUTTON_CIRCLE : 0u);
    }
}

TEST(NoAudioDevice, TheGameSaysSoAndPlaysALevelToItsGoalSilently) {
    EXPECT_NE(NoAudioDevice::startup_errors.find("audio: no audio device"), std::string::npos)
        << "expected the kit to say it runs silently, got: " << NoAudioDevice::startup_errors;
    EXPECT_EQ(NoAudioDevice::startup_output, "") << "every sound still loads";

    const std::string run = faults::committed_run(2);
    if (run.empty()) {
        GTEST_SKIP() << "level 2 has no committed run yet";
    }
    to_menu();
    // Every objective chimes as it switches on, and the goal as it opens.
    std::string why;
    testing::internal::CaptureStderr();
    const bool finished = faults::play_committed_run(run, frame, &why);
    const std::string said = testing::internal::GetCapturedStderr();
    // A machine that stalls the window for more than four blanks makes the console's clock jump
    // by real time, as it must; the run is then another run, and says nothing about the audio.
    if (!finished && said.find("blanks behind the 60 Hz schedule") != std::string::npos) {
        GTEST_SKIP() << "the machine stalled the window: " << said;
    }
    EXPECT_TRUE(finished) << why << said;
    EXPECT_GT(state().buttons_data[1].level_target_time, 0.0f) << "the run's time is kept";
}

// A virtual game controller, plugged in at construction.
class VirtualController {
  public:
    VirtualController() {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "fault test controller";
        device_ = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(device_, 0) << SDL_GetError();
        controller_ = device_ >= 0 ? SDL_GameControllerOpen(device_) : nullptr;
        EXPECT_NE(controller_, nullptr) << SDL_GetError();
        if (controller_ != nullptr) {
            // Analogue triggers rest at the bottom of their range.
            axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
            axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        }
    }

    ~VirtualController() { unplug(); }

    void button(SDL_GameControllerButton which, bool down) {
        const SDL_GameControllerButtonBind bind =
            SDL_GameControllerGetBindForButton(controller_, which);
        ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_BUTTON);
        SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(controller_), bind.value.button,
                                     down ? 1 : 0);
    }

    void axis(SDL_GameControllerAxis which, Sint16 value) {
        const SDL_GameControllerButtonBind bind =
            SDL_GameControllerGetBindForAxis(controller_, which);
        ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_AXIS);
        SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(controller_), bind.value.axis,
                                   value);
    }

    // Pulled out, whatever it still holds.
    void unplug() {
        if (controller_ != nullptr) {
            SDL_GameControllerClose(controller_);
            controller_ = nullptr;
        }
        if (device_ >= 0) {
            // Attached last and alone, so still at its index.
            EXPECT_EQ(SDL_JoystickDetachVirtual(device_), 0) << SDL_GetError();
            device_ = -1;
        }
    }

  private:
    int device_ = -1;
    SDL_GameController* controller_ = nullptr;
};

float speed() {
    return state().player->entity.velocity.x;
}

TEST(ControllerHotPlug, UnpluggedMidRunItsButtonsLetGoAndPluggedInAgainItPlays) {
    to_menu();
    {
        VirtualController pad;
        frames(2); // the backend opens it
        // Into level 1 with the controller's south button, cross.
        while (state().buttons.highlighted_idx != 0) {
            frame(0, INPUT_BUTTON_LEFT);
        }
        pad.button(SDL_CONTROLLER_BUTTON_A, true);
        frame(0, 0);
        pad.button(SDL_CONTROLLER_BUTTON_A, false);
        frames(2);
        ASSERT_EQ(state().state_id, GAME_STATE_LEVEL) << "the controller's cross chose the level";

        pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
        frames(30);
        EXPECT_TRUE(input_button_held(INPUT_BUTTON_RIGHT));
        EXPECT_GT(speed(), 0.0f) << "running right";

        pad.unplug(); // with right still held down
        frames(1);
        EXPECT_FALSE(input_button_held(INPUT_BUTTON_RIGHT))
            << "an unplugged controller holds nothing";
        frames(60);
        EXPECT_EQ(state().state_id, GAME_STATE_LEVEL) << "play goes on without a controller";
        EXPECT_FALSE(input_button_held(INPUT_BUTTON_RIGHT));
    }

    VirtualController again;
    frames(2);
    again.axis(SDL_CONTROLLER_AXIS_LEFTX, -32767);
    frames(45);
    EXPECT_TRUE(input_button_held(INPUT_BUTTON_LEFT)) << "the stick of the new controller";
    EXPECT_LT(speed(), 0.0f) << "running left with the controller plugged in again";
    again.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    frames(1);
    EXPECT_FALSE(input_button_held(INPUT_BUTTON_LEFT));
}

// The game's one window.
Uint32 game_window_id() {
    for (Uint32 id = 1; id < 64; ++id) {
        if (SDL_GetWindowFromID(id) != nullptr) {
            return id;
        }
    }
    return 0;
}

// In frame quit_frame, after the update and before the picture is shown, the window is closed.
void run_until_window_closed_in_frame(Uint32 event_type, int quit_frame) {
    harness::run_until_exit([=](int frame) {
        if (frame != quit_frame) {
            return;
        }
        SDL_Event event = {};
        event.type = event_type;
        if (event_type == SDL_WINDOWEVENT) {
            event.window.event = SDL_WINDOWEVENT_CLOSE;
            event.window.windowID = game_window_id();
        }
        if (event_type == SDL_WINDOWEVENT && event.window.windowID == 0) {
            fprintf(stderr, "no window to close\n");
        }
        SDL_PushEvent(&event);
    });
}

TEST(WindowCloseDeathTest, InTheMiddleOfAFrameThatFrameFinishesAndTheGameEndsWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The count is a line of its own; a slow machine may have said before it that the clock
    // jumped.
    // Closing the last window: SDL's quit event.
    EXPECT_EXIT(run_until_window_closed_in_frame(SDL_QUIT, 5), testing::ExitedWithCode(0),
                "(^|\n)5 frames, 5 blanks, last shown: yes\n");
    // The window manager's close button on the window itself.
    EXPECT_EXIT(run_until_window_closed_in_frame(SDL_WINDOWEVENT, 4), testing::ExitedWithCode(0),
                "(^|\n)4 frames, 4 blanks, last shown: yes\n");
}

} // namespace
