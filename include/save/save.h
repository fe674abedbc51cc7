// What the game keeps of a player's runs: each level's target time (the menu's, exactly), its
// best time with the ghost and the replay of that run, and the number of finished runs. Kept on
// the memory stick in ms0:/PSP/SAVEDATA/ZELTO/ when the system lets the game save; in memory
// only otherwise. Every file is written whole under a name of its own and renamed into place,
// so a save is always the old one or the new one. A run is kept in the frame its goal is
// touched. A level the host serves in place of one of the fourteen (a shared level, a map
// played from its file) is kept apart, under the key of its content.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "assets/assets.h"
#include "game_state/game_state.h"
#include "math/vec2.h"
#include "utils/types.h"

#define SAVE_FOLDER "ms0:/PSP/SAVEDATA/ZELTO"
#define SAVE_FILE SAVE_FOLDER "/zelto.save"
#define SAVE_FORMAT_VERSION 3
// Format 1 has no served levels and formats 1 and 2 no splits; both are still read.
#define SAVE_FORMAT_OLDEST 1
// The splits a best run keeps: the clock's time at which each objective switched on, in the
// level's order of objectives. A level with more objectives keeps none.
#define SAVE_MAX_SPLITS 32
// A served level's key: 32 lowercase hex digits, and the end.
#define SAVE_KEY_SIZE 33
// The served levels a save keeps at most; beyond them, the one kept longest ago is dropped.
#define SAVE_MAX_SERVED 64
#define GHOST_FORMAT_VERSION 1
#define SAVE_NO_TIME -1.0f
// A run keeps at most this many samples of its ghost, and at most one every 1/240 s of its
// clock (slow motion steps the clock by a millisecond a frame): some two minutes of a run.
#define GHOST_MAX_SAMPLES 30000
#define GHOST_SAMPLE_SPACING (1.0f / 240.0f)

// Where the character was at a time of a run's clock, as the ghost shows it.
typedef struct GhostSample_st {
    float time;    // the level clock's current_time, seconds
    Vec2 position; // the body's top-left corner, world pixels
    u8_t sprite;   // the pose: a SpriteID
    bool_t flip_x; // facing left
} GhostSample;

typedef struct GhostRun_st {
    size_t n_samples;
    size_t capacity;
    GhostSample* samples; // owned; times never decrease
} GhostRun;

typedef struct SaveLevel_st {
    float target_time; // the menu's target for the level, exactly; -1.0 for none
    float best_time;   // -1.0 for none
    uint32_t finished; // runs that reached the goal and were stored
    uint32_t
        best_serial;   // names the files of the best run (ghost, replay); 0 for none on the stick
    GhostRun best_run; // the best run's ghost; empty when there is none
    // The best run's splits, one for each objective of the level; none (0) when the best was
    // kept before splits were, or the level has no objectives.
    uint32_t n_splits;
    float splits[SAVE_MAX_SPLITS];
} SaveLevel;

// A level served in place of one of the fourteen, kept by the key of its content.
typedef struct SaveServed_st {
    char key[SAVE_KEY_SIZE];
    SaveLevel level;      // its ghost is read only while it is played
    bool_t target_stored; // the menu stored a target for it in this run of the program
} SaveServed;

typedef struct Save_st {
    bool_t kept;           // on the memory stick; otherwise in memory only
    bool_t write_reported; // a failed write was reported: the next ones are not
    uint32_t serial;       // the last serial given to a best run's files
    SaveLevel levels[_LEVEL_ID_COUNT_];
    bool_t target_stored[_LEVEL_ID_COUNT_]; // the menu stored one in this run of the program
    size_t n_served;
    SaveServed served[SAVE_MAX_SERVED]; // in the order they were first kept
    // The key of each level's file as the game reads it now: "" for the disc's own.
    char level_keys[_LEVEL_ID_COUNT_][SAVE_KEY_SIZE];
    // The run being played, for its ghost: filled as it goes, kept when it is the best.
    LevelID run_level; // _LEVEL_ID_COUNT_ while none
    GhostRun run;      // room for GHOST_MAX_SAMPLES, taken at start-up
    float run_clock;   // the clock's time at the last frame followed
    // The run's splits so far: the clock's time at which each objective switched on, -1 while
    // it is off.
    uint32_t run_n_splits;
    float run_splits[SAVE_MAX_SPLITS];
    // The run that touched its goal: kept at the end of that frame. Its end screen shows what
    // the level held before it.
    bool_t goal_seen;    // the wind-down of the run followed has begun
    bool_t goal_pending; // the goal was touched in this frame
    bool_t run_kept;     // kept at its goal: the menu's store of its time only sets the target
    LevelID kept_level;
    float kept_time;
    float best_before;        // the level's best before the run
    bool_t kept_best;         // a new best: ghost_before holds the ghost shown during the run
    GhostRun ghost_before;    // the previous best's ghost, while the end screen shows
    uint32_t n_splits_before; // the previous best's splits, while the end screen shows
    float splits_before[SAVE_MAX_SPLITS];
} Save;

// At start-up, after the states are built: the save is read (when the system lets the game
// keep one), the starting values go through the system (a replay played back brings its own),
// and every menu button takes its level's target.
void save_init(Save* save, GameState* game_state);

// Before a frame's update: whether a finished run waits to be stored by the menu.
bool_t save_run_pending(const GameState* game_state);

// After a frame's update of state drawn: follows the run for its ghost, notes a goal touched in
// this frame and, when the menu has just stored a finished run's time (pending was true), keeps
// it as the level's target.
void save_after_step(Save* save, const GameState* game_state, GameStateID drawn, bool_t pending);

// At the very end of a frame, once it is shown and its clock read: a run that touched its goal
// in this frame is kept (its time, the count, the best with its ghost and the replay of the
// program's run up to this frame). Nothing else happens here, and the frames do not change.
void save_end_frame(Save* save);

// The record of level as the game reads it now: one of the fourteen, or that of the level served
// in its place (an empty one when the save holds none for it). Null for no level.
const SaveLevel* save_level_record(const Save* save, LevelID level);
// What a run's screen shows of its level: during the end screen of a run kept at its goal, the
// best and the ghost from before it; else the record's.
float save_shown_best(const Save* save, const GameState* game_state);
const GhostRun* save_shown_ghost(const Save* save, const GameState* game_state);
// The best splits a run's screen compares with, as save_shown_best: *count of them (0 for none).
const float* save_shown_splits(const Save* save, const GameState* game_state, uint32_t* count);

// The finished run of level with time (the clock's), and its ghost (null for none): the target,
// the count, the best; written to the stick when kept. True when it was a new best.
bool_t save_finish_run(Save* save, LevelID level, float time, const GhostRun* run);

// Splits as words: "T1,T2,...,Tn" (times as save_format_time writes them), "-" for none.
// save_parse_splits reads them back; false when a word is not a time or there are too many.
void save_format_splits(const float* splits, uint32_t count, char* text, size_t size);
bool_t save_parse_splits(const char* word, size_t length, float* splits, uint32_t* count);

// The sample of a ghost run to show at clock time: the last one at or before it; null before
// the first and after the run's end (its last sample).
const GhostSample* ghost_run_sample_at(const GhostRun* run, float time);

// The text formats, for the save's files and the system's starting values. A time is written
// with nine significant digits, which give back the very same float.
void save_format_time(float time, char* text, size_t size);
// "-1" or a finite time from 0; false otherwise.
bool_t save_parse_time(const char* word, size_t length, float* time);

// The save file's text, and the words of the starting values: 14 times or 14 counts.
size_t save_text_format(const Save* save, char* text, size_t size);
// Reads a save file's text into *save (its levels, served levels and serial; the ghosts of the
// fourteen are left alone, the served levels have none). False, with the line and what is wrong
// in *error, when it is not a save this build reads; *newer is set when it is a save of a later
// format, which must be left as it is.
bool_t save_text_parse(const char* text, size_t length, Save* save, bool_t* newer, char* error,
                       size_t error_size);

// A served level's key as the save writes it: 32 lowercase hex digits.
bool_t save_key_valid(const char* key, size_t length);

// The samples of a ghost run as words "TIME,X,Y,<sprite>l|r", one space apart (a file puts one a
// line). Returns the length the whole text needs; writes as much as fits, ending it with a 0.
size_t ghost_run_format_samples(const GhostRun* run, char separator, char* text, size_t size);
// Reads samples separated by blanks or line ends into *run (grown as needed; emptied first).
// False, with what is wrong, when a word is not a sample or the times go back.
bool_t ghost_run_parse_samples(GhostRun* run, const char* text, size_t length, char* error,
                               size_t error_size);
// Copies the samples of from into to, grown as needed; false when there is no memory for them.
bool_t ghost_run_copy(GhostRun* to, const GhostRun* from);
void ghost_run_free(GhostRun* run);
