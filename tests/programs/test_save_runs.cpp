// The save on the memory stick, through whole runs of zelto-headless: a finished level is there
// at the next start (its target exactly, its best, its ghost and replay), a replay recorded with
// a save plays back without it, a save that does not read is set aside, files left by a run cut
// short are cleared away, and a stick that cannot be written is said once while play goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/common/replay.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace programs;

std::string work_dir(const std::string& name) {
    return work_dir_in("save_runs", name);
}

std::string committed_run(int level) {
    return read_text(std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level" + std::to_string(level) +
                     ".txt");
}

// The same run played again from the menu it ended in, which still highlights its level.
std::string played_again(const std::string& run) {
    const size_t cross = run.find("CROSS!");
    const size_t next = run.find('\n', cross);
    return "1 CROSS!\n" + run.substr(next + 1);
}

// A memory stick of its own in dir, empty; the game's save folder on it.
std::string new_stick(const std::string& dir) {
    const std::string stick = dir + "/stick";
    fs::remove_all(stick);
    fs::create_directories(stick);
    return stick;
}

std::string save_folder(const std::string& stick) {
    return stick + "/PSP/SAVEDATA/ZELTO";
}

// The folder's files but the lock that the copies of the game on the stick take (zelto.lock,
// empty, there from the first save on).
std::set<std::string> files_in(const std::string& folder) {
    std::set<std::string> names;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename() != "zelto.lock") {
                names.insert(entry.path().filename().string());
            }
        }
    }
    return names;
}

// The save file's lines about levels.
// Each level line without its splits, whose times follow the level's map (the splits have tests
// of their own: test_extras_splits).
std::vector<std::string> level_lines(const std::string& stick) {
    std::vector<std::string> lines;
    std::ifstream file(save_folder(stick) + "/zelto.save");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("level ", 0) == 0 || line.rfind("serial ", 0) == 0) {
            const size_t splits = line.find(" splits ");
            lines.push_back(splits != std::string::npos ? line.substr(0, splits) : line);
        }
    }
    return lines;
}

// The lines of the output that the save wrote.
std::vector<std::string> save_messages(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string line = output.substr(start, end - start);
        if (line.rfind("save: ", 0) == 0) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

Replay load_replay(const std::string& path) {
    Replay replay = {{}, {}, {}, {}, 0, 0, 0, 0, {REPLAY_CLOCK_HEADLESS}};
    std::string error;
    EXPECT_TRUE(replay_load(path.c_str(), &replay, &error)) << error;
    return replay;
}

std::string start_value(const Replay& replay, const std::string& key) {
    for (const ReplayStartValue& value : replay.start.values) {
        if (value.key == key) {
            return value.value;
        }
    }
    return replay_start_value_default(key);
}

std::vector<std::string> hash_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(line);
    }
    return lines;
}

const char* const level3_line = "level 3 target 7.31677866 best 7.31677866 finished 1 run 1";

TEST(SaveRuns, AFinishedLevelIsThereAtTheNextStart) {
    const std::string dir = work_dir("next_start");
    const std::string stick = new_stick(dir);
    const std::string script = dir + "/level3.txt";
    write_text(script, committed_run(3));

    const ProgramRun first = run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script}, dir);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(save_messages(first.output), std::vector<std::string>{}) << first.output;
    EXPECT_EQ(level_lines(stick), (std::vector<std::string>{"serial 1", level3_line}));
    EXPECT_EQ(files_in(save_folder(stick)),
              (std::set<std::string>{"zelto.save", "level03-1.ghost", "level03-1.replay",
                                     "level03-1.run"}))
        << "the save, and the best run's ghost and replay; nothing half-made";

    // The best run's replay plays back on its own, without the save, to the end of that run.
    const ProgramRun best =
        run_headless({"ZELTO_REPLAY=" + save_folder(stick) + "/level03-1.replay"}, dir);
    EXPECT_EQ(best.status, 0) << best.output;
    EXPECT_NE(best.output.find("replay verified: "), std::string::npos) << best.output;

    // Started again, the game has the level's target (the clock shows it, dimmed) and its best.
    const std::string fresh_hashes = dir + "/fresh.hashes";
    const std::string saved_hashes = dir + "/saved.hashes";
    ASSERT_EQ(
        run_headless({"ZELTO_INPUT=" + script, "ZELTO_FRAME_HASHES=" + fresh_hashes}, dir).status,
        0);
    const ProgramRun second = run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script,
                                            "ZELTO_RECORD=" + dir + "/second.replay",
                                            "ZELTO_FRAME_HASHES=" + saved_hashes},
                                           dir);
    ASSERT_EQ(second.status, 0) << second.output;
    const Replay replay = load_replay(dir + "/second.replay");
    EXPECT_EQ(start_value(replay, "targets"), "-1 -1 7.31677866 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1");
    EXPECT_EQ(start_value(replay, "bests"), "-1 -1 7.31677866 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1");
    EXPECT_EQ(start_value(replay, "finished"), "0 0 1 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(start_value(replay, "ghost-run 3"), "") << "no ghost without the extras";
    const std::vector<std::string> fresh = hash_lines(fresh_hashes);
    const std::vector<std::string> saved = hash_lines(saved_hashes);
    ASSERT_EQ(fresh.size(), saved.size());
    size_t differ = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        differ += fresh[i] != saved[i] ? 1 : 0;
    }
    EXPECT_GT(differ, fresh.size() / 2) << "the level's frames show the target";
    EXPECT_EQ(fresh[1], saved[1]) << "the menu is the console's";

    // A run as fast as the best is no new best: its files stay.
    EXPECT_EQ(level_lines(stick),
              (std::vector<std::string>{
                  "serial 1", "level 3 target 7.31677866 best 7.31677866 finished 2 run 1"}));
    EXPECT_EQ(files_in(save_folder(stick)),
              (std::set<std::string>{"zelto.save", "level03-1.ghost", "level03-1.replay",
                                     "level03-1.run"}));
}

TEST(SaveRuns, AReplayRecordedWithASavePlaysBackWithoutItOrWithAnother) {
    const std::string dir = work_dir("replay_with_save");
    const std::string stick = new_stick(dir);
    const std::string script = dir + "/level3.txt";
    write_text(script, committed_run(3));
    ASSERT_EQ(run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script}, dir).status, 0);
    // Another machine's save: another target and best for the level.
    const std::string other = dir + "/other";
    write_text(save_folder(other) + "/zelto.save",
               "zelto-save 1\nserial 0\nlevel 3 target 20 best 12.5 finished 9 run 0\n");
    const std::string other_before = read_text(save_folder(other) + "/zelto.save");

    for (const char* extras : {"0", "1"}) {
        SCOPED_TRACE(std::string("ZELTO_EXTRAS=") + extras);
        const std::string path = dir + "/with_save_" + extras + ".replay";
        const ProgramRun recorded =
            run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script,
                          std::string("ZELTO_EXTRAS=") + extras, "ZELTO_RECORD=" + path},
                         dir);
        ASSERT_EQ(recorded.status, 0) << recorded.output;
        const Replay replay = load_replay(path);
        EXPECT_EQ(replay.start.extras, extras[0] == '1');
        EXPECT_EQ(start_value(replay, "ghost-run 3").empty(), extras[0] == '0')
            << "the ghost goes with the extras";
        for (const std::string& stick_setting : {std::string(), "ZELTO_MS0=" + other}) {
            std::vector<std::string> settings = {"ZELTO_REPLAY=" + path};
            if (!stick_setting.empty()) {
                settings.push_back(stick_setting);
            }
            const ProgramRun played = run_headless(settings, dir);
            EXPECT_EQ(played.status, 0) << stick_setting << "\n" << played.output;
            EXPECT_NE(played.output.find("replay verified: "), std::string::npos)
                << stick_setting << "\n"
                << played.output;
        }
    }
    EXPECT_EQ(read_text(save_folder(other) + "/zelto.save"), other_before)
        << "a replay played back saves nothing";
    EXPECT_EQ(files_in(save_folder(other)), std::set<std::string>{"zelto.save"});
}

TEST(SaveRuns, ASaveThatDoesNotReadIsSetAsideAndTheGameStartsAfresh) {
    const std::string dir = work_dir("set_aside");
    const std::string script = dir + "/level3.txt";
    write_text(script, committed_run(3));
    struct Case {
        const char* what;
        std::string text;
        std::string message; // after "save: <path>: "
        unsigned serial;     // the new best's: above every serial the set-aside save gives
    };
    const std::string head = "zelto-save 1\nserial 3\n";
    const Case cases[] = {
        {"not a save", "{\"level\": 3}\n", "line 1: not a save: it must start 'zelto-save 3'", 1},
        {"a level line cut short", head + "level 3 target 5.5 best 5.5 fin",
         "line 3: expected 'level <1 to 14> target <time> best <time> finished <count> run "
         "<serial>', times in seconds or -1",
         4},
        {"a bad time", head + "level 3 target 5,5 best 5.5 finished 1 run 0\n",
         "line 3: expected 'level <1 to 14>", 4},
        {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "holds a NUL byte; not a text file", 1},
        {"empty", "", "empty; not a save", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stick = new_stick(dir);
        const std::string save = save_folder(stick) + "/zelto.save";
        write_text(save, c.text);
        const ProgramRun run = run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script}, dir);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> messages = save_messages(run.output);
        ASSERT_EQ(messages.size(), 1u) << run.output;
        // The game names its files as the console does; the stick is ZELTO_MS0 here.
        const std::string named = "ms0:/PSP/SAVEDATA/ZELTO/zelto.save";
        EXPECT_EQ(messages[0].substr(0, 6 + named.size() + 2 + c.message.size()),
                  "save: " + named + ": " + c.message);
        EXPECT_NE(messages[0].find("; the game starts afresh; set aside as " + named + ".bad"),
                  std::string::npos)
            << messages[0];
        EXPECT_EQ(read_text(save + ".bad"), c.text) << "the bad save is kept as it was";
        const std::string serial = std::to_string(c.serial);
        EXPECT_EQ(level_lines(stick),
                  (std::vector<std::string>{
                      "serial " + serial,
                      "level 3 target 7.31677866 best 7.31677866 finished 1 run " + serial}))
            << "a fresh save with the run played";
    }

    // A save of a later format is left alone, and nothing is saved over it.
    const std::string stick = new_stick(dir);
    const std::string save = save_folder(stick) + "/zelto.save";
    write_text(save, "zelto-save 4\nsomething new\n");
    const ProgramRun newer = run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script}, dir);
    ASSERT_EQ(newer.status, 0) << newer.output;
    EXPECT_EQ(save_messages(newer.output),
              std::vector<std::string>{"save: ms0:/PSP/SAVEDATA/ZELTO/zelto.save"
                                       ": line 1: save format 4; this build reads formats 1 to 3; "
                                       "it is left as it is, and the game saves nothing"});
    EXPECT_EQ(read_text(save), "zelto-save 4\nsomething new\n");
    EXPECT_EQ(files_in(save_folder(stick)), std::set<std::string>{"zelto.save"});
}

TEST(SaveRuns, ABadGhostIsSetAsideAndStrayFilesAreClearedAway) {
    const std::string dir = work_dir("bad_ghost");
    const std::string script = dir + "/level3.txt";
    write_text(script, committed_run(3));
    const std::string stick = new_stick(dir);
    const std::string folder = save_folder(stick);
    write_text(folder + "/zelto.save",
               "zelto-save 1\nserial 4\nlevel 3 target 9.5 best 9.5 finished 2 run 4\n"
               "level 5 target 9 best 9 finished 1 run 2\n"
               "level 7 target 8 best 7 finished 3 run 3\n");
    // Level 7's best has lost its ghost (the player removed it): no fault, and its replay stays.
    write_text(folder + "/level07-3.replay", "level 7's best\n");
    write_text(folder + "/level03-4.ghost", "zelto-ghost 1\nlevel 3\n0,1,2,4r\n0.5,1,2\n");
    write_text(folder + "/level05-2.ghost", "zelto-ghost 1\nlevel 5\n0,1,2,4r\n");
    // Left by runs cut short while saving: none is named by the save.
    for (const char* stray :
         {"level03-5.ghost", "level03-5.replay.new", "level07-1.replay", "zelto.save.new",
          "level05-2.ghost.new", "level07-1.run", "level03-5.run.new"}) {
        write_text(folder + "/" + stray, "stray\n");
    }
    write_text(folder + "/notes.txt", "the player's own\n");

    const ProgramRun run = run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script}, dir);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(save_messages(run.output),
              std::vector<std::string>{"save: ms0:/PSP/SAVEDATA/ZELTO/level03-4.ghost: sample 2: "
                                       "expected TIME,X,Y,<sprite 0 to 24>l|r; set aside as "
                                       "ms0:/PSP/SAVEDATA/ZELTO/level03-4.ghost.bad"});
    // The run beat 9.5 s: a new best with new files; level 5's best and ghost are kept.
    EXPECT_EQ(level_lines(stick),
              (std::vector<std::string>{
                  "serial 5", "level 3 target 7.31677866 best 7.31677866 finished 3 run 5",
                  "level 5 target 9 best 9 finished 1 run 2",
                  "level 7 target 8 best 7 finished 3 run 3"}));
    EXPECT_EQ(files_in(folder),
              (std::set<std::string>{"zelto.save", "level03-4.ghost.bad", "level03-5.ghost",
                                     "level03-5.replay", "level03-5.run", "level05-2.ghost",
                                     "level07-3.replay", "notes.txt"}));
    EXPECT_NE(read_text(folder + "/level03-5.ghost"), "stray\n")
        << "a stray file under a serial the game takes is replaced, never kept";
}

// A save set aside keeps its runs: a fresh save takes serials above every run file on the stick
// (none of the set-aside save's is written over), and the files the set-aside save names are no
// strays, so that the player can bring it back whole.
TEST(SaveRuns, ASaveSetAsideKeepsTheRunsItNames) {
    const std::string dir = work_dir("set_aside_runs");
    const std::string script = dir + "/level1.txt";
    write_text(script, committed_run(1));
    const std::string stick = new_stick(dir);
    const std::string folder = save_folder(stick);
    // Three bests; level 2's line has a comma for a point.
    write_text(folder + "/zelto.save",
               "zelto-save 1\nserial 3\nlevel 1 target 9 best 9 finished 1 run 1\n"
               "level 2 target 5,5 best 5.5 finished 1 run 2\n"
               "level 3 target 9.5 best 9.5 finished 2 run 3\n");
    std::map<std::string, std::string> named = {
        {"zelto.save.bad", read_text(folder + "/zelto.save")}};
    for (const char* run : {"level01-1", "level02-2", "level03-3"}) {
        for (const char* kind : {".ghost", ".replay"}) {
            const std::string name = std::string(run) + kind;
            named[name] = name + " of the save set aside\n";
            write_text(folder + "/" + name, named[name]);
        }
    }
    // A new best of level 1, then a start again.
    const ProgramRun first = run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script}, dir);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(save_messages(first.output).size(), 1u) << first.output;
    const ProgramRun again = run_headless({"ZELTO_MS0=" + stick, "ZELTO_FRAMES=2"}, dir);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(save_messages(again.output), std::vector<std::string>{}) << again.output;
    for (const auto& [name, bytes] : named) {
        EXPECT_EQ(read_text(folder + "/" + name), bytes) << name;
    }
    const std::vector<std::string> lines = level_lines(stick);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "serial 4");
    EXPECT_EQ(lines[1].rfind("level 1 target ", 0), 0u);
    EXPECT_NE(lines[1].find(" finished 1 run 4"), std::string::npos) << lines[1];
    EXPECT_TRUE(fs::exists(folder + "/level01-4.ghost"));
    EXPECT_TRUE(fs::exists(folder + "/level01-4.replay"));
}

// Where the memory stick is: the window's in the user's data folder, unless ZELTO_MS0 says
// otherwise; zelto-headless has none unless ZELTO_MS0 names one.
TEST(SaveRuns, TheWindowKeepsItsSaveInTheUsersDataFolderAndHeadlessKeepsNone) {
    const std::string dir = work_dir("where");
    const auto save_with_target = [&](const std::string& stick, const std::string& target) {
        write_text(save_folder(stick) + "/zelto.save", "zelto-save 1\nserial 0\nlevel 1 target " +
                                                           target + " best -1 finished 1 run 0\n");
    };
    save_with_target(dir + "/xdg/zelto/ms0", "12.5");
    save_with_target(dir + "/home/.local/share/zelto/ms0", "7.25");
    save_with_target(dir + "/stick", "3.5");
    const std::string none = "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1";
    const auto targets = [](const std::string& first) {
        return first + " -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1";
    };
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        bool window;
        std::string targets; // the level's targets the run started from
    };
    const Case cases[] = {
        {"the window in XDG_DATA_HOME",
         {"XDG_DATA_HOME=" + dir + "/xdg", "HOME=" + dir + "/home"},
         true,
         targets("12.5")},
        {"the window in HOME without XDG_DATA_HOME",
         {"XDG_DATA_HOME=", "HOME=" + dir + "/home"},
         true,
         targets("7.25")},
        {"a relative XDG_DATA_HOME is ignored",
         {"XDG_DATA_HOME=xdg", "HOME=" + dir + "/home"},
         true,
         targets("7.25")},
        {"the window on ZELTO_MS0",
         {"XDG_DATA_HOME=" + dir + "/xdg", "ZELTO_MS0=" + dir + "/stick"},
         true,
         targets("3.5")},
        {"headless without ZELTO_MS0",
         {"XDG_DATA_HOME=" + dir + "/xdg", "HOME=" + dir + "/home"},
         false,
         none},
        {"headless on ZELTO_MS0", {"ZELTO_MS0=" + dir + "/stick"}, false, targets("3.5")},
    };
    const bool have_window = std::string(ZELTO_SDL_PROGRAM).size() > 0;
    for (const Case& c : cases) {
        if (c.window && !have_window) {
            continue;
        }
        SCOPED_TRACE(c.what);
        std::vector<std::string> settings = c.settings;
        settings.insert(settings.end(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                         "ZELTO_FRAMES=3", "ZELTO_RECORD=" + dir + "/run.replay"});
        const ProgramRun run =
            run_program(c.window ? ZELTO_SDL_PROGRAM : ZELTO_HEADLESS_PROGRAM, settings, dir);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(start_value(load_replay(dir + "/run.replay"), "targets"), c.targets);
    }

    // A whole level played headless leaves nothing in the user's data folder.
    const std::string script = dir + "/level3.txt";
    write_text(script, committed_run(3));
    fs::create_directories(dir + "/untouched");
    const ProgramRun played = run_headless({"XDG_DATA_HOME=" + dir + "/untouched",
                                            "HOME=" + dir + "/untouched", "ZELTO_INPUT=" + script},
                                           dir);
    ASSERT_EQ(played.status, 0) << played.output;
    EXPECT_TRUE(fs::is_empty(dir + "/untouched"));
}

// A stick folder that cannot be written: the PSP folder is a file.
TEST(SaveRuns, AStickThatCannotBeWrittenIsSaidOnceAndPlayGoesOn) {
    const std::string dir = work_dir("cannot_write");
    const std::string script = dir + "/twice.txt";
    const std::string run3 = committed_run(3);
    write_text(script, run3 + played_again(run3));
    const std::string stick = new_stick(dir);
    write_text(stick + "/PSP", "not a folder\n");

    const ProgramRun unsaved = run_headless(
        {"ZELTO_INPUT=" + script, "ZELTO_FRAME_HASHES=" + dir + "/unsaved.hashes"}, dir);
    ASSERT_EQ(unsaved.status, 0) << unsaved.output;
    const ProgramRun run = run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script,
                                         "ZELTO_FRAME_HASHES=" + dir + "/saved.hashes"},
                                        dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> messages = save_messages(run.output);
    ASSERT_EQ(messages.size(), 1u) << "said once for two finished runs:\n" << run.output;
    EXPECT_EQ(messages[0], "save: cannot write ms0:/PSP/SAVEDATA/ZELTO: Not a directory; the game "
                           "goes on, and what is not saved is lost when it ends");
    EXPECT_EQ(hash_lines(dir + "/saved.hashes"), hash_lines(dir + "/unsaved.hashes"))
        << "the run played as it does without a stick";
    EXPECT_EQ(read_text(stick + "/PSP"), "not a folder\n");
}

// A stick that is full, or read only: a file system of its own, mounted in a mount namespace of
// the run's own (as root, or as a user where user namespaces are allowed). Skipped elsewhere.
TEST(SaveRuns, AFullOrReadOnlyStickIsSaidOnceAndPlayGoesOn) {
    const std::string dir = work_dir("full_or_read_only");
    const std::string script = dir + "/twice.txt";
    const std::string run3 = committed_run(3);
    write_text(script, run3 + played_again(run3));
    const std::string inner = dir + "/inner.sh";
    write_text(inner,
               "set -e\n"
               "mount -t tmpfs -o size=64k tmpfs \"$STICK\"\n"
               "if [ -n \"$FILL\" ]; then\n"
               "  dd if=/dev/zero of=\"$STICK/filler\" bs=1k count=1000 2>/dev/null || true\n"
               "fi\n"
               "if [ -n \"$READ_ONLY\" ]; then mount -o remount,ro \"$STICK\"; fi\n"
               "exec \"$PROGRAM\"\n");
    const std::string outer = dir + "/outer.sh";
    write_text(outer, "#!/bin/sh\nexec unshare $UNSHARE_FLAGS sh \"$INNER\"\n");
    chmod(outer.c_str(), 0755);
    const std::string flags = geteuid() == 0 ? "-m" : "-rm";
    fs::create_directories(dir + "/probe");
    const std::string probe = dir + "/probe.sh";
    write_text(probe, "#!/bin/sh\nexec unshare " + flags + " sh -c 'mount -t tmpfs tmpfs \"" + dir +
                          "/probe\"'\n");
    chmod(probe.c_str(), 0755);
    if (run_program(probe, {}, dir).status != 0) {
        GTEST_SKIP() << "no mount namespace to make a small file system in (unshare " << flags
                     << ")";
    }

    const ProgramRun unsaved = run_headless(
        {"ZELTO_INPUT=" + script, "ZELTO_FRAME_HASHES=" + dir + "/unsaved.hashes"}, dir);
    ASSERT_EQ(unsaved.status, 0) << unsaved.output;
    struct Case {
        const char* what;
        std::string setting;
        std::string message;
    };
    const Case cases[] = {
        {"full", "FILL=1",
         "save: cannot write ms0:/PSP/SAVEDATA/ZELTO/level03-1.ghost.new: No space left on "
         "device; the game goes on, and what is not saved is lost when it ends"},
        {"read only", "READ_ONLY=1",
         "save: cannot write ms0:/PSP/SAVEDATA/ZELTO: Read-only file system; the game goes on, and "
         "what is not saved is lost when it ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stick = new_stick(dir);
        const ProgramRun run =
            run_program(outer,
                        {"UNSHARE_FLAGS=" + flags, "INNER=" + inner, "STICK=" + stick, c.setting,
                         std::string("PROGRAM=") + ZELTO_HEADLESS_PROGRAM, "ZELTO_MS0=" + stick,
                         "ZELTO_INPUT=" + script, "ZELTO_FRAME_HASHES=" + dir + "/saved.hashes"},
                        dir);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(save_messages(run.output), std::vector<std::string>{c.message})
            << "said once for two finished runs";
        EXPECT_EQ(hash_lines(dir + "/saved.hashes"), hash_lines(dir + "/unsaved.hashes"))
            << "the run played as it does without a stick";
    }
}

} // namespace

namespace {

// With the extras on, what they show comes with the replay: the best run's splits and each
// level's par run are in its starting state, so it plays back the same frames whatever the
// stick holds then; without its splits it does not.
TEST(SaveRuns, AReplayWithTheExtrasCarriesTheBestsSplitsAndTheParRuns) {
    const std::string dir = work_dir("extras_splits");
    const std::string stick = new_stick(dir);
    const std::string script = dir + "/level3.txt";
    write_text(script, committed_run(3));
    ASSERT_EQ(
        run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script, "ZELTO_EXTRAS=1"}, dir).status,
        0);
    const std::string save = read_text(save_folder(stick) + "/zelto.save");
    const size_t splits_at = save.find("\nlevel 3 ");
    ASSERT_NE(splits_at, std::string::npos) << save;
    const std::string level3 =
        save.substr(splits_at + 1, save.find('\n', splits_at + 1) - splits_at - 1);
    const std::string splits = level3.substr(level3.find(" splits ") + 8);
    ASSERT_NE(splits, "-") << "level 3's best run has its splits: " << level3;

    const std::string recorded = dir + "/second.replay";
    const ProgramRun second = run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + script,
                                            "ZELTO_EXTRAS=1", "ZELTO_RECORD=" + recorded},
                                           dir);
    ASSERT_EQ(second.status, 0) << second.output;
    const std::string text = read_text(recorded);
    EXPECT_NE(text.find("\nstart splits 3 " + splits + "\n"), std::string::npos);
    for (int level = 1; level <= 14; ++level) {
        EXPECT_NE(text.find("\nstart par-run " + std::to_string(level) + " 0,"), std::string::npos)
            << "level " << level << "'s par run";
    }
    // The stick's splits changed since: the replay still plays back the same.
    write_text(save_folder(stick) + "/zelto.save", "zelto-save 3\nserial 0\n");
    const ProgramRun played = run_headless({"ZELTO_REPLAY=" + recorded}, dir);
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_NE(played.output.find("replay verified: "), std::string::npos) << played.output;

    // Without its splits the second run's frames are not the same: the splits are shown against
    // none.
    std::string without = text;
    const size_t line = without.find("\nstart splits 3 ");
    without.erase(line, without.find('\n', line + 1) - line);
    write_text(dir + "/without.replay", without);
    const ProgramRun differs = run_headless({"ZELTO_REPLAY=" + dir + "/without.replay"}, dir);
    EXPECT_NE(differs.status, 0) << differs.output;
    EXPECT_EQ(differs.output.find("replay verified: "), std::string::npos) << differs.output;
}

} // namespace
