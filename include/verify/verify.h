// The verifier: plays run replays again in one long-lived process, which loads the sprites once
// and resets the game for each run. One verifier per process (the game is one).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "game_state/game_state.h"
#include "verify/run_replay.h"

typedef enum VerifyMode_e {
    VERIFY_QUICK, // the frames run without drawing; the states are checked
    VERIFY_FULL,  // drawn too; the pictures are checked beside the states
} VerifyMode;

typedef struct VerifyResult_st {
    std::string verdict; // "verified", "differs at frame N", "did not finish", "not steady",
                         // "other rules", "level not found", "cpu limit", "malformed: ..."
    uint32_t rules;
    uint8_t level[32];
    bool has_level; // the run replay named a level
    bool finished;  // the goal was touched at the run's last frame
    float time;     // the level clock at the goal
    uint32_t frames;
    double cpu_seconds;
    bool pictures_checked;
} VerifyResult;

// For tests that plant a fault in the game as it plays a run: called after the level is loaded,
// before each frame (1 being the first), and in each drawn frame after its drawing, before the
// picture is shown.
typedef struct VerifyHooks_st {
    void (*after_load)(GameState* game, void* context);
    void (*before_frame)(GameState* game, uint32_t frame, void* context);
    void* context;
    void (*before_show)(void* context) = nullptr;
} VerifyHooks;

// Starts the game once: disc_dir the folder holding resources/ (null: the program's own disc).
void verify_start(const char* disc_dir);

// Levels a run may name, by content: a level file (its .meta beside it, when there is one), or
// every *.level file of a folder. False, with *error, when it cannot be read.
bool verify_add_level(const char* path, std::string* error);
bool verify_add_levels(const char* folder, std::string* error);
// A level held in memory (bytes of the level file and of its metadata); its content hash out.
void verify_add_level_bytes(const std::string& name, const std::string& level,
                            const std::string& meta, uint8_t hash[32]);

// Verifies one run replay. cpu_limit: seconds of processor time before the run is stopped.
// ghost: when given, the run is followed as the save follows a run for its ghost, and *ghost
// gets the samples of the frames played (ghost_run_format_samples' words, one space apart; ""
// for a run that played no frame).
void verify_run(const RunReplay* run, VerifyMode mode, double cpu_limit, VerifyResult* result,
                const VerifyHooks* hooks = nullptr, std::string* ghost = nullptr);

// Reads a run replay's file and verifies it; a file that cannot be read or parsed is
// "malformed: ...". ghost as verify_run's.
void verify_file(const char* path, VerifyMode mode, double cpu_limit, VerifyResult* result,
                 std::string* ghost = nullptr);

// The JSON line the verifier prints for a run, without its newline; with "ghost" (a string)
// when ghost is given.
std::string verify_result_json(const char* file, const VerifyResult* result,
                               const std::string* ghost = nullptr);
