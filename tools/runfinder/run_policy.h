// A plain player, as a newcomer plays: RIGHT held from the first frame to the goal and never
// pressed again; a jump whenever a wall stands just in front, CROSS held while the body rises
// until, let go, it would pass over the wall; a jump as the floor ends under the body, CROSS
// held to the landing (a glide over the gap); no dive, no hook. Its times say how far a level can
// be finished without the tap chain.
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/common/input_script.h"
#include "tools/runfinder/run_sim.h"

// How near a wall must be for the plain player to jump, unless told otherwise: the frames of
// running (RIGHT held) after which the body would stand against it; a third of a second.
const int run_policy_wall_frames = 20;
const int run_policy_most_wall_frames = 60;

// The most frames of level play the plain player is given before it counts as stuck.
const int run_policy_max_frames = 60 * 60;

typedef struct RunPolicyResult_st {
    bool finished;    // the goal was reached within run_policy_max_frames
    float goal_time;  // the clock's time at the goal
    int objectives;   // objectives on at the end (the goal or the last frame)
    Vec2 last_centre; // where the body was when it stopped, for a run that does not finish
} RunPolicyResult;

// Plays the plain player on the level *sim is in (level play, its first frame to come). The
// frames it gave, from then on, are appended to *frames.
// wall_frames (1 to run_policy_most_wall_frames): how near a wall must be for a jump, as above;
// 1 jumps only once the body stands against the wall.
RunPolicyResult run_policy_play(RunSim* sim, int wall_frames,
                                std::vector<InputScriptFrame>* frames);
