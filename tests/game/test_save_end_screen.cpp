// A run is kept in the frame its goal is touched, whatever the player does next: for each way
// out of the end screen (a restart with select, the exit request, SIGTERM, SIGKILL) at several of
// its frames, the next start finds the new best whole: the save names it, its ghost and replay
// are there, the replay plays back, and the old best's files are gone.
//
// Each case is a child process that plays level 3's committed run through the game's own frame
// (on a stick holding a slower best), then leaves in its way; the game then starts again on
// what was left.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <string>

#include "game_harness.h"
#include "platform/common/input_script.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

typedef std::map<std::string, std::string> Folder; // file name -> bytes

Folder read_folder(const std::string& path) {
    Folder folder;
    if (fs::is_directory(path)) {
        for (const auto& entry : fs::directory_iterator(path)) {
            if (entry.path().filename() != "zelto.lock") {
                folder[entry.path().filename().string()] =
                    programs::read_text(entry.path().string());
            }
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

enum class Way {
    restart,
    exit_request,
    sigterm,
    sigkill
};

const char* way_name(Way way) {
    switch (way) {
    case Way::restart:
        return "a restart with select";
    case Way::exit_request:
        return "the exit request";
    case Way::sigterm:
        return "SIGTERM";
    case Way::sigkill:
        return "SIGKILL";
    }
    return "?";
}

// In a child: level 3's run up to its goal, then end_frame frames of the end screen, leaving in
// the last of them.
[[noreturn]] void play_and_leave(Way way, int end_frame) {
    InputScript script = {{}, 0};
    std::string error;
    if (!input_script_load(ZELTO_SOURCE_DIR "/tests/runs/Level3.txt", &script, &error)) {
        _exit(3);
    }
    GameState& state = harness::game().state;
    for (uint32_t k = 1; k <= script.frame_count && !state.end_level_timer.running; ++k) {
        const InputScriptFrame pad = input_script_frame(&script, k);
        harness::frame(pad.held, pad.taps);
    }
    if (!state.end_level_timer.running) {
        _exit(4);
    }
    // The goal's frame was the end screen's frame 0; the pad is not looked at during it.
    harness::frames(end_frame - 1);
    if (!state.end_level_timer.running || state.state_id != GAME_STATE_LEVEL) {
        _exit(5);
    }
    if (way == Way::restart) {
        harness::frame(0, PSP_CTRL_SELECT);
        harness::frames(3);
        raise(SIGKILL); // and the program is gone before the menu is ever seen
    }
    harness::run_until_exit([way](int frame) {
        if (frame != 1) {
            return;
        }
        if (way == Way::exit_request) {
            host_request_exit();
        } else if (way == Way::sigterm) {
            raise(SIGTERM);
            for (int i = 0; i < 5000 && running(); ++i) {
                usleep(1000);
            }
        } else {
            raise(SIGKILL);
        }
    });
}

TEST(SaveEndScreen, EveryWayOutAtEveryMomentKeepsTheBestWhole) {
    const std::string work = std::string(ZELTO_BINARY_DIR) + "/tests/save_end_screen";
    const std::string stick = work + "/stick";
    const std::string folder = stick + "/PSP/SAVEDATA/ZELTO";
    fs::remove_all(work);
    fs::create_directories(work);
    const Folder old_save = {
        {"zelto.save", "zelto-save 1\nserial 1\nlevel 3 target 9.5 best 9.5 finished 1 run 1\n"},
        {"level03-1.ghost", "zelto-ghost 1\nlevel 3\n0,64,456,4r\n9.5,900,300,5r\n"},
        {"level03-1.replay", "the old best's replay\n"},
    };
    setenv("ZELTO_MS0", stick.c_str(), 1);
    unsetenv("ZELTO_EXTRAS");

    for (const Way way : {Way::restart, Way::exit_request, Way::sigterm, Way::sigkill}) {
        for (const int end_frame : {1, 10, 30, 60, 89}) {
            const std::string what =
                std::string(way_name(way)) + " in frame " + std::to_string(end_frame);
            SCOPED_TRACE(what);
            write_folder(folder, old_save);
            fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                play_and_leave(way, end_frame);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            const bool killed = way == Way::restart || way == Way::sigkill;
            if (killed) {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            } else {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }

            const Folder after = read_folder(folder);
            ASSERT_EQ(after.count("zelto.save"), 1u);
            EXPECT_NE(after.at("zelto.save")
                          .find("\nlevel 3 target 9.5 best 7.31677866 finished 2 run 2 splits "),
                      std::string::npos)
                << "the best and the count, with the menu's target as it was:\n"
                << after.at("zelto.save");
            EXPECT_EQ(after.size(), 3u) << "the save, the best's ghost and replay; no old best";
            ASSERT_EQ(after.count("level03-2.ghost"), 1u);
            ASSERT_EQ(after.count("level03-2.replay"), 1u);
            EXPECT_EQ(after.at("level03-2.ghost").rfind("zelto-ghost 1\nlevel 3\n0,", 0), 0u);
            EXPECT_GT(std::count(after.at("level03-2.ghost").begin(),
                                 after.at("level03-2.ghost").end(), '\n'),
                      400)
                << "the whole run's ghost";

            // The next start reads it without a word, with the best and the count.
            const std::string record = work + "/next.replay";
            const programs::ProgramRun next = programs::run_headless(
                {"ZELTO_MS0=" + stick, "ZELTO_FRAMES=2", "ZELTO_RECORD=" + record}, work);
            ASSERT_EQ(next.status, 0) << next.output;
            EXPECT_EQ(next.output.find("save: "), std::string::npos) << next.output;
            const std::string header = programs::read_text(record);
            EXPECT_NE(header.find("-1 -1 7.31677866 -1"), std::string::npos) << header;
            EXPECT_EQ(read_folder(folder), after) << "nothing of it is taken for a stray";

            // The best run's replay plays back to its goal.
            const programs::ProgramRun replay =
                programs::run_headless({"ZELTO_REPLAY=" + folder + "/level03-2.replay"}, work);
            EXPECT_EQ(replay.status, 0) << replay.output;
            EXPECT_NE(replay.output.find("replay verified: "), std::string::npos) << replay.output;
        }
    }
}

// The same through zelto-headless itself: ZELTO_FRAMES ends the program by its exit request in
// a frame of the end screen.
TEST(SaveEndScreen, AProgramEndedInTheEndScreenKeepsTheBest) {
    const std::string work = std::string(ZELTO_BINARY_DIR) + "/tests/save_end_screen_program";
    const std::string stick = work + "/stick";
    const std::string folder = stick + "/PSP/SAVEDATA/ZELTO";
    fs::remove_all(work);
    fs::create_directories(work);
    // The goal's frame, from a child that plays the run through without a stick.
    unsetenv("ZELTO_MS0");
    unsetenv("ZELTO_EXTRAS");
    int found[2] = {-1, -1};
    ASSERT_EQ(pipe(found), 0);
    fflush(nullptr);
    const pid_t finder = fork();
    if (finder == 0) {
        close(found[0]);
        InputScript script = {{}, 0};
        std::string error;
        uint32_t goal = 0;
        if (input_script_load(ZELTO_SOURCE_DIR "/tests/runs/Level3.txt", &script, &error)) {
            GameState& state = harness::game().state;
            for (uint32_t k = 1; k <= script.frame_count && goal == 0; ++k) {
                const InputScriptFrame pad = input_script_frame(&script, k);
                harness::frame(pad.held, pad.taps);
                goal = state.end_level_timer.running ? k : 0;
            }
        }
        (void)!write(found[1], &goal, sizeof goal);
        _exit(0);
    }
    close(found[1]);
    uint32_t goal = 0;
    ASSERT_EQ(read(found[0], &goal, sizeof goal), (ssize_t)sizeof goal);
    close(found[0]);
    waitpid(finder, nullptr, 0);
    ASSERT_GT(goal, 1u);
    for (const int end_frame : {1, 10, 30, 60, 89}) {
        SCOPED_TRACE("ZELTO_FRAMES ending in frame " + std::to_string(end_frame));
        fs::remove_all(stick);
        fs::create_directories(folder);
        const programs::ProgramRun run = programs::run_headless(
            {"ZELTO_MS0=" + stick, "ZELTO_INPUT=" ZELTO_SOURCE_DIR "/tests/runs/Level3.txt",
             "ZELTO_FRAMES=" + std::to_string(goal + (uint32_t)end_frame)},
            work);
        ASSERT_EQ(run.status, 0) << run.output;
        const Folder after = read_folder(folder);
        ASSERT_EQ(after.count("zelto.save"), 1u);
        EXPECT_NE(after.at("zelto.save")
                      .find("\nlevel 3 target -1 best 7.31677866 finished 1 run 1 splits "),
                  std::string::npos)
            << after.at("zelto.save");
        EXPECT_EQ(after.count("level03-1.ghost"), 1u);
        EXPECT_EQ(after.count("level03-1.replay"), 1u);
    }
}

// Links planted at the save's temporary names while the game runs (a hard link, a symbolic
// link, each to a file of someone else's): the save's files are made new at those names, never
// written through the link, and the linked files stay as they were.
TEST(SaveFiles, ALinkAtATemporaryNameIsNeverWrittenThrough) {
    const std::string work = std::string(ZELTO_BINARY_DIR) + "/tests/save_links";
    const std::string stick = work + "/stick";
    const std::string folder = stick + "/PSP/SAVEDATA/ZELTO";
    setenv("ZELTO_MS0", stick.c_str(), 1);
    unsetenv("ZELTO_EXTRAS");
    // The names a first best of level 3 may write under: the serial is above every run file's
    // on the stick, and the planted ones are run files too.
    std::vector<std::string> names = {"zelto.save.new"};
    for (int serial = 1; serial <= 4; ++serial) {
        for (const char* kind : {"ghost", "replay"}) {
            names.push_back("level03-" + std::to_string(serial) + "." + kind + ".new");
        }
    }
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "hard links" : "symbolic links");
        fs::remove_all(work);
        fs::create_directories(folder);
        const std::string victim = work + "/someone_elses.txt";
        const std::string contents = "a file of someone else's\n";
        programs::write_text(victim, contents);
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            // Planted once the game has started (its start-up clears what it finds left over).
            GameState& state = harness::game().state;
            for (const std::string& name : names) {
                const std::string at = folder + "/" + name;
                if ((hard ? link(victim.c_str(), at.c_str())
                          : symlink(victim.c_str(), at.c_str())) != 0) {
                    _exit(3);
                }
            }
            InputScript script = {{}, 0};
            std::string error;
            if (!input_script_load(ZELTO_SOURCE_DIR "/tests/runs/Level3.txt", &script, &error)) {
                _exit(4);
            }
            for (uint32_t k = 1; k <= script.frame_count && !state.end_level_timer.running; ++k) {
                const InputScriptFrame pad = input_script_frame(&script, k);
                harness::frame(pad.held, pad.taps);
            }
            harness::frame();
            _exit(state.end_level_timer.running ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(programs::read_text(victim), contents) << "the linked file was written through";
        const std::string save = programs::read_text(folder + "/zelto.save");
        const std::string prefix = "\nlevel 3 target -1 best 7.31677866 finished 1 run ";
        const size_t line = save.find(prefix);
        ASSERT_NE(line, std::string::npos) << save;
        const size_t from = line + prefix.size();
        const std::string serial = save.substr(from, save.find(' ', from) - from);
        const std::string ghost = programs::read_text(folder + "/level03-" + serial + ".ghost");
        EXPECT_EQ(ghost.rfind("zelto-ghost 1\nlevel 3\n0,", 0), 0u) << serial;
        EXPECT_TRUE(
            fs::is_regular_file(fs::symlink_status(folder + "/level03-" + serial + ".ghost")));
        EXPECT_NE(
            programs::read_text(folder + "/level03-" + serial + ".replay").find("zelto-replay"),
            std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/zelto.save")));
    }
}

} // namespace
