// The game's state after a frame's update, as a canonical encoding hashed with XXH3-64: every
// value that decides play, field by field in a fixed order, floats by their bits, little-endian,
// so that the same play gives the same hash on any machine and any compiler's struct layout.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "game_state/game_state.h"
#include "verify/run_replay.h"

typedef struct RunStateHasher_st {
    std::vector<uint8_t> bytes; // the encoding, reused frame after frame
    uint64_t walls;             // the level's walls, hashed once when the run starts
} RunStateHasher;

// Takes in the loaded level's walls (and sizes the buffer for its objectives): at the start of
// each run, after the level is loaded.
void run_state_begin(RunStateHasher* hasher, const GameState* game);

// The hash of the state now. Allocates nothing once begun.
uint64_t run_state_hash(RunStateHasher* hasher, const GameState* game);

// What the character carries from earlier runs (RunReplay.carry): taken at a run's start, put
// back before a replayed run's first frame.
void run_carry_take(const GameState* game, uint32_t carry[RUN_CARRY_COUNT]);
void run_carry_apply(GameState* game, const uint32_t carry[RUN_CARRY_COUNT]);
