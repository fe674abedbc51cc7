#include "platform/common/replay_host.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/frame_hash.h"
#include "platform/common/io_host.h"
#include "platform/common/host_fail.h"
#include "platform/common/out_file.h"
#include "platform/io.h"
#include "platform/host.h" // host_replay_limit_set, defined here
#include "platform/common/replay.h"
#include "platform/common/text_file.h"

// The build's name and version, and the game's level folder; set by the build.
#ifndef ZELTO_REPLAY_BUILD
#define ZELTO_REPLAY_BUILD "Zelto"
#endif
#ifndef ZELTO_REPLAY_LEVELS_DIR
#define ZELTO_REPLAY_LEVELS_DIR "umd0:/resources/levels"
#endif

typedef enum ReplayMode_e {
    REPLAY_MODE_OFF,
    REPLAY_MODE_RECORD,
    REPLAY_MODE_PLAY,
} ReplayMode;

typedef struct ReplayRecording_st {
    uint32_t version; // of the format written
    std::string path; // FILE; the run is written to FILE.part until it ends
    std::string part_path;
    OutFile file;
    bool in_memory;      // the session: kept in text rather than written to a file
    std::string text;    // only meaningful while in_memory: what is written so far
    bool header_written; // at the first frame's blank, once the game has given its start
    uint32_t clock;      // the last reading; 0 before the first
    std::vector<ReplayEvent> events;      // received since the last blank
    uint32_t frames;                      // shown so far
    uint32_t held_frames;                 // frames not yet written, all alike; 0: none
    uint64_t held_hash;                   // only meaningful while held_frames > 0
    std::vector<ReplayEvent> held_events; // only meaningful while held_frames > 0
    uint64_t bytes;                       // written so far
    bool full;                            // the game was asked to end: the replay is full
    // FILE is a device, a pipe or standard output: written into as the run goes.
    bool streamed = false;
} ReplayRecording;

// replay stays as loaded; run, frame and received are the cursor into it. A run's events are
// stored once and handed out again for each of its frames, so received counts from the run's first
// event.
typedef struct ReplayPlayback_st {
    std::string path;
    Replay replay;
    size_t run;      // the run of the frame under way; runs.size() after the last blank
    uint32_t frame;  // the frame under way, from 1
    size_t received; // events the frame under way has received (after the last blank: the exit's)
    uint32_t clock;  // the last reading handed out
} ReplayPlayback;

static std::mutex replay_mutex;
static ReplayMode replay_mode = REPLAY_MODE_OFF;
static ReplayRecording recording = {
    REPLAY_FORMAT_VERSION, {}, {}, {nullptr, 0, 0}, false, {}, false, 0, {}, 0, 0, 0, {}, 0, false};
// The run so far, kept while the game keeps a save, so that it can save the replay of a best
// run (system_save_replay). It stops, for good, once it would grow past what a replay may hold.
static bool session_on = false;
static ReplayRecording session = {
    REPLAY_FORMAT_VERSION, {}, {}, {nullptr, 0, 0}, true, {}, false, 0, {}, 0, 0, 0, {}, 0, false};
// The starting state every recording writes: the host's settings, and the game's values as
// system_start_value handed them back.
static ReplayStart recording_start = {REPLAY_CLOCK_HEADLESS};
// The game's values handed back, by key; they live for the whole run.
static std::map<std::string, std::string> start_values;
// The largest replay the recorder writes: what the reader accepts (host_replay_limit_set lowers
// it for tests).
static uint64_t replay_limit = REPLAY_MAX_BYTES;
static ReplayPlayback playback = {
    {}, {{}, {}, {}, {}, 0, 0, 0, 0, {REPLAY_CLOCK_HEADLESS}}, 0, 1, 0, 0};

// The level files the game loads from its level folder, and beside each its metadata (the name,
// hint and par time the extras show). Nothing else there can change a run, so nothing else is
// hashed: a copy or a backup left beside them changes nothing.
#define REPLAY_LEVEL_COUNT 14

std::vector<std::string> replay_level_files(void) {
    std::vector<std::string> names;
    for (int level = 1; level <= REPLAY_LEVEL_COUNT; ++level) {
        names.push_back("Level" + std::to_string(level) + ".level");
        names.push_back("Level" + std::to_string(level) + ".meta");
    }
    return names;
}

// Metadata came later than the replays: one that a replay does not name was not there when it
// was recorded, and the frames it recorded did not show it.
static bool replay_is_metadata(const std::string& name) {
    const std::string suffix = ".meta";
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

static bool replay_level_is_loaded(const std::string& name) {
    const std::vector<std::string> names = replay_level_files();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The game's level files on the disc now, by name, with their hashes of the kind given; a
// missing one is left out. setting names the variable in messages.
static std::vector<ReplayLevel> replay_levels_now(const char* setting, FrameHashKind kind) {
    std::vector<ReplayLevel> levels;
    std::string dir_path;
    if (!io_host_path(ZELTO_REPLAY_LEVELS_DIR, &dir_path)) {
        return levels; // an unmapped device: the game cannot open a level either
    }
    for (const std::string& name : replay_level_files()) {
        const std::string path = dir_path + "/" + name;
        struct stat info = {};
        if (stat(path.c_str(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                continue;
            }
            host_fail(2, "%s: cannot read the level file '%s': %s", setting, path.c_str(),
                      strerror(errno));
        }
        if (!S_ISREG(info.st_mode)) {
            continue; // the game cannot load it either
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            host_fail(2, "%s: cannot read the level file '%s': %s", setting, path.c_str(),
                      strerror(errno));
        }
        FrameHasher hasher = {};
        frame_hasher_init(&hasher, kind);
        char chunk[65536] = {};
        for (;;) {
            const ssize_t got = text_file_read_chunk(fd, chunk, sizeof chunk);
            if (got < 0) {
                host_fail(2, "%s: cannot read the level file '%s': %s", setting, path.c_str(),
                          strerror(errno));
            }
            if (got == 0) {
                break;
            }
            frame_hasher_add(&hasher, chunk, (size_t)got);
        }
        close(fd);
        levels.push_back(ReplayLevel{name, frame_hasher_value(&hasher)});
        frame_hasher_free(&hasher);
    }
    return levels;
}

// Refuses a replay whose level files are not the disc's: the run would not be the same run.
static void replay_check_levels(const Replay* replay) {
    const std::vector<ReplayLevel> now =
        replay_levels_now("ZELTO_REPLAY", replay_hash_kind(replay->version));
    for (const ReplayLevel& then : replay->levels) {
        if (!replay_level_is_loaded(then.name)) {
            continue; // recorded by a build that hashed the whole folder; the game never loads it
        }
        const auto found = std::find_if(now.begin(), now.end(), [&](const ReplayLevel& level) {
            return level.name == then.name;
        });
        if (found == now.end()) {
            host_fail(2, "replay: %s has changed since the replay was recorded (it is gone)",
                      then.name.c_str());
        }
        if (found->hash != then.hash) {
            host_fail(2, "replay: %s has changed since the replay was recorded", then.name.c_str());
        }
    }
    for (const ReplayLevel& level : now) {
        const bool recorded =
            std::any_of(replay->levels.begin(), replay->levels.end(),
                        [&](const ReplayLevel& then) { return then.name == level.name; });
        if (!recorded && !replay_is_metadata(level.name)) {
            host_fail(2, "replay: %s has been added since the replay was recorded",
                      level.name.c_str());
        }
    }
}

void replay_configure(HostOptions* options) {
    const char* record_path = host_env("ZELTO_RECORD");
    const char* replay_path = host_env("ZELTO_REPLAY");
    const char* record_version = host_env("ZELTO_RECORD_VERSION");
    if (record_path != nullptr && replay_path != nullptr) {
        host_fail(2, "ZELTO_RECORD and ZELTO_REPLAY cannot be used together");
    }
    if (record_version != nullptr) {
        if (record_path == nullptr) {
            host_fail(2, "ZELTO_RECORD_VERSION needs ZELTO_RECORD, the replay file to record");
        }
        uint32_t version = 0;
        if (!host_parse_u32(record_version, &version) || version < REPLAY_FORMAT_OLDEST ||
            version > REPLAY_FORMAT_VERSION) {
            host_fail(2, "ZELTO_RECORD_VERSION must be a replay format from %d to %d, got '%s'",
                      REPLAY_FORMAT_OLDEST, REPLAY_FORMAT_VERSION, record_version);
        }
        recording.version = version;
    }
    if (record_path != nullptr) {
        recording.path = record_path;
        recording.part_path = recording.path + ".part";
        replay_mode = REPLAY_MODE_RECORD;
        return;
    }
    if (replay_path == nullptr) {
        return;
    }
    // The replay brings its own clock, pad and end.
    if (options->has_script) {
        host_fail(2, "ZELTO_REPLAY plays the recorded pad; ZELTO_INPUT cannot be used with it");
    }
    if (options->frame_limit != 0) {
        host_fail(2,
                  "ZELTO_REPLAY ends where the replay ends; ZELTO_FRAMES cannot be used with it");
    }
    if (options->has_clock_start) {
        host_fail(2, "ZELTO_REPLAY plays the recorded clock; ZELTO_CLOCK_START cannot be used "
                     "with it");
    }
    std::string error;
    if (!replay_load(replay_path, &playback.replay, &error)) {
        host_fail(2, "%s", error.c_str());
    }
    playback.path = replay_path;
    if (playback.replay.build != ZELTO_REPLAY_BUILD) {
        fprintf(stderr, "%s: replay: recorded by %s, played by %s\n", program_invocation_short_name,
                playback.replay.build.c_str(), ZELTO_REPLAY_BUILD);
    }
    replay_check_levels(&playback.replay);
    for (const char* setting : {"ZELTO_EXTRAS", "ZELTO_GHOST"}) {
        if (host_env(setting) != nullptr) {
            host_fail(2, "ZELTO_REPLAY starts as the recorded run did; %s cannot be used with it",
                      setting);
        }
    }
    options->extras = playback.replay.start.extras;
    options->ghost = playback.replay.start.ghost;
    options->replaying = true;
    options->has_replay_start = playback.replay.version >= 2;
    options->replay_start = playback.replay.start;
    replay_mode = REPLAY_MODE_PLAY;
}

// The name of the file being written: FILE.part, or FILE itself when it is a stream.
static const char* replay_written_path(const ReplayRecording* to) {
    return to->streamed ? to->path.c_str() : to->part_path.c_str();
}

static void replay_write(ReplayRecording* to, const std::string& text) {
    if (to->in_memory) {
        to->text += text;
    } else if (fputs(text.c_str(), to->file.file) == EOF || fflush(to->file.file) != 0) {
        host_fail(1, "ZELTO_RECORD: cannot write '%s': %s", replay_written_path(to),
                  strerror(errno));
    }
    to->bytes += text.size();
}

// With replay_mutex held: the header, once the game has given its starting values (they are
// asked for before the first frame).
static void replay_write_header(ReplayRecording* to) {
    if (to->header_written) {
        return;
    }
    const FrameHashKind kind = replay_hash_kind(to->version);
    const std::vector<ReplayLevel> levels =
        replay_levels_now(to->in_memory ? "the save's replay" : "ZELTO_RECORD", kind);
    replay_write(to,
                 replay_format_header(to->version, ZELTO_REPLAY_BUILD, &recording_start, levels));
    to->header_written = true;
}

void host_replay_limit_set(uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(replay_mutex);
    replay_limit = bytes < REPLAY_MAX_BYTES ? bytes : REPLAY_MAX_BYTES;
}

void replay_start(const HostOptions* options) {
    {
        const std::lock_guard<std::mutex> lock(replay_mutex);
        recording_start.clock = backend_clock_mode();
        recording_start.extras = options->extras;
        // The ghost shows only over the extras.
        recording_start.ghost = options->extras && options->ghost;
        session_on = options->save && replay_mode != REPLAY_MODE_PLAY;
    }
    if (replay_mode != REPLAY_MODE_RECORD) {
        return;
    }
    // A device, a pipe or the program's own standard output (/dev/null, /dev/stdout, a shell's
    // >(...)) takes the replay as it is recorded, as the other outputs do: nothing is made or
    // renamed there.
    if (out_file_is_stream(recording.path.c_str())) {
        if (!out_file_open(recording.path.c_str(), &recording.file)) {
            host_fail(2, "ZELTO_RECORD: cannot write '%s': %s", recording.path.c_str(),
                      strerror(errno));
        }
        recording.streamed = true;
        replay_levels_now("ZELTO_RECORD", replay_hash_kind(recording.version));
        return;
    }
    // Refused now rather than at the end, when the run would be lost.
    struct stat info = {};
    if (lstat(recording.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
        !S_ISLNK(info.st_mode)) {
        host_fail(2, "ZELTO_RECORD: '%s' is %s; the replay is written as a file",
                  recording.path.c_str(), S_ISDIR(info.st_mode) ? "a folder" : "not a file");
    }
    // A FILE.part left by a killed run, or a link planted there, is replaced, never followed.
    if (!out_file_create(recording.part_path.c_str(), &recording.file)) {
        host_fail(2, "ZELTO_RECORD: cannot write '%s': %s", recording.part_path.c_str(),
                  strerror(errno));
    }
    // The level files must be readable now; they are hashed again when the header is written.
    replay_levels_now("ZELTO_RECORD", replay_hash_kind(recording.version));
}

// What the frame under way is still to receive; null when only its blank (or, after the last
// blank, the game's end) is left.
static const ReplayEvent* replay_next_event(void) {
    const Replay* replay = &playback.replay;
    // Only looks at the next event; the callers raise received once they have used it. When run
    // has reached runs.size(), the exit's events take over.
    if (playback.run < replay->runs.size()) {
        const ReplayRun* run = &replay->runs[playback.run];
        return playback.received < run->event_count
                   ? &replay->events[run->first_event + playback.received]
                   : nullptr;
    }
    return playback.received < replay->exit_event_count
               ? &replay->events[replay->exit_first_event + playback.received]
               : nullptr;
}

static const char* replay_event_name(const ReplayEvent* event, bool after_last) {
    if (event == nullptr) {
        return after_last ? "the game's end" : "the frame's vertical blank";
    }
    return event->kind == REPLAY_EVENT_CLOCK ? "a clock reading" : "a latch read";
}

// The game did `got` (read the clock or a latch, ended a frame, ended) where the replay holds
// something else next: it no longer plays the recorded run. Stops the program, naming the frame
// where the two part, what the replay expected and what the game did.
[[noreturn]] static void replay_diverged(const char* got) {
    // Callers come here before they move the cursor, so replay_next_event still gives what the
    // replay expected.
    const bool after_last = playback.run >= playback.replay.runs.size();
    const char* expected = replay_event_name(replay_next_event(), after_last);
    if (after_last) {
        host_fail(1, "replay: after frame %" PRIu32 " the game differs (expected %s, got %s)",
                  playback.replay.frame_count, expected, got);
    }
    host_fail(1, "replay: frame %" PRIu32 " differs (expected %s, got %s)", playback.frame,
              expected, got);
}

uint32_t replay_clock_read(uint32_t live) {
    const std::lock_guard<std::mutex> lock(replay_mutex);
    if (session_on) {
        session.events.push_back(ReplayEvent{REPLAY_EVENT_CLOCK, live - session.clock, 0, 0, 0});
        session.clock = live;
    }
    if (replay_mode == REPLAY_MODE_RECORD) {
        // Unsigned: a reading across the counter's wrap is still the time since the last one.
        recording.events.push_back(
            ReplayEvent{REPLAY_EVENT_CLOCK, live - recording.clock, 0, 0, 0});
        recording.clock = live;
        return live;
    }
    if (replay_mode == REPLAY_MODE_PLAY) {
        const ReplayEvent* expected = replay_next_event();
        if (expected == nullptr || expected->kind != REPLAY_EVENT_CLOCK) {
            replay_diverged("a clock reading");
        }
        playback.clock += expected->delta;
        ++playback.received;
        return playback.clock;
    }
    return live;
}

void replay_latch_read(SceCtrlLatch* latch) {
    const std::lock_guard<std::mutex> lock(replay_mutex);
    if (session_on) {
        session.events.push_back(
            ReplayEvent{REPLAY_EVENT_LATCH, 0, latch->uiMake, latch->uiPress, latch->uiBreak});
    }
    if (replay_mode == REPLAY_MODE_RECORD) {
        recording.events.push_back(
            ReplayEvent{REPLAY_EVENT_LATCH, 0, latch->uiMake, latch->uiPress, latch->uiBreak});
    } else if (replay_mode == REPLAY_MODE_PLAY) {
        const ReplayEvent* expected = replay_next_event();
        if (expected == nullptr || expected->kind != REPLAY_EVENT_LATCH) {
            replay_diverged("a latch read");
        }
        latch->uiMake = expected->make;
        latch->uiBreak = expected->broke;
        latch->uiPress = expected->press;
        latch->uiRelease = ~expected->press;
        ++playback.received;
    }
}

// Room kept at the end of a replay for what is still to come once it is full: the frame line
// held back, the exit line and one frame more. A frame's events are a few clock readings and a
// latch read, and no event is written longer than 32 bytes.
#define REPLAY_END_ROOM 4096
#define REPLAY_EVENT_BYTES 32
#define REPLAY_LINE_BYTES 64

// With replay_mutex held; true when the replay became full at this frame: the game must end
// here, so that the replay stays one that can be played back.
static bool replay_record_frame(ReplayRecording* r, uint64_t hash) {
    if (r->frames == UINT32_MAX) {
        if (r->in_memory) {
            r->full = true;
            return true;
        }
        host_fail(1, "ZELTO_RECORD: a replay holds at most 4294967295 frames");
    }
    replay_write_header(r);
    ++r->frames;
    const bool same =
        r->held_frames > 0 && r->held_frames < UINT32_MAX && r->held_hash == hash &&
        std::equal(
            r->events.begin(), r->events.end(), r->held_events.begin(), r->held_events.end(),
            [](const ReplayEvent& a, const ReplayEvent& b) { return replay_event_equal(&a, &b); });
    if (same) {
        ++r->held_frames;
    } else {
        if (r->held_frames > 0) {
            replay_write(r, replay_format_frames(r->held_frames, r->held_hash,
                                                 r->held_events.data(), r->held_events.size()));
        }
        r->held_frames = 1;
        r->held_hash = hash;
        r->held_events.swap(r->events);
    }
    r->events.clear();
    const uint64_t held_bytes =
        REPLAY_LINE_BYTES + REPLAY_EVENT_BYTES * (uint64_t)r->held_events.size();
    if (r->full || r->bytes + held_bytes + REPLAY_END_ROOM <= replay_limit) {
        return false;
    }
    r->full = true;
    return true;
}

// With replay_mutex held; true when that was the replay's last frame.
static bool replay_play_frame(uint64_t hash) {
    const Replay* replay = &playback.replay;
    if (playback.run >= replay->runs.size()) {
        replay_diverged("another frame");
    }
    // An event left over at the blank means that the game read less in this frame than it did when
    // recorded.
    if (replay_next_event() != nullptr) {
        replay_diverged("the frame's vertical blank");
    }
    const ReplayRun* run = &replay->runs[playback.run];
    if (hash != run->hash) {
        host_fail(1,
                  "replay: frame %" PRIu32 " differs (expected %016" PRIx64 ", got %016" PRIx64 ")",
                  playback.frame, run->hash, hash);
    }
    // Taken before the cursor moves. With runs ending at 1 and 30, frame 1 leads to run 1 and
    // frame 2; frame 30 takes run to 2, the size of runs, while frame stays at 30.
    const bool last = playback.frame == replay->frame_count;
    if (playback.frame == run->end) {
        ++playback.run;
    }
    if (!last) {
        ++playback.frame;
    }
    // The next frame starts again at the first of its events, even within the same run; after the
    // last frame this counts the exit's events.
    playback.received = 0;
    return last;
}

bool replay_session_wants_frames(void) {
    const std::lock_guard<std::mutex> lock(replay_mutex);
    return session_on;
}

void replay_session_frame_shown(uint64_t xxh3_hash) {
    const std::lock_guard<std::mutex> lock(replay_mutex);
    if (session_on && replay_record_frame(&session, xxh3_hash)) {
        // Too long a run to keep: from now on no replay of it can be saved.
        session_on = false;
        session.text = std::string();
        session.events = std::vector<ReplayEvent>();
        session.held_events = std::vector<ReplayEvent>();
    }
}

const char* replay_start_value(const char* key, const char* found) {
    const std::lock_guard<std::mutex> lock(replay_mutex);
    std::string value = found != nullptr ? found : "";
    if (replay_mode == REPLAY_MODE_PLAY) {
        value = replay_start_value_default(key);
        for (const ReplayStartValue& given : playback.replay.start.values) {
            if (given.key == key) {
                value = given.value;
            }
        }
    } else {
        // The words one space apart, as a replay keeps them.
        value = text_file_join_words(text_file_split_words(value));
        std::string what;
        if (!replay_start_value_check(key, value, &what) &&
            !(value.empty() && replay_start_value_default(key).empty())) {
            host_fail(1, "the game's starting value is not one: %s", what.c_str());
        }
        if (recording.header_written || session.header_written) {
            host_fail(1, "the game asked for its starting value '%s' after its first frame", key);
        }
        bool replaced = false;
        for (ReplayStartValue& given : recording_start.values) {
            if (given.key == key) {
                given.value = value;
                replaced = true;
            }
        }
        if (!replaced) {
            recording_start.values.push_back(ReplayStartValue{key, value});
            std::stable_sort(recording_start.values.begin(), recording_start.values.end(),
                             [](const ReplayStartValue& a, const ReplayStartValue& b) {
                                 return replay_start_value_rank(a.key) <
                                        replay_start_value_rank(b.key);
                             });
        }
    }
    std::string& kept = start_values[key];
    kept = value;
    return kept.c_str();
}

int replay_save_session(const char* path) {
    std::string text;
    {
        const std::lock_guard<std::mutex> lock(replay_mutex);
        if (!session_on || session.frames == 0) {
            return session.full ? -EFBIG : -ENODEV;
        }
        // The exit request as if raised in the frame under way: after the last blank the game
        // reads the clock once more, at the end of that frame, and ends.
        size_t exit_events = 0;
        while (exit_events < session.events.size() &&
               session.events[exit_events].kind != REPLAY_EVENT_CLOCK) {
            ++exit_events;
        }
        if (exit_events == session.events.size()) {
            return -ENODEV; // the frame under way has not read the clock yet
        }
        ++exit_events;
        text = session.text;
        text += replay_format_frames(session.held_frames, session.held_hash,
                                     session.held_events.data(), session.held_events.size());
        text += replay_format_exit(session.frames, session.events.data(), exit_events);
    }
    return io_write_new_file(path, text.data(), text.size());
}

bool replay_wants_frames(FrameHashKind* kind) {
    const std::lock_guard<std::mutex> lock(replay_mutex);
    if (replay_mode == REPLAY_MODE_OFF) {
        return false;
    }
    *kind = replay_hash_kind(replay_mode == REPLAY_MODE_RECORD ? recording.version
                                                               : playback.replay.version);
    return true;
}

ReplayShown replay_frame_shown(uint64_t hash, uint32_t* frame_out, uint64_t* limit_out) {
    bool last = false;
    bool full = false;
    uint32_t frame = 0;
    uint64_t limit = 0;
    {
        const std::lock_guard<std::mutex> lock(replay_mutex);
        if (replay_mode == REPLAY_MODE_OFF) {
            return REPLAY_SHOWN_GO_ON;
        }
        if (replay_mode == REPLAY_MODE_RECORD) {
            full = replay_record_frame(&recording, hash);
            frame = recording.frames;
            limit = replay_limit;
        } else {
            last = replay_play_frame(hash);
        }
    }
    *frame_out = frame;
    *limit_out = limit;
    return last ? REPLAY_SHOWN_LAST : full ? REPLAY_SHOWN_FULL : REPLAY_SHOWN_GO_ON;
}

void replay_finish(void) {
    const std::lock_guard<std::mutex> lock(replay_mutex);
    if (replay_mode == REPLAY_MODE_RECORD) {
        if (recording.frames == 0) {
            if (recording.streamed) {
                out_file_close(&recording.file);
            } else {
                out_file_discard(&recording.file, recording.part_path.c_str());
            }
            host_fail(1, "ZELTO_RECORD: the game ended before its first frame; nothing recorded");
        }
        replay_write(&recording, replay_format_frames(recording.held_frames, recording.held_hash,
                                                      recording.held_events.data(),
                                                      recording.held_events.size()));
        replay_write(&recording, replay_format_exit(recording.frames, recording.events.data(),
                                                    recording.events.size()));
        if (recording.bytes > replay_limit) {
            host_fail(1,
                      "ZELTO_RECORD: the replay grew larger than %" PRIu64
                      " bytes, too large to play back; it is left in '%s'",
                      replay_limit, replay_written_path(&recording));
        }
        if (recording.streamed && !out_file_close(&recording.file)) {
            host_fail(1, "ZELTO_RECORD: cannot write '%s': %s", recording.path.c_str(),
                      strerror(errno));
        }
        if (!recording.streamed && !out_file_finish(&recording.file, recording.part_path.c_str(),
                                                    recording.path.c_str())) {
            if (errno == ESTALE) {
                host_fail(1,
                          "ZELTO_RECORD: '%s' was replaced by another program while recording; "
                          "the replay is lost",
                          recording.part_path.c_str());
            }
            host_fail(1, "ZELTO_RECORD: cannot complete '%s' as '%s': %s",
                      recording.part_path.c_str(), recording.path.c_str(), strerror(errno));
        }
        fprintf(stderr, "%s: replay recorded: %" PRIu32 " frames\n", program_invocation_short_name,
                recording.frames);
        replay_mode = REPLAY_MODE_OFF;
    } else if (replay_mode == REPLAY_MODE_PLAY) {
        const Replay* replay = &playback.replay;
        if (playback.run < replay->runs.size()) {
            host_fail(1,
                      "replay: stopped after frame %" PRIu32 " of %" PRIu32
                      "; the rest is not verified",
                      playback.frame - 1, replay->frame_count);
        }
        if (replay_next_event() != nullptr) {
            replay_diverged("the game's end");
        }
        fprintf(stderr, "%s: replay verified: %" PRIu32 " frames\n", program_invocation_short_name,
                replay->frame_count);
        replay_mode = REPLAY_MODE_OFF;
    }
}
