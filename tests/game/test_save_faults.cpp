// The save on a failing memory stick, one call at a time, as a pulled card or a full one would
// fail it. Level 1's committed run finishes with a new best over a save that already holds an
// older one (and another level's best, which the run must leave alone). Every call of the file
// service on the stick, from the frame in which the goal is touched to the end of the wind-down,
// is made in turn to fail with EIO, ENOSPC or EROFS (that call only, or it and every call after
// it, as a stick that stays full or read-only), or to end the program there (SIGKILL), until a
// run with the fault at call N no longer reaches it. After each:
// - the stick holds the old save or the new one, whole: each file either names is there, as it
//   was written, and reads;
// - a best not kept, or a file of it missing, was said on standard error ("save: ..."), unless
//   the program was killed;
// - the next start of the game reads what is left without a word.
// The same walk then goes over every call of a whole run of zelto-headless, ZELTO_IO_FAULT
// counting from the program's start. And things on the stick that are no files (a pipe, a
// device) are said for what they are.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game_harness.h"
#include "platform/common/input_script.h"
#include "platform/common/replay.h"
#include "platform/host.h"
#include "run_program.h"
#include "save/save.h"
#include "wait.h"
#include "utils/float_exact.h"

namespace {

namespace fs = std::filesystem;

typedef std::map<std::string, std::string> Folder; // file name -> bytes

// The save's own names in its folder: the save, its best runs' files, and the same being
// written or set aside. Anything else there is not the save's to judge.
bool save_name(const std::string& name) {
    return name.rfind("zelto.save", 0) == 0 ||
           (name.rfind("level", 0) == 0 && (name.find(".ghost") != std::string::npos ||
                                            name.find(".replay") != std::string::npos));
}

Folder read_folder(const std::string& path) {
    Folder folder;
    if (!fs::is_directory(path)) {
        return folder;
    }
    for (const auto& entry : fs::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        if (save_name(name)) {
            folder[name] = entry.is_regular_file() ? programs::read_text(entry.path().string())
                                                   : std::string("(not a file)");
        }
    }
    return folder;
}

void write_folder(const std::string& path, const Folder& folder) {
    fs::remove_all(path);
    fs::create_directories(path);
    for (const auto& [name, bytes] : folder) {
        std::ofstream(path + "/" + name, std::ios::binary) << bytes;
    }
}

std::string save_folder(const std::string& stick) {
    return stick + "/PSP/SAVEDATA/ZELTO";
}

std::string run_file(size_t level, uint32_t serial, const char* kind) {
    char name[64] = {};
    snprintf(name, sizeof name, "level%02zu-%u.%s", level + 1, (unsigned)serial, kind);
    return name;
}

bool parse_save(const std::string& text, Save* save, std::string* why) {
    bool_t newer = 0;
    char error[192] = {};
    *save = Save{};
    const bool parsed =
        save_text_parse(text.data(), text.size(), save, &newer, error, sizeof error);
    *why = error;
    return parsed;
}

// Whether a ghost's text reads as level's ghost.
bool ghost_reads(const std::string& text, size_t level) {
    const std::string head = "zelto-ghost 1\nlevel " + std::to_string(level + 1) + "\n";
    if (text.compare(0, head.size(), head) != 0) {
        return false;
    }
    GhostRun run = {0, 0, nullptr};
    char error[128] = {};
    const bool read = ghost_run_parse_samples(&run, text.data() + head.size(),
                                              text.size() - head.size(), error, sizeof error) &&
                      run.n_samples > 0;
    ghost_run_free(&run);
    return read;
}

bool replay_reads(const std::string& text, const std::string& scratch) {
    programs::write_text(scratch, text);
    Replay replay = {{}, {}, {}, {}, 0, 0, 0, 0, {REPLAY_CLOCK_HEADLESS}};
    std::string error;
    return replay_load(scratch.c_str(), &replay, &error);
}

// The lines of an output that the save wrote.
size_t save_lines(const std::string& output) {
    size_t lines = 0;
    for (size_t at = 0; at < output.size();) {
        lines += output.compare(at, 6, "save: ") == 0 ? 1 : 0;
        const size_t end = output.find('\n', at);
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

// What the stick held before the run, and after the run without a fault.
struct Saves {
    Folder before;
    Folder after;
    std::string scratch; // a file for the replays read back
};

// "" when the folder holds the old save or the new one, whole (the new one perhaps without the
// menu's new target); else what is wrong. told: the player was told that something was not
// saved, or the program was killed.
std::string judge(const Folder& folder, const Saves& saves, bool told, bool* is_new) {
    const auto save_file = folder.find("zelto.save");
    if (save_file == folder.end()) {
        return "zelto.save is gone";
    }
    Save save = {};
    std::string why;
    if (!parse_save(save_file->second, &save, &why)) {
        return "zelto.save does not read (" + why + "):\n" + save_file->second;
    }
    Save old_save = {};
    Save new_save = {};
    parse_save(saves.before.at("zelto.save"), &old_save, &why);
    parse_save(saves.after.at("zelto.save"), &new_save, &why);
    *is_new = save_file->second != saves.before.at("zelto.save");
    if (!*is_new && !told) {
        return "the old save is kept, and the player was not told that the new best was lost";
    }
    if (*is_new && save_file->second != saves.after.at("zelto.save") && !told) {
        return "the save is not the run's, and nothing was said:\n" + save_file->second;
    }
    const Save& expected = *is_new ? new_save : old_save;
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        const SaveLevel& got = save.levels[i];
        const SaveLevel& want = expected.levels[i];
        const std::string level = "level " + std::to_string(i + 1) + ": ";
        // The run is kept at the goal, and the menu's target for its level follows at the end
        // screen's end: a save that holds the run with the old target lost only that write.
        const bool old_target =
            *is_new && told && float_equal(got.target_time, old_save.levels[i].target_time);
        if ((!float_equal(got.target_time, want.target_time) && !old_target) ||
            !float_equal(got.best_time, want.best_time) || got.finished != want.finished) {
            return level + "neither the old save's nor the new one's:\n" + save_file->second;
        }
        if (got.best_serial == 0) {
            continue;
        }
        for (const char* kind : {"ghost", "replay"}) {
            const std::string name = run_file(i, got.best_serial, kind);
            const auto file = folder.find(name);
            const bool old_file = saves.before.count(name) != 0;
            if (file == folder.end()) {
                // Only a file of the run's own may be missing, and only when it was said.
                if (old_file || !told) {
                    return level + name + ", which the save names, is missing";
                }
                continue;
            }
            const Folder& written = old_file ? saves.before : saves.after;
            if (written.count(name) != 0 && written.at(name) != file->second) {
                return level + name + " is not as it was written";
            }
            const bool reads = std::string(kind) == "ghost"
                                   ? ghost_reads(file->second, i)
                                   : replay_reads(file->second, saves.scratch);
            if (!reads) {
                return level + name + " does not read";
            }
        }
    }
    return "";
}

// The next start of the game on what a fault left: it must read it without a word, and leave
// the save and the files it names as they are. Each distinct folder is started once.
class NextStart {
  public:
    explicit NextStart(const std::string& dir) : dir_(dir) {}

    std::string check(const Folder& folder) {
        const auto known = seen_.find(folder);
        if (known != seen_.end()) {
            return known->second;
        }
        const std::string stick = dir_ + "/next_start";
        write_folder(save_folder(stick), folder);
        const programs::ProgramRun run =
            programs::run_headless({"ZELTO_MS0=" + stick, "ZELTO_FRAMES=2"}, dir_);
        std::string wrong;
        if (run.status != 0 || save_lines(run.output) != 0) {
            wrong = "the next start says: " + run.output;
        } else {
            // The save and the files it names stay as they are; what else is left is untouched.
            const Folder left = read_folder(save_folder(stick));
            Save save = {};
            std::string why;
            parse_save(folder.at("zelto.save"), &save, &why);
            std::set<std::string> named = {"zelto.save"};
            for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
                if (save.levels[i].best_serial != 0) {
                    named.insert(run_file(i, save.levels[i].best_serial, "ghost"));
                    named.insert(run_file(i, save.levels[i].best_serial, "replay"));
                }
            }
            for (const auto& [name, bytes] : folder) {
                const bool gone = left.count(name) == 0;
                if ((gone && named.count(name) != 0) || (!gone && left.at(name) != bytes)) {
                    wrong = "the next start " + std::string(gone ? "removed " : "changed ") + name;
                }
            }
        }
        ++starts_;
        return seen_[folder] = wrong;
    }

    size_t starts() const { return starts_; }

  private:
    std::string dir_;
    std::map<Folder, std::string> seen_;
    size_t starts_ = 0;
};

struct Fault {
    const char* name;
    int error; // an errno value, or HOST_IO_DIES
    bool onwards;
    const char* setting; // its ZELTO_IO_FAULT spelling, after "N"
};

// Every error once and from its call on, and the kill.
const std::vector<Fault> faults = {
    {"EIO at that call", EIO, false, ":EIO"},
    {"EIO from that call on", EIO, true, "+:EIO"},
    {"ENOSPC at that call", ENOSPC, false, ":ENOSPC"},
    {"ENOSPC from that call on (a full stick)", ENOSPC, true, "+:ENOSPC"},
    {"EROFS at that call", EROFS, false, ":EROFS"},
    {"EROFS from that call on (a read-only stick)", EROFS, true, "+:EROFS"},
    {"killed at that call", HOST_IO_DIES, false, ":die"},
};
// For whole runs, each of which plays the level: each error in one way, and the kill.
const std::vector<Fault> program_faults = {faults[0], faults[3], faults[5], faults[6]};

// The old save: an older best of level 1 and a best of level 5, each with its ghost and a
// replay (a real one, recorded in dir).
Folder old_folder(const std::string& dir) {
    const std::string replay = dir + "/old.replay";
    const programs::ProgramRun recorded =
        programs::run_headless({"ZELTO_FRAMES=3", "ZELTO_RECORD=" + replay}, dir);
    EXPECT_EQ(recorded.status, 0) << recorded.output;
    return Folder{
        {"zelto.save", "zelto-save 1\nserial 4\nlevel 1 target 30 best 30 finished 2 run 4\n"
                       "level 5 target 12.5 best 11.25 finished 3 run 3\n"},
        {"level01-4.ghost", "zelto-ghost 1\nlevel 1\n0,64,456,4r\n30,900,300,5r\n"},
        {"level01-4.replay", programs::read_text(replay)},
        {"level05-3.ghost", "zelto-ghost 1\nlevel 5\n0,40,200,4r\n11.25,700,180,5l\n"},
        {"level05-3.replay", programs::read_text(replay)},
    };
}

// What a run without a fault leaves must be a new best of level 1, with its files, and the old
// best's files gone.
void expect_a_new_best(const Saves& saves) {
    Save save = {};
    std::string why;
    ASSERT_TRUE(parse_save(saves.after.at("zelto.save"), &save, &why)) << why;
    ASSERT_LT(save.levels[0].best_time, 30.0f) << "a new best of level 1";
    ASSERT_EQ(save.levels[0].finished, 3u);
    ASSERT_NE(save.levels[0].best_serial, 0u);
    for (const char* kind : {"ghost", "replay"}) {
        const std::string name = run_file(0, save.levels[0].best_serial, kind);
        ASSERT_EQ(saves.after.count(name), 1u) << name;
        ASSERT_EQ(saves.after.count(run_file(0, 4, kind)), 0u) << "the old best's " << kind;
    }
    ASSERT_TRUE(ghost_reads(saves.after.at(run_file(0, save.levels[0].best_serial, "ghost")), 0));
    ASSERT_TRUE(replay_reads(saves.after.at(run_file(0, save.levels[0].best_serial, "replay")),
                             saves.scratch));
}

// What a walk found, for the end's line.
struct Walked {
    uint64_t calls = 0; // of the run without a fault
    size_t runs = 0;
    size_t old_kept = 0;
    size_t new_kept = 0;
};

// What one run under a fault did.
struct Faulted {
    bool struck;
    bool killed;
    std::string output;
};

// Walks every call: for each fault, N = 1, 2, ... until the run no longer reaches call N; each
// run from the old save, judged, and the next start tried on what it left.
void walk(const std::vector<Fault>& kinds,
          const std::function<Faulted(const Fault&, uint64_t)>& run, const std::string& folder,
          const Saves& saves, NextStart* next, Walked* walked) {
    for (const Fault& fault : kinds) {
        for (uint64_t n = 1;; ++n) {
            ASSERT_LE(n, walked->calls * 4 + 100) << fault.name << ": the calls never end";
            write_folder(folder, saves.before);
            const Faulted faulted = run(fault, n);
            if (!faulted.struck) {
                ASSERT_GT(n, 1u) << fault.name << ": the run made no call on the stick";
                break;
            }
            ++walked->runs;
            const std::string what = std::string(fault.name) + ", call " + std::to_string(n);
            ASSERT_EQ(faulted.killed, fault.error == HOST_IO_DIES) << what << faulted.output;
            const Folder after = read_folder(folder);
            const bool told = faulted.killed || save_lines(faulted.output) > 0;
            bool is_new = false;
            const std::string wrong = judge(after, saves, told, &is_new);
            ASSERT_EQ(wrong, "") << what << "; the program said:\n" << faulted.output;
            ASSERT_EQ(next->check(after), "") << what;
            walked->old_kept += is_new ? 0 : 1;
            walked->new_kept += is_new ? 1 : 0;
        }
    }
}

// One frame of the game, as the harness's, without the drawing: nothing a draw does changes
// the game, and the walk plays the same frames a few hundred times.
void frame_undrawn(unsigned held, unsigned tapped) {
    harness::Game& g = harness::game();
    const unsigned went_down = held & ~g.held;
    const unsigned went_up = g.held & ~held;
    if (went_up) host_pad_release(went_up);
    if (went_down) host_pad_press(went_down);
    if (tapped) {
        host_pad_press(tapped);
        host_pad_release(tapped & ~held);
    }
    g.held = held;
    game_frame_run(&g.clock, &g.state, 0, nullptr, nullptr);
    ++g.frames;
}

// What a run from the goal tells its parent.
struct Report {
    uint64_t calls;
    bool struck;
    bool ended; // back in the menu, the run stored
};

// In a child: the script's frames from frame `from` on, and nothing held after its end, until
// the game is back in the menu with the run stored (one frame more, for a save written as the
// menu comes back).
Report play_to_the_menu(const InputScript& script, uint32_t from) {
    GameState& state = harness::game().state;
    bool ended = false;
    for (uint32_t k = from; k < from + 1000 && !ended; ++k) {
        const InputScriptFrame pad =
            k <= script.frame_count ? input_script_frame(&script, k) : InputScriptFrame{0, 0};
        frame_undrawn(pad.held, pad.taps);
        ended = k > from && state.state_id == GAME_STATE_MENU && !save_run_pending(&state);
    }
    if (ended) {
        frame_undrawn(0, 0);
    }
    return Report{host_io_calls(), host_io_fault_struck(), ended};
}

// Forks a child that runs from the goal's frame with the fault (none: only counting) and its
// standard error to output; returns what it did.
Faulted run_from_goal(const InputScript& script, uint32_t goal_frame, const Fault* fault,
                      uint64_t call, const std::string& output, Report* report) {
    int pipe_fds[2] = {-1, -1};
    EXPECT_EQ(pipe(pipe_fds), 0);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        dup2(out, STDERR_FILENO);
        if (fault != nullptr) {
            host_io_fault_at(call, fault->error, fault->onwards);
        } else {
            host_io_fault_at(0, 0);
        }
        const Report done = play_to_the_menu(script, goal_frame);
        fflush(nullptr);
        (void)!write(pipe_fds[1], &done, sizeof done);
        _exit(0);
    }
    close(pipe_fds[1]);
    Report done = {0, false, false};
    const bool reported = read(pipe_fds[0], &done, sizeof done) == (ssize_t)sizeof done;
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (reported && WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the run from the goal ended with status " << status;
    EXPECT_TRUE(killed || done.ended) << "the run never went back to the menu";
    if (report != nullptr) {
        *report = done;
    }
    return Faulted{killed || done.struck, killed, programs::read_text(output)};
}

double seconds_since(const struct timespec& start) {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9;
}

TEST(SaveFaults, EveryCallFromTheGoalToTheMenuFailedAndKilledInTurn) {
    struct timespec start = {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const std::string dir = programs::work_dir_in("save_faults", "from_the_goal");
    const std::string stick = dir + "/stick";
    const std::string folder = save_folder(stick);
    Saves saves = {old_folder(dir), {}, dir + "/read_back.replay"};
    write_folder(folder, saves.before);
    setenv("ZELTO_MS0", stick.c_str(), 1);
    unsetenv("ZELTO_EXTRAS");
    unsetenv("ZELTO_IO_FAULT");

    InputScript script = {{}, 0};
    std::string error;
    ASSERT_TRUE(input_script_load(ZELTO_SOURCE_DIR "/tests/runs/Level1.txt", &script, &error))
        << error;
    GameState& state = harness::game().state;
    ASSERT_EQ(read_folder(folder), saves.before) << "the game's start left the old save alone";

    // The frame in which the goal is touched, found by a child that plays on to it.
    int pipe_fds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipe_fds), 0);
    fflush(nullptr);
    const pid_t finder = fork();
    if (finder == 0) {
        uint32_t goal = 0;
        for (uint32_t k = 1; k <= script.frame_count && goal == 0; ++k) {
            const InputScriptFrame pad = input_script_frame(&script, k);
            frame_undrawn(pad.held, pad.taps);
            goal = state.state_id == GAME_STATE_LEVEL && state.end_level_timer.running ? k : 0;
        }
        (void)!write(pipe_fds[1], &goal, sizeof goal);
        _exit(0);
    }
    close(pipe_fds[1]);
    uint32_t goal_frame = 0;
    ASSERT_EQ(read(pipe_fds[0], &goal_frame, sizeof goal_frame), (ssize_t)sizeof goal_frame);
    close(pipe_fds[0]);
    waitpid(finder, nullptr, 0);
    ASSERT_GT(goal_frame, 1u) << "the run never touched the goal";

    // Up to the frame before it; each run below is a child from here.
    for (uint32_t k = 1; k < goal_frame; ++k) {
        const InputScriptFrame pad = input_script_frame(&script, k);
        frame_undrawn(pad.held, pad.taps);
    }
    ASSERT_EQ(state.state_id, GAME_STATE_LEVEL);
    ASSERT_FALSE(state.end_level_timer.running);

    const std::string output = dir + "/output.txt";
    write_folder(folder, saves.before);
    Report clean = {0, false, false};
    const Faulted none = run_from_goal(script, goal_frame, nullptr, 0, output, &clean);
    ASSERT_TRUE(clean.ended);
    ASSERT_EQ(save_lines(none.output), 0u) << none.output;
    saves.after = read_folder(folder);
    expect_a_new_best(saves);

    Walked walked;
    walked.calls = clean.calls;
    NextStart next(dir);
    ASSERT_EQ(next.check(saves.before), "");
    ASSERT_EQ(next.check(saves.after), "");
    walk(
        faults,
        [&](const Fault& fault, uint64_t call) {
            return run_from_goal(script, goal_frame, &fault, call, output, nullptr);
        },
        folder, saves, &next, &walked);
    printf("from the goal (frame %u) to the menu: %llu calls on the memory stick walked, %zu "
           "faults each: %zu runs, the old save kept %zu times, the new one %zu times; %zu next "
           "starts; %.1f s\n",
           (unsigned)goal_frame, (unsigned long long)walked.calls, faults.size(), walked.runs,
           walked.old_kept, walked.new_kept, next.starts(), seconds_since(start));
    EXPECT_GT(walked.calls, 0u);
    EXPECT_GT(walked.old_kept, 0u);
    EXPECT_GT(walked.new_kept, 0u);
}

// The same walk over a whole run of the program, from its start (reading the old save) to its
// end, by ZELTO_IO_FAULT: every call of the run, each error in one way (once, or as a stick that
// stays full or read-only) and the kill.
TEST(SaveFaults, EveryCallOfAWholeRunByTheSetting) {
    struct timespec start = {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const std::string dir = programs::work_dir_in("save_faults", "whole_run");
    const std::string stick = dir + "/stick";
    const std::string folder = save_folder(stick);
    const std::string script = std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level1.txt";
    Saves saves = {old_folder(dir), {}, dir + "/read_back.replay"};
    write_folder(folder, saves.before);

    const std::string never = "ZELTO_IO_FAULT: call 4294967295 was never made; the run made ";
    const programs::ProgramRun clean = programs::run_headless(
        {"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script, "ZELTO_IO_FAULT=4294967295:EIO"}, dir);
    ASSERT_EQ(clean.status, 0) << clean.output;
    ASSERT_EQ(save_lines(clean.output), 0u) << clean.output;
    const size_t at = clean.output.find(never);
    ASSERT_NE(at, std::string::npos) << clean.output;
    Walked walked;
    walked.calls = std::stoull(clean.output.substr(at + never.size()));
    saves.after = read_folder(folder);
    expect_a_new_best(saves);

    NextStart next(dir);
    walk(
        program_faults,
        [&](const Fault& fault, uint64_t call) {
            const programs::ProgramRun run =
                programs::run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script,
                                        "ZELTO_IO_FAULT=" + std::to_string(call) + fault.setting},
                                       dir);
            const bool killed = run.status == 128 + SIGKILL;
            EXPECT_TRUE(killed || run.status == 0) << run.output;
            const bool struck = run.output.find("ZELTO_IO_FAULT: call " + std::to_string(call) +
                                                " on the memory stick") != std::string::npos;
            EXPECT_EQ(struck, run.output.find(" was never made; ") == std::string::npos)
                << run.output;
            return Faulted{struck, killed, run.output};
        },
        folder, saves, &next, &walked);
    printf("a whole run: %llu calls on the memory stick walked, %zu faults each: %zu runs, the old "
           "save kept %zu times, the new one %zu times; %zu next starts; %.1f s\n",
           (unsigned long long)walked.calls, program_faults.size(), walked.runs, walked.old_kept,
           walked.new_kept, next.starts(), seconds_since(start));
}

// ZELTO_IO_FAULT is checked as strictly as the other settings: a value that is not one is
// refused before the first frame with one line; a fault that strikes says so; one whose call is
// never made says how many calls the run made.
TEST(SaveFaults, TheSettingIsCheckedStrictly) {
    const std::string dir = programs::work_dir_in("save_faults", "setting");
    const std::string stick = dir + "/stick";
    write_folder(save_folder(stick), old_folder(dir));
    const std::string refused = "ZELTO_IO_FAULT must be N:ERROR (the Nth call on the memory "
                                "stick fails), N+:ERROR (it and every call after it) or N:die";
    const struct {
        std::string value;
        int status;
        std::string said;
    } cases[] = {
        {"0:EIO", 2, refused},
        {"1", 2, refused},
        {"1:", 2, refused},
        {":EIO", 2, refused},
        {"-1:EIO", 2, refused},
        {"+1:EIO", 2, refused},
        {"1.5:EIO", 2, refused},
        {"4294967296:EIO", 2, refused},
        {"1:eio", 2, refused},
        {"1:EFOO", 2, refused},
        {"1:EIO:x", 2, refused},
        {"1 :EIO", 2, refused},
        {"1+:die", 2, refused}, // a program is killed once
        {"1++:EIO", 2, refused},
        {"1:DIE", 2, refused},
        // The first call is the save's open at start-up.
        {"1:EIO", 0, "save: ms0:/PSP/SAVEDATA/ZELTO/zelto.save: cannot read: Input/output error"},
        {"1:die", 128 + SIGKILL,
         "ZELTO_IO_FAULT: call 1 on the memory stick, sceIoOpen "
         "ms0:/PSP/SAVEDATA/ZELTO/zelto.save: the program is killed there"},
        {"1+:EROFS", 0,
         "fails with EROFS (Read-only file system), and so does every call after it"},
        {"4294967295:ENOSPC", 0, "ZELTO_IO_FAULT: call 4294967295 was never made; the run made "},
    };
    for (const auto& c : cases) {
        const programs::ProgramRun run = programs::run_headless(
            {"ZELTO_MS0=" + stick, "ZELTO_FRAMES=2", "ZELTO_IO_FAULT=" + c.value}, dir);
        EXPECT_EQ(run.status, c.status) << c.value << ": " << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos)
            << c.value << ": expected '" << c.said << "', got '" << run.output << "'";
        if (c.status == 2) {
            EXPECT_EQ(run.output, "zelto-headless: " + run.output.substr(16)) << c.value;
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
            EXPECT_NE(run.output.find("got '" + c.value + "'"), std::string::npos) << run.output;
        }
    }
}

// A pipe or a device where the save or a ghost should be: said for what it is (no file; never
// "Is a directory"), without holding the game up. The save is left as it is, and nothing is
// saved over it; a ghost is set aside, as one that does not read.
TEST(SaveFaults, APipeOrADeviceOnTheStickIsNoFile) {
    const std::string dir = programs::work_dir_in("save_faults", "no_file");
    const Folder old_save = old_folder(dir);
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make; // false where it cannot be made here
    } things[] = {
        {"a pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }},
        {"a link to /dev/zero",
         [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }},
        // A device node of its own: only where the tests may make one (as root).
        {"a device",
         [](const std::string& path) {
             return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
         }},
    };
    const struct {
        std::string name;
        std::string said; // after the save's path
        std::string left; // what is at the name after the start, or at the name set aside
    } places[] = {
        {"zelto.save",
         ": cannot read: not a file (a pipe or a device); the game starts without it and "
         "saves nothing",
         "zelto.save"},
        {"level01-4.ghost",
         ": not a file (a pipe or a device); set aside as ms0:/PSP/SAVEDATA/ZELTO/"
         "level01-4.ghost.bad",
         "level01-4.ghost.bad"},
    };
    size_t made = 0;
    for (const auto& thing : things) {
        for (const auto& place : places) {
            const std::string label = std::string(thing.what) + " at " + place.name;
            const std::string stick = dir + "/stick";
            write_folder(save_folder(stick), old_save);
            const std::string path = save_folder(stick) + "/" + place.name;
            fs::remove(path);
            if (!thing.make(path)) {
                continue;
            }
            ++made;
            struct stat before = {};
            ASSERT_EQ(lstat(path.c_str(), &before), 0);
            const std::string output = dir + "/output.txt";
            const pid_t pid = programs::start_program(
                ZELTO_HEADLESS_PROGRAM,
                {"ZELTO_MS0=" + stick, "ZELTO_INPUT=" ZELTO_SOURCE_DIR "/tests/runs/Level1.txt"},
                output);
            int status = 0;
            const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
            if (!ended) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            ASSERT_TRUE(ended) << label << ": the game hangs";
            const std::string said = programs::read_text(output);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label << ": " << said;
            EXPECT_NE(said.find("save: ms0:/PSP/SAVEDATA/ZELTO/" + place.name + place.said),
                      std::string::npos)
                << label << ": " << said;
            EXPECT_EQ(said.find("Is a directory"), std::string::npos) << label << ": " << said;
            EXPECT_EQ(save_lines(said), 1u) << label << ": said once: " << said;
            struct stat after = {};
            ASSERT_EQ(lstat((save_folder(stick) + "/" + place.left).c_str(), &after), 0) << label;
            EXPECT_EQ(after.st_ino, before.st_ino) << label << ": moved as it is, never replaced";
            EXPECT_EQ(after.st_mode, before.st_mode) << label;
            if (place.name == "zelto.save") {
                EXPECT_EQ(read_folder(save_folder(stick)).size(), old_save.size())
                    << label << ": nothing was saved over the old runs";
            }
        }
    }
    EXPECT_GE(made, 4u) << "a pipe and a link at least";
}

} // namespace
