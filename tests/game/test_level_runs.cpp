// Every shipped level can be finished: the committed run of each level (tests/runs/LevelN.txt,
// an input script from the game's first frame) is played through the game's frame sequence on
// the built disc, and must reach the goal, wind down to the menu and leave the run's time there
// as the level's target. The run's time is the level's par time; a change to the physics or to
// a level shows up here as a different time or a run that no longer finishes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "level/level_meta.h"
#include "platform/common/input_script.h"
#include "game_harness.h"
#include "level/level.h"
#include "player/player.h"
#include "run_apart.h"
#include "states/menu_state.h"
#include "utils/float_exact.h"

namespace {

struct LevelRun {
    int level;      // 1 to 14: the menu button and the file LevelN
    float par_time; // seconds on the level clock when the goal is reached
};

// What one run did, gathered in the process that played it.
struct RunOutcome {
    char error[512];       // empty when the script could be read
    bool level_entered;    // the level play state ran this level with its file loaded
    int goal_frame;        // the frame in which the goal was reached; 0: never
    float goal_time;       // the clock's time at the goal
    float clock_after;     // the clock's time when the script had ended
    int final_state;       // GameStateID after the last frame
    bool store_pending;    // the menu had still to store the time
    float stored_time;     // the target time of the level's button after the last frame
    bool other_times_kept; // every other button still has no target
};

std::string run_path(int level) {
    return std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level" + std::to_string(level) + ".txt";
}

// Plays the run in the calling process, which must not have started the game before.
RunOutcome play_run(int level) {
    RunOutcome out = {};
    InputScript script = {{}, 0};
    std::string error;
    if (!input_script_load(run_path(level).c_str(), &script, &error)) {
        snprintf(out.error, sizeof out.error, "%s", error.c_str());
        return out;
    }
    GameState& gs = harness::game().state;
    for (uint32_t k = 1; k <= script.frame_count; ++k) {
        const InputScriptFrame pad = input_script_frame(&script, k);
        harness::frame(pad.held, pad.taps);
        if (gs.state_id == GAME_STATE_LEVEL && !gs.level_failed && (int)gs.level_id == level - 1) {
            out.level_entered = true;
            if (out.goal_frame == 0 && gs.player->goal_reached) {
                out.goal_frame = (int)k;
                out.goal_time = gs.level->level_clock.current_time;
            }
        }
    }
    out.clock_after = gs.level != nullptr ? gs.level->level_clock.current_time : -2.0f;
    out.final_state = (int)gs.state_id;
    out.store_pending = gs.store_time != 0;
    out.stored_time = gs.buttons_data[level - 1].level_target_time;
    out.other_times_kept = true;
    for (int i = 0; i < (int)_LEVEL_ID_COUNT_; ++i) {
        if (i != level - 1 &&
            !float_equal(gs.buttons_data[i].level_target_time, LEVEL_CLOCK_NO_TARGET)) {
            out.other_times_kept = false;
        }
    }
    return out;
}

// The game is one per process and a run starts from its first frame, so each run is played in
// a child process of its own.
bool play_run_apart(int level, RunOutcome* out, std::string* failure) {
    const RunApart apart = run_apart([level] { return run_apart_bytes(play_run(level)); });
    if (apart.status == -1) {
        *failure = "fork failed";
        return false;
    }
    if (!apart.ended_well || apart.bytes.size() != sizeof *out) {
        *failure = "the process playing the run ended abnormally (status " +
                   std::to_string(apart.status) + ")";
        return false;
    }
    memcpy(out, apart.bytes.data(), sizeof *out);
    return true;
}

// The par times: the clock's time at the goal of each committed run, exactly.
const LevelRun level_runs[] = {
    {1, 6.75010443f},  {2, 7.16677666f}, {3, 7.31677866f},  {4, 11.9002848f},  {5, 8.80015469f},
    {6, 6.08974743f},  {7, 6.90976191f}, {8, 7.42209864f},  {9, 8.5501442f},   {10, 6.4394207f},
    {11, 6.23343086f}, {12, 9.2001667f}, {13, 12.7169857f}, {14, 9.42885685f},
};

void PrintTo(const LevelRun& run, std::ostream* os) {
    *os << "level " << run.level << ", par " << run.par_time << " s";
}

class LevelRunTest : public ::testing::TestWithParam<LevelRun> {};

TEST_P(LevelRunTest, TheCommittedRunFinishesTheLevel) {
    const LevelRun& run = GetParam();
    RunOutcome out = {};
    std::string failure;
    ASSERT_TRUE(play_run_apart(run.level, &out, &failure)) << failure;
    ASSERT_STREQ(out.error, "") << "the run's script could not be read";
    ASSERT_TRUE(out.level_entered)
        << "the run never played level " << run.level << " with its file loaded";
    ASSERT_NE(out.goal_frame, 0) << "the run of level " << run.level << " never reached the goal";
    EXPECT_EQ(out.final_state, (int)GAME_STATE_MENU)
        << "expected the wind-down to end in the menu, got state " << out.final_state;
    EXPECT_FALSE(out.store_pending) << "the run ended before the menu stored its time";
    EXPECT_EQ(out.clock_after, out.goal_time)
        << "the clock went on after the goal: " << out.goal_time << " s at the goal, "
        << out.clock_after << " s at the end";
    EXPECT_EQ(out.stored_time, out.goal_time)
        << "expected the menu to store the run's time " << out.goal_time << " s, got "
        << out.stored_time << " s";
    EXPECT_TRUE(out.other_times_kept)
        << "a run of level " << run.level << " stored a time on another button";
    char got[32];
    snprintf(got, sizeof got, "%.9g", (double)out.goal_time);
    EXPECT_EQ(out.goal_time, run.par_time) << "expected the par time " << run.par_time << " s, got "
                                           << got << " s (goal at frame " << out.goal_frame << ")";
}

// A shipped level file, read as the game reads it: spawn, goal, objective points, walls.
struct ShippedLevel {
    bool read = false;
    std::string error;
    float spawn[2] = {0.0f, 0.0f};
    float goal[3] = {0.0f, 0.0f, 0.0f};         // left, top, bottom
    std::vector<std::vector<float>> objectives; // bottom-left corners
    std::vector<bool> ephemeral;
    std::vector<std::vector<float>> walls; // x0, y0, x1, y1, ...
};

ShippedLevel read_shipped_level(int level) {
    ShippedLevel out;
    const std::string path = std::string(ZELTO_BINARY_DIR) + "/disc/resources/levels/Level" +
                             std::to_string(level) + ".level";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    auto take = [&](void* to) {
        if (at + 4 > bytes.size()) return false;
        memcpy(to, bytes.data() + at, 4);
        at += 4;
        return true;
    };
    uint32_t n = 0;
    uint32_t walls = 0;
    uint32_t max_vertices = 0;
    bool ok = take(&out.spawn[0]) && take(&out.spawn[1]) && take(&out.goal[0]) &&
              take(&out.goal[1]) && take(&out.goal[2]) && take(&n);
    for (uint32_t i = 0; ok && i < n; ++i) {
        std::vector<float> p(2, 0.0f);
        ok = take(&p[0]) && take(&p[1]);
        out.objectives.push_back(p);
    }
    ok = ok && take(&walls) && take(&max_vertices);
    for (uint32_t i = 0; ok && i < walls; ++i) {
        uint32_t ephemeral = 0;
        uint32_t vertices = 0;
        ok = take(&ephemeral) && take(&vertices) && vertices <= max_vertices;
        std::vector<float> points(2 * (size_t)vertices, 0.0f);
        for (size_t k = 0; ok && k < points.size(); ++k) ok = take(&points[k]);
        out.ephemeral.push_back(ephemeral != 0);
        out.walls.push_back(points);
    }
    out.read = ok;
    out.error = ok ? "" : path + " is missing or cut short";
    return out;
}

// Twice the signed area, y down: negative for a wall wound counter-clockwise on screen, the
// winding of a wall that holds the player in.
double area2(const std::vector<float>& w) {
    double a = 0.0;
    const size_t n = w.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        a += (double)w[2 * i] * (double)w[2 * j + 1] - (double)w[2 * j] * (double)w[2 * i + 1];
    }
    return a;
}

bool inside(const std::vector<float>& w, double x, double y) {
    bool in = false;
    const size_t n = w.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = (double)w[2 * i], yi = (double)w[2 * i + 1];
        const double xj = (double)w[2 * j], yj = (double)w[2 * j + 1];
        if ((yi > y) != (yj > y) && x < xi + (y - yi) * (xj - xi) / (yj - yi)) in = !in;
    }
    return in;
}

// The rules every level keeps: larger than the screen, so the camera follows; enclosed by a
// wall that holds the player in, around the spawn, the objectives and the goal, so that there
// is no falling out of the world; 2 to 8 objectives.
TEST_P(LevelRunTest, TheLevelFileKeepsTheRules) {
    const int level = GetParam().level;
    const ShippedLevel shipped = read_shipped_level(level);
    ASSERT_TRUE(shipped.read) << shipped.error;
    EXPECT_GE(shipped.objectives.size(), 2u) << "level " << level << " has too few objectives";
    EXPECT_LE(shipped.objectives.size(), 8u) << "level " << level << " has too many objectives";

    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const std::vector<float>& w : shipped.walls) {
        for (size_t k = 0; k + 1 < w.size(); k += 2) {
            x0 = std::min(x0, w[k]), x1 = std::max(x1, w[k]);
            y0 = std::min(y0, w[k + 1]), y1 = std::max(y1, w[k + 1]);
        }
    }
    EXPECT_TRUE(x1 - x0 > 480.0f || y1 - y0 > 272.0f)
        << "level " << level << " fits on one screen: " << x1 - x0 << " x " << y1 - y0;

    // Points just inside the places the player must reach.
    std::vector<std::pair<double, double>> places = {
        {(double)shipped.spawn[0] + 8.0, (double)shipped.spawn[1] + 12.0},
        {(double)shipped.goal[0] + 16.0, (double)(shipped.goal[1] + shipped.goal[2]) * 0.5}};
    for (const std::vector<float>& o : shipped.objectives) {
        places.push_back({(double)o[0] + 8.0, (double)o[1] - 8.0});
    }
    bool enclosed = false;
    for (size_t i = 0; i < shipped.walls.size() && !enclosed; ++i) {
        if (shipped.ephemeral[i] || area2(shipped.walls[i]) >= 0.0) continue;
        enclosed = true;
        for (const auto& p : places)
            enclosed = enclosed && inside(shipped.walls[i], p.first, p.second);
    }
    EXPECT_TRUE(enclosed) << "no solid wall of level " << level
                          << " holds the spawn, the objectives and the goal in";
}

TEST(LevelSet, AtLeastThreeLevelsHaveEphemeralWalls) {
    int with_ephemeral = 0;
    for (const LevelRun& run : level_runs) {
        const ShippedLevel shipped = read_shipped_level(run.level);
        ASSERT_TRUE(shipped.read) << shipped.error;
        bool any = false;
        for (const bool e : shipped.ephemeral) any = any || e;
        with_ephemeral += any ? 1 : 0;
    }
    EXPECT_GE(with_ephemeral, 3) << "expected ephemeral walls in 3 levels or more, got "
                                 << with_ephemeral;
    EXPECT_EQ(sizeof level_runs / sizeof level_runs[0], (size_t)_LEVEL_ID_COUNT_)
        << "every level needs its run and par time";
}

// The par time the extras give medals by, from the level's map, is the committed run's: a level
// edited, and its run found again, needs its map's "par" property put right too.
TEST_P(LevelRunTest, TheLevelsMetadataHasItsNameHintAndParTime) {
    const LevelRun& run = GetParam();
    char path[256] = {};
    level_meta_path_of(all_leveles[run.level - 1].path, path, sizeof path);
    LevelMeta meta = {};
    ASSERT_TRUE(level_meta_load(&meta, path)) << path;
    EXPECT_STRNE(meta.name, "") << path << ": a level has a name";
    EXPECT_STRNE(meta.hint, "") << path << ": a level has a hint";
    EXPECT_EQ(meta.par_time, run.par_time)
        << path << ": expected the par time " << run.par_time << " s, got " << meta.par_time;
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelRunTest, ::testing::ValuesIn(level_runs),
                         [](const ::testing::TestParamInfo<LevelRun>& run) {
                             return "Level" + std::to_string(run.param.level);
                         });

} // namespace
