#include "tools/runfinder/run_policy.h"

#include <math.h>

#include "platform/ctrl.h"

namespace {

const uint32_t P_RIGHT = PSP_CTRL_RIGHT, P_CROSS = PSP_CTRL_CROSS;

bool policy_in_play(const RunSim* sim) {
    const GameState* g = &sim->game;
    return g->state_id == GAME_STATE_LEVEL && g->level != nullptr && !g->level_failed;
}

// True when, running on with RIGHT held and nothing else, the body comes to stand against a wall
// within wall_frames frames: it moves right by less than a hundredth of a pixel in a
// frame and has no speed to the right left. *sim is as it was afterwards.
bool policy_wall_ahead(RunSim* sim, int wall_frames) {
    static RunSnapshot snapshot; // large: kept off the stack, one game per process anyway
    run_sim_save(sim, &snapshot);
    bool blocked = false;
    for (int i = 0; i < wall_frames && !blocked; ++i) {
        const float x = sim->game.player->entity.position.x;
        const InputScriptFrame pad = {P_RIGHT, 0}; // in the air: CROSS let go
        run_sim_frame(sim, &pad);
        const Player* p = sim->game.player;
        blocked = p->entity.position.x - x < 0.01f && p->entity.velocity.x < 1.0f;
    }
    run_sim_restore(sim, &snapshot);
    return blocked;
}

} // namespace

RunPolicyResult run_policy_play(RunSim* sim, int wall_frames,
                                std::vector<InputScriptFrame>* frames) {
    RunPolicyResult result = {false, 0.0f, 0, {0.0f, 0.0f}};
    bool at_wall = false; // the jump under way was made at a wall, not off an edge
    for (int k = 0; k < run_policy_max_frames && policy_in_play(sim); ++k) {
        const Player* p = sim->game.player;
        const bool cross_was_held = (sim->prev_held & P_CROSS) != 0;
        uint32_t held = P_RIGHT;
        if (p->jump_state == JUMP_STATE_GLIDING) {
            // A jump off an edge glides to the landing; one at a wall is held while the body
            // rises and until, let go, it would pass over the wall.
            if (!at_wall || (p->entity.velocity.y < 0.0f && policy_wall_ahead(sim, wall_frames))) {
                held |= P_CROSS;
            }
        } else if ((p->jump_state == JUMP_STATE_GROUNDED || p->forgiveness_timer.running) &&
                   !cross_was_held) {
            // Off the edge (the forgiveness window runs) or a wall just in front: jump.
            if (p->forgiveness_timer.running) {
                held |= P_CROSS;
                at_wall = false;
            } else if (policy_wall_ahead(sim, wall_frames)) {
                held |= P_CROSS;
                at_wall = true;
            }
        }
        const InputScriptFrame pad = {held, 0};
        run_sim_frame(sim, &pad);
        frames->push_back(pad);
        if (policy_in_play(sim) && sim->game.player->goal_reached) {
            result.finished = true;
            result.goal_time = sim->game.level->level_clock.current_time;
            break;
        }
    }
    if (policy_in_play(sim)) {
        result.objectives = run_sim_objectives_on(sim);
        result.last_centre = run_sim_body_centre(sim);
    }
    return result;
}
