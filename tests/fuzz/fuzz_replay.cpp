// The replay parser (ZELTO_REPLAY) on any text, of either version. An accepted replay holds a
// version this build reads, at least one frame, runs that end strictly later one after the
// other up to its frame count, events that each run (and the exit) take in order without
// overlap or gap, a build, plain, distinct level names and, from version 2 on, a known clock;
// written out again it reads back the same (a build name as plain words) and writes the same
// text. A refused one is left as it was and gets one line naming the file and a line
// of the text.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/common/replay.h"

// A build name is written out as plain words: control characters in it become spaces.
static bool has_control_characters(const std::string& text) {
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up, such as those of UTF-8 letters, from counting as
        // control characters where char is signed and they would be negative.
        if ((unsigned char)c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

static bool same_replay(const Replay& a, const Replay& b) {
    if ((a.build != b.build && !has_control_characters(a.build)) ||
        a.levels.size() != b.levels.size() || a.events.size() != b.events.size() ||
        a.runs.size() != b.runs.size() || a.frame_count != b.frame_count ||
        a.exit_first_event != b.exit_first_event || a.exit_event_count != b.exit_event_count ||
        a.version != b.version ||
        (a.version >= 2 && (a.start.clock != b.start.clock || a.start.extras != b.start.extras ||
                            a.start.ghost != b.start.ghost))) {
        return false;
    }
    // The game's starting values come back the same, except those at their defaults, which a
    // replay written leaves out.
    std::vector<ReplayStartValue> a_values;
    for (const ReplayStartValue& value : a.start.values) {
        if (value.value != replay_start_value_default(value.key)) {
            a_values.push_back(value);
        }
    }
    if (a.version >= 2 && a_values.size() != b.start.values.size()) {
        return false;
    }
    for (size_t i = 0; a.version >= 2 && i < a_values.size(); ++i) {
        if (a_values[i].key != b.start.values[i].key ||
            a_values[i].value != b.start.values[i].value) {
            return false;
        }
    }
    for (size_t i = 0; i < a.levels.size(); ++i) {
        if (a.levels[i].name != b.levels[i].name || a.levels[i].hash != b.levels[i].hash) {
            return false;
        }
    }
    for (size_t i = 0; i < a.events.size(); ++i) {
        if (!replay_event_equal(&a.events[i], &b.events[i])) {
            return false;
        }
    }
    for (size_t i = 0; i < a.runs.size(); ++i) {
        const ReplayRun& x = a.runs[i];
        const ReplayRun& y = b.runs[i];
        if (x.end != y.end || x.hash != y.hash || x.first_event != y.first_event ||
            x.event_count != y.event_count) {
            return false;
        }
    }
    return true;
}

static bool plain_name(const std::string& name) {
    // Both dot names would pass the character test below, so they are refused here.
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

static void check_accepted(const Replay& replay) {
    FUZZ_CHECK(replay.version >= REPLAY_FORMAT_OLDEST && replay.version <= REPLAY_FORMAT_VERSION,
               "version %u accepted", replay.version);
    FUZZ_CHECK(replay.version < 2 || replay.start.clock == REPLAY_CLOCK_HEADLESS ||
                   replay.start.clock == REPLAY_CLOCK_STEADY ||
                   replay.start.clock == REPLAY_CLOCK_WALL,
               "a clock of kind %d", (int)replay.start.clock);
    FUZZ_CHECK(!replay.build.empty(), "a replay names its build");
    for (size_t i = 0; i < replay.levels.size(); ++i) {
        FUZZ_CHECK(plain_name(replay.levels[i].name), "level name '%s' is not plain",
                   replay.levels[i].name.c_str());
        for (size_t j = 0; j < i; ++j) {
            FUZZ_CHECK(replay.levels[j].name != replay.levels[i].name, "level '%s' twice",
                       replay.levels[i].name.c_str());
        }
    }
    FUZZ_CHECK(!replay.runs.empty() && replay.frame_count >= 1, "a replay holds a frame");
    uint32_t previous_end = 0;
    size_t next_event = 0;
    for (size_t i = 0; i < replay.runs.size(); ++i) {
        const ReplayRun& run = replay.runs[i];
        FUZZ_CHECK(run.end > previous_end, "run %zu ends at %u, not after %u", i, run.end,
                   previous_end);
        FUZZ_CHECK(run.first_event == next_event && run.event_count <= replay.events.size() &&
                       run.first_event <= replay.events.size() - run.event_count,
                   "run %zu takes events %zu+%zu of %zu, expected from %zu", i, run.first_event,
                   run.event_count, replay.events.size(), next_event);
        previous_end = run.end;
        next_event = run.first_event + run.event_count;
    }
    FUZZ_CHECK(replay.frame_count == previous_end, "frame count %u, the last run ends at %u",
               replay.frame_count, previous_end);
    FUZZ_CHECK(replay.exit_first_event == next_event &&
                   replay.exit_first_event + replay.exit_event_count == replay.events.size(),
               "the exit takes events %zu+%zu of %zu, expected the rest from %zu",
               replay.exit_first_event, replay.exit_event_count, replay.events.size(), next_event);
    for (const ReplayEvent& event : replay.events) {
        FUZZ_CHECK(event.kind == REPLAY_EVENT_CLOCK || event.kind == REPLAY_EVENT_LATCH,
                   "an event of kind %d", (int)event.kind);
    }

    const std::string text = replay_format(&replay);
    Replay again = {};
    std::string error;
    FUZZ_CHECK(replay_parse(text, "again", &again, &error), "its own text is refused: %s",
               error.c_str());
    FUZZ_CHECK(same_replay(replay, again), "written out and read back, the replay changed");
    FUZZ_CHECK(replay_format(&again) == text, "written out twice, the text changed");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Replay replay = {};
    replay.build = "untouched";
    replay.frame_count = 77;
    replay.version = 99;
    std::string error;
    if (replay_parse(text, "fuzz.replay", &replay, &error)) {
        check_accepted(replay);
        return 0;
    }
    FUZZ_CHECK(replay.build == "untouched" && replay.frame_count == 77 && replay.runs.empty() &&
                   replay.events.empty() && replay.levels.empty() && replay.version == 99,
               "a refused replay must leave the record as it was");
    const std::string prefix = "fuzz.replay:";
    FUZZ_CHECK(error.compare(0, prefix.size(), prefix) == 0 &&
                   error.find('\n') == std::string::npos,
               "the error must be one line naming the file: '%s'", error.c_str());
    size_t at = prefix.size();
    uint64_t line = 0;
    while (at < error.size() && error[at] >= '0' && error[at] <= '9' && line < (1u << 30)) {
        line = line * 10 + (uint64_t)(error[at] - '0');
        ++at;
    }
    size_t lines = 1;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    FUZZ_CHECK(line >= 1 && line <= lines && error.compare(at, 2, ": ") == 0,
               "the error must give a line of the text (%zu lines): '%s'", lines, error.c_str());
    return 0;
}
