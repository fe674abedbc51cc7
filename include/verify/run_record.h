// Records run replays while the game plays: watches each frame from outside the game, and
// holds the run under way from the frame its level is entered from the menu. A run back in the
// menu without its goal is dropped; a run that touches its goal is finished in that frame.
#pragma once

#include "frame/game_frame.h"
#include "verify/run_replay.h"
#include "verify/run_state.h"

typedef struct RunRecorder_st {
    bool pictures;   // hash each shown picture (the extras off: the console's frames)
    bool armed;      // the level was entered in the frame before: the run starts with the next
    bool recording;  // a run is under way
    bool was_ending; // the wind-down's timer ran before this frame
    uint32_t step;   // this frame's clock step
    RunReplay run;   // the run under way, or the last finished
    RunStateHasher hasher;
    GameStateID state_before;
    bool taken;        // this frame is recorded already
    bool finished_now; // the run touched its goal in this frame
} RunRecorder;

void run_recorder_init(RunRecorder* recorder, bool pictures, const char* build);
// Around each game_frame_run.
void run_recorder_before(RunRecorder* recorder, const GameFrame* frame, const GameState* game);
// Once the frame is shown (at the end of the frame, or earlier from within it, once its picture
// is shown: the save keeps a best run in the frame it touched its goal). True when a run
// touched its goal in this frame: recorder->run is that run, whole. Only the first call of a
// frame records it.
bool run_recorder_after(RunRecorder* recorder, const GameState* game, uint64_t picture);
// The level was entered between two frames, not from the menu's update (a map played from its
// file, begun again after each finished run): the run starts with the next frame, as after the
// menu's.
void run_recorder_enter(RunRecorder* recorder, const GameState* game);
