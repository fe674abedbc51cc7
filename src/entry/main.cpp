// Zelto: start-up, the frame loop and the exit.
#include "entry/map_play.h"
#include "entry/run_record_hook.h"
#include "frame/game_frame.h"
#include "platform/kernel.h"
#include "utils/exit_callback.h"

extern const SceModuleInfo module_info = {"Zelto", 0, 1, 1};
extern const unsigned int sce_newlib_attribute = PSP_THREAD_ATTR_USER;

int main() {
    // The game's state lives as long as the program, in static storage: the program ends
    // inside sceKernelExitGame, and what the frame holds (the save, the extras) stays reachable
    // to the end however the compiler lays out main.
    static GameState game_state = {};
    static GameFrame frame = {};

    // A map played straight from its file (ZELTO_MAP), checked before anything starts; null,
    // and the game left as it is, without it.
    MapPlay* const map_play = map_play_open();
    // Run replays recorded as the game plays (ZELTO_RECORD_RUN); null without.
    RunRecordHook* const run_record = run_record_open();
    setup_callbacks();
    game_frame_init(&frame, &game_state);
    while (running()) {
        run_record_before(run_record, &frame, &game_state);
        game_frame_run(&frame, &game_state, 1, nullptr, nullptr);
        run_record_after(run_record, &game_state);
        if (map_play != nullptr) {
            const GameStateID before = game_state.state_id;
            map_play_after_frame(map_play, &game_state);
            // Its level entered without the menu: its runs are recorded all the same.
            if (before == GAME_STATE_MENU && game_state.state_id == GAME_STATE_LEVEL) {
                run_record_entered(run_record, &game_state);
            }
        }
    }

    sceKernelExitGame();
    return 0;
}
