#include "frame/game_frame.h"

#include <stdio.h>
#include <stdlib.h>

#include "extras/extras.h"
#include "graphics/color.h"
#include "graphics/screen_buffer.h"
#include "platform/audio_kit.h"
#include "platform/display.h"
#include "platform/kernel.h"
#include "platform/system.h"
#include "save/save.h"
#include "utils/frame_clock.h"
#include "utils/input.h"

static void* game_frame_allocate(size_t size, const char* what) {
    void* const block = calloc(1, size);
    if (block == nullptr) {
        fprintf(stderr, "out of memory for the %s\n", what);
        abort();
    }
    return block;
}

void game_frame_init(GameFrame* frame, GameState* game_state) {
    input_init();
    screen_buffer_init();
    oslInit(0);
    oslInitAudioME(OSL_FMT_MP3);
    game_state_init(game_state, GAME_STATE_LOAD);
    frame->save = (Save*)game_frame_allocate(sizeof(Save), "save");
    save_init(frame->save, game_state);
    frame->extras = (Extras*)game_frame_allocate(sizeof(Extras), "extras");
    extras_init(frame->extras, (bool_t)(system_option(SYSTEM_OPTION_EXTRAS) != 0),
                (bool_t)(system_option(SYSTEM_OPTION_GHOST) != 0));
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
        screen_buffer_begin_frame(&clear_color);
    }
    input_update();
    extras_before_step(frame->extras, game_state);
    const bool_t pending = save_run_pending(game_state);
    // The state's update, then (unless it skips it) the draw of the state that updated.
    const GameStateID drawn = game_state_step(game_state, delta);
    save_after_step(frame->save, game_state, drawn, pending);
    extras_after_step(frame->extras, frame->save, game_state);
    if (draw && !game_state->skip_frame) {
        state_cbs[drawn].draw_cb(game_state);
        extras_draw(frame->extras, frame->save, game_state, drawn);
    }
    const char* title = extras_title(frame->extras, frame->save, game_state);
    if (title != nullptr) {
        system_set_title(title);
    }
    if (draw) {
        screen_buffer_end_frame();
    }
    if (before_show != nullptr) {
        before_show(cb_ptr);
    }
    screen_buffer_swap();
    sceDisplayWaitVblankStart();
    oslAudioVSync();

    frame->end = sceKernelLibcClock();
    // After the frame's last clock reading: a run that touched its goal in this frame is kept,
    // with the replay of the program's run to the end of this frame, and its time on the stick
    // stays out of the next frame's step.
    save_end_frame(frame->save);
}
