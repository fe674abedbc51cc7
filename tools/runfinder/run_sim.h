// The game run in-process, frame by frame, as the headless console runs it, with its pad given
// directly and its level play saved and restored, so that a search can try many continuations
// of one run.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/common/input_script.h"
#include "frame/game_frame.h"
#include "level/level.h"
#include "player/player.h"
#include "platform/ctrl.h"

typedef struct RunSim_st {
    GameState game;        // must not move once started: its timers point back at it
    GameFrame frame_clock; // the clock's readings around the last frame
    uint32_t prev_held;    // buttons held at the previous read
    uint64_t frame;        // frames run so far; the first is the loading frame
} RunSim;

// Everything of a level run that a frame can change. Only meaningful while the level it was
// taken in is still the loaded one.
typedef struct RunSnapshot_st {
    GameState game;
    Player player;
    Vec2 body_block[12]; // the player's collider corners and normals
    LevelGoal goal;
    LevelClock clock;
    std::vector<LevelObjective> objectives;
    SceCtrlLatch latch;
    GameFrame frame_clock;
    uint32_t prev_held;
    uint64_t frame;
} RunSnapshot;

// Starts the game as main does: the resources are read from disc_dir (the folder that holds
// resources/). Once per process.
void run_sim_start(RunSim* sim, const char* disc_dir);

// One frame with the pad as an input script gives it.
void run_sim_frame(RunSim* sim, const InputScriptFrame* pad);

// The frames of a script that take the game from its first frame to the first frame of play of
// level n (1 to 14): the loading frame, n - 1 taps of RIGHT in the menu, CROSS, the reset frame.
std::vector<InputScriptFrame> run_sim_menu_frames(int level_number);

// Takes out of the loaded level the walls that lie wholly in the solid part of another wall
// (brickwork drawn inside the ground): the body and the hook can never reach them, so a search
// runs the same without them, only faster. The number of walls taken out is returned.
size_t run_sim_hide_buried_walls(RunSim* sim);

// True when a corner of the player's box lies strictly in the solid part of a wall (inside a
// block, or outside a wall that holds the player in): the body has slipped into a wall.
// Buried and ephemeral walls are not looked at.
bool run_sim_body_in_solid(const RunSim* sim);

void run_sim_save(const RunSim* sim, RunSnapshot* snapshot);
void run_sim_restore(RunSim* sim, const RunSnapshot* snapshot);

// Objectives switched on, as a bit mask (bit i: objective i) and a count.
uint32_t run_sim_objectives_mask(const RunSim* sim);
int run_sim_objectives_on(const RunSim* sim);

// The centre of the player's box, world pixels.
Vec2 run_sim_body_centre(const RunSim* sim);

// The script's text: one line per run of equal frames.
std::string run_sim_script_text(const std::vector<InputScriptFrame>& frames);

// The frames of a parsed script, one entry per frame.
std::vector<InputScriptFrame> run_sim_script_frames(const InputScript* script);
