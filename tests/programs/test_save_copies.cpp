// Copies of zelto-headless on one memory stick, finishing levels at the same moment: two, then
// four, on different levels and on the same one, 50 rounds each. After every round the save
// holds every level's best with its files, and the count of every run; nothing is lost to the
// copy that wrote last, and no copy takes another's fresh files for strays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace programs;

std::string committed_run(int level) {
    return read_text(std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level" + std::to_string(level) +
                     ".txt");
}

// The frames a script plays: the sum of its lines' counts.
int script_frames(const std::string& script) {
    int frames = 0;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            frames += std::stoi(line);
        }
    }
    return frames;
}

struct Record {
    std::string times; // "target T best B"
    unsigned finished;
    unsigned serial;
};

// The save's level lines by level number.
std::map<int, Record> records(const std::string& save) {
    std::map<int, Record> found;
    std::istringstream lines(save);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("level ", 0) != 0) {
            continue;
        }
        std::istringstream words(line);
        std::string word, target, best, finished, run;
        int level = 0;
        Record r = {};
        words >> word >> level >> word >> target >> word >> best >> word >> r.finished >> word >>
            r.serial;
        r.times = "target " + target + " best " + best;
        found[level] = r;
    }
    return found;
}

TEST(SaveCopies, CopiesOnOneStickFinishingAtOnceKeepEveryBestWithItsFiles) {
    const std::string dir = work_dir_in("save_copies", "copies");
    // Each level's run, started so that all of them touch their goals at about the same frame.
    std::map<int, std::string> scripts;
    int longest = 0;
    for (int level = 1; level <= 4; ++level) {
        longest = std::max(longest, script_frames(committed_run(level)));
    }
    for (int level = 1; level <= 4; ++level) {
        const std::string run = committed_run(level);
        const int wait = longest - script_frames(run);
        scripts[level] = dir + "/level" + std::to_string(level) + ".txt";
        write_text(scripts[level], (wait > 0 ? std::to_string(wait) + " -\n" : "") + run);
    }
    // What each run keeps when it plays alone.
    std::map<int, std::string> alone;
    for (int level = 1; level <= 4; ++level) {
        const std::string stick = dir + "/alone";
        fs::remove_all(stick);
        fs::create_directories(stick);
        const ProgramRun run =
            run_headless({"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + scripts[level]}, dir);
        ASSERT_EQ(run.status, 0) << run.output;
        alone[level] = records(read_text(stick + "/PSP/SAVEDATA/ZELTO/zelto.save"))[level].times;
    }

    struct Case {
        const char* what;
        std::vector<int> levels; // one copy each
    };
    const Case cases[] = {
        {"two copies, two levels", {1, 3}},
        {"two copies, one level", {2, 2}},
        {"four copies, four levels", {1, 2, 3, 4}},
        {"four copies, two levels", {3, 3, 4, 4}},
    };
    const std::string stick = dir + "/stick";
    const std::string folder = stick + "/PSP/SAVEDATA/ZELTO";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<int, unsigned> expected_count;
        for (const int level : c.levels) {
            ++expected_count[level];
        }
        for (int round = 0; round < 50; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            fs::remove_all(stick);
            fs::create_directories(stick);
            std::vector<std::pair<pid_t, std::string>> copies;
            for (size_t i = 0; i < c.levels.size(); ++i) {
                const std::string output = dir + "/copy" + std::to_string(i) + ".txt";
                copies.emplace_back(
                    start_program(ZELTO_HEADLESS_PROGRAM,
                                  {"ZELTO_MS0=" + stick, "ZELTO_INPUT=" + scripts[c.levels[i]]},
                                  output),
                    output);
            }
            for (const auto& [pid, output] : copies) {
                const ProgramRun run = finish_program(pid, output);
                ASSERT_EQ(run.status, 0) << run.output;
                EXPECT_EQ(run.output.find("save: "), std::string::npos) << run.output;
            }
            const std::map<int, Record> saved = records(read_text(folder + "/zelto.save"));
            std::set<std::string> expected_files = {"zelto.save", "zelto.lock"};
            ASSERT_EQ(saved.size(), expected_count.size());
            for (const auto& [level, count] : expected_count) {
                ASSERT_EQ(saved.count(level), 1u) << "level " << level << "'s best is lost";
                const Record& r = saved.at(level);
                EXPECT_EQ(r.times, alone[level]) << "level " << level;
                EXPECT_EQ(r.finished, count) << "level " << level << ": a run is not counted";
                char run[32] = {};
                snprintf(run, sizeof run, "level%02d-%u", level, r.serial);
                expected_files.insert(std::string(run) + ".ghost");
                expected_files.insert(std::string(run) + ".replay");
                expected_files.insert(std::string(run) + ".run");
                const std::string ghost = read_text(folder + "/" + run + ".ghost");
                EXPECT_EQ(ghost.rfind("zelto-ghost 1\nlevel " + std::to_string(level) + "\n", 0),
                          0u)
                    << run;
            }
            std::set<std::string> files;
            for (const auto& entry : fs::directory_iterator(folder)) {
                files.insert(entry.path().filename().string());
            }
            EXPECT_EQ(files, expected_files) << "every best's files, and nothing left over";

            // The next start keeps every one of them.
            const ProgramRun next = run_headless({"ZELTO_MS0=" + stick, "ZELTO_FRAMES=2"}, dir);
            ASSERT_EQ(next.status, 0) << next.output;
            std::set<std::string> kept;
            for (const auto& entry : fs::directory_iterator(folder)) {
                kept.insert(entry.path().filename().string());
            }
            EXPECT_EQ(kept, expected_files);
            if (HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
