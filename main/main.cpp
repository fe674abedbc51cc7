// Zelto: start-up, the frame loop and the exit.
#include "game_state/game_frame.h"
#include "platform/kernel.h"
#include "utils/exit_callback.h"

// Registers the exit callbacks, prepares the frame and game state, then runs one frame after
// another until running() turns false.
extern const SceModuleInfo module_info = {"Zelto", 0, 1, 1};
extern const unsigned int sce_newlib_attribute = PSP_THREAD_ATTR_USER;

int main() {
    // Both live on main's stack, zeroed before game_frame_init gets them.
    GameState game_state = {};
    GameFrame frame = {};

    setup_callbacks();
    game_frame_init(&frame, &game_state);
    while (running()) {
        game_frame_run(&frame, &game_state, 1, nullptr, nullptr);
    }

    sceKernelExitGame();
    return 0;
}
