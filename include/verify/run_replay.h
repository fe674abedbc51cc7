// A run replay: one run of one level, from the frame the level is entered from the menu to the
// frame its goal is touched, with only what that run's frames depend on. Text:
//
//   zelto-run 1                             the format and its version, always the first line
//   rules 1                                 the version of the game's rules it was played by
//   build Zelto 1.1                         the build that recorded it (the rest of the line)
//   level <64 hex digits> Level3            the level by content (BLAKE2b-256), and its name
//   start clock headless|steady|wall        how the console's clock ran
//   start target 8.21679688                 the target shown dimmed (seconds, -1 for none)
//   start elapsed 3f800000                  the game's running total of time steps, as bits
//   start held 0                            the buttons held before the first frame (hex)
//   start pictures 1|0                      the frames carry picture hashes (0: the extras were on)
//   start player 0,3f000000,1,...           what the character carries from the runs before it
//                                           (run_carry_*: its poses' frames and ticks, hex)
//   <step> <make>/<press>/<break> <state> <picture>    one line per frame
//   end <frames>                            the last line, ending with a newline
//
// A frame's step is the clock's step the game took in that frame (microseconds), its latch the
// pad it read (hex masks), its state the XXH3-64 of the game's state after the update
// (run_state_hash), its picture the XXH3-64 of the picture shown at its blank, as the frame
// hashes have it, or "-" when the run carries none.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#define RUN_REPLAY_FORMAT_VERSION 1
// The version of the game's rules: everything that decides a run's frames and state (physics,
// collisions, the clock, the drawing). Raised whenever a change alters any committed run's
// state or picture hashes (tests/data/run_rules.txt keeps them, keyed by this version).
#define RUN_RULES_VERSION 1
// Thirty minutes of play.
#define RUN_REPLAY_MAX_FRAMES 108000u
// A frame line is at most about 80 bytes.
#define RUN_REPLAY_MAX_BYTES (108000u * 96u + 4096u)
// The only clock step of a steady run: one blank.
#define RUN_STEADY_STEP 16667u
#define RUN_CARRY_COUNT 10

typedef enum RunClock_e {
    RUN_CLOCK_HEADLESS,
    RUN_CLOCK_STEADY,
    RUN_CLOCK_WALL,
} RunClock;

typedef struct RunFrame_st {
    uint32_t step; // microseconds
    uint32_t make;
    uint32_t press;
    uint32_t broke;
    uint64_t state;
    uint64_t picture;
} RunFrame;

typedef struct RunReplay_st {
    uint32_t rules = 0;
    std::string build;
    uint8_t level[32] = {}; // BLAKE2b-256 of the level by content
    std::string level_name;
    RunClock clock = RUN_CLOCK_HEADLESS;
    float target = -1.0f;
    uint32_t elapsed_bits = 0;
    uint32_t held = 0;
    bool pictures = false;
    // What the character keeps from earlier runs and a restart does not set again: the idle
    // and running poses' frame, tick left (bits) and tick running; the jump forgiveness timer's
    // time left (bits) and the last update's step (bits); the press chain's timer running and
    // its time left (bits), which a restart lets run on.
    uint32_t carry[RUN_CARRY_COUNT] = {};
    std::vector<RunFrame> frames;
} RunReplay;

// Parses a whole run replay into *run (its frames vector reused: no allocation once it is
// large enough). On a malformed one returns false with *error saying where and what.
bool run_replay_parse(const char* text, size_t size, RunReplay* run, std::string* error);

// Reads at most RUN_REPLAY_MAX_BYTES of the file into *buffer and parses it.
bool run_replay_load(const char* path, std::string* buffer, RunReplay* run, std::string* error);

std::string run_replay_format(const RunReplay* run);

// Whether every step is one blank and the clock was not the desktop's.
bool run_replay_steady(const RunReplay* run, uint32_t* first_unsteady);

// The level by content: BLAKE2b-256 (no key, src/verify/blake2b.h) over the level
// file's size as 8 bytes little-endian, its bytes, the metadata's size likewise (0 for none)
// and the metadata's bytes.
void run_level_hash(const void* level, size_t level_size, const void* meta, size_t meta_size,
                    uint8_t out[32]);
std::string run_level_hash_hex(const uint8_t hash[32]);
bool run_level_hash_parse(const char* hex, uint8_t out[32]);
