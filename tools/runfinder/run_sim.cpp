#include "run_sim.h"

#include <stdlib.h>
#include <string.h>

#include "geometry/rect.h"
#include "graphics/screen_buffer.h"
#include "platform/audio_kit.h"
#include "utils/frame_clock.h"
#include "utils/input.h"

void run_sim_start(RunSim* sim, const char* disc_dir) {
    // The run is driven from here: nothing of the environment may feed the pad or end it.
    for (const char* name : {"ZELTO_INPUT", "ZELTO_FRAMES", "ZELTO_CAPTURE", "ZELTO_CAPTURE_FRAMES",
                             "ZELTO_FRAME_HASHES", "ZELTO_CLOCK_START", "ZELTO_RECORD",
                             "ZELTO_REPLAY"}) {
        unsetenv(name);
    }
    setenv("ZELTO_UMD0", disc_dir, 1);
    sim->game = GameState{};
    sim->prev_held = 0;
    sim->frame = 0;
    input_init();
    screen_buffer_init();
    oslInit(0);
    oslInitAudioME(OSL_FMT_MP3);
    game_state_init(&sim->game, GAME_STATE_LOAD);
}

void run_sim_frame(RunSim* sim, const InputScriptFrame* pad) {
    // The latch as the console folds it: a button went down when it is held now and was not at
    // the last read, or when it was tapped in between.
    latch.uiMake = (pad->held & ~sim->prev_held) | pad->taps;
    latch.uiBreak = (sim->prev_held & ~pad->held) | pad->taps;
    latch.uiPress = pad->held;
    latch.uiRelease = ~pad->held;
    sim->prev_held = pad->held;

    // The first frame's step is 0: both clock readings are taken before it.
    const float delta = sim->frame == 0 ? 0.0f : frame_clock_delta(0, RUN_SIM_FRAME_MICROSECONDS);
    // game_state_update without the draw, which changes nothing of the game.
    GameState* game = &sim->game;
    const GameStateCallbacks cbs = state_cbs[game->state_id];
    game->skip_frame = 0;
    game->delta = delta;
    game->delta_accumulated = game->delta_accumulated + delta;
    cbs.update_cb(game);
    ++sim->frame;
}

std::vector<InputScriptFrame> run_sim_menu_frames(int level_number) {
    std::vector<InputScriptFrame> frames;
    frames.push_back(InputScriptFrame{0, 0});
    for (int i = 1; i < level_number; ++i) {
        frames.push_back(InputScriptFrame{0, PSP_CTRL_RIGHT});
    }
    frames.push_back(InputScriptFrame{0, PSP_CTRL_CROSS});
    frames.push_back(InputScriptFrame{0, 0});
    return frames;
}

void run_sim_save(const RunSim* sim, RunSnapshot* snapshot) {
    const Level* level = sim->game.level;
    const Player* player = sim->game.player;
    snapshot->game = sim->game;
    snapshot->player = *player;
    memcpy(snapshot->body_block, player->collider.vertices, sizeof snapshot->body_block);
    snapshot->goal = level->goal;
    snapshot->clock = level->level_clock;
    snapshot->objectives.assign(level->objectives, level->objectives + level->n_objectives);
    snapshot->latch = latch;
    snapshot->prev_held = sim->prev_held;
    snapshot->frame = sim->frame;
}

void run_sim_restore(RunSim* sim, const RunSnapshot* snapshot) {
    Level* level = sim->game.level;
    Player* player = sim->game.player;
    sim->game = snapshot->game;
    *player = snapshot->player;
    memcpy(player->collider.vertices, snapshot->body_block, sizeof snapshot->body_block);
    level->goal = snapshot->goal;
    level->level_clock = snapshot->clock;
    for (size_t i = 0; i < level->n_objectives && i < snapshot->objectives.size(); ++i) {
        level->objectives[i] = snapshot->objectives[i];
    }
    latch = snapshot->latch;
    sim->prev_held = snapshot->prev_held;
    sim->frame = snapshot->frame;
}

uint32_t run_sim_objectives_mask(const RunSim* sim) {
    const Level* level = sim->game.level;
    uint32_t mask = 0;
    for (size_t i = 0; i < level->n_objectives && i < 32; ++i) {
        if (level->objectives[i].active) {
            mask |= 1u << i;
        }
    }
    return mask;
}

int run_sim_objectives_on(const RunSim* sim) {
    return __builtin_popcount(run_sim_objectives_mask(sim));
}

Vec2 run_sim_body_centre(const RunSim* sim) {
    return rect_center(&sim->game.player->collider.bbox);
}

static std::string run_sim_buttons_text(const InputScriptFrame& frame) {
    static const char* const names[] = {"LEFT", "RIGHT", "UP", "DOWN", "CROSS", "SQUARE",
                                        "L", "START", "SELECT", "CIRCLE"};
    std::string text;
    for (const char* name : names) {
        const uint32_t bit = input_script_button(name);
        if ((frame.held & bit) != 0) {
            text += (text.empty() ? "" : "+") + std::string(name);
        }
        if ((frame.taps & bit) != 0) {
            text += (text.empty() ? "" : "+") + std::string(name) + "!";
        }
    }
    return text.empty() ? "-" : text;
}

std::string run_sim_script_text(const std::vector<InputScriptFrame>& frames) {
    std::string text;
    size_t i = 0;
    while (i < frames.size()) {
        size_t j = i + 1;
        while (j < frames.size() && frames[j].held == frames[i].held &&
               frames[j].taps == frames[i].taps) {
            ++j;
        }
        text += std::to_string(j - i) + " " + run_sim_buttons_text(frames[i]) + "\n";
        i = j;
    }
    return text;
}

std::vector<InputScriptFrame> run_sim_script_frames(const InputScript* script) {
    std::vector<InputScriptFrame> frames;
    for (uint32_t k = 1; k <= script->frame_count; ++k) {
        frames.push_back(input_script_frame(script, k));
    }
    return frames;
}
