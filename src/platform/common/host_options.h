// The host's settings, read once from the environment when the platform starts, and the way the
// host reports a fault and ends.
#pragma once

#include <stdint.h>

#include <string>

#include "input_script.h"
#include "replay.h"

typedef struct HostOptions_st {
    uint32_t frame_limit;          // the exit request is raised during this frame; 0: never
    bool has_clock_start;
    uint32_t clock_start;          // only meaningful while has_clock_start
    bool has_script;
    InputScript script;            // only meaningful while has_script
    std::string frame_hashes_path; // empty: no hash file
    // Playing a replay back (ZELTO_REPLAY): it brings the clock's readings, the pad and the end,
    // and from version 2 on the starting state, which the backend applies.
    bool replaying;
    bool has_replay_start;
    ReplayStart replay_start; // only meaningful while has_replay_start
} HostOptions;

// Starts the platform, once, on the first console service the game calls (main's first call
// is the creation of the callback thread, so this happens before the first frame). Bad
// settings end the process with a message on standard error and status 2.
void host_start(void);

// Ends the process with the status: the backend is shut down, the hash file closed and standard
// output flushed. No destructors run, since the game's other threads are still about.
[[noreturn]] void host_end(int status);

// Ends the process at once: the message (one line, prefixed with the program's name) goes to
// standard error, the backend is shut down, the status is the given one.
[[noreturn]] void host_fail(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The value of an environment variable, or null when it is unset or empty.
const char* host_env(const char* name);

// A whole decimal number from 0 to 2^32 - 1, digits only.
bool host_parse_u32(const char* text, uint32_t* value);
