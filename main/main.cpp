// Zelto: start-up, the frame loop and the exit.
#include <stdint.h>

#include "game_state/game_state.h"
#include "graphics/color.h"
#include "graphics/screen_buffer.h"
#include "platform/audio_kit.h"
#include "platform/display.h"
#include "platform/kernel.h"
#include "utils/exit_callback.h"
#include "utils/frame_clock.h"
#include "utils/input.h"

extern const SceModuleInfo module_info = {"Zelto", 0, 1, 1};
extern const unsigned int sce_newlib_attribute = PSP_THREAD_ATTR_USER;

int main() {
    GameState game_state = {};
    const Color clear_color = {255, 255, 255, 255};

    setup_callbacks();
    input_init();
    screen_buffer_init();
    oslInit(0);
    oslInitAudioME(OSL_FMT_MP3);
    game_state_init(&game_state, GAME_STATE_LOAD);

    uint32_t frame_start = sceKernelLibcClock();
    uint32_t frame_end = sceKernelLibcClock();

    while (running()) {
        // The previous frame's duration is this frame's time step, measured from its clear
        // to the end of its audio step.
        const float delta = frame_clock_delta(frame_start, frame_end);
        frame_start = sceKernelLibcClock();

        screen_buffer_clear(&clear_color);
        input_update();
        game_state_update(&game_state, delta);
        screen_buffer_swap();
        sceDisplayWaitVblankStart();
        oslAudioVSync();

        frame_end = sceKernelLibcClock();
    }

    sceKernelExitGame();
    return 0;
}
