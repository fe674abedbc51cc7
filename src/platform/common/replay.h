// Replays: every value a run of the game received from outside (each clock reading, each pad
// latch, the frame of the exit request), the hash of every frame it showed, the build that
// recorded it, the state it started from and the level files it had. Text, one line per run of
// identical frames:
//
//   zelto-replay 2                          the format and its version, always the first line
//   build Zelto 1.1                         the build that recorded it (the rest of the line)
//   start clock steady                      the starting state, one setting a line
//   level Level1.level 5d1c0f3e2b4a6978     a level file at record time: name, hash
//   1 4c1f0e6b2a3d5e7f 0 0 0 L0/0/0         frames, the hash shown at their blank, their events
//   29 9a8b7c6d5e4f3a2b 16667 0 L0/0/0
//   exit 30 16667                           the last frame (the exit request's), the events after
//                                           its blank; nothing may follow, and the line ends
//                                           with a newline
//
// Version 2 hashes frames and level files with XXH3-64 and holds the starting state: everything
// besides the pad and the clock's readings that changes the frames. Version 1 hashed with
// FNV-1a 64 and had no "start" lines; it is still read and played.
//
// A frame's events are what the game received from the previous blank (or the start) up to its
// own blank, in order: a decimal number is a clock reading, that many microseconds after the
// reading before (the first: after 0), modulo 2^32; L<make>/<press>/<break> is a latch read with
// uiMake, uiPress and uiBreak as hex masks (uiRelease is the complement of uiPress). "N <hash>
// <events>" stands for N frames in a row with the same hash and events. Lines starting with #
// and blank lines are ignored, anywhere before the exit line.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/common/frame_hash.h"

// The version the recorder writes, and the oldest one still read.
#define REPLAY_FORMAT_VERSION 2
#define REPLAY_FORMAT_OLDEST 1

// How the console's clock ran while the run was recorded.
typedef enum ReplayClock_e {
    REPLAY_CLOCK_HEADLESS, // zelto-headless: one blank period a blank, and no real time
    REPLAY_CLOCK_STEADY,   // the window on the 60 Hz schedule: one blank period a blank
    REPLAY_CLOCK_WALL,     // the window with ZELTO_CLOCK=wall: the desktop's monotonic clock
} ReplayClock;

// One of the game's own starting values: what it took from its save, as words of text.
typedef struct ReplayStartValue_st {
    std::string key;   // "targets", or for a value of one level "ghost-run 3"
    std::string value; // the words after the key, one space apart
} ReplayStartValue;

// The starting state: what the host applies before the first frame when it plays the replay.
// Each setting is one line "start <key> <value>"; a key a later build adds has a default, the
// behaviour from before it, so that replays without it still play, and a setting at its
// default is left out when a replay is written.
//
//   start clock headless|steady|wall     how the console's clock ran; always given
//   start extras 0|1                     the extras layer drawn over the game (default 0)
//   start ghost 0|1                      the ghost of the best run shown at the start (0)
//   start targets T1 ... T14             each level's target time, exactly as the game keeps it
//                                        (seconds, -1 for none; default all -1)
//   start bests B1 ... B14               each level's best time (-1 for none; default all -1)
//   start finished N1 ... N14            the finished runs of each level (default all 0)
//   start ghost-run L T,X,Y,P ...        the best run of level L (1 to 14) as the ghost shows
//                                        it: at clock time T the character's top-left corner
//                                        at (X, Y) in pose P, a sprite number and l or r for
//                                        the way it faces (default: none)
//   start board-ask 1 BOARD NAME         the extras ask once whether to post the player's times
//                                        to BOARD as NAME (default 0: not asked)
typedef struct ReplayStart_st {
    ReplayClock clock;
    bool extras = false;
    bool ghost = false;
    std::vector<ReplayStartValue> values = {}; // the game's, in the order of the keys above
} ReplayStart;

// Whether text is a value of the game's starting key (the key as in ReplayStartValue): true
// when it is; false, with *what saying what it must be, when it is not or the key is unknown.
bool replay_start_value_check(const std::string& key, const std::string& text, std::string* what);

// The value of the game's starting key that a replay without it stands for; "" for none.
std::string replay_start_value_default(const std::string& key);

// Where a value of the game's key stands among the others in a replay: by the order of the keys,
// then of the levels.
size_t replay_start_value_rank(const std::string& key);

// The largest replay: the reader refuses a larger file, and the recorder ends the game before
// its replay would grow past it. An hour of play recorded in the window is about 10 MiB.
#define REPLAY_MAX_BYTES (64u * 1024u * 1024u)

typedef enum ReplayEventKind_e {
    REPLAY_EVENT_CLOCK, // a reading of the microsecond clock
    REPLAY_EVENT_LATCH, // a read of the pad latch
} ReplayEventKind;

typedef struct ReplayEvent_st {
    ReplayEventKind kind;
    uint32_t delta; // only meaningful for a clock reading: microseconds since the reading before
    uint32_t make;  // only meaningful for a latch read: uiMake
    uint32_t press; // only meaningful for a latch read: uiPress; uiRelease is ~press
    uint32_t broke; // only meaningful for a latch read: uiBreak
} ReplayEvent;

typedef struct ReplayLevel_st {
    std::string name; // a plain file name: letters, digits, '.', '_', '-'; not "." or ".."
    uint64_t hash;    // of the file's bytes: XXH3-64 from version 2 on, FNV-1a 64 in version 1
} ReplayLevel;

typedef struct ReplayRun_st {
    uint32_t end;       // frames of the replay up to and including this run
    uint64_t hash;      // of the picture shown at each of its frames' blanks
    size_t first_event; // into Replay.events: the events of each of its frames
    size_t event_count;
} ReplayRun;

typedef struct Replay_st {
    std::string build;               // the build that recorded it, e.g. "Zelto 1.1"
    std::vector<ReplayLevel> levels; // the level files at record time, each name once
    std::vector<ReplayEvent> events; // every run's events, run after run, then the exit's
    std::vector<ReplayRun> runs;     // in order, each end beyond the one before
    uint32_t frame_count;            // the last run's end: the frame of the exit request
    size_t exit_first_event;         // into events: what came after the last frame's blank
    size_t exit_event_count;
    uint32_t version;  // REPLAY_FORMAT_OLDEST to REPLAY_FORMAT_VERSION
    ReplayStart start; // only meaningful from version 2 on
} Replay;

// Parses a whole replay. On a malformed one, leaves *replay as it was, sets *error to
// "<name>:<line>: <what is wrong>" and returns false. A replay holds at least one frame.
bool replay_parse(const std::string& text, const std::string& name, Replay* replay,
                  std::string* error);

// Reads and parses the file at path; errors as replay_parse, or naming the file when it cannot
// be read.
bool replay_load(const char* path, Replay* replay, std::string* error);

// The hash of frames and level files in a replay of this version.
FrameHashKind replay_hash_kind(uint32_t version);

// The lines of a replay, each with its newline; the recorder writes them as the run goes. A
// version 1 header leaves the starting state out.
std::string replay_format_header(uint32_t version, const std::string& build,
                                 const ReplayStart* start, const std::vector<ReplayLevel>& levels);
std::string replay_format_frames(uint32_t frames, uint64_t hash, const ReplayEvent* events,
                                 size_t count);
std::string replay_format_exit(uint32_t frame_count, const ReplayEvent* events, size_t count);

// The whole text of a replay, as the recorder would have written it.
std::string replay_format(const Replay* replay);

// The word of a clock in a "start clock" line.
const char* replay_clock_name(ReplayClock clock);

// Whether a level file's name can stand in a replay: letters, digits, '.', '_' and '-', at most
// 255 of them, and not "." or "..".
bool replay_level_name_is_plain(const std::string& name);

// Whether two events are the same reading or read.
bool replay_event_equal(const ReplayEvent* a, const ReplayEvent* b);
