// The shipped levels hold the body in, whatever happens to a run: one frame of a long time step
// at points along every committed run, the rope reeled all the way in at every hook shot of the
// runs and at moments along the runs of the hook levels, and the input that crashed the game
// (Level 6: its committed run up to the first hook shot, then UP held). Every frame of level
// play the body's box must stay inside the box of the level's walls, and its speed must be a
// number.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "game_harness.h"
#include "level/level.h"
#include "platform/common/input_script.h"
#include "player/player.h"
#include "run_apart.h"
#include "utils/float_exact.h"

namespace {

// What a process found, sent back to the one that forked it.
struct Verdict {
    int cases;    // variations tried
    int failures; // of them, the ones that broke a rule
    char first[600];
};

// Runs `body` in a child process forked from this moment: the game goes on there, and the
// caller's game stays as it was. The child's verdict is returned; a child that ended
// abnormally counts as one failure.
Verdict forked(const std::function<Verdict()>& body) {
    Verdict verdict = {1, 1, "fork failed"};
    const RunApart apart = run_apart([&body] { return run_apart_bytes(body()); });
    if (apart.status == -1) {
        return verdict;
    }
    if (!apart.ended_well || apart.bytes.size() != sizeof verdict) {
        snprintf(verdict.first, sizeof verdict.first, "the process ended abnormally (status %d%s)",
                 apart.status, WIFSIGNALED(apart.status) ? ", killed by a signal" : "");
        return verdict;
    }
    memcpy(&verdict, apart.bytes.data(), sizeof verdict);
    return verdict;
}

void add(Verdict* total, const Verdict& part) {
    if (total->failures == 0 && part.failures > 0) {
        memcpy(total->first, part.first, sizeof total->first);
    }
    total->cases += part.cases;
    total->failures += part.failures;
}

Verdict fail(const std::string& why) {
    Verdict v = {1, 1, ""};
    snprintf(v.first, sizeof v.first, "%s", why.c_str());
    return v;
}

bool in_level_play() {
    const GameState& gs = harness::game().state;
    return gs.state_id == GAME_STATE_LEVEL && gs.level != nullptr && !gs.level_failed &&
           !gs.restart_level && !gs.skip_frame;
}

// The rules of every frame of level play: the body's corners within the box of the level's
// walls, its speed a number and, when `top_speed` is given, below it.
bool body_kept(std::string* why, float top_speed = INFINITY) {
    const GameState& gs = harness::game().state;
    if (!in_level_play()) {
        return true;
    }
    const Level* level = gs.level;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (size_t i = 0; i < level->n_colliders; ++i) {
        for (size_t k = 0; k < level->colliders[i].n_vertices; ++k) {
            const Vec2 v = level->colliders[i].vertices[k];
            x0 = fminf(x0, v.x), y0 = fminf(y0, v.y), x1 = fmaxf(x1, v.x), y1 = fmaxf(y1, v.y);
        }
    }
    const Player* player = gs.player;
    char text[300];
    for (size_t i = 0; i < player->collider.n_vertices; ++i) {
        const Vec2 c = player->collider.vertices[i];
        if (!(c.x >= x0 && c.x <= x1 && c.y >= y0 && c.y <= y1)) {
            snprintf(text, sizeof text,
                     "the body's corner %zu at (%.9g, %.9g) left the walls' box (%g, %g)-(%g, %g)",
                     i, (double)c.x, (double)c.y, (double)x0, (double)y0, (double)x1, (double)y1);
            *why = text;
            return false;
        }
    }
    const float speed = vec2_magnitude(&player->entity.velocity);
    if (!isfinite(speed) || !(speed < top_speed)) {
        snprintf(text, sizeof text, "the body's speed is %g px/s, expected below %g", (double)speed,
                 (double)top_speed);
        *why = text;
        return false;
    }
    return true;
}

// Frames with the given pad, each checked.
bool frames_kept(int n, unsigned held, float top_speed, std::string* why) {
    for (int i = 1; i <= n; ++i) {
        harness::frame(held);
        if (!body_kept(why, top_speed)) {
            *why = "frame " + std::to_string(i) + ": " + *why;
            return false;
        }
    }
    return true;
}

// The rope reeled all the way in and held there: UP for 150 frames (100 px/s brings the
// longest rope to its shortest in 1.2 s), then nothing for 60. A swing of the committed runs
// peaks near 1,000 px/s.
const float kReelTopSpeed = 5000.0f;

Verdict reel_all_the_way_in() {
    std::string why;
    if (!frames_kept(150, INPUT_BUTTON_UP, kReelTopSpeed, &why) ||
        !frames_kept(60, 0, kReelTopSpeed, &why)) {
        return fail("reeled in: " + why);
    }
    return Verdict{1, 0, ""};
}

const float kLongFrames[] = {0.25f, 0.5f, 1.0f, 2.0f, 5.0f, 60.0f};

struct Script {
    std::vector<InputScriptFrame> frames; // frame k of the game at [k - 1]
    std::string error;
};

Script load(const std::string& path) {
    Script out;
    InputScript script = {{}, 0};
    if (!input_script_load(path.c_str(), &script, &out.error)) {
        return out;
    }
    for (uint32_t k = 1; k <= script.frame_count; ++k) {
        out.frames.push_back(input_script_frame(&script, k));
    }
    return out;
}

// One long frame of `seconds` at this moment, then the script on from frame `next`, 90 frames.
Verdict long_frame(float seconds, const Script& script, size_t next) {
    harness::Game& g = harness::game();
    g.clock.end = g.clock.start + (uint32_t)lrintf(seconds * 1000000.0f);
    const InputScriptFrame& pad = script.frames[next];
    harness::frame(pad.held, pad.taps);
    std::string why;
    if (!body_kept(&why)) {
        return fail("in the long frame itself: " + why);
    }
    for (size_t k = next + 1; k < script.frames.size() && k < next + 91; ++k) {
        harness::frame(script.frames[k].held, script.frames[k].taps);
        if (!body_kept(&why)) {
            return fail(std::to_string(k - next) + " frames after: " + why);
        }
    }
    return Verdict{1, 0, ""};
}

// Aims in slow motion, turning the crosshair for `turns` frames, shoots, and when the hook
// holds reels it all the way in. A shot that finds no wall is no case.
Verdict aim_shoot_and_reel(int turns) {
    const unsigned slow = INPUT_BUTTON_LEFT_TRIGGER;
    for (int i = 0; i < turns; ++i) {
        harness::frame(slow | INPUT_BUTTON_LEFT);
    }
    harness::frame(slow, INPUT_BUTTON_SQUARE);
    harness::frame(0);
    if (!in_level_play() || !harness::game().state.player->hook.fixed) {
        return Verdict{0, 0, ""};
    }
    return reel_all_the_way_in();
}

struct Variations {
    bool long_frames;     // every 40th frame of play
    bool reel_at_shots;   // at every hook shot of the run
    bool reel_at_moments; // every 50th frame of play
};

// Plays the script from the game's first frame, trying the variations at points along it,
// each in a process of its own; the run itself must hold too.
Verdict play_with_variations(const Script& script, const Variations& what, const char* name) {
    Verdict total = {0, 0, ""};
    int play_frames = 0;
    bool was_fixed = false;
    std::string why;
    for (size_t k = 0; k < script.frames.size(); ++k) {
        const GameState& gs = harness::game().state;
        const bool playing = in_level_play() && !gs.player->goal_reached;
        const bool fixed = playing && gs.player->hook.fixed;
        if (playing) {
            ++play_frames;
            const std::string at = std::string(name) + ", frame " + std::to_string(k + 1) + ": ";
            auto tried = [&](const Verdict& v) {
                Verdict named = v;
                if (v.failures > 0) {
                    const std::string text = at + v.first;
                    snprintf(named.first, sizeof named.first, "%s", text.c_str());
                }
                add(&total, named);
            };
            if (what.long_frames && play_frames % 40 == 0) {
                for (const float seconds : kLongFrames) {
                    tried(forked([&] {
                        Verdict v = long_frame(seconds, script, k);
                        if (v.failures > 0) {
                            char length[32];
                            snprintf(length, sizeof length, "a frame of %g s, ", (double)seconds);
                            const std::string text = length + std::string(v.first);
                            snprintf(v.first, sizeof v.first, "%s", text.c_str());
                        }
                        return v;
                    }));
                }
            }
            if (what.reel_at_shots && fixed && !was_fixed) {
                tried(forked(reel_all_the_way_in));
            }
            if (what.reel_at_moments && play_frames % 50 == 0 && !fixed) {
                const int turns = (play_frames * 7) % 84;
                tried(forked([turns] { return aim_shoot_and_reel(turns); }));
            }
        }
        was_fixed = fixed;
        harness::frame(script.frames[k].held, script.frames[k].taps);
        if (!body_kept(&why)) {
            add(&total, fail(std::string(name) + ", frame " + std::to_string(k + 1) +
                             " of the script itself: " + why));
            break;
        }
    }
    return total;
}

std::string run_path(int level) {
    return std::string(ZELTO_SOURCE_DIR) + "/tests/runs/Level" + std::to_string(level) + ".txt";
}

class LongFramesInTheRuns : public ::testing::TestWithParam<int> {};
class ReelingInTheRuns : public ::testing::TestWithParam<int> {};

// One frame of 0.25 to 60 s at every 40th frame of play of the committed run: a leak through
// the floor once the push took the body out of it, or a slide through a step, used to leave it
// outside the level in one case in ten at 1 s and in two in three at 60 s.
TEST_P(LongFramesInTheRuns, KeepTheBodyInTheLevel) {
    const int level = GetParam();
    const Script script = load(run_path(level));
    ASSERT_EQ(script.error, "");
    const std::string name = "Level " + std::to_string(level);
    const Verdict v = forked([&] {
        return play_with_variations(script, Variations{true, false, false}, name.c_str());
    });
    EXPECT_GT(v.cases, 0) << "no point of play was found in the run";
    EXPECT_EQ(v.failures, 0) << v.failures << " of " << v.cases << " long frames broke a rule; "
                             << "the first: " << v.first;
}

// The rope reeled all the way in at every hook shot of the committed run, and after an aim
// and a shot at every 50th frame of play.
TEST_P(ReelingInTheRuns, KeepsTheBodyInTheLevelAndItsSpeedSane) {
    const int level = GetParam();
    const Script script = load(run_path(level));
    ASSERT_EQ(script.error, "");
    const std::string name = "Level " + std::to_string(level);
    const Verdict v = forked([&] {
        return play_with_variations(script, Variations{false, true, true}, name.c_str());
    });
    EXPECT_GT(v.cases, 0) << "no hook shot held in the run";
    EXPECT_EQ(v.failures, 0) << v.failures << " of " << v.cases << " reel-ins broke a rule; "
                             << "the first: " << v.first;
}

std::string level_name(const ::testing::TestParamInfo<int>& info) {
    return "Level" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Levels, LongFramesInTheRuns, ::testing::Range(1, 15), level_name);
// The hook levels.
INSTANTIATE_TEST_SUITE_P(Levels, ReelingInTheRuns, ::testing::Range(6, 15), level_name);

// Level 6's committed run up to its first hook shot, then UP held for 150 frames: the rope
// reeled in to 0.1 px while a ring of rock held the body off made the speed run away (2,304 to
// 870,000 px/s in a frame, then not a number), the body left the level and its drawing wrote
// outside the screen.
TEST(Level6ReelIn, TheScriptThatCrashedTheGameKeepsTheBodyIn) {
    const Script script =
        load(std::string(ZELTO_SOURCE_DIR) + "/tests/data/scripts/level6-reel-in.txt");
    ASSERT_EQ(script.error, "");
    const Verdict v = forked([&] {
        std::string why;
        bool hooked = false;
        for (size_t k = 0; k < script.frames.size(); ++k) {
            harness::frame(script.frames[k].held, script.frames[k].taps);
            hooked = hooked || (in_level_play() && harness::game().state.player->hook.fixed);
            if (!body_kept(&why, kReelTopSpeed)) {
                return fail("frame " + std::to_string(k + 1) + ": " + why);
            }
        }
        const Player* player = harness::game().state.player;
        if (!hooked || !player->hook.fixed || !float_equal(player->hook.length, 0.1f)) {
            return fail("expected the rope held and reeled in to 0.1 px at the end");
        }
        return Verdict{1, 0, ""};
    });
    EXPECT_EQ(v.failures, 0) << v.first;
}

} // namespace
