// The run replays' recorder, around each frame of the frame loop (ZELTO_RECORD_RUN): the
// desktop programs link the recorder, the builds for another CPU and the page link nothing.
#pragma once

#include "frame/game_frame.h"

typedef struct RunRecordHook_st RunRecordHook;

// Null when no run is recorded. A bad ZELTO_RECORD_RUN ends the program (status 2).
RunRecordHook* run_record_open(void);
void run_record_before(RunRecordHook* hook, const GameFrame* frame, const GameState* game);
void run_record_after(RunRecordHook* hook, const GameState* game);
// The level was entered between two frames (a map played from its file).
void run_record_entered(RunRecordHook* hook, const GameState* game);
