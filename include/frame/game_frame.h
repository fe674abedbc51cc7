// The frame loop's frame, once for every caller: main runs it until the exit request, and the
// tests, the soak and the run finder run the very same frame.
#pragma once

#include <stdint.h>

#include "game_state/game_state.h"
#include "utils/types.h"

// The microsecond clock's readings around the last frame: taken at its clear and at the end of
// its audio step. Their difference is the next frame's time step.
typedef struct Save_st Save;
typedef struct Extras_st Extras;

typedef struct GameFrame_st {
    uint32_t start;
    uint32_t end;
    // Beside the console's game, never changing its frames unless switched on: what is kept of
    // the runs (the targets, exactly as the menu keeps them, are put back at start-up) and the
    // extras drawn over the picture. Made by game_frame_init.
    Save* save;
    Extras* extras;
} GameFrame;

typedef void (*GameFrameHook_fp)(void* cb_ptr);

// Start-up as main does it after the exit callback: the buttons, the screen buffers, the audio
// kit, then every state's init (load first), the save and the extras. Takes the clock's first
// two readings, so the first frame's step is the time between them.
void game_frame_init(GameFrame* frame, GameState* game_state);

// One frame: the step from the clock, clear, latch, the state's update and draw (the extras'
// after it), swap, vertical blank, audio step. before_show, when given, runs after the draw and
// before the swap.
// With draw 0 the buffer is neither cleared nor drawn: nothing a draw does changes the game,
// so a search over runs may leave it out.
void game_frame_run(GameFrame* frame, GameState* game_state, bool_t draw,
                    GameFrameHook_fp before_show, void* cb_ptr);
