/*
 * Looks for a run to the goal by beam search: each step tries the moves on each kept state and
 * carries the best results into the next step. A move is a short list of pad frames, played in the
 * simulation from a restored snapshot, so its outcome is whatever the game makes of it. Results
 * that fall into the same coarse cell of position, speed and progress compete, and the better
 * score stays. The frames of each move are stored with a link to the move before, and that chain
 * is joined into the answer once the goal is reached.
 */
#include "tools/runfinder/run_search.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <unordered_map>

#include "hook/hook.h"
#include "math/entity.h"
#include "math/vec2.h"
#include "platform/ctrl.h"

namespace {

const uint32_t B_LEFT = PSP_CTRL_LEFT, B_RIGHT = PSP_CTRL_RIGHT, B_UP = PSP_CTRL_UP,
               B_DOWN = PSP_CTRL_DOWN, B_CROSS = PSP_CTRL_CROSS, B_SQUARE = PSP_CTRL_SQUARE,
               B_L = PSP_CTRL_LTRIGGER;

// Used only to estimate how many turns an aim takes; the angle those turns reach comes from
// hook_move_crosshair itself.
const float CROSSHAIR_STEP = 0.075f; // radians per frame of aiming, as the player turns it

// Held buttons from letters: R L U D X (CROSS).
uint32_t search_mask(const std::string& letters) {
    // Letters without a case add nothing, which is how the move "-" becomes an empty mask: no
    // button held.
    uint32_t mask = 0;
    for (char c : letters) {
        switch (c) {
        case 'R':
            mask |= B_RIGHT;
            break;
        case 'L':
            mask |= B_LEFT;
            break;
        case 'U':
            mask |= B_UP;
            break;
        case 'D':
            mask |= B_DOWN;
            break;
        case 'X':
            mask |= B_CROSS;
            break;
        default:
            break;
        }
    }
    return mask;
}

// These names are themselves the letters search_mask reads, and the mask is held for the whole
// move.
const char* const hold_moves[] = {"-", "R", "L", "RX", "LX", "X", "U", "D", "RU", "LU", "RD", "LD"};
// Moves whose frames differ from one another. Each name needs its own branch in
// search_move_frames; without one it would pass the name check in run_search and then be skipped
// as not applying.
const char* const other_moves[] = {"R*",   "L*",    "Rjump", "Ljump", "jump", "Rhop", "Lhop",
                                   "dive", "Rdive", "Ldive", "rel",   "relR", "relL", "relU"};

// The angle the crosshair reaches from `from` after `steps` turns of `sign`, as the game turns it.
float search_turned(const Hook* hook, float sign, int steps) {
    // Turned on a copy, so that asking for an angle leaves the live crosshair alone.
    Hook copy = *hook;
    for (int i = 0; i < steps; ++i) {
        hook_move_crosshair(&copy, sign);
    }
    return copy.crosshair_angle;
}

// Frames that aim the crosshair at `target` (radians, -2pi .. 0) in slow motion and shoot, or
// false when the shot would miss.
bool search_shoot_frames(const RunSim* sim, float target, int step_frames,
                         std::vector<InputScriptFrame>* out) {
    const Hook* hook = &sim->game.player->hook;
    if (hook->fixed) {
        return false;
    }
    const double two_pi = 6.283185307179586;
    // Takes the shorter way round. With the crosshair at -6.1 and a target of -0.262, the
    // difference 5.838 becomes -0.445: 6 turns LEFT instead of 78 to the right.
    double diff = (double)target - (double)hook->crosshair_angle;
    while (diff > M_PI) diff -= two_pi;
    while (diff < -M_PI) diff += two_pi;
    // LEFT turns the crosshair towards negative angles (upwards from pointing right).
    const float sign = diff < 0.0 ? -1.0f : 1.0f;
    // Rounded to the nearest whole turn, so the shot is tested at the angle the turns really
    // reach, not at the target asked for.
    const int steps = (int)lround(fabs(diff) / (double)CROSSHAIR_STEP);
    Hook aimed = *hook;
    aimed.crosshair_angle = search_turned(hook, sign, steps);
    Vec2 hit = {0.0f, 0.0f};
    if (!hook_check_colliders(&aimed, &sim->game, &hit)) {
        return false;
    }
    // Buttons held before the move are read from the simulation, so *sim must already be in the
    // state the move starts from.
    const uint32_t keep = sim->prev_held & B_CROSS; // a glide goes on while aiming
    const uint32_t turn = sign < 0.0f ? B_LEFT : B_RIGHT;
    for (int i = 0; i < steps; ++i) {
        out->push_back(InputScriptFrame{B_L | turn | keep, 0});
    }
    out->push_back(InputScriptFrame{B_L | keep, B_SQUARE});
    // The shot frame counts as the first of step_frames, with the aiming before it on top: 7 turns
    // and a step of 6 make 7 + 1 + 5 = 13 frames. A shot therefore lasts longer than other moves
    // of the same step.
    for (int i = 1; i < step_frames; ++i) {
        out->push_back(InputScriptFrame{keep, 0});
    }
    return true;
}

// The frames of one move from the present state, or false when the move does not apply.
bool search_move_frames(const std::string& name, const RunSim* sim, int k,
                        std::vector<InputScriptFrame>* out) {
    // run_search hands in the same buffer for move after move, so what the last one left must go
    // first.
    out->clear();
    const bool hooked = sim->game.player->hook.fixed != 0;
    for (const char* hold : hold_moves) {
        if (name == hold) {
            const uint32_t mask = search_mask(name);
            if ((mask & (B_UP | B_DOWN)) != 0 && !hooked) {
                return false; // reeling only means something on the rope
            }
            out->assign((size_t)k, InputScriptFrame{mask, 0});
            return true;
        }
    }
    if (name == "R*" || name == "L*") {
        const uint32_t dir = search_mask(name.substr(0, 1));
        // The direction goes into the frame's second mask with nothing held, and is held from the
        // next frame on; this is what sets the move apart from plain "R" or "L".
        out->push_back(InputScriptFrame{0, dir});
        for (int i = 1; i < k; ++i) out->push_back(InputScriptFrame{dir, 0});
        return true;
    }
    if (name == "Rjump" || name == "Ljump" || name == "jump") {
        const uint32_t dir = name == "jump" ? 0 : search_mask(name.substr(0, 1));
        // CROSS is left out of the first frame so that the second is a new press even when the
        // move before ended with CROSS held.
        out->push_back(InputScriptFrame{dir, 0});
        for (int i = 1; i < k; ++i) out->push_back(InputScriptFrame{dir | B_CROSS, 0});
        return true;
    }
    if (name == "Rhop" || name == "Lhop") {
        // CROSS held for one frame: the jump's push, then the full gravity of a short hop.
        const uint32_t dir = search_mask(name.substr(0, 1));
        // These two frames are given whatever k is, so a step of 1 still yields 2 frames here.
        out->push_back(InputScriptFrame{dir, 0});
        out->push_back(InputScriptFrame{dir | B_CROSS, 0});
        for (int i = 2; i < k; ++i) out->push_back(InputScriptFrame{dir, 0});
        return true;
    }
    if (name == "dive" || name == "Rdive" || name == "Ldive") {
        if (hooked) return false;
        const uint32_t dir = name == "dive" ? 0 : search_mask(name.substr(0, 1));
        // DOWN leads by one frame without CROSS, so the press of CROSS comes with DOWN already
        // held and is new even after a glide.
        out->push_back(InputScriptFrame{dir | B_DOWN, 0});
        for (int i = 1; i < k; ++i) out->push_back(InputScriptFrame{dir | B_DOWN | B_CROSS, 0});
        return true;
    }
    if (name == "rel" || name == "relR" || name == "relL" || name == "relU") {
        if (!hooked) return false;
        const uint32_t dir = name == "rel" ? 0 : search_mask(name.substr(3, 1));
        out->push_back(InputScriptFrame{dir, B_SQUARE});
        for (int i = 1; i < k; ++i) out->push_back(InputScriptFrame{dir, 0});
        return true;
    }
    if (name.rfind("shoot", 0) == 0) {
        // The degrees count upwards from pointing right, hence the minus sign: "shoot90" becomes
        // -1.571, straight up, and "shoot135" points up and to the left.
        const int degrees = atoi(name.c_str() + 5);
        const float target = (float)(-(double)degrees * M_PI / 180.0);
        return search_shoot_frames(sim, target, k, out);
    }
    return false;
}

// One state of the beam. It holds a whole snapshot, so that any move can be tried from it again
// without replaying the run so far.
struct SearchNode {
    RunSnapshot snapshot = {};
    int history = -1; // index into the history of the move that led here
    // How many waypoints are passed, and so also the index of the next one to reach.
    size_t waypoint = 0;
    double score = 0.0;
};

// One played move in the tree of all runs. Parents are named by index because the vector grows and
// may move its elements; -1 marks a move made from the start state.
struct SearchHistory {
    int parent = -1;
    std::vector<InputScriptFrame> frames;
};

// Zero inside the rectangle, otherwise the distance to its nearest edge or corner. For x from 100
// to 150, a point at x = 170 gives dx = max(-70, 0, 20) = 20.
float search_rect_distance(const Rect* r, const Vec2* p) {
    const float dx = std::max({r->origin.x - p->x, 0.0f, p->x - (r->origin.x + (float)r->width)});
    const float dy = std::max({r->origin.y - p->y, 0.0f, p->y - (r->origin.y + (float)r->height)});
    return sqrtf(dx * dx + dy * dy);
}

float search_distance(const Vec2* a, const Vec2* b) {
    const float dx = a->x - b->x;
    const float dy = a->y - b->y;
    return sqrtf(dx * dx + dy * dy);
}

// Progress first (waypoints passed, objectives on), then nearness to what comes next.
double search_score(const RunSim* sim, size_t waypoint, const RunSearchOptions* options) {
    const Level* level = sim->game.level;
    const Player* player = sim->game.player;
    const Vec2 centre = run_sim_body_centre(sim);
    const int on = run_sim_objectives_on(sim);
    // While waypoints remain they are the whole of the progress: objectives switched on out of
    // turn (through a floor, say) must not lure the search away from the route it was given.
    double progress = (double)waypoint * 100.0;
    float distance = 0.0f;
    if (waypoint < options->waypoints.size()) {
        const RunWaypoint& w = options->waypoints[waypoint];
        // Measured to the rim of the waypoint's circle, so it reaches zero just where run_search
        // counts the waypoint as passed.
        distance = std::max(0.0f, search_distance(&centre, &w.point) - w.radius);
    } else if ((size_t)on < level->n_objectives) {
        distance = 1e9f;
        for (size_t i = 0; i < level->n_objectives; ++i) {
            if (level->objectives[i].active) continue;
            const Vec2 c = level_objective_center(&level->objectives[i]);
            // The attack radius is taken off, so zero means that the centre of the objective is
            // within reach of an attack.
            distance = std::min(
                distance, std::max(0.0f, search_distance(&centre, &c) - player->attack_radius));
        }
    } else {
        distance = search_rect_distance(&level->goal.bbox, &centre);
        progress += 1.0;
    }
    if (waypoint >= options->waypoints.size()) {
        progress += (double)on;
    }
    if (player->goal_reached) {
        progress += 10.0;
        distance = 0.0f;
    }
    // The factor keeps a gain in progress above ordinary distances and times. Two waypoints
    // passed, 150 pixels to go and a clock of 4.5 give 20000000 - 150 - 4.5 = 19999845.5. One unit
    // of clock time weighs as much as one pixel.
    return progress * 100000.0 - (double)distance - (double)level->level_clock.current_time;
}

// The cell a state falls into. Equality compares all three parts, so states whose hashes happen to
// agree are still kept apart.
struct SearchKey {
    int64_t parts[3];
    bool operator==(const SearchKey& o) const {
        return parts[0] == o.parts[0] && parts[1] == o.parts[1] && parts[2] == o.parts[2];
    }
};

struct SearchKeyHash {
    size_t operator()(const SearchKey& k) const {
        return (size_t)(k.parts[0] * 1000003 ^ k.parts[1] * 9176 ^ k.parts[2]);
    }
};

SearchKey search_key(const RunSim* sim, size_t waypoint, float cell) {
    const Player* p = sim->game.player;
    const Vec2 c = run_sim_body_centre(sim);
    // Rounded down rather than cut towards zero, so the cells on both sides of zero stay separate.
    // With a cell of 6, centres from 96 up to but not including 102 share cell 16.
    const int64_t x = (int64_t)floorf(c.x / cell);
    const int64_t y = (int64_t)floorf(c.y / cell);
    const int64_t vx = (int64_t)floorf(p->entity.velocity.x / 40.0f);
    const int64_t vy = (int64_t)floorf(p->entity.velocity.y / 40.0f);
    const int64_t cap = (int64_t)floorf(p->inertia.current_velocity.x / 15.0f);
    // Hook, ground and waypoint are exact here, not coarse, since the moves open to the body and
    // its next target depend on them. On the ground, unhooked, with 3 waypoints passed: 2 | 12 =
    // 14.
    const int64_t flags = (int64_t)p->hook.fixed |
                          ((int64_t)(p->jump_state == JUMP_STATE_GROUNDED) << 1) |
                          ((int64_t)waypoint << 2);
    return SearchKey{{(x << 20) ^ y, (vx << 20) ^ (vy << 8) ^ cap,
                      (flags << 32) ^ (int64_t)run_sim_objectives_mask(sim)}};
}

} // namespace

// Defaults give 400 steps of 6 frames, or 40 seconds of play at 60 frames a second, plus aiming
// time. Empty waypoints leave objectives and goal as the guide; empty moves stand for the full
// list.
void run_search_options_init(RunSearchOptions* options) {
    options->beam_width = 200;
    options->step_frames = 6;
    options->max_steps = 400;
    options->waypoints.clear();
    options->moves.clear();
    options->cell = 6.0f;
    options->verbose = false;
}

std::vector<std::string> run_search_move_names() {
    std::vector<std::string> names;
    for (const char* m : hold_moves) names.push_back(m);
    for (const char* m : other_moves) names.push_back(m);
    // Eleven shots, 15 degrees apart. With the 12 held and 14 other moves that makes 37, the
    // factor by which each kept state multiplies the work of a step. Other angles, such as
    // "shoot20", are refused by run_search.
    for (int d = 15; d <= 165; d += 15) names.push_back("shoot" + std::to_string(d));
    return names;
}

// *sim must be in level play; the frames found count from that state. *found is written only on
// success. Afterwards *sim is in whatever state the last trial or report left it, not at the end
// of the run found, so a caller who wants that must replay the frames.
bool run_search(RunSim* sim, const RunSearchOptions* options, std::vector<InputScriptFrame>* found,
                std::string* error) {
    if (sim->game.state_id != GAME_STATE_LEVEL || sim->game.level == nullptr) {
        *error = "the run given does not reach level play";
        return false;
    }
    const std::vector<std::string> moves =
        options->moves.empty() ? run_search_move_names() : options->moves;
    const std::vector<std::string> all = run_search_move_names();
    // Names are checked up front because search_move_frames answers false both for an unknown name
    // and for a move that does not apply.
    for (const std::string& m : moves) {
        if (std::find(all.begin(), all.end(), m) == all.end()) {
            *error = "unknown move '" + m + "'";
            return false;
        }
    }

    // Grows through the whole search and is not pruned when states are dropped, so the indices
    // kept in nodes and parents stay valid.
    std::vector<SearchHistory> history;
    std::vector<SearchNode> beam(1);
    run_sim_save(sim, &beam[0].snapshot);
    beam[0].score = search_score(sim, 0, options);

    std::vector<InputScriptFrame> frames;
    for (int step = 0; step < options->max_steps; ++step) {
        std::vector<SearchNode> children;
        // From cell to index in children, for this step only: a state is not compared with those
        // of earlier steps.
        std::unordered_map<SearchKey, size_t, SearchKeyHash> best;
        int finished = -1;
        float finished_time = 0.0f;
        for (const SearchNode& node : beam) {
            for (const std::string& move : moves) {
                // Needed before the frames are built as well as before they are played, since the
                // move reads the hook and the held buttons from the simulation.
                run_sim_restore(sim, &node.snapshot);
                if (!search_move_frames(move, sim, options->step_frames, &frames)) {
                    continue;
                }
                size_t waypoint = node.waypoint;
                size_t used = 0;
                bool goal = false;
                bool slipped = false;
                for (const InputScriptFrame& f : frames) {
                    run_sim_frame(sim, &f);
                    ++used;
                    // A run must not pass through walls by the rounding of a collision response,
                    // nor be flung by a rope reeled in so short that its pull blows up.
                    const Entity* body = &sim->game.player->entity;
                    const Vec2 moved = entity_movement_vector(body);
                    if (vec2_magnitude(&body->velocity) > 4000.0f ||
                        vec2_magnitude(&moved) > 60.0f || run_sim_body_in_solid(sim)) {
                        slipped = true;
                        break;
                    }
                    // Tested on every frame, so a waypoint crossed in the middle of a move counts.
                    // They pass in order, at most one a frame.
                    if (waypoint < options->waypoints.size()) {
                        const Vec2 c = run_sim_body_centre(sim);
                        const RunWaypoint& w = options->waypoints[waypoint];
                        if (search_distance(&c, &w.point) <= w.radius) ++waypoint;
                    }
                    if (sim->game.player->goal_reached) {
                        goal = true;
                        break;
                    }
                }
                if (slipped || sim->game.state_id != GAME_STATE_LEVEL || sim->game.paused) {
                    continue;
                }
                SearchNode child = {};
                child.waypoint = waypoint;
                child.score = search_score(sim, waypoint, options);
                // Only the frames really played are kept, so a run that reaches the goal on the
                // fourth frame of a move ends there.
                history.push_back(SearchHistory{
                    node.history,
                    std::vector<InputScriptFrame>(frames.begin(), frames.begin() + (long)used)});
                child.history = (int)history.size() - 1;
                if (goal) {
                    const float t = sim->game.level->level_clock.current_time;
                    // Among the runs finishing in this step the lowest clock wins. The step is
                    // played out before the search returns, so the order of moves does not decide,
                    // except between equal times.
                    if (finished < 0 || t < finished_time) {
                        finished = child.history;
                        finished_time = t;
                    }
                    continue;
                }
                const SearchKey key = search_key(sim, waypoint, options->cell);
                auto it = best.find(key);
                // On equal scores the state found first stays.
                if (it != best.end() && children[it->second].score >= child.score) {
                    continue;
                }
                // Saved only once the child has won its cell, which spares copying the large
                // snapshot for the losers.
                run_sim_save(sim, &child.snapshot);
                if (it != best.end()) {
                    // Replaced in place, so the index that best holds for this cell remains right.
                    children[it->second] = std::move(child);
                } else {
                    best.emplace(key, children.size());
                    children.push_back(std::move(child));
                }
            }
        }
        if (finished >= 0) {
            std::vector<const SearchHistory*> chain;
            // Follows the parents from the last move back to the start, so the chain is joined in
            // reverse below.
            for (int h = finished; h >= 0; h = history[(size_t)h].parent) {
                chain.push_back(&history[(size_t)h]);
            }
            found->clear();
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                found->insert(found->end(), (*it)->frames.begin(), (*it)->frames.end());
            }
            if (options->verbose) {
                fprintf(stderr, "step %d: goal reached at clock %.6f\n", step,
                        (double)finished_time);
            }
            return true;
        }
        if (children.empty()) {
            *error = "no move applies any more";
            return false;
        }
        // Best first: the cut to beam_width drops the lowest scores, and the report below takes
        // beam[0] as the best.
        std::sort(children.begin(), children.end(),
                  [](const SearchNode& a, const SearchNode& b) { return a.score > b.score; });
        if ((int)children.size() > options->beam_width) {
            children.resize((size_t)options->beam_width);
        }
        beam = std::move(children);
        if (options->verbose) {
            // Restored only to read the figures for the report; the next step restores its own
            // snapshot before each move.
            run_sim_restore(sim, &beam[0].snapshot);
            const Player* p = sim->game.player;
            fprintf(stderr,
                    "step %d: best score %.1f at (%.1f, %.1f) v (%.1f, %.1f) cap %.1f on %d wp %zu "
                    "hook %d, %zu kept\n",
                    step, (double)beam[0].score, (double)p->entity.position.x,
                    (double)p->entity.position.y, (double)p->entity.velocity.x,
                    (double)p->entity.velocity.y, (double)p->inertia.current_velocity.x,
                    run_sim_objectives_on(sim), beam[0].waypoint, (int)p->hook.fixed, beam.size());
        }
    }
    *error = "no run reached the goal within " + std::to_string(options->max_steps) + " steps";
    return false;
}
