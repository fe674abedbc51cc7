// A level the host serves in place of level 1 (a shared level, a map played from its file) is
// kept apart from the fourteen, by the key of its content: finishing it leaves level 1's best,
// count and ghost as they were, and the extras never show level 1's name, hint, par or best over
// it. Its own metadata shows when the host serves that too.
//
// Each case is a child process that serves level 3's file as level 1's, plays level 3's
// committed run from level 1's button through the game's own frame, and reports what it saw.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extras/extras.h"
#include "game_harness.h"
#include "platform/common/input_script.h"
#include "platform/io.h"
#include "platform/system.h"
#include "run_program.h"
#include "save/save.h"
#include "level/level.h"
#include "states/level_state.h"

namespace {

namespace fs = std::filesystem;

std::string read_console_file(const char* path) {
    std::string bytes;
    const SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0);
    if (fd < 0) {
        return bytes;
    }
    char block[4096];
    int got = 0;
    while ((got = sceIoRead(fd, block, sizeof block)) > 0) {
        bytes.append(block, (size_t)got);
    }
    sceIoClose(fd);
    return bytes;
}

// What a child saw, one line each, written to path.
void report(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path);
    for (const std::string& line : lines) {
        out << line << "\n";
    }
}

std::string time_text(float time) {
    char text[32] = {};
    save_format_time(time, text, sizeof text);
    return text;
}

[[noreturn]] void play_served(bool with_meta, const std::string& report_path) {
    // Level 3's file (and metadata) as level 1's, before the game starts.
    char meta1[160] = {};
    char meta3[160] = {};
    level_meta_path_of(all_leveles[0].path, meta1, sizeof meta1);
    level_meta_path_of(all_leveles[2].path, meta3, sizeof meta3);
    const std::string level = read_console_file(all_leveles[2].path);
    const std::string meta = read_console_file(meta3);
    if (level.empty() || meta.empty()) {
        _exit(3);
    }
    host_file_serve(all_leveles[0].path, level.data(), level.size());
    if (with_meta) {
        host_file_serve(meta1, meta.data(), meta.size());
    }
    harness::Game& g = harness::game();
    // Level 3's run from level 1's button: its two presses of RIGHT in the menu left out.
    std::string run = programs::read_text(ZELTO_SOURCE_DIR "/tests/runs/Level3.txt");
    const size_t right = run.find("\n2 RIGHT!\n");
    if (right == std::string::npos) {
        _exit(4);
    }
    run.replace(right, 10, "\n2 -\n");
    const std::string script_path = report_path + ".script";
    programs::write_text(script_path, run);
    InputScript script = {{}, 0};
    std::string error;
    if (!input_script_load(script_path.c_str(), &script, &error)) {
        _exit(5);
    }
    std::vector<std::string> seen;
    const Save* save = g.clock.save;
    seen.push_back(std::string("meta name ") + g.clock.extras->meta[0].name);
    seen.push_back(std::string("meta hint ") + g.clock.extras->meta[0].hint);
    seen.push_back("meta par " + time_text(g.clock.extras->meta[0].par_time));
    seen.push_back("shown best " + time_text(save_level_record(save, LEVEL_ID_ONE)->best_time));
    seen.push_back("ghost samples " +
                   std::to_string(save_level_record(save, LEVEL_ID_ONE)->best_run.n_samples));
    for (uint32_t k = 1; k <= script.frame_count && !g.state.end_level_timer.running; ++k) {
        const InputScriptFrame pad = input_script_frame(&script, k);
        harness::frame(pad.held, pad.taps);
    }
    harness::frames(3);
    seen.push_back("title " + std::string(g.clock.extras->title));
    seen.push_back("key " + std::string(save->level_keys[0]));
    seen.push_back("system key " + std::string(system_level_key(all_leveles[0].path)));
    seen.push_back("level 1 best " + time_text(save->levels[0].best_time) + " finished " +
                   std::to_string(save->levels[0].finished) + " ghost " +
                   std::to_string(save->levels[0].best_run.n_samples));
    seen.push_back("served best " + time_text(save_level_record(save, LEVEL_ID_ONE)->best_time) +
                   " finished " + std::to_string(save_level_record(save, LEVEL_ID_ONE)->finished));
    report(report_path, seen);
    _exit(0);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST(SaveServed, ALevelServedAsLevelOneIsKeptByItsContentApartFromLevelOne) {
    const std::string work = std::string(ZELTO_BINARY_DIR) + "/tests/save_served";
    const std::string stick = work + "/stick";
    const std::string folder = stick + "/PSP/SAVEDATA/ZELTO";
    const std::string level1_save =
        "zelto-save 1\nserial 1\nlevel 1 target 6.71677065 best 6.71677065 finished 1 run 1\n";
    const std::string level1_ghost = "zelto-ghost 1\nlevel 1\n0,64,456,4r\n6.5,900,300,5r\n";
    setenv("ZELTO_MS0", stick.c_str(), 1);
    setenv("ZELTO_EXTRAS", "1", 1);
    for (const bool with_meta : {false, true}) {
        SCOPED_TRACE(with_meta ? "its metadata served too" : "no metadata served");
        fs::remove_all(work);
        fs::create_directories(folder);
        programs::write_text(folder + "/zelto.save", level1_save);
        programs::write_text(folder + "/level01-1.ghost", level1_ghost);
        programs::write_text(folder + "/level01-1.replay", "level 1's best\n");
        const std::string seen_path = work + "/seen.txt";
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            play_served(with_meta, seen_path);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<std::string> seen = lines_of(programs::read_text(seen_path));
        ASSERT_EQ(seen.size(), 10u);
        if (with_meta) {
            EXPECT_NE(seen[0], "meta name ") << "level 3's own name";
            EXPECT_NE(seen[2], "meta par -1");
        } else {
            EXPECT_EQ(seen[0], "meta name ") << "none of level 1's";
            EXPECT_EQ(seen[1], "meta hint ");
            EXPECT_EQ(seen[2], "meta par -1");
            EXPECT_NE(seen[5].find("a level of its own"), std::string::npos) << seen[5];
        }
        EXPECT_EQ(seen[5].find("First steps"), std::string::npos) << seen[5];
        EXPECT_EQ(seen[3], "shown best -1") << "level 1's best is not the served level's";
        EXPECT_EQ(seen[4], "ghost samples 0") << "nor its ghost";
        const std::string key = seen[6].substr(4);
        ASSERT_EQ(key.size(), 32u) << seen[6];
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        EXPECT_EQ(seen[7], "system key " + key);
        EXPECT_EQ(seen[8], "level 1 best 6.71677065 finished 1 ghost 2") << "level 1 untouched";
        EXPECT_EQ(seen[9], "served best 7.31677866 finished 1");
        EXPECT_NE(seen[5].find("no best yet"), std::string::npos)
            << "level 1's best is not in its title, and the end screen shows the best before the "
               "run: "
            << seen[5];

        // On the stick: level 1's record and files as they were, the served level's beside them.
        const std::string save = programs::read_text(folder + "/zelto.save");
        EXPECT_EQ(save.rfind("zelto-save 3\n", 0), 0u) << save;
        EXPECT_NE(
            save.find("\nlevel 1 target 6.71677065 best 6.71677065 finished 1 run 1 splits -\n"),
            std::string::npos)
            << save;
        EXPECT_NE(
            save.find("\nserved " + key + " target -1 best 7.31677866 finished 1 run 2 splits "),
            std::string::npos)
            << save;
        EXPECT_EQ(programs::read_text(folder + "/level01-1.ghost"), level1_ghost);
        const std::string ghost = programs::read_text(folder + "/served-" + key + "-2.ghost");
        EXPECT_EQ(ghost.rfind("zelto-ghost 1\nserved " + key + "\n0,", 0), 0u) << ghost;
        EXPECT_FALSE(fs::exists(folder + "/served-" + key + "-2.replay"))
            << "a served level's run does not play back from the disc";

        // The next start keeps both, and reads the served level's ghost when it is served again.
        const programs::ProgramRun next =
            programs::run_headless({"ZELTO_MS0=" + stick, "ZELTO_FRAMES=2"}, work);
        ASSERT_EQ(next.status, 0) << next.output;
        EXPECT_EQ(next.output.find("save: "), std::string::npos) << next.output;
        EXPECT_TRUE(fs::exists(folder + "/served-" + key + "-2.ghost")) << "no stray";
        EXPECT_TRUE(fs::exists(folder + "/level01-1.replay"));
    }
}

// ZELTO_MAP: a map played from its file has its own record, by its compiled level's key; level
// 1's record and files on the stick stay as they were.
TEST(SaveServed, AMapPlayedFromItsFileIsKeptApartFromLevelOne) {
    const std::string work = std::string(ZELTO_BINARY_DIR) + "/tests/save_served_map";
    const std::string stick = work + "/stick";
    const std::string folder = stick + "/PSP/SAVEDATA/ZELTO";
    fs::remove_all(work);
    fs::create_directories(folder);
    const std::string level1_line = "level 1 target 7.5 best 7.5 finished 3 run 1";
    programs::write_text(folder + "/zelto.save", "zelto-save 1\nserial 1\n" + level1_line + "\n");
    programs::write_text(folder + "/level01-1.ghost", "zelto-ghost 1\nlevel 1\n0,64,456,4r\n");
    // Level 1's committed run without its menu frame (map play enters the level at once), and
    // the map begun again after it.
    std::string script;
    for (const std::string& line :
         lines_of(programs::read_text(ZELTO_SOURCE_DIR "/tests/runs/Level1.txt"))) {
        if (line != "1 CROSS!" && !line.empty() && line[0] != '#') {
            script += line + "\n";
        }
    }
    script += "30 -\n";
    programs::write_text(work + "/map_run.txt", script);
    const std::string map = ZELTO_SOURCE_DIR "/assets/levels/Level1.tmj";
    // The game with the level tools' map play (zelto-headless refuses ZELTO_MAP).
    const std::string map_headless = ZELTO_BINARY_DIR "/zelto-map-headless";
    if (std::string(ZELTO_LEVEL_TOOL).empty()) {
        GTEST_SKIP() << "built without the level tools";
    }
    const programs::ProgramRun played = programs::run_program(
        map_headless,
        {"ZELTO_MS0=" + stick, "ZELTO_MAP=" + map, "ZELTO_INPUT=" + work + "/map_run.txt"}, work);
    ASSERT_EQ(played.status, 0) << played.output;
    EXPECT_EQ(played.output.find("save: "), std::string::npos) << played.output;
    const std::string save = programs::read_text(folder + "/zelto.save");
    EXPECT_NE(save.find("\n" + level1_line + " splits -\n"), std::string::npos) << save;
    const size_t served = save.find("\nserved ");
    ASSERT_NE(served, std::string::npos) << save;
    const std::string key = save.substr(served + 8, 32);
    const std::string served_line = " target -1 best 6.75010443 finished 1 run 2 splits ";
    EXPECT_EQ(save.substr(served + 40, served_line.size()), served_line) << save;
    EXPECT_TRUE(fs::exists(folder + "/served-" + key + "-2.ghost"));
    EXPECT_EQ(programs::read_text(folder + "/level01-1.ghost"),
              "zelto-ghost 1\nlevel 1\n0,64,456,4r\n");
}

} // namespace

// A map saved while it plays is loaded again in place of the level: the run being followed for
// the ghost and the splits must take the level it has now, even one with fewer objectives (none
// here) loaded again in the very frame the clock stood at before.
TEST(SaveServed, ALevelLoadedAgainWithFewerObjectivesIsFollowedByWhatItHasNow) {
    setenv("ZELTO_EXTRAS", "1", 1);
    unsetenv("ZELTO_MS0");
    const std::string none = programs::read_text(
        ZELTO_SOURCE_DIR "/tests/fuzz/corpus/level_load/no_objectives_no_walls");
    ASSERT_FALSE(none.empty());
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        harness::Game& g = harness::game();
        const std::string level = read_console_file(all_leveles[13].path);
        host_file_serve(all_leveles[0].path, level.data(), level.size());
        level_state_load_level(&g.state, LEVEL_ID_ONE, -1.0f);
        g.state.state_id = GAME_STATE_LEVEL;
        if (g.state.level->n_objectives == 0) {
            _exit(3);
        }
        harness::frame(0);
        host_file_serve(all_leveles[0].path, none.data(), none.size());
        level_state_load_level(&g.state, LEVEL_ID_ONE, -1.0f);
        g.state.state_id = GAME_STATE_LEVEL;
        if (g.state.level->n_objectives != 0) {
            _exit(4);
        }
        harness::frames(30);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
