// Whole runs of zelto-headless (and zelto, under SDL's dummy drivers) with ZELTO_RECORD and
// ZELTO_REPLAY: a run played from an input script, recorded, plays back frame for frame; a
// replay whose level files changed is refused; an edited replay fails at the frame it changed;
// a malformed one is refused before the first frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/input_script.h"
#include "platform/common/replay.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace programs;

// Drives the built game programs as child processes and judges them by exit status, printed text
// and the files they leave. A run is first recorded to a replay file, often through record_script,
// and then played back as it is, on a changed disc, or after its text was split into lines, edited
// and joined again. Status 0 stands for a verified playback, 1 for one that differed or was
// stopped, and 2 for a replay or setting refused before play. What passes from a recording to its
// playback lies in files in the test's work folder.
std::string work_dir(const std::string& name) {
    return work_dir_in("replay_runs", name);
}

// A final newline adds no empty entry at the end, so for a whole replay lines.back() is its exit
// line and the entry before that its last frame line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Ends every line with a newline, the last one too, so split_lines followed by join_lines gives
// back any text that ended in one. An entry may itself hold a newline and then becomes two lines
// of the file, which the malformed replays use.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// A load that fails is reported with EXPECT, since gtest's ASSERT cannot be used in a function
// that returns a value; the test is marked failed but goes on with whatever the replay holds by
// then.
Replay load_replay(const std::string& path) {
    Replay replay = {{}, {}, {}, {}, 0, 0, 0, 0, {REPLAY_CLOCK_HEADLESS}};
    std::string error;
    EXPECT_TRUE(replay_load(path.c_str(), &replay, &error)) << error;
    return replay;
}

// The frames' hashes in a ZELTO_FRAME_HASHES file: the lines after the one of its version.
std::vector<std::string> hash_file_frames(const std::string& path) {
    // An empty file fails the test yet returns an empty list; the check before the erase matters
    // because erasing begin() of an empty vector is undefined.
    std::vector<std::string> lines = split_lines(read_text(path));
    EXPECT_FALSE(lines.empty()) << path << " is empty";
    if (!lines.empty()) {
        EXPECT_EQ(lines[0], "zelto-frame-hashes 2") << path << ": the first line";
        lines.erase(lines.begin());
    }
    return lines;
}

// The hash of each frame, one per frame, run lengths undone, as ZELTO_FRAME_HASHES writes them.
std::vector<std::string> replay_frame_hashes(const Replay& replay) {
    std::vector<std::string> hashes;
    uint32_t frame = 0;
    // A run's end is the index one past its last frame, and frame carries on from run to run, so
    // runs with the ends 3 and 5 give the first hash three times and the second twice.
    for (const ReplayRun& run : replay.runs) {
        char text[17] = {};
        snprintf(text, sizeof text, "%016llx", (unsigned long long)run.hash);
        for (; frame < run.end; ++frame) {
            hashes.push_back(text);
        }
    }
    return hashes;
}

// The committed run the tests record: the second level's, or the first one there is.
std::string script_path() {
    const fs::path runs = fs::path(ZELTO_SOURCE_DIR) / "tests" / "runs";
    if (fs::exists(runs / "Level2.txt")) {
        return (runs / "Level2.txt").string();
    }
    std::vector<std::string> found;
    if (fs::is_directory(runs)) {
        for (const auto& entry : fs::directory_iterator(runs)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Level", 0) == 0 && entry.path().extension() == ".txt") {
                found.push_back(entry.path().string());
            }
        }
    }
    // Directory order is unspecified, so the names are sorted to pick the same script each time.
    // The order is by characters: Level10.txt would come before Level3.txt.
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.front();
}

// "Level2.level" for tests/runs/Level2.txt.
std::string script_level_file(const std::string& script) {
    return fs::path(script).stem().string() + ".level";
}

// Hands a test the paths of one recording and the length of the script it was made from; the files
// stay in dir, so a test can read, edit or replay them after the program has ended.
struct Recording {
    std::string dir;
    std::string script;
    std::string replay_path;
    std::string hashes_path; // the frame hashes of the scripted run
    uint32_t script_frames;
};

// Plays the committed script once with ZELTO_RECORD and ZELTO_FRAME_HASHES.
Recording record_script(const std::string& name) {
    Recording r = {work_dir(name), script_path(), "", "", 0};
    r.replay_path = r.dir + "/run.replay";
    r.hashes_path = r.dir + "/script.hashes";
    InputScript script = {{}, 0};
    std::string error;
    EXPECT_TRUE(input_script_load(r.script.c_str(), &script, &error)) << error;
    r.script_frames = script.frame_count;
    const ProgramRun run = run_headless({"ZELTO_INPUT=" + r.script, "ZELTO_RECORD=" + r.replay_path,
                                         "ZELTO_FRAME_HASHES=" + r.hashes_path},
                                        r.dir);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("replay recorded: " + std::to_string(r.script_frames) + " frames"),
              std::string::npos)
        << run.output;
    return r;
}

// GTEST_SKIP in SetUp keeps the test body from running, so the tests below may use script_path()
// without checking it for an empty result.
class ReplayRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        if (script_path().empty()) {
            GTEST_SKIP() << "no run under tests/runs to record";
        }
    }
};

TEST_F(ReplayRuns, AScriptsRunRecordedPlaysBackFrameForFrame) {
    const Recording r = record_script("script");
    EXPECT_FALSE(fs::exists(r.replay_path + ".part")) << "the recording's temporary file is left";
    const Replay replay = load_replay(r.replay_path);
    EXPECT_EQ(replay.build, "Zelto 1.1");
    EXPECT_EQ(replay.frame_count, r.script_frames);

    // Every frame's picture, and the level file of the run with the hash of the disc's file.
    EXPECT_EQ(replay.version, 2u);
    EXPECT_EQ(replay.start.clock, REPLAY_CLOCK_HEADLESS) << "the starting state";
    const std::vector<std::string> script_hashes = hash_file_frames(r.hashes_path);
    EXPECT_EQ(replay_frame_hashes(replay), script_hashes);
    const std::string level_name = script_level_file(r.script);
    const std::string level_bytes =
        read_text(std::string(ZELTO_DISC_DIR) + "/resources/levels/" + level_name);
    const auto level = std::find_if(replay.levels.begin(), replay.levels.end(),
                                    [&](const ReplayLevel& l) { return l.name == level_name; });
    ASSERT_NE(level, replay.levels.end()) << level_name << " is not in the replay";
    EXPECT_EQ(level->hash,
              frame_hash_bytes(FRAME_HASH_XXH3, level_bytes.data(), level_bytes.size()));

    // Each frame read the pad once, as the script held and tapped it, and the clock's readings
    // add up to one blank period per frame.
    InputScript script = {{}, 0};
    std::string error;
    ASSERT_TRUE(input_script_load(r.script.c_str(), &script, &error)) << error;
    uint32_t frame = 0;
    uint32_t previous_held = 0;
    uint64_t clock = 0;
    for (const ReplayRun& run : replay.runs) {
        for (; frame < run.end; ++frame) {
            const InputScriptFrame pad = input_script_frame(&script, frame + 1);
            int latches = 0;
            // All frames of a run have the same events, so the run's slice of the event list is
            // walked again for each of its frames; a run of 3 frames adds its clock readings three
            // times.
            for (size_t i = run.first_event; i < run.first_event + run.event_count; ++i) {
                const ReplayEvent& e = replay.events[i];
                if (e.kind == REPLAY_EVENT_CLOCK) {
                    clock += e.delta;
                    continue;
                }
                ++latches;
                // With 0x20 held after nothing, press and make are 0x20 and broke is 0. Held for
                // another frame, press stays 0x20 and make falls to 0; on release, broke is 0x20.
                // A tap sets its bit in both make and broke of one frame.
                EXPECT_EQ(e.press, pad.held) << "frame " << frame + 1 << ": uiPress";
                EXPECT_EQ(e.make, (pad.held & ~previous_held) | pad.taps)
                    << "frame " << frame + 1 << ": uiMake";
                EXPECT_EQ(e.broke, (previous_held & ~pad.held) | pad.taps)
                    << "frame " << frame + 1 << ": uiBreak";
            }
            // Without this count a frame that lacked its latch would pass, as the checks above
            // would not run for it.
            EXPECT_EQ(latches, 1) << "frame " << frame + 1 << ": latch reads";
            previous_held = pad.held;
        }
    }
    // Readings after the last frame belong to no run and are kept as a slice of their own; the sum
    // has to cover them too.
    for (size_t i = replay.exit_first_event; i < replay.exit_first_event + replay.exit_event_count;
         ++i) {
        clock += replay.events[i].delta;
    }
    // 16667 microseconds is one sixtieth of a second, rounded up; 60 frames add up to 1000020.
    EXPECT_EQ(clock, 16667ull * r.script_frames) << "the sum of the clock's readings";

    // Played back: the same frames, and the report.
    const std::string played = r.dir + "/replay.hashes";
    const ProgramRun run =
        run_headless({"ZELTO_REPLAY=" + r.replay_path, "ZELTO_FRAME_HASHES=" + played}, r.dir);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("replay verified: " + std::to_string(r.script_frames) + " frames"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(hash_file_frames(played), script_hashes);
}

// ZELTO_CLOCK_START is 67296 short of 2^32. Four periods of 16667 take 66668 of that, so the fifth
// carries a 32-bit counter past zero to 16039. The playback has to come through that point like
// any other frame.
TEST_F(ReplayRuns, ARunAcrossTheClocksWrapPlaysBack) {
    const std::string dir = work_dir("wrap");
    const std::string path = dir + "/run.replay";
    // The counter wraps four frames in, in the middle of the level's run.
    const ProgramRun recorded = run_headless(
        {"ZELTO_INPUT=" + script_path(), "ZELTO_CLOCK_START=4294900000", "ZELTO_RECORD=" + path},
        dir);
    ASSERT_EQ(recorded.status, 0) << recorded.output;
    const Replay replay = load_replay(path);
    ASSERT_FALSE(replay.events.empty());
    // Readings are kept as differences from the one before, and the first has none before it, so
    // its delta is the whole start value.
    EXPECT_EQ(replay.events[0].delta, 4294900000u) << "the first reading counts from 0";
    const ProgramRun played = run_headless({"ZELTO_REPLAY=" + path}, dir);
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_NE(
        played.output.find("replay verified: " + std::to_string(replay.frame_count) + " frames"),
        std::string::npos)
        << played.output;
}

TEST_F(ReplayRuns, ARunEndedByAQuitSignalPlaysBackToTheSameFrame) {
    const std::string dir = work_dir("signal");
    const std::string path = dir + "/run.replay";
    const std::string output = dir + "/output.txt";
    const std::string hashes = dir + "/frames.hashes";
    const pid_t pid = start_program(
        ZELTO_HEADLESS_PROGRAM, {"ZELTO_RECORD=" + path, "ZELTO_FRAME_HASHES=" + hashes}, output);
    // The result is kept and checked only after the child has been signalled and waited for; an
    // ASSERT here would return and leave the program running.
    const bool running = wait_for_frames(hashes, 6);
    kill(pid, SIGTERM);
    const ProgramRun recorded = finish_program(pid, output);
    ASSERT_TRUE(running) << "the run never showed 6 frames: " << recorded.output;
    ASSERT_EQ(recorded.status, 0) << recorded.output;
    // How many frames were shown depends on when the signal arrives, so the expected count is
    // taken from the replay itself.
    const Replay replay = load_replay(path);
    ASSERT_GT(replay.frame_count, 0u);
    const ProgramRun played = run_headless({"ZELTO_REPLAY=" + path}, dir);
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_NE(
        played.output.find("replay verified: " + std::to_string(replay.frame_count) + " frames"),
        std::string::npos)
        << played.output;
}

// Moves the first vertex of the first wall of a level file 8 pixels to the right.
void move_first_wall(const std::string& path) {
    std::string bytes = read_text(path);
    ASSERT_GE(bytes.size(), 24u) << path;
    uint32_t objectives = 0;
    memcpy(&objectives, bytes.data() + 20, 4);
    // The objectives, 8 bytes each, lie before the walls, so the vertex has no fixed place: with 3
    // objectives it is at 32 + 24 + 8 = 64. Widening the count to size_t first keeps a large one
    // from wrapping in 32 bits, so that it meets the size check below.
    const size_t first_vertex = 32 + 8 * (size_t)objectives + 8;
    ASSERT_GE(bytes.size(), first_vertex + 4) << path << " has no wall";
    float x = 0.0f;
    memcpy(&x, bytes.data() + first_vertex, 4);
    x += 8.0f;
    memcpy(bytes.data() + first_vertex, &x, 4);
    write_text(path, bytes);
}

TEST_F(ReplayRuns, AReplayWhoseLevelFilesChangedIsRefused) {
    const Recording r = record_script("levels");
    const std::string level = script_level_file(r.script);
    // Another level of the disc, one the run never enters.
    std::string other;
    for (const auto& entry :
         fs::directory_iterator(std::string(ZELTO_DISC_DIR) + "/resources/levels")) {
        const std::string name = entry.path().filename().string();
        // Takes the smallest name other than the run's own level, so the choice does not hang on
        // directory order; with a single level on the disc, other stays empty and the cases that
        // need it are left out.
        if (name != level && (other.empty() || name < other)) {
            other = name;
        }
    }
    // One playback on a copy of the disc: change alters the copy's level folder, and status and
    // message are what the program must then answer.
    struct Case {
        std::string what;
        std::function<void(const std::string& levels)> change;
        int status;
        std::string message;
        std::string replay; // empty: the one recorded on the built disc
    };
    std::vector<Case> cases = {
        {"an unchanged copy of the disc", [](const std::string&) {}, 0, "replay verified: ", ""},
        {"one wall of the run's level moved",
         [&](const std::string& levels) { move_first_wall(levels + "/" + level); }, 2,
         "replay: " + level + " has changed since the replay was recorded", ""},
        {"the run's level removed",
         [&](const std::string& levels) { fs::remove(levels + "/" + level); }, 2,
         "replay: " + level + " has changed since the replay was recorded (it is gone)", ""},
        // Only the level files the game loads count: another file beside them cannot change a
        // run, whatever its name.
        {"a file the game never loads added",
         [&](const std::string& levels) {
             fs::copy_file(levels + "/" + level, levels + "/Level99.level");
             fs::copy_file(levels + "/" + level, levels + "/Level1 (copy).level");
         },
         0, "replay verified: ", ""},
    };
    if (!other.empty()) {
        cases.push_back({"one wall of a level the run never enters moved",
                         [&](const std::string& levels) { move_first_wall(levels + "/" + other); },
                         2, "replay: " + other + " has changed since the replay was recorded", ""});
        // Recorded on a disc without that level, played on one with it.
        const std::string dir = work_dir("levels/recorded without " + other);
        const std::string disc = dir + "/disc";
        fs::copy(ZELTO_DISC_DIR, disc, fs::copy_options::recursive);
        // The level is removed before recording, so the replay holds no hash for it. Played on a
        // full copy of the disc, that level is the added one, and the case needs no change of its
        // own.
        fs::remove(disc + "/resources/levels/" + other);
        const std::string replay = dir + "/run.replay";
        const ProgramRun recorded = run_headless(
            {"ZELTO_UMD0=" + disc, "ZELTO_INPUT=" + r.script, "ZELTO_RECORD=" + replay}, dir);
        ASSERT_EQ(recorded.status, 0) << recorded.output;
        cases.push_back({"a level the game loads added", [](const std::string&) {}, 2,
                         "replay: " + other + " has been added since the replay was recorded",
                         replay});
    }
    for (const Case& c : cases) {
        const std::string dir = work_dir("levels/" + c.what);
        const std::string disc = dir + "/disc";
        // Every case gets a fresh copy, because a change must not carry over to the next case or
        // reach the built disc that other tests use.
        fs::copy(ZELTO_DISC_DIR, disc, fs::copy_options::recursive);
        c.change(disc + "/resources/levels");
        const std::string hashes = dir + "/frames.hashes";
        const std::string replay = c.replay.empty() ? r.replay_path : c.replay;
        const ProgramRun run = run_headless(
            {"ZELTO_UMD0=" + disc, "ZELTO_REPLAY=" + replay, "ZELTO_FRAME_HASHES=" + hashes}, dir);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << c.what << ": expected '" << c.message << "', got '" << run.output << "'";
        if (c.status != 0) {
            EXPECT_EQ(read_text(hashes), "") << c.what << ": a refused replay showed frames";
        }
    }
}

// A stray file in the level folder (a copy the level maker left, a backup, notes) is no level
// of the game's: a recording starts and keeps the hashes of the game's level files only.
TEST_F(ReplayRuns, ARecordingKeepsOnlyTheLevelFilesTheGameLoads) {
    const std::string dir = work_dir("stray_files");
    const std::string disc = dir + "/disc";
    fs::copy(ZELTO_DISC_DIR, disc, fs::copy_options::recursive);
    const std::string levels = disc + "/resources/levels";
    const std::string level = script_level_file(script_path());
    // Four kinds of stray: a copy with words added to its name, a number the game does not load, a
    // text file and a folder.
    fs::copy_file(levels + "/" + level, levels + "/Level1 (copy).level");
    fs::copy_file(levels + "/" + level, levels + "/Level15.level");
    write_text(levels + "/notes.txt", "wall 3 is too high\n");
    fs::create_directory(levels + "/Level3.level.d");

    const std::string path = dir + "/run.replay";
    const ProgramRun recorded = run_headless(
        {"ZELTO_UMD0=" + disc, "ZELTO_INPUT=" + script_path(), "ZELTO_RECORD=" + path}, dir);
    ASSERT_EQ(recorded.status, 0) << recorded.output;
    std::vector<std::string> expected;
    // The expected names come from the built disc, not from the copy, which already holds the
    // strays. Both lists are sorted, so only the names count and not their order.
    for (const auto& entry :
         fs::directory_iterator(std::string(ZELTO_DISC_DIR) + "/resources/levels")) {
        expected.push_back(entry.path().filename().string());
    }
    std::sort(expected.begin(), expected.end());
    const Replay replay = load_replay(path);
    std::vector<std::string> kept;
    for (const ReplayLevel& l : replay.levels) {
        kept.push_back(l.name);
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, expected) << "the level files a replay keeps";

    for (const std::string& umd0 : {disc, std::string(ZELTO_DISC_DIR)}) {
        const ProgramRun played = run_headless({"ZELTO_UMD0=" + umd0, "ZELTO_REPLAY=" + path}, dir);
        EXPECT_EQ(played.status, 0) << umd0 << ": " << played.output;
        EXPECT_NE(played.output.find("replay verified: "), std::string::npos)
            << umd0 << ": " << played.output;
    }
}

// The frame lines of a replay's text: index into the lines and the first frame of each.
struct FrameLine {
    size_t line;
    // Counted from 1, as in the program's messages; 0 is left free to mean that no line was found.
    uint32_t first_frame;
    uint32_t frames;
};

// Frame lines are told by their first character, a digit from 1 to 9; the header and exit lines
// begin with letters. stoul stops at the space after the count. Lines with the counts 3, 1 and 2
// get the first frames 1, 4 and 5.
std::vector<FrameLine> frame_lines(const std::vector<std::string>& lines) {
    std::vector<FrameLine> found;
    uint32_t next = 1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] >= '1' && lines[i][0] <= '9') {
            const uint32_t count = (uint32_t)std::stoul(lines[i]);
            found.push_back(FrameLine{i, next, count});
            next += count;
        }
    }
    return found;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::stringstream stream(line);
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

// The first frame line at or after the middle of the run with right held in its latch, so that
// the frames it stands for are frames of play.
FrameLine line_in_play(const std::vector<std::string>& lines, uint32_t frame_count) {
    for (const FrameLine& f : frame_lines(lines)) {
        const std::vector<std::string> words = words_of(lines[f.line]);
        // Word 0 is the count, word 1 the hash, and the events follow, hence begin() + 2. In a
        // latch word the held buttons are the second field: L0/20/0 has press 0x20, the bit tested
        // for right.
        const bool right_held =
            std::any_of(words.begin() + 2, words.end(), [](const std::string& w) {
                if (w[0] != 'L') return false;
                const size_t slash = w.find('/');
                const unsigned long press = std::stoul(w.substr(slash + 1), nullptr, 16);
                return (press & 0x20u) != 0;
            });
        // With 300 frames, lines that start at frame 150 or later qualify; a long line that starts
        // earlier and reaches past the middle does not.
        if (f.first_frame >= frame_count / 2 && right_held) {
            return f;
        }
    }
    ADD_FAILURE() << "no frame of play with right held in the second half of the run";
    return FrameLine{0, 0, 0};
}

TEST_F(ReplayRuns, AnEditedReplayFailsAtTheFrameItChanged) {
    const Recording r = record_script("edited");
    const std::vector<std::string> lines = split_lines(read_text(r.replay_path));
    const FrameLine edited = line_in_play(lines, r.script_frames);
    // Stops on the zero line of a failed search, whose index 0 would point at the header.
    ASSERT_GT(edited.first_frame, 0u);
    const std::vector<std::string> words = words_of(lines[edited.line]);
    const std::string hash = words[1];
    std::string other_hash = hash;
    // A last digit of 0 becomes 1 and any other becomes 0, so the new hash always differs and is
    // still 16 hex digits.
    other_hash.back() = other_hash.back() == '0' ? '1' : '0';
    const std::string k = std::to_string(edited.first_frame);
    const std::string n = std::to_string(r.script_frames);

    // Each edit changes the line of frame k (or the exit line), through the words after the
    // count: {hash, events...}.
    const auto with_events = [&](const std::function<void(std::vector<std::string>*)>& edit) {
        std::vector<std::string> changed = words;
        edit(&changed);
        std::string line;
        for (const std::string& w : changed) {
            line += (line.empty() ? "" : " ") + w;
        }
        std::vector<std::string> text = lines;
        text[edited.line] = line;
        return join_lines(text);
    };
    // Never end() for the line chosen, since line_in_play accepted it for its latch; erasing and
    // assigning through the iterator depend on that.
    const auto latch_at = [](std::vector<std::string>* w) {
        return std::find_if(w->begin() + 2, w->end(),
                            [](const std::string& s) { return s[0] == 'L'; });
    };
    std::vector<std::string> exit_extra = lines;
    // The exit line carries the clock reading made after the last frame; one more here, or none
    // below, sets the replay and the game at odds after frame n.
    exit_extra.back() += " 5";
    std::vector<std::string> exit_short = lines;
    exit_short.back() = "exit " + n;

    // In the messages, 'expected' is what the edited replay holds and 'got' is what the game does.
    // So a reading added to the file is expected in vain, and a latch taken out of it turns up as
    // the event nobody expected.
    const struct {
        const char* what;
        std::string text;
        std::string message;
        bool at_the_frame; // the message names frame k exactly; else a frame from k on
    } cases[] = {
        {"a frame's hash", with_events([&](std::vector<std::string>* w) { (*w)[1] = other_hash; }),
         "replay: frame " + k + " differs (expected " + other_hash + ", got " + hash + ")", true},
        {"a clock reading more",
         with_events([](std::vector<std::string>* w) { w->push_back("0"); }),
         "replay: frame " + k +
             " differs (expected a clock reading, got the frame's vertical blank)",
         true},
        {"the latch read left out",
         with_events([&](std::vector<std::string>* w) { w->erase(latch_at(w)); }),
         "replay: frame " + k + " differs (expected the frame's vertical blank, got a latch read)",
         true},
        {"the latch and a clock reading swapped", with_events([&](std::vector<std::string>* w) {
             // The latch trades places with the clock reading before it, so the replay asks for a
             // latch read while the game still reads the clock.
             std::iter_swap(latch_at(w), latch_at(w) - 1);
         }),
         "replay: frame " + k + " differs (expected a latch read, got a clock reading)", true},
        {"a reading after the last frame more", join_lines(exit_extra),
         "replay: after frame " + n +
             " the game differs (expected a clock reading, got the game's end)",
         true},
        {"the reading after the last frame left out", join_lines(exit_short),
         "replay: after frame " + n +
             " the game differs (expected the game's end, got a clock reading)",
         true},
        {"right let go", with_events([&](std::vector<std::string>* w) { *latch_at(w) = "L0/0/0"; }),
         "replay: frame ", false},
        {"a longer time step", with_events([&](std::vector<std::string>* w) {
             // Skips the count, the hash, the latch and readings of 0 to find the reading that
             // moves the time on; 20000 makes that step longer than one period of 16667.
             const auto reading = std::find_if(w->begin() + 2, w->end(), [](const std::string& s) {
                 return s != "0" && s[0] != 'L';
             });
             ASSERT_NE(reading, w->end());
             *reading = "20000";
         }),
         "replay: frame ", false},
    };
    for (const auto& c : cases) {
        const std::string dir = work_dir(std::string("edited/") + c.what);
        const std::string path = dir + "/edited.replay";
        write_text(path, c.text);
        const ProgramRun run = run_headless({"ZELTO_REPLAY=" + path}, dir);
        // Status 1, not 2: the replay is well formed and starts to play, and the difference is
        // found on the way.
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << c.what << ": expected '" << c.message << "', got '" << run.output << "'";
        EXPECT_EQ(run.output.find("replay verified"), std::string::npos)
            << c.what << ": " << run.output;
        // A changed input need not alter the picture at once, so the frame is read from the
        // message and only bounded from below.
        if (!c.at_the_frame) {
            // The game was fed the change: it shows something else, from frame k on.
            const size_t at = run.output.find(c.message);
            ASSERT_NE(at, std::string::npos) << c.what;
            const uint32_t reported =
                (uint32_t)std::stoul(run.output.substr(at + c.message.size()));
            EXPECT_GE(reported, edited.first_frame) << c.what << ": " << run.output;
        }
    }
}

// Replays of version 1 (FNV-1a hashes, no starting state), as earlier builds recorded them,
// still play and verify; ZELTO_RECORD_VERSION=1 records one.
TEST_F(ReplayRuns, AVersion1ReplayStillPlaysAndVerifies) {
    // Recorded in the current format too, as the reference: the script is the same, so events and
    // frame count must agree and the hashes may differ.
    const Recording r = record_script("version_2");
    const std::string dir = work_dir("version_1");
    const std::string path = dir + "/run.replay";
    const ProgramRun recorded = run_headless(
        {"ZELTO_INPUT=" + r.script, "ZELTO_RECORD=" + path, "ZELTO_RECORD_VERSION=1"}, dir);
    ASSERT_EQ(recorded.status, 0) << recorded.output;
    const std::vector<std::string> lines = split_lines(read_text(path));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "zelto-replay 1");
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind("start ", 0), 0u) << "a version 1 replay has no starting state";
    }
    const Replay old = load_replay(path);
    const Replay now = load_replay(r.replay_path);
    EXPECT_EQ(old.version, 1u);
    ASSERT_EQ(old.frame_count, now.frame_count);

    // The same run: the same events; its hashes FNV-1a 64, the first frame (nothing drawn yet,
    // all white) and every level file.
    EXPECT_EQ(old.events.size(), now.events.size());
    // 480 by 272 pixels of 4 bytes, 522240 in all. Hashing the same buffer with both functions
    // ties each version to its own algorithm, which two unequal numbers alone would not do.
    const std::vector<unsigned char> white(480 * 272 * 4, 0xff);
    ASSERT_FALSE(old.runs.empty());
    EXPECT_EQ(old.runs[0].hash, frame_hash_bytes(FRAME_HASH_FNV1A, white.data(), white.size()));
    EXPECT_EQ(now.runs[0].hash, frame_hash_bytes(FRAME_HASH_XXH3, white.data(), white.size()));
    ASSERT_EQ(old.levels.size(), now.levels.size());
    for (const ReplayLevel& level : old.levels) {
        const std::string bytes =
            read_text(std::string(ZELTO_DISC_DIR) + "/resources/levels/" + level.name);
        EXPECT_EQ(level.hash, frame_hash_bytes(FRAME_HASH_FNV1A, bytes.data(), bytes.size()))
            << level.name;
    }

    // Played back with a version 2 hash file beside it.
    const std::string played = dir + "/played.hashes";
    const ProgramRun run =
        run_headless({"ZELTO_REPLAY=" + path, "ZELTO_FRAME_HASHES=" + played}, dir);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("replay verified: " + std::to_string(old.frame_count) + " frames"),
              std::string::npos)
        << run.output;
    // The hash file is in the current format although the replay is not, so it can be held against
    // the one written beside the first recording.
    EXPECT_EQ(hash_file_frames(played), hash_file_frames(r.hashes_path));

    // And a version 1 frame that differs is found.
    std::vector<std::string> edited = lines;
    // The last line is the exit line, so the last frame line is the one before it. With the edit
    // there, the frame lines before it still match.
    const size_t last_frame = edited.size() - 2;
    std::vector<std::string> words = words_of(edited[last_frame]);
    words[1].back() = words[1].back() == '0' ? '1' : '0';
    std::string line;
    for (const std::string& w : words) {
        line += (line.empty() ? "" : " ") + w;
    }
    edited[last_frame] = line;
    write_text(dir + "/edited.replay", join_lines(edited));
    const ProgramRun failed = run_headless({"ZELTO_REPLAY=" + dir + "/edited.replay"}, dir);
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("replay: frame "), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find(" differs (expected " + words[1]), std::string::npos)
        << failed.output;
}

TEST_F(ReplayRuns, AMalformedReplayIsRefusedBeforeTheFirstFrame) {
    const Recording r = record_script("malformed");
    const std::string text = read_text(r.replay_path);
    const std::vector<std::string> lines = split_lines(text);
    const FrameLine edited = line_in_play(lines, r.script_frames);
    std::vector<std::string> cut_hash = lines;
    std::vector<std::string> words = words_of(lines[edited.line]);
    // Column of the hash. The first cut takes the digit at offset 15, its last; the second keeps
    // 19 characters from here, which are the 16 digits, a space and two characters of the next
    // word.
    const size_t hash_at = lines[edited.line].find(words[1]);
    cut_hash[edited.line].erase(hash_at + 15, 1);
    const std::string line = std::to_string(edited.line + 1);
    const std::string k = std::to_string(edited.first_frame);
    // Cut in the first clock reading of the frame line: the line still reads, the rest is gone.
    const std::string cut_text = text.substr(0, text.find(lines[edited.line]) + hash_at + 19);
    // The recording's starting state, line 3, replaced.
    EXPECT_EQ(lines[2], "start clock headless");
    const auto with_start = [&](const std::string& start) {
        std::vector<std::string> changed = lines;
        changed[2] = start;
        return join_lines(changed);
    };

    const struct {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"a hash cut to 15 digits", join_lines(cut_hash),
         "edited.replay:" + line + ": frame " + k +
             ": the frame's hash must be 16 hex digits, got '" + words[1].substr(0, 15) + "'"},
        {"the file cut short", cut_text,
         "edited.replay:" + line + ": the replay ends without its 'exit' line; is it cut short?"},
        {"not a replay at all", read_text(r.script), "edited.replay:1: not a replay"},
        {"a later build's starting setting", with_start("start clock headless\nstart weather rain"),
         "edited.replay:4: unknown starting setting 'weather' (a later build's?); this build "
         "knows 'clock', 'extras', 'ghost', 'targets', 'bests', 'finished', 'ghost-run'"},
        {"a starting setting of a wrong value", with_start("start clock headless\nstart ghost on"),
         "edited.replay:4: 'start ghost' must be 0 or 1, got 'on'"},
        {"the clock left out of the starting state", with_start(""),
         "the header lacks 'start clock' (headless, steady or wall)"},
    };
    for (const auto& c : cases) {
        const std::string dir = work_dir(std::string("malformed/") + c.what);
        const std::string path = dir + "/edited.replay";
        const std::string hashes = dir + "/frames.hashes";
        write_text(path, c.text);
        const ProgramRun run =
            run_headless({"ZELTO_REPLAY=" + path, "ZELTO_FRAME_HASHES=" + hashes}, dir);
        // Status 2 marks a replay refused on reading, as against 1 for one that differs in play.
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << c.what << ": expected '" << c.message << "', got '" << run.output << "'";
        EXPECT_EQ(read_text(hashes), "") << c.what << ": a refused replay showed frames";
    }
}

// A playback that ends before the replay does (a quit signal, the window closed) says how far
// it got and is not reported as verified.
TEST_F(ReplayRuns, APlaybackStoppedBeforeItsEndIsNotVerified) {
    const std::string dir = work_dir("stopped");
    const std::string path = dir + "/menu.replay";
    ASSERT_EQ(run_headless({"ZELTO_FRAMES=5", "ZELTO_RECORD=" + path}, dir).status, 0);
    // The menu's frames are all alike: a million more of them is still the same run.
    std::vector<std::string> lines = split_lines(read_text(path));
    const FrameLine last = frame_lines(lines).back();
    const std::string rest = lines[last.line].substr(lines[last.line].find(' '));
    lines[last.line] = std::to_string(last.frames + 1000000) + rest;
    // If the last line stands for 4 frames from frame 2 on, the run had 2 + 4 - 1 = 5 frames and
    // the new total is 1000005.
    const std::string total = std::to_string(last.first_frame + last.frames - 1 + 1000000);
    // The exit line repeats the total, so it must be raised along with the count. Searching from
    // index 5 skips 'exit ' and finds the space behind the old number: exit 5 123 becomes exit
    // 1000005 123. The line needs a reading after the number, as substr throws when find gives
    // npos.
    lines.back() = "exit " + total + lines.back().substr(lines.back().find(' ', 5));
    write_text(path, join_lines(lines));

    const std::string output = dir + "/played.txt";
    const std::string hashes = dir + "/played.hashes";
    const pid_t pid = start_program(
        ZELTO_HEADLESS_PROGRAM, {"ZELTO_REPLAY=" + path, "ZELTO_FRAME_HASHES=" + hashes}, output);
    // Checked only after the child has been ended. The added million frames keep the replay's end
    // far off when the signal comes.
    const bool playing = wait_for_frames(hashes, 6);
    kill(pid, SIGTERM);
    const ProgramRun run = finish_program(pid, output);
    ASSERT_TRUE(playing) << "the playback never showed 6 frames: " << run.output;
    // The frames reached did match, yet the status is 1, so a partial playback cannot be taken for
    // a full one.
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string message = "replay: stopped after frame ";
    const size_t at = run.output.find(message);
    ASSERT_NE(at, std::string::npos)
        << "expected '" << message << "...', got '" << run.output << "'";
    EXPECT_NE(run.output.find(" of " + total + "; the rest is not verified"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("replay verified"), std::string::npos) << run.output;
}

TEST_F(ReplayRuns, SettingsThatCannotGoWithAReplayAreRefused) {
    const Recording r = record_script("settings");
    const std::string dir = r.dir;
    const std::string replay = "ZELTO_REPLAY=" + r.replay_path;
    // Where the recorded replay is used it is a good one, so the refusal is due to the setting
    // beside it. ZELTO_FRAMES=3 would keep a recording short if it were accepted.
    const struct {
        std::vector<std::string> settings;
        int status;
        std::string message;
    } cases[] = {
        {{replay, "ZELTO_INPUT=" + r.script}, 2, "ZELTO_INPUT cannot be used with it"},
        {{replay, "ZELTO_FRAMES=10"}, 2, "ZELTO_FRAMES cannot be used with it"},
        {{replay, "ZELTO_CLOCK_START=5"}, 2, "ZELTO_CLOCK_START cannot be used with it"},
        {{replay, "ZELTO_RECORD=" + dir + "/again.replay"},
         2,
         "ZELTO_RECORD and ZELTO_REPLAY cannot be used together"},
        {{"ZELTO_REPLAY=" + dir + "/missing.replay"},
         2,
         dir + "/missing.replay: cannot open: No such file or directory"},
        {{"ZELTO_RECORD=" + dir + "/no/such/folder/run.replay", "ZELTO_FRAMES=3"},
         2,
         "ZELTO_RECORD: cannot write '" + dir + "/no/such/folder/run.replay.part'"},
        {{"ZELTO_RECORD=" + dir, "ZELTO_FRAMES=3"},
         2,
         "ZELTO_RECORD: '" + dir + "' is a folder; the replay is written as a file"},
        {{"ZELTO_RECORD=" + dir + "/again.replay", "ZELTO_FRAMES=3", "ZELTO_RECORD_VERSION=3"},
         2,
         "ZELTO_RECORD_VERSION must be a replay format from 1 to 2, got '3'"},
        {{"ZELTO_RECORD=" + dir + "/again.replay", "ZELTO_FRAMES=3", "ZELTO_RECORD_VERSION=v1"},
         2,
         "ZELTO_RECORD_VERSION must be a replay format from 1 to 2, got 'v1'"},
        {{"ZELTO_FRAMES=3", "ZELTO_RECORD_VERSION=1"},
         2,
         "ZELTO_RECORD_VERSION needs ZELTO_RECORD, the replay file to record"},
        {{replay, "ZELTO_RECORD_VERSION=1"},
         2,
         "ZELTO_RECORD_VERSION needs ZELTO_RECORD, the replay file to record"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_headless(c.settings, dir);
        EXPECT_EQ(run.status, c.status) << c.settings.back() << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << c.settings.back() << ": expected '" << c.message << "', got '" << run.output << "'";
    }
    EXPECT_FALSE(fs::exists(dir + "/again.replay")) << "a refused run recorded a replay";
}

// The window records its clock in the starting state: steady by default, where it shows the
// frames zelto-headless shows and each frame's readings add up to one blank period, or the
// desktop's with ZELTO_CLOCK=wall. Either run plays back frame for frame headless and in the
// window, which keeps the recorded clock; so ZELTO_CLOCK cannot go with ZELTO_REPLAY. A short
// run: the level entered, 80 frames of it played.
TEST_F(ReplayRuns, ARunRecordedInTheWindowPlaysBackHeadlessAndInTheWindow) {
    const std::string sdl_program = ZELTO_SDL_PROGRAM;
    if (sdl_program.empty()) {
        GTEST_SKIP() << "built without the SDL backend";
    }
    const std::string dir = work_dir("window");
    const std::string script = dir + "/short.txt";
    // Drops the five letters of Level and leaves the number: Level2 gives 2. stoi below needs it
    // to begin with digits.
    const std::string level = fs::path(script_path()).stem().string().substr(5);
    std::string menu;
    // One step right in the menu for each level after the first: none for level 1, one for level
    // 2. With level 2 the script is 2 + 2 + 3 + 80 = 87 frames long, so a run of 90 covers all of
    // it.
    for (int i = 1; i < std::stoi(level); ++i) {
        menu += "1 RIGHT!\n1 -\n";
    }
    write_text(script,
               "2 -\n" + menu + "1 CROSS!\n1 -\n1 RIGHT!\n40 RIGHT\n20 RIGHT+CROSS\n20 RIGHT\n");
    // The window with its extras, as it starts by default, on a memory stick of its own.
    fs::create_directories(dir + "/stick");
    const std::vector<std::string> window = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                             "ZELTO_SCALE=1", "ZELTO_MS0=" + dir + "/stick"};
    const std::string headless_hashes = dir + "/headless.hashes";
    // The window starts with its extras on; ZELTO_EXTRAS=1 gives the headless run the same, as the
    // frames of both are compared below.
    ASSERT_EQ(run_headless({"ZELTO_INPUT=" + script, "ZELTO_FRAMES=90", "ZELTO_EXTRAS=1",
                            "ZELTO_FRAME_HASHES=" + headless_hashes},
                           dir)
                  .status,
              0);

    // An empty setting leaves ZELTO_CLOCK out, which tests the default; the clock expected in the
    // replay stands beside it.
    const struct {
        const char* name;
        std::string setting; // empty: none
        ReplayClock clock;
    } clocks[] = {
        {"steady", "", REPLAY_CLOCK_STEADY},
        {"wall", "ZELTO_CLOCK=wall", REPLAY_CLOCK_WALL},
    };
    const std::string verified = "replay verified: 90 frames";
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".replay";
        const std::string hashes = dir + "/" + c.name + ".hashes";
        std::vector<std::string> settings = window;
        settings.insert(settings.end(), {"ZELTO_INPUT=" + script, "ZELTO_FRAMES=90",
                                         "ZELTO_RECORD=" + path, "ZELTO_FRAME_HASHES=" + hashes});
        if (!c.setting.empty()) {
            settings.push_back(c.setting);
        }
        const ProgramRun recorded = run_program(sdl_program, settings, dir);
        ASSERT_EQ(recorded.status, 0) << recorded.output;
        const Replay replay = load_replay(path);
        EXPECT_EQ(replay.frame_count, 90u);
        EXPECT_EQ(replay.start.clock, c.clock) << "the starting state";

        // A machine that stalled the window more than 4 blanks made the clock jump, as it must.
        const bool stalled =
            recorded.output.find("blanks behind the 60 Hz schedule") != std::string::npos;
        // The sum and the match with the headless frames hold only for a steady clock that did not
        // jump: a jump puts more than one period into a reading, which can change both. The
        // playback checks below apply in any case, since a jump is recorded like other readings.
        if (c.clock == REPLAY_CLOCK_STEADY && !stalled) {
            uint64_t clock = 0;
            for (const ReplayEvent& e : replay.events) {
                clock += e.kind == REPLAY_EVENT_CLOCK ? e.delta : 0;
            }
            EXPECT_EQ(clock, 16667ull * 90) << "the sum of the clock's readings";
            EXPECT_EQ(hash_file_frames(hashes), hash_file_frames(headless_hashes))
                << "the window's steady frames are the headless ones";
        }

        const ProgramRun headless = run_headless({"ZELTO_REPLAY=" + path}, dir);
        EXPECT_EQ(headless.status, 0) << headless.output;
        EXPECT_NE(headless.output.find(verified), std::string::npos) << headless.output;

        // Starts again from the common settings, because ZELTO_INPUT and ZELTO_FRAMES of the
        // recording are refused beside ZELTO_REPLAY.
        settings = window;
        settings.push_back("ZELTO_REPLAY=" + path);
        const ProgramRun played = run_program(sdl_program, settings, dir);
        EXPECT_EQ(played.status, 0) << played.output;
        EXPECT_NE(played.output.find(verified), std::string::npos) << played.output;

        // The same command with one setting more. It is refused even in the steady round, where it
        // names the very clock recorded.
        settings.push_back("ZELTO_CLOCK=steady");
        const ProgramRun refused = run_program(sdl_program, settings, dir);
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find("ZELTO_REPLAY plays the recorded clock; ZELTO_CLOCK cannot "
                                      "be used with it"),
                  std::string::npos)
            << refused.output;
    }
}

// A window stopped for 400 ms (as a debugger or a suspended laptop stops it) is far more than 4
// blanks behind: the console's clock jumps, by no more than 250 ms, and says so; the other
// blanks keep their period, and the run still plays back. A busy machine may hold the window
// back on its own as well (the tests beside this one): such jumps are bounded and said in the
// same way, so only the stop's own jump is sure to be there. That one stop makes one jump is
// the pacer's test (VblankPacer), on a clock of its own.
TEST_F(ReplayRuns, AWindowStoppedForAWhileJumpsTheClockBy250msAtMost) {
    const std::string sdl_program = ZELTO_SDL_PROGRAM;
    if (sdl_program.empty()) {
        GTEST_SKIP() << "built without the SDL backend";
    }
    const std::string dir = work_dir("window_stopped");
    const std::string path = dir + "/stopped.replay";
    const std::string hashes = dir + "/frames.hashes";
    const std::string output = dir + "/output.txt";
    const pid_t pid =
        start_program(sdl_program,
                      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZELTO_SCALE=1",
                       "ZELTO_FRAMES=90", "ZELTO_RECORD=" + path, "ZELTO_FRAME_HASHES=" + hashes},
                      output);
    // kill() with 0 or a negative number addresses whole groups of processes, so the pid must be a
    // single child's before it is used below.
    ASSERT_GT(pid, 0);
    const bool running = wait_for_frames(hashes, 30);
    // SIGSTOP cannot be caught, so the program has no way to prepare. 400 ms is about 24 periods
    // of 16667 microseconds, against a limit of 4.
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Without SIGCONT the child would stay stopped and never finish, so it is sent whether or not
    // the 30 frames were seen.
    kill(pid, SIGCONT);
    const ProgramRun recorded = finish_program(pid, output);
    ASSERT_TRUE(running) << "the window never showed 30 frames: " << recorded.output;
    ASSERT_EQ(recorded.status, 0) << recorded.output;

    const Replay replay = load_replay(path);
    std::vector<uint32_t> jumps;
    for (const ReplayEvent& e : replay.events) {
        // An ordinary step is one period, and 0 means that no time passed since the last reading;
        // whatever else is a jump. Readings of 16667, 0 and 250000 give a single entry.
        if (e.kind == REPLAY_EVENT_CLOCK && e.delta != 0 && e.delta != 16667) {
            jumps.push_back(e.delta);
        }
    }
    size_t reported = 0;
    // Counts the reports: ++at moves past the start of a match so that the next search finds the
    // one after it.
    for (size_t at = 0;
         (at = recorded.output.find("blanks behind the 60 Hz schedule", at)) != std::string::npos;
         ++at) {
        ++reported;
    }
    EXPECT_GE(std::count(jumps.begin(), jumps.end(), 250000u), 1)
        << "a jump of 250 ms for the stop; " << recorded.output;
    EXPECT_EQ(reported, jumps.size()) << "each jump is reported: " << recorded.output;
    for (const uint32_t jump : jumps) {
        // Four periods are 66668, so a jump lies from 66669 to 250000; the stop of 400 ms shows up
        // as 250000, not as 400000.
        EXPECT_GT(jump, 4u * 16667u) << "a jump of less than 4 blanks";
        EXPECT_LE(jump, 250000u);
    }
    EXPECT_NE(recorded.output.find("the clock jumps 250.0 ms"), std::string::npos)
        << recorded.output;

    const ProgramRun played = run_headless({"ZELTO_REPLAY=" + path}, dir);
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_NE(played.output.find("replay verified: 90 frames"), std::string::npos) << played.output;
}

} // namespace
