// The replay format: what a well-formed replay holds, that writing a replay and reading it back
// gives the same replay and the same text, and that every malformed replay is refused with its
// line, leaving the record as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/common/replay.h"

namespace {

// Three frames: the first with the start-up's readings, two alike, then the reading after the
// last blank. 4294967295 is a reading across the counter's wrap.
const char* const valid_text =
    "zelto-replay 1\n"
    "build Zelto 1.1\n"
    "level Level1.level 0123456789abcdef\n"
    "level Level2.level FEDCBA9876543210\n"
    "# a comment, and a blank line\n"
    "\n"
    "1 4c1f0e6b2a3d5e7f 0 0 0 L0/0/0\n"
    "2 9a8b7c6d5e4f3a2b 16667 4294967295 L4020/20/8000   # right held, cross pressed\n"
    "exit 3 16667\n";

// Spells a range of events as a frame line of the format does, each with a blank before it, so a
// test compares a run's events with the tail of its line. A count of 0 gives an empty string. The
// index is not checked: first + count must stay within replay.events.
std::string replay_events_text(const Replay& replay, size_t first, size_t count) {
    std::string text;
    for (size_t i = first; i < first + count; ++i) {
        const ReplayEvent& e = replay.events[i];
        // The longest word is a latch with three masks of 8 digits: a blank, 'L', 24 digits and
        // two slashes make 28 characters and the ending zero, so 64 bytes never cut one.
        char word[64] = {};
        if (e.kind == REPLAY_EVENT_CLOCK) {
            snprintf(word, sizeof word, " %u", e.delta);
        } else {
            // The masks are printed in lower-case hex without leading zeros or "0x", as the valid
            // texts write them: 0x4020, 0x20 and 0x8000 give " L4020/20/8000". Whatever is not a
            // clock event is printed as a latch.
            snprintf(word, sizeof word, " L%x/%x/%x", e.make, e.press, e.broke);
        }
        text += word;
    }
    return text;
}

// A record that no parse should leave behind, to see that a refused parse changes nothing.
Replay sentinel_replay() {
    // Successful parses start from this record too, so anything they fail to replace shows: a
    // level kept from here would make three where the valid texts give two. 77 frames and version
    // 9 are values that no replay in these tests yields.
    Replay replay = {"sentinel", {{"Sentinel.level", 7}}, {}, {}, 77, 0, 0, 9, {REPLAY_CLOCK_WALL}};
    replay.events.push_back(ReplayEvent{REPLAY_EVENT_CLOCK, 5, 0, 0, 0});
    // The run ends at 77, the record's own frame count, as the last run of a parsed replay does
    // (runs ending at 1 and 3 for 3 frames).
    replay.runs.push_back(ReplayRun{77, 9, 0, 1});
    return replay;
}

// Compares a sample of fields with sentinel_replay(), so the two must be changed together. The
// function returns void because ASSERT_EQ needs that; when the assertion fails it leaves this
// helper, not the test that called it, and a loop over cases goes on.
void expect_sentinel(const Replay& replay, const std::string& what) {
    EXPECT_EQ(replay.build, "sentinel") << what << ": a refused replay changed the record";
    EXPECT_EQ(replay.frame_count, 77u) << what << ": a refused replay changed the record";
    // An assertion that stops here, because the next check reads runs[0], which an emptied list
    // would not have.
    ASSERT_EQ(replay.runs.size(), 1u) << what << ": a refused replay changed the record";
    EXPECT_EQ(replay.runs[0].end, 77u) << what;
    EXPECT_EQ(replay.levels.size(), 1u) << what;
    EXPECT_EQ(replay.events.size(), 1u) << what;
    EXPECT_EQ(replay.version, 9u) << what;
}

// The same replay as valid_text in version 2: XXH3 hashes and the starting state.
const char* const valid_text_2 =
    "zelto-replay 2\n"
    "build Zelto 1.1\n"
    "level Level1.level 0123456789abcdef\n"
    "start clock steady   # the window's own clock\n"
    "level Level2.level FEDCBA9876543210\n"
    "\n"
    "1 4c1f0e6b2a3d5e7f 0 0 0 L0/0/0\n"
    "2 9a8b7c6d5e4f3a2b 16667 4294967295 L4020/20/8000   # right held, cross pressed\n"
    "exit 3 16667\n";

// Follows valid_text through the record: the levels in file order, then the frames as runs with
// their events, then what came after the last frame.
TEST(ReplayParse, ReadsEveryPartOfAWellFormedReplay) {
    Replay replay = sentinel_replay();
    std::string error;
    ASSERT_TRUE(replay_parse(valid_text, "r.replay", &replay, &error)) << error;

    EXPECT_EQ(replay.build, "Zelto 1.1");
    ASSERT_EQ(replay.levels.size(), 2u);
    EXPECT_EQ(replay.levels[0].name, "Level1.level");
    EXPECT_EQ(replay.levels[0].hash, 0x0123456789abcdefull);
    EXPECT_EQ(replay.levels[1].name, "Level2.level");
    EXPECT_EQ(replay.levels[1].hash, 0xfedcba9876543210ull) << "upper-case hex digits";

    EXPECT_EQ(replay.frame_count, 3u);
    ASSERT_EQ(replay.runs.size(), 2u);
    // A run's end is the number of frames up to and including it, not the count on its line: the
    // counts 1 and 2 give the ends 1 and 3, and the last end equals frame_count.
    EXPECT_EQ(replay.runs[0].end, 1u);
    EXPECT_EQ(replay.runs[0].hash, 0x4c1f0e6b2a3d5e7full);
    // The events of the whole replay lie in one array, and a run holds where its own begin and how
    // many there are. The first line gives three clock readings and a latch, so the second run's
    // begin four further on.
    EXPECT_EQ(replay_events_text(replay, replay.runs[0].first_event, replay.runs[0].event_count),
              " 0 0 0 L0/0/0");
    EXPECT_EQ(replay.runs[1].end, 3u);
    EXPECT_EQ(replay.runs[1].hash, 0x9a8b7c6d5e4f3a2bull);
    EXPECT_EQ(replay_events_text(replay, replay.runs[1].first_event, replay.runs[1].event_count),
              " 16667 4294967295 L4020/20/8000");
    // The reading on the 'exit' line belongs to no run. It lies in the same array and is found
    // through a first index and a count of its own.
    EXPECT_EQ(replay_events_text(replay, replay.exit_first_event, replay.exit_event_count),
              " 16667");
    EXPECT_EQ(replay.version, 1u);
}

// Parses the same text once for each clock word, so the word and the enum value it must become are
// checked as pairs.
TEST(ReplayParse, ReadsTheStartingStateOfVersion2) {
    const struct {
        const char* word;
        ReplayClock clock;
    } clocks[] = {
        {"headless", REPLAY_CLOCK_HEADLESS},
        {"steady", REPLAY_CLOCK_STEADY},
        {"wall", REPLAY_CLOCK_WALL},
    };
    for (const auto& c : clocks) {
        std::string text = valid_text_2;
        // Replaces the first "steady", which is the value on the 'start clock' line; the comment
        // behind it does not hold the word. Were the word missing from the text, find would return
        // npos and replace would throw.
        text.replace(text.find("steady"), strlen("steady"), c.word);
        Replay replay = sentinel_replay();
        std::string error;
        ASSERT_TRUE(replay_parse(text, "r.replay", &replay, &error)) << c.word << ": " << error;
        EXPECT_EQ(replay.version, 2u);
        EXPECT_EQ(replay.start.clock, c.clock) << "start clock " << c.word;
        // In valid_text_2 the 'start' line stands between the two levels, so a parser that ended
        // the header's level list at 'start' would lose the second one.
        EXPECT_EQ(replay.levels.size(), 2u) << "'start' may stand among the 'level' lines";
        EXPECT_EQ(replay.frame_count, 3u);
    }
}

TEST(ReplayParse, ReadsTheExtrasAndTheSavedValues) {
    // Fourteen times, one for each level: 12.5, twelve times -1 for none, and 8.21600056. The last
    // has nine significant digits, as many as a 32-bit float needs to be read back unchanged.
    const std::string targets =
        "start targets 12.5 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 8.21600056\n";
    std::string text = valid_text_2;
    // The settings go in out of order on purpose: ghost-run 14 comes first and ghost-run 2 last,
    // with the host's extras and ghost between them. The record must still hold them in one fixed
    // order, so that equal states are written as equal text.
    text.insert(text.find("level Level2"), "start ghost-run 14 0,10,20,4r 0.0166666675,11.5,20,2l\n"
                                           "start extras 1\nstart ghost 1\n" +
                                               targets +
                                               "start finished 3 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
                                               "start ghost-run 2 0,1,2,0r\n");
    Replay replay = sentinel_replay();
    std::string error;
    ASSERT_TRUE(replay_parse(text, "r.replay", &replay, &error)) << error;
    EXPECT_TRUE(replay.start.extras);
    EXPECT_TRUE(replay.start.ghost);
    // The game's values in the order of the keys, then of the levels, whatever the file's.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"targets", "12.5 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 8.21600056"},
        {"finished", "3 0 0 0 0 0 0 0 0 0 0 0 0 1"},
        {"ghost-run 2", "0,1,2,0r"},
        {"ghost-run 14", "0,10,20,4r 0.0166666675,11.5,20,2l"},
    };
    // Four values, not six: extras and ghost have fields of their own. The levels are ordered as
    // numbers; compared as text, "ghost-run 14" would come before "ghost-run 2". The size is
    // asserted because the loop below indexes by the expected count.
    ASSERT_EQ(replay.start.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(replay.start.values[i].key, expected[i].first) << "value " << i;
        EXPECT_EQ(replay.start.values[i].value, expected[i].second) << "value " << i;
    }
    // Written back in that order, each after the host's settings.
    const std::string written = replay_format(&replay);
    const size_t at = written.find("start clock steady\n");
    // Must stop the test when the line is missing, because substr throws when it starts at npos.
    ASSERT_NE(at, std::string::npos) << written;
    // Cuts out the whole block of 'start' lines, from the clock up to the first level. A setting
    // written twice, left out or put among the levels would change this piece.
    EXPECT_EQ(written.substr(at, written.find("level Level1") - at),
              "start clock steady\nstart extras 1\nstart ghost 1\n" + targets +
                  "start finished 3 0 0 0 0 0 0 0 0 0 0 0 0 1\nstart ghost-run 2 0,1,2,0r\n"
                  "start ghost-run 14 0,10,20,4r 0.0166666675,11.5,20,2l\n");
}

// A header that names just the clock must leave the other settings at their defaults, and the
// record's old contents must not show through. It also pins the default text of the game's values,
// which the writer compares with to decide what to leave out.
TEST(ReplayParse, AReplayWithoutTheNewerSettingsStartsAsBeforeThem) {
    Replay replay = sentinel_replay();
    std::string error;
    ASSERT_TRUE(replay_parse(valid_text_2, "r.replay", &replay, &error)) << error;
    EXPECT_FALSE(replay.start.extras) << "no extras before they were made";
    EXPECT_FALSE(replay.start.ghost);
    EXPECT_TRUE(replay.start.values.empty());
    EXPECT_EQ(replay_start_value_default("targets"), "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1");
    EXPECT_EQ(replay_start_value_default("bests"), "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1");
    EXPECT_EQ(replay_start_value_default("finished"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    // A ghost run's default is no text at all, and its key carries the level. An absent run is
    // told by the absence of its line: the empty text is refused as a value by
    // replay_start_value_check.
    EXPECT_EQ(replay_start_value_default("ghost-run 3"), "");
    // Written out, settings at their defaults are left out.
    ReplayStart start = {REPLAY_CLOCK_HEADLESS};
    // The targets hold just their default and vanish from the header. The counts below differ from
    // theirs in the last number alone, which is enough to have all fourteen written. The clock has
    // no default to leave out: headless is written too.
    start.values.push_back({"targets", replay_start_value_default("targets")});
    start.values.push_back({"finished", "0 0 0 0 0 0 0 0 0 0 0 0 0 2"});
    EXPECT_EQ(replay_format_header(2, "Zelto 1.1", &start, {}),
              "zelto-replay 2\nbuild Zelto 1.1\nstart clock headless\n"
              "start finished 0 0 0 0 0 0 0 0 0 0 0 0 0 2\n");
}

// Calls the check of a single value directly, without a replay around it. It takes the key as the
// record holds it, with the level inside for ghost runs, and answers whether the text may stand
// there.
TEST(ReplayStartValue, ChecksTheGamesValuesByKey) {
    struct Case {
        const char* key;
        const char* text;
        bool valid;
    };
    // The cases sit at the edges. Times may have an exponent (1e-3) but not be hex or infinite;
    // counts go up to 4294967295; a ghost's sprite goes up to 255, so 256 fails. The level in the
    // key runs from 1 to 14 with no leading zero, so that one level cannot have two keys (3 and
    // 03).
    const Case cases[] = {
        {"targets", "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1", true},
        {"targets", "0 1e-3 599.999 1 2 3 4 5 6 7 8 9 10 11", true},
        {"targets", "0x1p3 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1", false},
        {"targets", "inf -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1", false},
        {"bests", "-1", false},
        {"finished", "0 0 0 0 0 0 0 0 0 0 0 0 0 4294967295", true},
        {"finished", "0 0 0 0 0 0 0 0 0 0 0 0 0 4294967296", false},
        {"ghost-run 1", "0,0,0,0r", true},
        {"ghost-run 14", "1.5,-20.25,3e2,24l 2,0,0,255r", true},
        {"ghost-run 14", "2,0,0,256r", false},
        {"ghost-run 14", "", false},
        {"ghost-run 0", "0,0,0,0r", false},
        {"ghost-run 03", "0,0,0,0r", false},
        {"ghost-run", "0,0,0,0r", false},
        {"clock", "steady", false}, // the host's, not the game's
        {"weather", "rain", false},
    };
    for (const Case& c : cases) {
        std::string what;
        // The reason in 'what' is printed when a case fails but not compared here; the exact words
        // are checked through replay_parse in bad_replays.
        EXPECT_EQ(replay_start_value_check(c.key, c.text, &what), c.valid)
            << "'" << c.key << "' = '" << c.text << "': " << what;
    }
}

// The smallest shape of a replay: a build, one frame with a hash and no events, and the exit.
// Levels may be absent, unlike the build.
TEST(ReplayParse, ReadsAReplayWithCarriageReturnsAndNoLevels) {
    // Each line ends in a carriage return and a newline. Were the return kept as part of the last
    // word, the hash would have 17 characters and the exit's number would not be a number.
    const std::string text =
        "zelto-replay 1\r\nbuild Zelto 1.1\r\n1 0000000000000000\r\nexit 1\r\n";
    Replay replay = sentinel_replay();
    std::string error;
    ASSERT_TRUE(replay_parse(text, "r.replay", &replay, &error)) << error;
    EXPECT_TRUE(replay.levels.empty());
    EXPECT_EQ(replay.frame_count, 1u);
    ASSERT_EQ(replay.runs.size(), 1u);
    EXPECT_EQ(replay.runs[0].event_count, 0u) << "a frame may receive nothing";
    EXPECT_EQ(replay.exit_event_count, 0u);
}

// Checks the writer in two steps: a text with comments and upper-case hex comes out in canonical
// form, and the canonical form comes out unchanged.
TEST(ReplayFormat, WritesTheTextItReads) {
    Replay replay = sentinel_replay();
    std::string error;
    ASSERT_TRUE(replay_parse(valid_text, "r.replay", &replay, &error)) << error;
    // The canonical text: no comments or blank lines, lower-case hex, single spaces.
    const std::string expected = "zelto-replay 1\n"
                                 "build Zelto 1.1\n"
                                 "level Level1.level 0123456789abcdef\n"
                                 "level Level2.level fedcba9876543210\n"
                                 "1 4c1f0e6b2a3d5e7f 0 0 0 L0/0/0\n"
                                 "2 9a8b7c6d5e4f3a2b 16667 4294967295 L4020/20/8000\n"
                                 "exit 3 16667\n";
    EXPECT_EQ(replay_format(&replay), expected);

    // Parses the canonical text into a fresh record, so the second result owes nothing to the
    // first.
    Replay again = sentinel_replay();
    ASSERT_TRUE(replay_parse(expected, "r.replay", &again, &error)) << error;
    EXPECT_EQ(replay_format(&again), expected);

    // Version 2 writes its starting state after the build, before the levels.
    ASSERT_TRUE(replay_parse(valid_text_2, "r.replay", &replay, &error)) << error;
    // The 'start' line, which stood after Level1 in the text read, is now before both levels: its
    // place among them is not kept. Only this and the version in the first line differ from the
    // version 1 text above.
    const std::string expected_2 = "zelto-replay 2\n"
                                   "build Zelto 1.1\n"
                                   "start clock steady\n"
                                   "level Level1.level 0123456789abcdef\n"
                                   "level Level2.level fedcba9876543210\n"
                                   "1 4c1f0e6b2a3d5e7f 0 0 0 L0/0/0\n"
                                   "2 9a8b7c6d5e4f3a2b 16667 4294967295 L4020/20/8000\n"
                                   "exit 3 16667\n";
    EXPECT_EQ(replay_format(&replay), expected_2);
}

// Builds a replay from the writer's separate parts, reads it, and compares first the record's
// fields and then the text written from the whole record. It does so for both versions with each
// of the clocks.
TEST(ReplayFormat, ARecordWrittenAndReadBackIsTheSame) {
    // Extreme values in every field: masks and deltas of all ones, a run of 2^32 - 2 frames.
    const std::vector<ReplayEvent> first = {
        {REPLAY_EVENT_CLOCK, 4294967295u, 0, 0, 0},
        {REPLAY_EVENT_LATCH, 0, 0xffffffffu, 0x00004000u, 0x80000001u},
        {REPLAY_EVENT_CLOCK, 0, 0, 0, 0},
    };
    // The event on the 'exit' line. Its three masks differ, so a mix-up of make, press and break
    // would show.
    const std::vector<ReplayEvent> after = {{REPLAY_EVENT_LATCH, 0, 1, 2, 3}};
    for (const uint32_t version : {1u, 2u}) {
        for (const ReplayClock clock :
             {REPLAY_CLOCK_HEADLESS, REPLAY_CLOCK_STEADY, REPLAY_CLOCK_WALL}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", clock " +
                         replay_clock_name(clock));
            // Version 1 has no line for the starting state, so its text is the same for all three
            // clocks. That is why the clock read back is compared for version 2 alone.
            const ReplayStart start = {clock};
            // The name "B_2-x.level" uses each kind of character a level's name may have: letters,
            // digits, '.', '_' and '-'. The hashes are the smallest and the largest that 64 bits
            // hold.
            std::string text = replay_format_header(version, "Zelto 1.1", &start,
                                                    {{"a.level", 0}, {"B_2-x.level", ~0ull}});
            // With the single frame of the next call the total is 4294967294 + 1 = 4294967295, the
            // most a replay may hold; one frame more is the case "frames past 32 bits" in
            // bad_replays.
            text += replay_format_frames(4294967294u, 0xffffffffffffffffull, first.data(),
                                         first.size());
            // A run without events takes a null pointer with the count 0, and its line ends after
            // the hash.
            text += replay_format_frames(1, 0, nullptr, 0);
            // The number given here must be the total of the runs' counts, or the parse below
            // refuses the text because the exit is at another frame.
            text += replay_format_exit(4294967295u, after.data(), after.size());

            Replay replay = sentinel_replay();
            std::string error;
            ASSERT_TRUE(replay_parse(text, "r.replay", &replay, &error)) << error;
            EXPECT_EQ(replay.version, version);
            if (version >= 2) {
                EXPECT_EQ(replay.start.clock, clock);
            }
            EXPECT_EQ(replay.build, "Zelto 1.1");
            ASSERT_EQ(replay.levels.size(), 2u);
            EXPECT_EQ(replay.levels[1].name, "B_2-x.level");
            EXPECT_EQ(replay.levels[1].hash, ~0ull);
            EXPECT_EQ(replay.frame_count, 4294967295u);
            ASSERT_EQ(replay.runs.size(), 2u);
            EXPECT_EQ(replay.runs[0].end, 4294967294u);
            EXPECT_EQ(replay.runs[0].hash, 0xffffffffffffffffull);
            // The count must match before the loop, which indexes the array of events by the
            // expected size.
            ASSERT_EQ(replay.runs[0].event_count, first.size());
            for (size_t i = 0; i < first.size(); ++i) {
                EXPECT_TRUE(
                    replay_event_equal(&replay.events[replay.runs[0].first_event + i], &first[i]))
                    << "event " << i << ": got"
                    << replay_events_text(replay, replay.runs[0].first_event + i, 1);
            }
            EXPECT_EQ(replay.runs[1].end, 4294967295u);
            EXPECT_EQ(replay.runs[1].event_count, 0u);
            ASSERT_EQ(replay.exit_event_count, 1u);
            EXPECT_TRUE(replay_event_equal(&replay.events[replay.exit_first_event], &after[0]));
            // The parts written one by one and the record written as a whole must give the same
            // text, so a recording written piece by piece equals what replay_format makes of it.
            EXPECT_EQ(replay_format(&replay), text);
        }
    }
}

// The writer cleans the build's text so that its own reader takes the header back, whatever the
// build calls itself.
TEST(ReplayFormat, KeepsTheBuildOnOneLineOfPlainWords) {
    // A '#' would turn the rest into a comment and a newline would end the line early.
    const ReplayStart start = {REPLAY_CLOCK_HEADLESS};
    // The two blanks become one, the '#' disappears and the newline becomes a blank, so "Zelto
    // 1.1 #3\ndirty" is written as "Zelto 1.1 3 dirty".
    const std::string header = replay_format_header(1, "Zelto  1.1 #3\ndirty", &start, {});
    EXPECT_EQ(header, "zelto-replay 1\nbuild Zelto 1.1 3 dirty\n");
    // An empty build is written as "unknown", because a 'build' line without text is refused when
    // read. The same start gives no line in version 1 and a 'start clock' line in version 2.
    EXPECT_EQ(replay_format_header(1, "", &start, {}), "zelto-replay 1\nbuild unknown\n");
    EXPECT_EQ(replay_format_header(2, "", &start, {}),
              "zelto-replay 2\nbuild unknown\nstart clock headless\n");
}

// One text that must be refused. The error is the whole message from the line number on, compared
// exactly, so a change of wording in the parser needs the same change here.
struct BadReplay {
    const char* what;
    std::string text;
    std::string error; // after "r.replay:"
};

const std::string head = "zelto-replay 1\nbuild Zelto 1.1\n";
const std::string head_2 = "zelto-replay 2\nbuild Zelto 1.1\nstart clock steady\n";
const std::string frame = "0123456789abcdef";

const BadReplay bad_replays[] = {
    {"empty file", "",
     "1: empty; a replay starts with 'zelto-replay <version>', e.g. 'zelto-replay 2'"},
    {"no format line", "build Zelto 1.1\n",
     "1: not a replay: the first line must be 'zelto-replay <version>', e.g. 'zelto-replay 2'"},
    {"comment before the format line", "# hi\n" + head,
     "1: not a replay: the first line must be 'zelto-replay <version>', e.g. 'zelto-replay 2'"},
    {"format line without version", "zelto-replay\n",
     "1: not a replay: the first line must be 'zelto-replay <version>', e.g. 'zelto-replay 2'"},
    {"later format version", "zelto-replay 3\n",
     "1: replay format '3' is not known; this build reads formats 1 to 2"},
    {"format version 0", "zelto-replay 0\n",
     "1: replay format '0' is not known; this build reads formats 1 to 2"},
    {"format version with a leading zero", "zelto-replay 02\n",
     "1: replay format '02' is not known; this build reads formats 1 to 2"},
    {"starting state in version 1", head + "start clock steady\n",
     "3: unknown line 'start...'; expected 'build', 'level', frames ('<count> <hash> <events>') "
     "or 'exit'"},
    {"version 2 without its starting state",
     "zelto-replay 2\nbuild Zelto 1.1\n1 " + frame + "\nexit 1\n",
     "3: the header lacks 'start clock' (headless, steady or wall); it comes before the first "
     "frame"},
    {"unknown starting setting", head_2 + "start weather rain\n",
     "4: unknown starting setting 'weather' (a later build's?); this build knows 'clock', "
     "'extras', 'ghost', 'targets', 'bests', 'finished', 'ghost-run', 'splits', 'par-run', "
     "'board-ask'"},
    {"extras neither 0 nor 1", head_2 + "start extras on\n",
     "4: 'start extras' must be 0 or 1, got 'on'"},
    {"ghost twice", head_2 + "start ghost 1\nstart ghost 0\n", "5: 'start ghost' given twice"},
    {"the board's question with a blank in the name", head_2 + "start board-ask 1 b:80 a b\n",
     "4: 'start board-ask' must be 0, or 1 then the board's address and the player's name, got "
     "'1 b:80 a b'"},
    {"thirteen targets", head_2 + "start targets -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1\n",
     "4: 'start targets' must be 14 times in seconds, each from 0 or -1 for none, got '-1 -1 -1 "
     "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1'"},
    {"a target below zero", head_2 + "start targets -2 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1\n",
     "4: 'start targets' must be 14 times in seconds, each from 0 or -1 for none, got '-2 -1 -1 "
     "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -...'"},
    {"a best that is not a number",
     head_2 + "start bests nan -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1\n",
     "4: 'start bests' must be 14 times in seconds, each from 0 or -1 for none, got 'nan -1 -1 "
     "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 ...'"},
    {"an infinite best", head_2 + "start bests 1e39 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1\n",
     "4: 'start bests' must be 14 times in seconds, each from 0 or -1 for none, got '1e39 -1 -1 "
     "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1...'"},
    {"a count below zero", head_2 + "start finished -1 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
     "4: 'start finished' must be 14 whole numbers, got '-1 0 0 0 0 0 0 0 0 0 0 0 0 0'"},
    {"a ghost run of level 15", head_2 + "start ghost-run 15 0,1,2,0r\n",
     "4: 'start ghost-run' needs a level from 1 to 14, got '15'"},
    {"a ghost run without a level", head_2 + "start ghost-run\n",
     "4: 'start ghost-run' needs a level from 1 to 14, got ''"},
    {"a ghost run without samples", head_2 + "start ghost-run 3\n",
     "4: 'start ghost-run' must be a level from 1 to 14, then samples TIME,X,Y,SPRITE then l or r"},
    {"a ghost sample facing up", head_2 + "start ghost-run 3 0,1,2,0u\n",
     "4: 'start ghost-run' must be a level from 1 to 14, then samples TIME,X,Y,SPRITE then l or r"},
    {"a ghost sample of three parts", head_2 + "start ghost-run 3 0,1,0r\n",
     "4: 'start ghost-run' must be a level from 1 to 14, then samples TIME,X,Y,SPRITE then l or r"},
    {"a ghost sample before the clock's start", head_2 + "start ghost-run 3 -0.5,1,2,0r\n",
     "4: 'start ghost-run' must be a level from 1 to 14, then samples TIME,X,Y,SPRITE then l or r"},
    {"a ghost run given twice", head_2 + "start ghost-run 3 0,1,2,0r\nstart ghost-run 3 0,1,2,0r\n",
     "5: 'start ghost-run 3' given twice"},
    {"starting setting without a name", head_2 + "start\n",
     "4: 'start' needs a setting and its value, e.g. 'start clock steady'"},
    {"unknown clock", "zelto-replay 2\nbuild Zelto 1.1\nstart clock fast\n",
     "3: 'start clock' must be headless, steady or wall, got 'fast'"},
    {"clock in capitals", "zelto-replay 2\nbuild Zelto 1.1\nstart clock Steady\n",
     "3: 'start clock' must be headless, steady or wall, got 'Steady'"},
    {"clock without a value", "zelto-replay 2\nbuild Zelto 1.1\nstart clock\n",
     "3: 'start clock' must be headless, steady or wall, got ''"},
    {"clock of two words", "zelto-replay 2\nbuild Zelto 1.1\nstart clock steady wall\n",
     "3: 'start clock' must be headless, steady or wall, got 'steady wall'"},
    {"clock twice", head_2 + "start clock wall\n", "4: 'start clock' given twice"},
    {"starting state after a frame", head_2 + "1 " + frame + "\nstart clock wall\n",
     "5: 'start' after the first frame; it belongs to the header"},
    {"unknown line in version 2", head_2 + "frame 1 " + frame + "\n",
     "4: unknown line 'frame...'; expected 'build', 'start', 'level', frames ('<count> <hash> "
     "<events>') or 'exit'"},
    {"header only", head, "2: the replay ends without its 'exit' line; is it cut short?"},
    {"frame before build", "zelto-replay 1\n1 " + frame + "\nexit 1\n",
     "2: a frame before the 'build' line; the header comes first"},
    {"build without text", "zelto-replay 1\nbuild\n",
     "2: 'build' needs the name and version of the build"},
    {"build twice", head + "build Zelto 1.1\n", "3: 'build' given twice"},
    {"level without hash", head + "level Level1.level\n",
     "3: expected 'level <file name> <16 hex digits>', e.g. 'level Level1.level 0123456789abcdef'"},
    {"level hash of 15 digits", head + "level Level1.level 0123456789abcde\n",
     "3: expected 'level <file name> <16 hex digits>', e.g. 'level Level1.level 0123456789abcdef'"},
    {"level name with a path", head + "level ../x.level " + frame + "\n",
     "3: level file name '../x.level' is not a plain file name (letters, digits, '.', '_', '-')"},
    {"level name of dots", head + "level .. " + frame + "\n",
     "3: level file name '..' is not a plain file name (letters, digits, '.', '_', '-')"},
    {"level twice", head + "level a " + frame + "\nlevel a " + frame + "\n",
     "4: level 'a' given twice"},
    {"level after a frame", head + "1 " + frame + "\nlevel a " + frame + "\n",
     "4: 'level' after the first frame; it belongs to the header"},
    {"build after a frame", head + "1 " + frame + "\nbuild Zelto 1.1\n",
     "4: 'build' after the first frame; it belongs to the header"},
    {"count of zero frames", head + "0 " + frame + "\n",
     "3: frame 1: the count of frames must be a whole number from 1 to 4294967295, got '0'"},
    {"count past 32 bits", head + "4294967296 " + frame + "\n",
     "3: frame 1: the count of frames must be a whole number from 1 to 4294967295, got "
     "'4294967296'"},
    {"count with a sign", head + "2 " + frame + "\n1x " + frame + "\n",
     "4: frame 3: the count of frames must be a whole number from 1 to 4294967295, got '1x'"},
    {"frame without hash", head + "1\n",
     "3: frame 1: the frame's hash must be 16 hex digits, got ''"},
    {"cut hash", head + "5 " + frame + "\n1 0123456789abcde L0/0/0\n",
     "4: frame 6: the frame's hash must be 16 hex digits, got '0123456789abcde'"},
    {"hash not hex", head + "1 0123456789abcdeg\n",
     "3: frame 1: the frame's hash must be 16 hex digits, got '0123456789abcdeg'"},
    {"clock reading past 32 bits", head + "1 " + frame + " 4294967296\n",
     "3: frame 1: a clock reading must be a whole number of microseconds from 0 to 4294967295, "
     "got '4294967296'"},
    {"clock reading not a number", head + "1 " + frame + " 12ab\n",
     "3: frame 1: a clock reading must be a whole number of microseconds from 0 to 4294967295, "
     "got '12ab'"},
    {"negative clock reading", head + "1 " + frame + " -5\n",
     "3: frame 1: unknown event '-5' (a clock reading is a number of microseconds, a latch read "
     "L<make>/<press>/<break>)"},
    {"latch of two masks", head + "1 " + frame + " L1/2\n",
     "3: frame 1: a latch read must be L<make>/<press>/<break>, three hex masks of up to 8 digits, "
     "got 'L1/2'"},
    {"latch of four masks", head + "1 " + frame + " L1/2/3/4\n",
     "3: frame 1: a latch read must be L<make>/<press>/<break>, three hex masks of up to 8 digits, "
     "got 'L1/2/3/4'"},
    {"latch mask of 9 digits", head + "1 " + frame + " L100000000/0/0\n",
     "3: frame 1: a latch read must be L<make>/<press>/<break>, three hex masks of up to 8 digits, "
     "got 'L100000000/0/0'"},
    {"latch with an empty mask", head + "1 " + frame + " L1//0\n",
     "3: frame 1: a latch read must be L<make>/<press>/<break>, three hex masks of up to 8 digits, "
     "got 'L1//0'"},
    {"lower-case latch", head + "1 " + frame + " l0/0/0\n",
     "3: frame 1: unknown event 'l0/0/0' (a clock reading is a number of microseconds, a latch "
     "read L<make>/<press>/<break>)"},
    {"frames past 32 bits", head + "4294967295 " + frame + "\n1 " + frame + "\n",
     "4: the replay runs past 4294967295 frames"},
    {"exit with no frame", head + "exit 0\n", "3: the replay holds no frame"},
    {"exit without frame number", head + "1 " + frame + "\nexit\n",
     "4: 'exit' needs the number of the last frame"},
    {"exit at another frame", head + "2 " + frame + "\nexit 3\n",
     "4: exit at frame 3, but the replay holds 2 frames"},
    {"exit with a bad event", head + "1 " + frame + "\nexit 1 L0\n",
     "4: after the last frame: a latch read must be L<make>/<press>/<break>, three hex masks of "
     "up to 8 digits, got 'L0'"},
    {"comment after exit", head + "1 " + frame + "\nexit 1\n# done\n",
     "5: nothing may follow the 'exit' line"},
    {"blank line after exit", head + "1 " + frame + "\nexit 1\n\n",
     "5: nothing may follow the 'exit' line"},
    {"frames after exit", head + "1 " + frame + "\nexit 1\n1 " + frame + "\n",
     "5: nothing may follow the 'exit' line"},
    {"last line not ended", head + "1 " + frame + "\nexit 1",
     "4: the last line does not end with a newline; is it cut short?"},
    {"unknown line", head + "frame 1 " + frame + "\n",
     "3: unknown line 'frame...'; expected 'build', 'level', frames ('<count> <hash> <events>') "
     "or 'exit'"},
};

// Each case starts from a new sentinel, so one that wrongly changes the record cannot affect the
// next. The checks do not stop the loop, and a single run shows all the cases that fail.
TEST(ReplayParse, RefusesEachMalformedReplayWithItsLine) {
    for (const BadReplay& bad : bad_replays) {
        Replay replay = sentinel_replay();
        std::string error;
        EXPECT_FALSE(replay_parse(bad.text, "r.replay", &replay, &error))
            << bad.what << ": expected the error 'r.replay:" << bad.error << "', got none";
        EXPECT_EQ(error, "r.replay:" + bad.error) << bad.what;
        expect_sentinel(replay, bad.what);
    }
}

// A replay cut anywhere is refused, so a recording that stopped half-way never plays as a whole
// one; the line named is one the cut text has.
TEST(ReplayParse, RefusesEveryStrictPrefixOfAValidReplay) {
    for (const std::string& text : {std::string(valid_text), std::string(valid_text_2)}) {
        // Tries each length from 0 to one byte short of the whole. The hard cuts are near the end:
        // "exit 3 1666" is a well-formed exit with a smaller reading, and just the missing newline
        // tells that it was cut.
        for (size_t size = 0; size < text.size(); ++size) {
            const std::string cut = text.substr(0, size);
            Replay replay = sentinel_replay();
            std::string error;
            // Stops at the first prefix accepted, since the error read below would then be empty
            // and stoul would throw.
            ASSERT_FALSE(replay_parse(cut, "r.replay", &replay, &error))
                << "the first " << size << " bytes were accepted: '" << cut << "'";
            expect_sentinel(replay, "prefix of " + std::to_string(size) + " bytes");
            size_t lines = 1;
            for (const char c : cut) {
                lines += c == '\n' ? 1 : 0;
            }
            // Reads the digits after the file's name; stoul stops at the colon that follows them.
            const size_t line = std::stoul(error.substr(strlen("r.replay:")));
            EXPECT_GE(line, 1u) << error;
            EXPECT_LE(line, lines) << "prefix of " << size << " bytes: " << error;
        }
    }
}

// Gives a path in the build's own folder for these tests and makes the folder, which may already
// exist, but not the file. ZELTO_BINARY_DIR has to come from the build. The tests share the
// folder, so each uses file names of its own.
std::string scratch_path(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(ZELTO_BINARY_DIR) / "tests" / "replay_unit";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(ReplayLoad, ReadsAFileAndNamesItInErrors) {
    const std::string path = scratch_path("valid.replay");
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs(valid_text, file);
    // The file must be closed before it is loaded: until then the text may still be in the
    // stream's buffer.
    fclose(file);
    Replay replay = sentinel_replay();
    std::string error;
    ASSERT_TRUE(replay_load(path.c_str(), &replay, &error)) << error;
    EXPECT_EQ(replay.frame_count, 3u);

    const std::string bad_path = scratch_path("bad.replay");
    file = fopen(bad_path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("zelto-replay 1\nbuild Zelto\nlevel x\n", file);
    fclose(file);
    // The load above filled the record, so it is set back before the check that a refused file
    // leaves it alone.
    replay = sentinel_replay();
    EXPECT_FALSE(replay_load(bad_path.c_str(), &replay, &error));
    EXPECT_EQ(error, bad_path + ":3: expected 'level <file name> <16 hex digits>', e.g. 'level "
                                "Level1.level 0123456789abcdef'");
    expect_sentinel(replay, "bad file");
}

// These files fail before any line is read, so their errors hold the path and the reason but no
// line number.
TEST(ReplayLoad, RefusesAMissingFileAFolderAndAHugeFile) {
    const std::string missing = scratch_path("missing.replay");
    // Takes away a file an earlier run may have left; removing one that does not exist is no
    // error.
    std::filesystem::remove(missing);
    const std::string huge = scratch_path("huge.replay");
    {
        const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        // One byte past the limit: 64 MiB is 67108864 bytes and the file has 67108865, so a limit
        // set any higher would show.
        ASSERT_EQ(ftruncate(fd, 64 * 1024 * 1024 + 1), 0); // sparse: costs no disc space
        close(fd);
    }
    // The name "x" serves just to get the folder's path; no such file is made.
    const std::string folder = std::filesystem::path(scratch_path("x")).parent_path().string();
    // The folder's error is "cannot read" and not "cannot open": a folder can be opened for
    // reading, and the failure comes with the first read.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, missing + ": cannot open: No such file or directory"},
        {folder, folder + ": cannot read: Is a directory"},
        {huge, huge + ": larger than 64 MiB, not a replay"},
    };
    for (const auto& c : cases) {
        Replay replay = sentinel_replay();
        std::string error;
        EXPECT_FALSE(replay_load(c.path.c_str(), &replay, &error)) << c.path;
        EXPECT_EQ(error, c.error);
        expect_sentinel(replay, c.path);
    }
    std::filesystem::remove(huge);
}

// The version on a replay's first line decides how its frame hashes are computed. Version 1 has to
// keep FNV-1a, or the hashes in replays already recorded would no longer match the same frames.
// The known results pin the functions themselves, not just the choice between them.
TEST(ReplayHash, Version1IsFnv1a64AndVersion2Xxh3) {
    EXPECT_EQ(replay_hash_kind(1), FRAME_HASH_FNV1A);
    EXPECT_EQ(replay_hash_kind(2), FRAME_HASH_XXH3);
    // FNV-1a 64 of "a" is af63dc4c8601ec8c; XXH3-64 of the empty input 2d06800538d394c2.
    EXPECT_EQ(frame_hash_bytes(replay_hash_kind(1), "a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(frame_hash_bytes(replay_hash_kind(2), "", 0), 0x2d06800538d394c2ull);
}

} // namespace
