#include "tools/runfinder/measure.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "assets/assets.h"
#include "platform/ctrl.h"
#include "platform/host.h"
#include "player/player.h"
#include "player_inertia/player_inertia.h"
#include "states/level_state.h"
#include "tools/level/level_file.h"
#include "utils/float_exact.h"

const char* const measure_begin_marker = "<!-- zelto-runfinder measure: begin -->";
const char* const measure_end_marker = "<!-- zelto-runfinder measure: end -->";

namespace {

const uint32_t B_LEFT = PSP_CTRL_LEFT, B_RIGHT = PSP_CTRL_RIGHT, B_DOWN = PSP_CTRL_DOWN,
               B_CROSS = PSP_CTRL_CROSS, B_SQUARE = PSP_CTRL_SQUARE, B_L = PSP_CTRL_LTRIGGER;

// The body's box, as the jump sprite gives it.
const float body_width = 16.0f;
const float body_height = 24.0f;
// The spawn half a pixel above a floor: the body lands at once.
const float spawn_above = 0.5f;

struct Block {
    float x0, y0, x1, y1;
    bool ephemeral;
};

// A small level made for one question: blocks, the spawn, objectives, and a goal far away.
struct Course {
    std::vector<Block> blocks;
    LevelFilePoint spawn;
    std::vector<LevelFilePoint> objectives; // bottom-left corners of their pictures
};

void frame(RunSim* sim, uint32_t held, uint32_t taps = 0) {
    const InputScriptFrame pad = {held, taps};
    run_sim_frame(sim, &pad);
}

const Player* player(const RunSim* sim) {
    return sim->game.player;
}

// Loads the course as the game loads a level, from the file the compiler would write, and
// plays its first frame (the reset).
void enter(RunSim* sim, const Course& course) {
    LevelFileData data;
    data.spawn = course.spawn;
    data.goal_x = 16000000.0f;
    data.goal_top = 15999900.0f;
    data.goal_bottom = 16000000.0f;
    data.objectives = course.objectives;
    for (const Block& b : course.blocks) {
        LevelFileWall wall;
        wall.ephemeral = b.ephemeral ? 1 : 0;
        // Clockwise on screen: solid inside.
        wall.points = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
        data.walls.push_back(wall);
    }
    data.max_vertices = level_file_needed_max_vertices(data);
    const std::vector<uint8_t> bytes = level_file_write(data);
    host_file_serve(all_leveles[0].path, bytes.data(), bytes.size());
    level_state_load_level(&sim->game, (LevelID)0, -1.0f);
    sim->game.state_id = GAME_STATE_LEVEL;
    frame(sim, 0);
}

bool grounded_at_rest(const RunSim* sim) {
    const Player* p = player(sim);
    return p->jump_state == JUMP_STATE_GROUNDED && float_is_zero(p->entity.velocity.x) &&
           float_is_zero(p->entity.velocity.y);
}

// Idle frames until the body stands still on the ground; long enough, too, for a chain of the
// last measurement to have run out.
bool settle(RunSim* sim) {
    int still = 0;
    for (int i = 0; i < 600; ++i) {
        frame(sim, 0);
        still = grounded_at_rest(sim) ? still + 1 : 0;
        if (still >= 3 && i >= 15) {
            return true;
        }
    }
    return false;
}

// n presses of dir, one every other frame, then dir held until the speed caps have reached
// the chain's target. The frames are appended to *pads when given.
void chain(RunSim* sim, uint32_t dir, int n, std::vector<uint32_t>* pads = nullptr) {
    auto play = [&](uint32_t held) {
        frame(sim, held);
        if (pads != nullptr) {
            pads->push_back(held);
        }
    };
    // Released between presses; the last press is held on, so that it is not pressed again.
    for (int i = 0; i < n; ++i) {
        play(dir);
        if (i + 1 < n) {
            play(0);
        }
    }
    for (int i = 0; i < 3600; ++i) {
        const PlayerInertia& in = player(sim)->inertia;
        if (float_equal(in.current_velocity.x, in.velocity_target.x) &&
            float_equal(in.current_velocity.y, in.velocity_target.y)) {
            return;
        }
        play(dir);
    }
}

Course floor_course() {
    Course c;
    c.blocks.push_back(Block{-1000.0f, 0.0f, 400000.0f, 1000.0f, false});
    c.spawn = {0.0f, -body_height - spawn_above};
    return c;
}

// Landed again: grounded after having been off the ground.
struct Flight {
    bool airborne = false;
    bool landed(const RunSim* sim) {
        const bool grounded = player(sim)->jump_state == JUMP_STATE_GROUNDED;
        airborne = airborne || !grounded;
        return airborne && grounded;
    }
};

// The largest whole number in [lo, hi] for which ok holds, ok(lo) being true; lo - 1 when
// ok(lo) is false.
int largest_whole(int lo, int hi, const std::function<bool(int)>& ok) {
    if (!ok(lo)) {
        return lo - 1;
    }
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (ok(mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

// The boundary between ok false at lo and true at hi, to within step; returns the hi side.
double boundary(double lo, double hi, double step, const std::function<bool(double)>& ok) {
    while (hi - lo > step) {
        const double mid = (lo + hi) * 0.5;
        if (ok(mid)) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return hi;
}

std::string px(double v, int decimals = 1) {
    char text[64] = {};
    snprintf(text, sizeof text, "%.*f px", decimals, v);
    return text;
}

std::string speed_text(double v) {
    char text[64] = {};
    snprintf(text, sizeof text, "%.1f px/s", v);
    return text;
}

// ------------------------------------------------------------------ running and jumping

double running_speed(RunSim* sim, int presses) {
    enter(sim, floor_course());
    settle(sim);
    chain(sim, B_RIGHT, presses);
    for (int i = 0; i < 30; ++i) {
        frame(sim, B_RIGHT);
    }
    return (double)player(sim)->entity.velocity.x;
}

// The highest the body's feet rise above the floor in a jump: standing (presses 0), or running
// after a chain of presses. A glide holds CROSS; a hop lets go of it after one frame.
double jump_height(RunSim* sim, int presses, bool glide) {
    enter(sim, floor_course());
    settle(sim);
    const uint32_t dir = presses > 0 ? B_RIGHT : 0;
    chain(sim, B_RIGHT, presses);
    const float start = player(sim)->entity.position.y;
    float top = start;
    frame(sim, dir | B_CROSS);
    Flight flight;
    for (int i = 0; i < 1200 && !flight.landed(sim); ++i) {
        top = std::min(top, player(sim)->entity.position.y);
        frame(sim, dir | (glide ? B_CROSS : 0));
    }
    return (double)start - (double)top;
}

// ------------------------------------------------------------------ gaps

// A ledge ending at x = 0, a gap, the far ledge from x = gap on, a pit below.
Course gap_course(float gap, float spawn_x) {
    Course c;
    c.blocks.push_back(Block{-400000.0f, 0.0f, 0.0f, 1000.0f, false});
    c.blocks.push_back(Block{gap, 0.0f, 400000.0f, 1000.0f, false});
    c.blocks.push_back(Block{-400000.0f, 3000.0f, 400000.0f, 4000.0f, false});
    c.spawn = {spawn_x, -body_height - spawn_above};
    return c;
}

// The pad of a run-up: the chain's frames, then RIGHT held.
struct RunUp {
    float spawn_x;
    std::vector<uint32_t> pads; // from the first press
};

// Plays the run-up, jumping at frame jump_at (a glide or a hop); true when the body comes to
// stand on the far ledge.
bool run_clears(RunSim* sim, float gap, const RunUp& run_up, size_t jump_at, bool glide) {
    enter(sim, gap_course(gap, run_up.spawn_x));
    settle(sim);
    for (size_t i = 0; i < jump_at; ++i) {
        frame(sim, i < run_up.pads.size() ? run_up.pads[i] : B_RIGHT);
    }
    frame(sim, B_RIGHT | B_CROSS);
    Flight flight;
    for (int i = 0; i < 1200 && !flight.landed(sim); ++i) {
        frame(sim, B_RIGHT | (glide ? B_CROSS : 0));
    }
    const Player* p = player(sim);
    // Standing on the far ledge, and not on the near one.
    return flight.landed(sim) && fabsf(p->entity.position.y + body_height) < 0.5f &&
           p->entity.position.x + body_width > gap && p->entity.position.x > 0.0f;
}

// The widest gap cleared from a standing start at the ledge's edge: RIGHT and CROSS at once.
int standing_gap(RunSim* sim, bool glide) {
    const RunUp standing = {-body_width, {}};
    return largest_whole(0, 2000,
                         [&](int gap) { return run_clears(sim, (float)gap, standing, 0, glide); });
}

// The widest gap cleared running after a chain of presses, jumping at the best moment: on the
// ground near the edge, or just after it while a jump is still allowed.
int running_gap(RunSim* sim, int presses, bool glide) {
    // Far enough back for the caps to have reached the chain's speed before the edge.
    RunUp run_up = {0.0f, {}};
    enter(sim, floor_course());
    settle(sim);
    const float from = player(sim)->entity.position.x;
    chain(sim, B_RIGHT, presses, &run_up.pads);
    run_up.spawn_x = -(player(sim)->entity.position.x - from) - 300.0f;

    // Where the body is at each frame of the run-up, without a jump.
    enter(sim, gap_course(400000.0f, run_up.spawn_x));
    settle(sim);
    std::vector<size_t> candidates;
    for (size_t i = 0; i < 20000; ++i) {
        const float x = player(sim)->entity.position.x;
        if (x > 120.0f) {
            break;
        }
        if (x >= -80.0f && i >= run_up.pads.size()) {
            candidates.push_back(i);
        }
        frame(sim, i < run_up.pads.size() ? run_up.pads[i] : B_RIGHT);
    }
    int best = 0;
    for (size_t k : candidates) {
        if (!run_clears(sim, (float)best + 1.0f, run_up, k, glide)) {
            continue; // cannot do better than the best so far
        }
        best = largest_whole(
            best + 1, 3000, [&](int gap) { return run_clears(sim, (float)gap, run_up, k, glide); });
    }
    return best;
}

// ------------------------------------------------------------------ steps

// A floor ending at x = 0 and a step from there, `height` above it.
Course step_course(float height, float spawn_x) {
    Course c;
    c.blocks.push_back(Block{-1000.0f, 0.0f, 0.0f, 1000.0f, false});
    c.blocks.push_back(Block{0.0f, -height, 1000.0f, 1000.0f, false});
    c.spawn = {spawn_x, -body_height - spawn_above};
    return c;
}

bool on_step(const RunSim* sim, float height) {
    const Player* p = player(sim);
    return p->jump_state == JUMP_STATE_GROUNDED &&
           fabsf(p->entity.position.y + body_height + height) < 0.5f &&
           p->entity.position.x + body_width > 0.0f;
}

// Standing two pixels from its foot: a jump with CROSS held, RIGHT from frame `right_from`.
bool climbs_with_jump(RunSim* sim, float height, int right_from) {
    enter(sim, step_course(height, -body_width - 2.0f));
    settle(sim);
    Flight flight;
    for (int i = 0; i < 600; ++i) {
        frame(sim, B_CROSS | (i >= right_from ? B_RIGHT : 0));
        if (flight.landed(sim)) {
            break;
        }
    }
    return on_step(sim, height);
}

int highest_step_jumped(RunSim* sim) {
    int best = 0;
    for (int right_from = 0; right_from <= 40; ++right_from) {
        if (climbs_with_jump(sim, (float)best + 1.0f, right_from)) {
            best = largest_whole(
                best + 1, 400, [&](int h) { return climbs_with_jump(sim, (float)h, right_from); });
        }
    }
    return best;
}

// Running into it with RIGHT held, no jump.
bool climbs_running(RunSim* sim, float height) {
    enter(sim, step_course(height, -200.0f));
    settle(sim);
    for (int i = 0; i < 300; ++i) {
        frame(sim, B_RIGHT);
    }
    return on_step(sim, height);
}

// ------------------------------------------------------------------ hook and attack radius

// A floor and a wall at x = 0 on its left: the body stands against it, and after a chain of
// presses into it keeps the chain alive without moving.
Course wall_course() {
    Course c;
    c.blocks.push_back(Block{-1000.0f, 0.0f, 20000.0f, 1000.0f, false});
    c.blocks.push_back(Block{-200.0f, -1000.0f, 0.0f, 0.0f, false});
    c.spawn = {0.0f, -body_height - spawn_above};
    return c;
}

// The centre of the body's box after the chain, where the hook hangs and the radius is taken.
Vec2 centre_after_chain(RunSim* sim, const Course& course, int presses) {
    enter(sim, course);
    settle(sim);
    chain(sim, B_LEFT, presses);
    return run_sim_body_centre(sim);
}

// Aimed straight right (the crosshair's first angle) and shot in slow motion: does it hold on
// a wall whose face lies `distance` right of the body's centre?
bool hook_holds(RunSim* sim, int presses, const Vec2& centre, float distance) {
    Course c = wall_course();
    c.blocks.push_back(
        Block{centre.x + distance, -1000.0f, centre.x + distance + 100.0f, 0.0f, false});
    enter(sim, c);
    settle(sim);
    chain(sim, B_LEFT, presses);
    frame(sim, B_L, B_SQUARE);
    return player(sim)->hook.fixed != 0;
}

double hook_reach(RunSim* sim, int presses) {
    const Vec2 centre = centre_after_chain(sim, wall_course(), presses);
    return boundary(20.0, 400.0, 1e-4,
                    [&](double d) { return !hook_holds(sim, presses, centre, (float)d); });
}

// An objective whose centre lies `distance` right of the body's centre: is it switched on?
bool objective_switched_on(RunSim* sim, int presses, const Vec2& centre, float distance) {
    Course c = wall_course();
    // Its picture is 16 x 16; the file gives the bottom-left corner.
    c.objectives.push_back(LevelFilePoint{centre.x + distance - 8.0f, centre.y + 8.0f});
    enter(sim, c);
    settle(sim);
    chain(sim, B_LEFT, presses);
    frame(sim, 0);
    return sim->game.level->objectives[0].active != 0;
}

double attack_radius(RunSim* sim, int presses) {
    const Vec2 centre = centre_after_chain(sim, wall_course(), presses);
    return boundary(20.0, 400.0, 1e-4, [&](double d) {
        return !objective_switched_on(sim, presses, centre, (float)d);
    });
}

// ------------------------------------------------------------------ ephemeral walls

// Runs and falls into ephemeral walls are measured up to this speed, in px/s.
const float measure_top_speed = 1200.0f;

// Whether the body got through an ephemeral wall met at some speed.
struct Passage {
    double at;    // where the wall was: its near face's x, or how far below the feet its top
    double speed; // the body's speed in the frame before it met the wall
    bool passed;
};

// The body meets an ephemeral wall at every speed of a run that speeds up (a long chain of
// presses, RIGHT held, the caps climbing all the way), or of a fall from rest (with a dive or
// without). The run is played once with the wall far away, every frame kept; for each place
// of the wall, the game is put back to the frame before the body meets it, the wall moved
// there, and played on until the body is through or stopped.
std::vector<Passage> passages(RunSim* sim, float thickness, bool falling, bool dive) {
    const float far = 100000.0f;
    Course c;
    if (falling) {
        c.blocks.push_back(Block{-1000.0f, far, 1000.0f, far + thickness, true});
        c.blocks.push_back(Block{-1000.0f, 2.0f * far, 1000.0f, 2.0f * far + 1000.0f, false});
        c.spawn = {0.0f, -body_height};
    } else {
        c = floor_course();
        c.blocks.push_back(Block{far, -3000.0f, far + thickness, 0.0f, true});
    }
    enter(sim, c);
    uint32_t hold = 0;
    if (falling) {
        if (dive) {
            frame(sim, B_DOWN, B_CROSS);
        }
    } else {
        settle(sim);
        // Forty presses, the last held on: the caps then climb for as long as the run goes.
        for (int i = 0; i < 40; ++i) {
            frame(sim, B_RIGHT);
            if (i + 1 < 40) {
                frame(sim, 0);
            }
        }
        hold = B_RIGHT;
    }
    Polygon* wall = &sim->game.level->colliders[falling ? 0 : 1];
    // The body's front: its right side running, its feet falling.
    auto front = [&]() {
        const Player* p = player(sim);
        return falling ? p->entity.position.y + body_height : p->entity.position.x + body_width;
    };
    auto speed = [&]() {
        const Player* p = player(sim);
        return falling ? p->entity.velocity.y : p->entity.velocity.x;
    };
    // Every frame up to measure_top_speed, the fronts growing frame by frame.
    std::vector<RunSnapshot> kept;
    std::vector<float> fronts;
    while (kept.size() < 4000 && speed() < measure_top_speed) {
        kept.emplace_back();
        run_sim_save(sim, &kept.back());
        fronts.push_back(front());
        frame(sim, hold);
    }
    std::vector<Passage> out;
    for (double at = 1.0; at < (double)fronts.back(); at += 0.25) {
        // The last kept frame whose front is clear of the wall.
        size_t k = (size_t)(std::upper_bound(fronts.begin(), fronts.end(), (float)at - 0.5f) -
                            fronts.begin());
        if (k == 0) {
            continue;
        }
        --k;
        run_sim_restore(sim, &kept[k]);
        const Vec2 corner = falling ? Vec2{-1000.0f, (float)at} : Vec2{(float)at, -3000.0f};
        polygon_place_at(wall, &corner);
        Passage p = {at, (double)speed(), false};
        for (int i = 0; i < 120; ++i) {
            frame(sim, hold);
            const Player* body = player(sim);
            const float back = falling ? body->entity.position.y : body->entity.position.x;
            if (back > (float)at + thickness) {
                p.passed = true;
                break;
            }
            if (front() < (float)at + 1.0f && float_is_zero(speed())) {
                break; // stopped on it
            }
        }
        out.push_back(p);
    }
    const Vec2 away = falling ? Vec2{-1000.0f, far} : Vec2{far, -3000.0f};
    polygon_place_at(wall, &away);
    return out;
}

// What a list of passages says: the first (slowest) one that passed, and the one from which
// every faster one passed too. Between them the body passes or not by where it happens to be
// in its frame when it meets the wall. Null when none passed.
struct PassSummary {
    const Passage* earliest;
    const Passage* always;
};

PassSummary summarise(const std::vector<Passage>& all) {
    PassSummary s = {nullptr, nullptr};
    for (const Passage& p : all) {
        if (p.passed && s.earliest == nullptr) {
            s.earliest = &p;
        }
    }
    for (size_t i = all.size(); i > 0 && all[i - 1].passed; --i) {
        s.always = &all[i - 1];
    }
    return s;
}

// The shortest chain of presses whose run, once up to speed, is at least this fast, by the
// running speeds measured so far (running_speeds[n] for n presses).
int chain_for_speed(RunSim* sim, std::vector<double>* running_speeds, double speed) {
    for (size_t n = 1; n < 60; ++n) {
        while (running_speeds->size() <= n) {
            running_speeds->push_back(running_speed(sim, (int)running_speeds->size()));
        }
        if ((*running_speeds)[n] >= speed) {
            return (int)n;
        }
    }
    return -1;
}

} // namespace

std::string measure_table(RunSim* sim) {
    // Past the loading frame, so that the menu's state is the one left behind.
    frame(sim, 0);
    std::vector<std::pair<std::string, std::string>> rows;
    const int chains[] = {3, 5, 10};

    rows.push_back({"Running speed, RIGHT held (one press)", speed_text(running_speed(sim, 1))});
    for (int n : chains) {
        rows.push_back({"Running speed after a chain of " + std::to_string(n) + " presses",
                        speed_text(running_speed(sim, n))});
    }
    rows.push_back({"Highest jump from rest, CROSS held", px(jump_height(sim, 0, true))});
    for (int n : chains) {
        rows.push_back(
            {"Highest jump after a chain of " + std::to_string(n) + " presses, CROSS held",
             px(jump_height(sim, n, true))});
    }
    rows.push_back(
        {"Highest hop from rest, CROSS held for one frame", px(jump_height(sim, 0, false))});

    rows.push_back({"Longest glide over a gap from a standing start at its edge",
                    px(standing_gap(sim, true), 0)});
    rows.push_back(
        {"Longest glide over a gap running, RIGHT held", px(running_gap(sim, 1, true), 0)});
    rows.push_back({"Longest glide over a gap at full speed, after a chain of 10 presses",
                    px(running_gap(sim, 10, true), 0)});
    rows.push_back(
        {"Widest gap a hop clears from a standing start", px(standing_gap(sim, false), 0)});
    rows.push_back(
        {"Widest gap a hop clears running, RIGHT held", px(running_gap(sim, 1, false), 0)});
    rows.push_back({"Widest gap a hop clears at full speed, after a chain of 10 presses",
                    px(running_gap(sim, 10, false), 0)});

    rows.push_back(
        {"Highest step climbed with a jump from its foot", px(highest_step_jumped(sim), 0)});
    // Whole hundredths of a pixel: the highest a run gets onto without a jump.
    const int walked =
        largest_whole(1, 2400, [&](int h) { return climbs_running(sim, (float)h / 100.0f); });
    rows.push_back(
        {"Highest step run up without a jump",
         walked < 1 ? std::string("none: a run stops at any step") : px(walked / 100.0, 2)});

    rows.push_back({"Hook's reach at rest", px(hook_reach(sim, 0), 2)});
    for (int n : chains) {
        rows.push_back({"Hook's reach after a chain of " + std::to_string(n) + " presses" +
                            (n == 10 ? " (the most it gets)" : ""),
                        px(hook_reach(sim, n), 2)});
    }
    rows.push_back({"Attack radius at rest", px(attack_radius(sim, 0), 2)});
    for (int n : chains) {
        rows.push_back({"Attack radius after a chain of " + std::to_string(n) + " presses" +
                            (n == 10 ? " (the most it gets)" : ""),
                        px(attack_radius(sim, n), 2)});
    }

    std::string table = "| Measured | |\n|---|---|\n";
    for (const auto& row : rows) {
        table += "| " + row.first + " | " + row.second + " |\n";
    }

    table += "\n| Through an ephemeral wall | Always passes from | The slowest that passed |\n"
             "|---|---|---|\n";
    std::vector<double> running_speeds = {0.0};
    auto speed_and_chain = [&](const Passage* p) {
        return speed_text(p->speed) + ", a chain of " +
               std::to_string(chain_for_speed(sim, &running_speeds, p->speed));
    };
    auto speed_and_drop = [](const Passage* p) {
        return speed_text(p->speed) + ", " + px(p->at) + " down";
    };
    for (float thickness : {8.0f, 16.0f, 32.0f}) {
        const std::vector<Passage> all = passages(sim, thickness, false, false);
        const PassSummary s = summarise(all);
        table += "| A run into a wall " + std::to_string((int)thickness) + " px thick | " +
                 (s.always ? speed_and_chain(s.always) : "none") + " | " +
                 (s.earliest ? speed_and_chain(s.earliest) : "none") + " |\n";
    }
    for (bool dive : {true, false}) {
        for (float thickness : {8.0f, 16.0f, 32.0f}) {
            const std::vector<Passage> all = passages(sim, thickness, true, dive);
            const PassSummary s = summarise(all);
            table += std::string(dive ? "| A dive from rest" : "| A fall from rest, no dive,") +
                     " onto a floor " + std::to_string((int)thickness) + " px thick | " +
                     (s.always ? speed_and_drop(s.always) : "none") + " | " +
                     (s.earliest ? speed_and_drop(s.earliest) : "none") + " |\n";
        }
    }
    return table;
}

bool measure_put_table(const std::string& document, const std::string& table, std::string* out,
                       std::string* error) {
    const size_t begin = document.find(measure_begin_marker);
    const size_t end = document.find(measure_end_marker);
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        *error = std::string("the document has no ") + measure_begin_marker + " ... " +
                 measure_end_marker + " for the table";
        return false;
    }
    const size_t after_begin = document.find('\n', begin);
    if (after_begin == std::string::npos || after_begin > end) {
        *error = std::string("the line after ") + measure_begin_marker + " must begin the table";
        return false;
    }
    *out = document.substr(0, after_begin + 1) + table + document.substr(end);
    return true;
}
