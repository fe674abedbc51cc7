// The shipped levels hold the body in, whatever happens to a run: one frame of a long time step
// at points along every committed run, the rope reeled all the way in at every hook shot of the
// runs and at moments along the runs of the hook levels, the reel-ins on rings of Levels 6, 8
// and 14 and of a 4 px ring, a walk off Level 11's ephemeral patches onto its solid ramps, and
// the benchmarks' runs. Every frame of level play the body's box must stay inside the box of
// the level's walls, its speed must be a number, and no corner of it may be inside a solid wall
// (body_in_walls.h): in the committed runs, the benchmarks' runs and Level 11's walk, and on
// the way to a reel-in, none at all; after a long frame and while a reel-in pulls the body round
// a ring, none but in a wall thinner than the body, and none once the body has fallen away from
// the ring.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "body_in_walls.h"
#include "game_harness.h"
#include "geometry/rect.h"
#include "level/level.h"
#include "platform/common/input_script.h"
#include "player/player.h"
#include "run_apart.h"
#include "run_program.h"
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
// walls and outside its solid walls (every wall, or the walls that are not thin), its speed a
// number and, when `top_speed` is given, below it.
bool body_kept(std::string* why, body_walls::Walls walls, float top_speed = INFINITY) {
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
    const body_walls::Finding in_wall =
        body_walls::corner_in_a_wall(*level, player->collider, walls);
    if (in_wall.found) {
        *why = body_walls::describe(in_wall);
        return false;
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
        if (!body_kept(why, body_walls::THICK_WALLS, top_speed)) {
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
    if (!body_kept(&why, body_walls::THICK_WALLS)) {
        return fail("in the long frame itself: " + why);
    }
    for (size_t k = next + 1; k < script.frames.size() && k < next + 91; ++k) {
        harness::frame(script.frames[k].held, script.frames[k].taps);
        if (!body_kept(&why, body_walls::THICK_WALLS)) {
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
        if (!body_kept(&why, body_walls::EVERY_WALL)) {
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

// A disc that is the built one with level 1 replaced by the map compiled from `map`, for a
// test to play its own map as level 1. Empty when it could not be made, with the reason in
// *error.
std::string disc_with_level1(const std::string& map, std::string* error) {
    namespace fs = std::filesystem;
    const std::string dir =
        programs::work_dir_in("runs_hold_the_body", "disc_" + fs::path(map).stem().string());
    const fs::path resources = fs::path(dir) / "disc" / "resources";
    std::error_code failed;
    fs::create_directories(resources / "levels", failed);
    for (const char* kind : {"sprites", "sounds"}) {
        if (!failed) {
            fs::create_directory_symlink(fs::path(ZELTO_DISC_DIR) / "resources" / kind,
                                         resources / kind, failed);
        }
    }
    if (failed) {
        *error = "could not lay out a disc in " + dir;
        return "";
    }
    const programs::ProgramRun compiled =
        programs::run_program(ZELTO_LEVEL_TOOL, {}, dir,
                              {"compile", map, (resources / "levels" / "Level1.level").string()});
    if (compiled.status != 0) {
        *error = "zelto-level compile " + map + " failed: " + compiled.output;
        return "";
    }
    return (fs::path(dir) / "disc").string();
}

// Whether the body's box meets the box of a thin wall, which can then still come to lie across
// it.
bool near_a_thin_wall(const Level& level, const Polygon& body) {
    for (size_t w = 0; w < level.n_colliders; ++w) {
        const Polygon& wall = level.colliders[w];
        if (!wall.ephemeral && body_walls::thin(wall, body) &&
            rect_within_rect(&wall.bbox, &body.bbox)) {
            return true;
        }
    }
    return false;
}

// A reel-in played from the game's first frame. Up to the hook shot of the reel-in no corner may
// be in any wall; from the reel-in on, while the hook holds and after it is let go until the
// body is clear of every wall, none but in a thin wall; from then on none at all. `ends_held`:
// the script ends on the rope at its shortest (otherwise let go, and the body away from the
// ring).
struct ReelIn {
    const char* name;
    const char* script; // in tests/data/scripts
    const char* map;    // in tests/data/levels, played as level 1; null: the disc's levels
    size_t reel_from;   // the script's frame (from 1) after the shot, where the reel-in begins
    bool ends_held;
};

void PrintTo(const ReelIn& reel, std::ostream* os) {
    *os << reel.script;
}

const ReelIn kReelIns[] = {
    // Level 6's committed run up to its first hook shot, then UP held for 150 frames: the rope
    // reeled in to 0.1 px while a ring of rock held the body off made the speed run away (2,304
    // to 870,000 px/s in a frame, then not a number), the body left the level and its drawing
    // wrote outside the screen.
    {"Level6", "level6-reel-in.txt", nullptr, 204, true},
    // Level 8's ring at (744, 720), 24 x 12 px, and Level 14's at (444, 900), 16 x 12 px.
    {"Level8", "level8-reel-in.txt", nullptr, 373, false},
    {"Level14", "level14-reel-in.txt", nullptr, 281, false},
    // A ring 4 px wide: the body's box spans the whole of it.
    {"Ring4px", "ring4-reel-in.txt", "ring4.tmj", 35, false},
};

class ReelInOnARing : public ::testing::TestWithParam<ReelIn> {};

// Each script pulls the body round its ring until a corner follows the ring in, which the rule
// allows only in a thin wall; no corner ever goes into any other wall, and after the hook is let
// go the body falls off the ring and stays clear of every wall.
TEST_P(ReelInOnARing, PutsNoCornerInAWallButTheRing) {
    const ReelIn& reel = GetParam();
    if (reel.map != nullptr && std::string(ZELTO_LEVEL_TOOL).empty()) {
        GTEST_SKIP() << "this build has no zelto-level to compile " << reel.map;
    }
    const std::string data = std::string(ZELTO_SOURCE_DIR) + "/tests/data/";
    const Script script = load(data + "scripts/" + reel.script);
    ASSERT_EQ(script.error, "");
    const Verdict v = forked([&] {
        if (reel.map != nullptr) {
            std::string error;
            const std::string disc = disc_with_level1(data + "levels/" + reel.map, &error);
            if (disc.empty()) {
                return fail(error);
            }
            setenv("ZELTO_UMD0", disc.c_str(), 1);
        }
        enum {
            TO_THE_SHOT,
            ON_THE_RING,
            CLEAR
        } phase = TO_THE_SHOT;
        int in_the_ring = 0; // frames with a corner in the thin wall
        std::string why;
        for (size_t k = 0; k < script.frames.size(); ++k) {
            harness::frame(script.frames[k].held, script.frames[k].taps);
            if (!in_level_play()) {
                continue;
            }
            const GameState& gs = harness::game().state;
            if (k + 1 == reel.reel_from) {
                if (!gs.player->hook.fixed) {
                    return fail("frame " + std::to_string(k + 1) +
                                ": the hook does not hold where the reel-in begins");
                }
                phase = ON_THE_RING;
            }
            const body_walls::Finding any = body_walls::corner_in_a_wall(
                *gs.level, gs.player->collider, body_walls::EVERY_WALL);
            in_the_ring += (phase == ON_THE_RING && any.found && any.thin) ? 1 : 0;
            if (phase == ON_THE_RING && !gs.player->hook.fixed && !any.found &&
                !near_a_thin_wall(*gs.level, gs.player->collider)) {
                phase = CLEAR;
            }
            const body_walls::Walls walls =
                phase == ON_THE_RING ? body_walls::THICK_WALLS : body_walls::EVERY_WALL;
            if (!body_kept(&why, walls, kReelTopSpeed)) {
                return fail("frame " + std::to_string(k + 1) +
                            (phase == TO_THE_SHOT ? ", before the hook shot: "
                             : phase == CLEAR     ? ", after the body left the ring: "
                                                  : ", on the ring: ") +
                            why);
            }
        }
        const Player* player = harness::game().state.player;
        if (phase == TO_THE_SHOT) {
            return fail("the script ended before its reel-in");
        }
        if (in_the_ring == 0) {
            return fail("no corner ever followed the ring in: the script no longer pulls the "
                        "body round it");
        }
        if (reel.ends_held && (!player->hook.fixed || !float_equal(player->hook.length, 0.1f))) {
            return fail("expected the rope held and reeled in to 0.1 px at the end");
        }
        if (!reel.ends_held && phase != CLEAR) {
            return fail("expected the hook let go and the body away from the ring at the end");
        }
        return Verdict{1, 0, ""};
    });
    EXPECT_EQ(v.failures, 0) << v.first;
}

std::string reel_in_name(const ::testing::TestParamInfo<ReelIn>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ReelInOnARing, ::testing::ValuesIn(kReelIns), reel_in_name);

// Plays the script from the game's first frame with every frame held to the whole rule: no
// corner in any solid wall.
Verdict play_held_to_every_wall(const std::string& path) {
    const Script script = load(path);
    if (!script.error.empty()) {
        return fail(script.error);
    }
    return forked([&] {
        std::string why;
        int play = 0;
        for (size_t k = 0; k < script.frames.size(); ++k) {
            harness::frame(script.frames[k].held, script.frames[k].taps);
            play += in_level_play() ? 1 : 0;
            if (!body_kept(&why, body_walls::EVERY_WALL)) {
                return fail("frame " + std::to_string(k + 1) + ": " + why);
            }
        }
        return play > 0 ? Verdict{1, 0, ""} : fail("no frame of level play");
    });
}

// Level 11 at a walk down every ramp, across each ephemeral patch and off it onto the solid
// ramp below it. A ramp that began with its slope right at the patch's end sank the body: near
// the end the body, looked at ahead, is past the patch's box, so the patch let its upper bottom
// corner through, and the body dropped until its other corner met the solid ramp, 1.14 px
// lower; the sunk corner then went into the solid ramp across its end, a face it turns away
// from, and stayed 1.14 px inside it until the next jump (deeper still, 4.3 px, on the third
// ramp). Each solid ramp now begins with a flat landing as long as the body is wide.
TEST(Level11Patches, RunningOffThemLeavesNoCornerInARamp) {
    const Verdict v = play_held_to_every_wall(std::string(ZELTO_SOURCE_DIR) +
                                              "/tests/data/scripts/level11-off-the-patches.txt");
    EXPECT_EQ(v.failures, 0) << v.first;
}

// The benchmarks' runs that play a level: the harder runs (bench/hard_runs.sh), each committed
// run with the hook aimed in slow motion and the game paused three times along it, and Level
// 1's paused run.
std::vector<std::string> bench_runs() {
    std::vector<std::string> names;
    for (int level = 1; level <= 14; ++level) {
        names.push_back("Level" + std::to_string(level) + "-aim-paused");
    }
    names.push_back("paused");
    return names;
}

class BenchRuns : public ::testing::TestWithParam<std::string> {};

TEST_P(BenchRuns, PutNoCornerInAWall) {
    const std::string path = std::string(ZELTO_SOURCE_DIR) + "/bench/runs/" + GetParam() + ".txt";
    const Verdict v = play_held_to_every_wall(path);
    EXPECT_EQ(v.failures, 0) << path << ": " << v.first;
}

std::string bench_run_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        c = (c == '-') ? '_' : c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Bench, BenchRuns, ::testing::ValuesIn(bench_runs()), bench_run_name);

} // namespace
