// The host's settings, read once from the environment when the platform starts, and the way the
// host ends (host_fail.h has its faults).
#pragma once

#include <stdint.h>

#include <string>

#include "platform/common/host_fail.h"
#include "platform/common/input_script.h"
#include "platform/common/replay.h"

typedef struct HostOptions_st {
    uint32_t frame_limit; // the exit request is raised during this frame; 0: never
    bool has_clock_start;
    uint32_t clock_start; // only meaningful while has_clock_start
    bool has_script;
    InputScript script;            // only meaningful while has_script
    std::string frame_hashes_path; // empty: no hash file
    // Playing a replay back (ZELTO_REPLAY): it brings the clock's readings, the pad and the end,
    // and from version 2 on the starting state, which the backend applies.
    bool replaying;
    bool has_replay_start;
    ReplayStart replay_start; // only meaningful while has_replay_start
    // The player's options: ZELTO_EXTRAS (the backend's default when unset) and ZELTO_GHOST (on
    // when unset), or a replay's when one plays back.
    bool extras = false;
    bool ghost = true;
    // ZELTO_PAUSE_ON_BLUR (on when unset): a level pauses when the window or page loses focus.
    // Not a starting state: the pause it makes comes as a START press on the pad.
    bool pause_on_blur = true;
    // The game keeps a save on the memory stick: there is one, and no replay plays back.
    bool save = false;
} HostOptions;

// The settings read at start-up, for the console services.
const HostOptions* host_options_get(void);

// Starts the platform, once, on the first console service the game calls (main's first call
// is the creation of the callback thread, so this happens before the first frame). Bad
// settings end the process with a message on standard error and status 2.
void host_start(void);

// Ends the process with the status: the backend is shut down, the hash file closed and standard
// output flushed. No destructors run, since the game's other threads are still about. A status
// of 0 becomes the one host_cut_short gave, if it was called. Only the thread that started the
// platform (the game's) shuts the backend down and closes the hash file; from any other the
// process just ends.
[[noreturn]] void host_end(int status);

// The run is ended from outside the game: the display was lost, a library called exit(), the
// replay is full. Says why on standard error (one line, prefixed with the program's name), makes
// the program end with status (not 0) and raises the exit request, so the game ends its run the
// usual way and a recording is completed. Should the game not have ended a few seconds later,
// the process ends without it, the recording completed as far as it got. Only the first call
// counts; any thread may call it.
void host_cut_short(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether the game's arrangement is in place: an exit callback registered, so the game ends
// through it and sceKernelExitGame, never by returning from main or by exit().
bool kernel_exit_callback_registered(void);
