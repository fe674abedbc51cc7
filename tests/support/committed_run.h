// Plays a level's committed run (tests/runs/<Level>.txt) in a game that has been going for a
// while. A run is an input script from the game's first frame: a loading frame, then the
// menu with its first button highlighted. So the highlight is brought back to the first
// button, and the run's frames are played from its second one on.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/common/input_script.h"
#include "game_harness.h"
#include "utils/input.h"

namespace faults {

typedef void (*FrameFn)(unsigned held, unsigned tapped);

// The committed run of level n (1 to 14), or "" when there is none.
inline std::string committed_run(int level_number) {
    const std::string path =
        std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level" + std::to_string(level_number) + ".txt";
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        return "";
    }
    fclose(file);
    return path;
}

// From the menu: true when the run reached the goal and, after the wind-down, the game went
// back to the menu; else false with the reason.
inline bool play_committed_run(const std::string& path, FrameFn frame, std::string* why) {
    GameState& state = harness::game().state;
    InputScript script = {{}, 0};
    if (!input_script_load(path.c_str(), &script, why)) {
        return false;
    }
    if (state.state_id != GAME_STATE_MENU) {
        *why = "not in the menu";
        return false;
    }
    for (int i = 0; i < 14 && state.buttons.highlighted_idx != 0; ++i) {
        frame(0, INPUT_BUTTON_LEFT);
    }
    frame(0, 0);
    bool reached = false;
    for (uint32_t k = 2; k <= script.frame_count; ++k) {
        const InputScriptFrame pad = input_script_frame(&script, k);
        frame(pad.held, pad.taps);
        reached = reached || (state.state_id == GAME_STATE_LEVEL && state.end_level_timer.running);
    }
    for (int i = 0; i < 120 && reached && state.state_id == GAME_STATE_LEVEL; ++i) {
        frame(0, 0);
    }
    if (!reached) {
        *why = path + ": the run did not reach the goal";
        return false;
    }
    if (state.state_id != GAME_STATE_MENU) {
        *why = path + ": the game did not go back to the menu after the goal";
        return false;
    }
    return true;
}

} // namespace faults
