// A beam search over input sequences: from a run that has reached level play, try short moves
// (run, jump, glide, dive, aim and shoot the hook, reel, release), keep the most promising
// continuations and go on until one of them reaches the goal.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "math/vec2.h"
#include "platform/common/input_script.h"
#include "tools/runfinder/run_sim.h"

// A point the run must pass near, in order, before it heads for the objectives and the goal.
typedef struct RunWaypoint_st {
    Vec2 point;   // world pixels, compared with the centre of the player's box
    float radius; // reached within this distance
} RunWaypoint;

typedef struct RunSearchOptions_st {
    int beam_width;  // continuations kept after each step
    int step_frames; // frames of one move
    int max_steps;
    std::vector<RunWaypoint> waypoints;
    std::vector<std::string> moves; // names of the moves to try; empty: all
    float cell;                     // continuations closer than this share a cell; one is kept
    bool verbose;                   // a progress line per step on standard error
} RunSearchOptions;

void run_search_options_init(RunSearchOptions* options);

// The names of all moves, for the usage text.
std::vector<std::string> run_search_move_names();

// Searches from the state the frames already run have left in *sim (which must be in level play).
// On success *found holds the frames after that state up to and including the frame in which
// the goal is reached, and true is returned; *sim is left in an unspecified state.
bool run_search(RunSim* sim, const RunSearchOptions* options, std::vector<InputScriptFrame>* found,
                std::string* error);
