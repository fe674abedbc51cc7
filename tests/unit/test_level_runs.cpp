// Every shipped level can be finished: the committed run of each level (tests/runs/LevelN.txt,
// an input script from the game's first frame) is played through the game's frame sequence on
// the built disc, and must reach the goal, wind down to the menu and leave the run's time there
// as the level's target. The run's time is the level's par time; a change to the physics or to
// a level shows up here as a different time or a run that no longer finishes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/common/input_script.h"
#include "game_harness.h"
#include "level/level.h"
#include "player/player.h"
#include "states/menu_state.h"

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
        if (i != level - 1 && gs.buttons_data[i].level_target_time != LEVEL_CLOCK_NO_TARGET) {
            out.other_times_kept = false;
        }
    }
    return out;
}

// The game is one per process and a run starts from its first frame, so each run is played in
// a child process of its own.
bool play_run_apart(int level, RunOutcome* out, std::string* failure) {
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) {
        *failure = "pipe failed";
        return false;
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        *failure = "fork failed";
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        const RunOutcome result = play_run(level);
        const ssize_t written = write(fds[1], &result, sizeof result);
        _exit(written == (ssize_t)sizeof result ? 0 : 3);
    }
    close(fds[1]);
    size_t got = 0;
    char* bytes = reinterpret_cast<char*>(out);
    while (got < sizeof *out) {
        const ssize_t n = read(fds[0], bytes + got, sizeof *out - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof *out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *failure = "the process playing the run ended abnormally (status " +
                   std::to_string(status) + ")";
        return false;
    }
    return true;
}

// The par times: the clock's time at the goal of each committed run, exactly.
const LevelRun level_runs[] = {
    {1, 6.76677132f},
    {2, 7.11677599f},
    {3, 8.23346424f},
    {4, 12.0836258f},
    {5, 8.80015469f},
    {6, 6.52642679f},
    {7, 7.77844429f},
    {8, 9.08615208f},
    {9, 8.53347683f},
    {10, 7.83943987f},
    {11, 6.3334322f},
    {12, 10.4799013f},
    {13, 12.7669878f},
    {14, 10.9949284f},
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
    ASSERT_TRUE(out.level_entered) << "the run never played level " << run.level
                                   << " with its file loaded";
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
    EXPECT_TRUE(out.other_times_kept) << "a run of level " << run.level
                                      << " stored a time on another button";
    char got[32];
    snprintf(got, sizeof got, "%.9g", out.goal_time);
    EXPECT_EQ(out.goal_time, run.par_time)
        << "expected the par time " << run.par_time << " s, got " << got << " s (goal at frame "
        << out.goal_frame << ")";
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelRunTest, ::testing::ValuesIn(level_runs),
                         [](const ::testing::TestParamInfo<LevelRun>& info) {
                             return "Level" + std::to_string(info.param.level);
                         });

} // namespace
