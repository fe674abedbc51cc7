// Replays on the host: ZELTO_RECORD records a run of the game into a replay file (either
// backend); ZELTO_REPLAY plays one back, feeding the game the recorded clock readings and
// latches and checking the hash of every frame it shows. The console services call in here;
// without either setting each call hands the live value straight back.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/common/frame_hash.h"
#include "platform/common/host_options.h"
#include "platform/ctrl.h"

// Reads ZELTO_RECORD, ZELTO_RECORD_VERSION and ZELTO_REPLAY, before the backend reads its
// settings. A replay is loaded and its level files compared with the disc's here, so a
// malformed or outdated replay stops the program before its first frame (status 2); its
// starting state goes into *options for the backend to apply.
void replay_configure(HostOptions* options);

// The names of the level files the game loads from its level folder (Level1.level, Level1.meta
// ...): the only ones a replay keeps the hash of, and the only ones compared when it is played
// back (a metadata file that a replay does not name is one from after it).
std::vector<std::string> replay_level_files(void);

// Opens the recording (FILE.part until the run ends), once the backend has started, and starts
// keeping the run for system_save_replay while the game keeps a save. The header is written at
// the first frame, once the game has given its starting values.
void replay_start(const HostOptions* options);

// system_start_value: recorded into the replays, or, playing one back, taken from it.
const char* replay_start_value(const char* key, const char* found);

// system_save_replay: the run kept so far, as a replay file at the console path.
int replay_save_session(const char* path);

// Whether the run is being kept for system_save_replay: then every shown frame's XXH3 hash goes
// to replay_session_frame_shown.
bool replay_session_wants_frames(void);
void replay_session_frame_shown(uint64_t xxh3_hash);

// The clock reading the game gets for the live one: the live one while recording (which keeps
// it), the recorded one while playing back.
uint32_t replay_clock_read(uint32_t live);

// A latch read: kept while recording, replaced by the recorded one while playing back.
void replay_latch_read(SceCtrlLatch* latch);

// Whether a replay is being recorded or played back: then every shown frame's hash is wanted,
// of the kind *kind is set to (that of the replay's version).
bool replay_wants_frames(FrameHashKind* kind);

// What the display is to do after a shown frame.
typedef enum ReplayShown_e {
    REPLAY_SHOWN_GO_ON,
    REPLAY_SHOWN_LAST, // the replay's last frame: the exit request is raised at this blank
    REPLAY_SHOWN_FULL, // the recording can hold no more: the run is cut short at this frame
} ReplayShown;

// The hash (frame_hash_picture, of the kind wanted) of the picture the vertical blank showed.
// Playing back, a frame that differs from the replay ends the program (status 1). For
// REPLAY_SHOWN_FULL, *frame and *limit (the replay's size limit in bytes) are set for the
// message.
ReplayShown replay_frame_shown(uint64_t hash, uint32_t* frame, uint64_t* limit);

// The game ends by its exit request: the recording is completed and renamed to FILE; a playback
// that did not reach its end or received less than recorded ends the program (status 1), one
// that did says "replay verified: N frames".
void replay_finish(void);
