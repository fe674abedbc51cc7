/*
 * Sets up the program's subsystems and runs one frame at a time: time step, input, state update,
 * optional drawing, then buffer swap and waits. The two clock readings kept in the frame carry its
 * duration over to the next call, so initialisation must come first.
 */
#include "game_state/game_frame.h"

#include "graphics/color.h"
#include "graphics/screen_buffer.h"
#include "platform/audio_kit.h"
#include "platform/display.h"
#include "platform/kernel.h"
#include "utils/frame_clock.h"
#include "utils/input.h"

void game_frame_init(GameFrame* frame, GameState* game_state) {
    input_init();
    screen_buffer_init();
    oslInit(0);
    oslInitAudioME(OSL_FMT_MP3);
    game_state_init(game_state, GAME_STATE_LOAD);
    // Read after the states are set up, so their loading time stays out of the first step.
    frame->start = sceKernelLibcClock();
    frame->end = sceKernelLibcClock();
}

void game_frame_run(GameFrame* frame, GameState* game_state, bool_t draw,
                    GameFrameHook_fp before_show, void* cb_ptr) {
    static const Color clear_color = {255, 255, 255, 255};
    // The previous frame's duration is this frame's time step, measured from its clear to the
    // end of its audio step.
    const float delta = frame_clock_delta(frame->start, frame->end);
    frame->start = sceKernelLibcClock();

    if (draw) {
        screen_buffer_clear(&clear_color);
    }
    input_update();
    if (draw) {
        game_state_update(game_state, delta);
    } else {
        // An undrawn frame still advances the state, and still swaps and waits below.
        game_state_step(game_state, delta);
    }
    if (before_show != nullptr) {
        before_show(cb_ptr);
    }
    screen_buffer_swap();
    sceDisplayWaitVblankStart();
    oslAudioVSync();

    frame->end = sceKernelLibcClock();
}
