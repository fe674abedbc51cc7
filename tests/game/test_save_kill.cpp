// A save is never lost or half-written: the game is killed (SIGKILL) at 200 random moments of
// the frame in which it saves a new best (the ghost, the replay, the save file, the old best's
// files removed). Afterwards the stick holds the old save or the new one, each whole with the
// files it names, and the game loads it without setting anything aside.
//
// The game plays level 3 up to the frame before the one in which its goal is touched (the run is
// kept in that frame); then each moment is a child process forked there, which runs that frame
// and is killed after a random wait, up to a little longer than the frame takes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game_harness.h"
#include "platform/common/input_script.h"
#include "run_program.h"
#include "save/save.h"

namespace {

namespace fs = std::filesystem;

typedef std::map<std::string, std::string> Folder; // file name -> bytes

Folder read_folder(const std::string& path) {
    Folder folder;
    if (!fs::is_directory(path)) {
        return folder;
    }
    for (const auto& entry : fs::directory_iterator(path)) {
        // The lock the copies of the game share: empty, and no part of a save.
        if (entry.path().filename() != "zelto.lock") {
            folder[entry.path().filename().string()] = programs::read_text(entry.path().string());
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

int64_t now_ns() {
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

struct Killed {
    int64_t ran_ns; // from the child's start of the frame to its end or its kill
    bool finished;  // the frame ran to its end before the kill
};

// Forks a child that runs the saving frame; kills it after wait_ns (never, when negative).
Killed run_saving_frame(int64_t wait_ns, const InputScriptFrame& pad) {
    int ready[2] = {-1, -1};
    EXPECT_EQ(pipe(ready), 0);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        harness::frame(pad.held, pad.taps);
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    const int64_t start = now_ns();
    if (wait_ns >= 0) {
        const int64_t until = start + wait_ns;
        while (now_ns() < until) {}
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return Killed{now_ns() - start, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

bool save_reads(const std::string& text, Save* save) {
    bool_t newer = 0;
    char error[192] = {};
    return save_text_parse(text.data(), text.size(), save, &newer, error, sizeof error);
}

TEST(SaveKilled, AtAnyMomentTheStickHoldsTheOldSaveOrTheNewOneWhole) {
    const std::string work = std::string(ZELTO_BINARY_DIR) + "/tests/save_kill";
    const std::string stick = work + "/stick";
    const std::string folder = stick + "/PSP/SAVEDATA/ZELTO";
    fs::remove_all(work);
    // The old save: a slower best for level 3, with its ghost and replay.
    const Folder old_save = {
        {"zelto.save", "zelto-save 1\nserial 1\nlevel 3 target 9.5 best 9.5 finished 1 run 1\n"},
        {"level03-1.ghost", "zelto-ghost 1\nlevel 3\n0,64,456,4r\n9.5,900,300,5r\n"},
        {"level03-1.replay", "the old best's replay\n"},
    };
    write_folder(folder, old_save);
    setenv("ZELTO_MS0", stick.c_str(), 1);
    unsetenv("ZELTO_EXTRAS");

    // Level 3's committed run, up to the frame before the one in which its goal is touched: a
    // child plays it through first and tells which frame that is.
    InputScript script = {{}, 0};
    std::string error;
    ASSERT_TRUE(input_script_load(ZELTO_SOURCE_DIR "/tests/runs/Level3.txt", &script, &error))
        << error;
    int found[2] = {-1, -1};
    ASSERT_EQ(pipe(found), 0);
    fflush(nullptr);
    const pid_t finder = fork();
    if (finder == 0) {
        close(found[0]);
        GameState& played = harness::game().state;
        uint32_t goal = 0;
        for (uint32_t k = 1; k <= script.frame_count && goal == 0; ++k) {
            const InputScriptFrame pad = input_script_frame(&script, k);
            harness::frame(pad.held, pad.taps);
            goal = played.end_level_timer.running ? k : 0;
        }
        (void)!write(found[1], &goal, sizeof goal);
        _exit(0);
    }
    close(found[1]);
    uint32_t goal_frame = 0;
    ASSERT_EQ(read(found[0], &goal_frame, sizeof goal_frame), (ssize_t)sizeof goal_frame);
    close(found[0]);
    waitpid(finder, nullptr, 0);
    ASSERT_GT(goal_frame, 1u) << "the run never touched the goal";
    write_folder(folder, old_save);
    GameState& state = harness::game().state;
    for (uint32_t k = 1; k < goal_frame; ++k) {
        const InputScriptFrame pad = input_script_frame(&script, k);
        harness::frame(pad.held, pad.taps);
    }
    ASSERT_FALSE(state.end_level_timer.running);
    const InputScriptFrame goal_pad = input_script_frame(&script, goal_frame);

    // The new save, from a frame run to its end; the frame's length, the middle of five.
    std::vector<int64_t> lengths;
    for (int i = 0; i < 5; ++i) {
        write_folder(folder, old_save);
        const Killed whole = run_saving_frame(-1, goal_pad);
        ASSERT_TRUE(whole.finished);
        lengths.push_back(whole.ran_ns);
    }
    std::sort(lengths.begin(), lengths.end());
    const Killed whole = {lengths[2], true};
    const Folder new_save = read_folder(folder);
    ASSERT_EQ(new_save.count("level03-2.ghost"), 1u) << "a new best's ghost";
    ASSERT_EQ(new_save.count("level03-2.replay"), 1u) << "and its replay";
    ASSERT_EQ(new_save.count("level03-1.ghost"), 0u) << "the old best's files are gone";
    ASSERT_EQ(new_save.size(), 3u);

    const uint32_t seed = (uint32_t)time(nullptr);
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", the saving frame takes " +
                 std::to_string(whole.ran_ns / 1000) + " us");
    // The moments are drawn from the frame's length, kept in step with the machine's load: it
    // shrinks a little after each kill that came too late, and grows after one in time.
    double range_ns = (double)whole.ran_ns * 1.2;
    int old_kept = 0;
    int new_kept = 0;
    int cut_short = 0;
    for (int i = 0; i < 200; ++i) {
        write_folder(folder, old_save);
        const int64_t wait = std::uniform_int_distribution<int64_t>(0, (int64_t)range_ns)(random);
        const Killed killed = run_saving_frame(wait, goal_pad);
        cut_short += killed.finished ? 0 : 1;
        range_ns *= killed.finished ? 0.95 : 1.02;
        const Folder after = read_folder(folder);
        const std::string what =
            "kill " + std::to_string(i) + " after " + std::to_string(wait / 1000) + " us";
        ASSERT_EQ(after.count("zelto.save"), 1u) << what << ": the save is gone";
        const std::string& text = after.at("zelto.save");
        const bool is_old = text == old_save.at("zelto.save");
        const bool is_new = text == new_save.at("zelto.save");
        ASSERT_TRUE(is_old || is_new) << what << ": the save is neither the old one nor the new "
                                      << "one:\n"
                                      << text;
        // The files the save names are there, whole.
        const Folder& expected = is_old ? old_save : new_save;
        for (const auto& [name, bytes] : expected) {
            ASSERT_EQ(after.count(name), 1u) << what << ": " << name << " is gone";
            ASSERT_EQ(after.at(name), bytes) << what << ": " << name << " is not whole";
        }
        Save save = {};
        ASSERT_TRUE(save_reads(text, &save)) << what;
        old_kept += is_old ? 1 : 0;
        new_kept += is_new ? 1 : 0;
        // Now and then the game itself loads what was left, and sets nothing aside.
        if (i % 25 == 0) {
            const std::string output = work + "/load.txt";
            const programs::ProgramRun loaded = programs::finish_program(
                programs::start_program(ZELTO_HEADLESS_PROGRAM,
                                        {"ZELTO_MS0=" + stick, "ZELTO_FRAMES=2"}, output),
                output);
            EXPECT_EQ(loaded.status, 0) << what << ": " << loaded.output;
            EXPECT_EQ(loaded.output.find("save: "), std::string::npos)
                << what << ": " << loaded.output;
            const Folder tidied = read_folder(folder);
            EXPECT_EQ(tidied, expected) << what << ": the files left by the kill are cleared";
        }
    }
    printf("200 kills: the old save kept %d times, the new one %d times; %d frames cut short\n",
           old_kept, new_kept, cut_short);
    EXPECT_GT(cut_short, 100) << "most kills must fall within the saving frame";
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_kept, 0);
}

} // namespace
