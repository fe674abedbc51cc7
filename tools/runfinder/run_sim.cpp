/*
 * Drives one game in-process: after the start, each frame call feeds the pad and advances play,
 * and the snapshot pair rewinds the level so that another continuation can be tried from the same
 * point. Pad input is sent as differences from the buttons held before, so frame steps and
 * restores share that record and must keep it true. The polygon tests work in double precision on
 * the level's colliders and decide which walls can be left out and whether the body is in a solid.
 * The wall, snapshot, objective and body calls follow the level or player pointers unchecked, so a
 * level must be loaded first.
 */
#include "tools/runfinder/run_sim.h"

#include <stdlib.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "geometry/rect.h"
#include "platform/host.h"
#include "utils/float_exact.h"
#include "utils/input.h"

void run_sim_start(RunSim* sim, const char* disc_dir) {
    // The run is driven from here: nothing of the environment may feed the pad or end it.
    for (const char* name :
         {"ZELTO_INPUT", "ZELTO_FRAMES", "ZELTO_CAPTURE", "ZELTO_CAPTURE_FRAMES",
          "ZELTO_FRAME_HASHES", "ZELTO_CLOCK_START", "ZELTO_RECORD", "ZELTO_RECORD_VERSION",
          "ZELTO_REPLAY", "ZELTO_MS0", "ZELTO_EXTRAS", "ZELTO_GHOST"}) {
        // Cleared before game_frame_init, so that nothing it starts can still find them.
        unsetenv(name);
    }
    // The last argument makes this replace a ZELTO_UMD0 already set in the environment.
    setenv("ZELTO_UMD0", disc_dir, 1);
    sim->game = GameState{};
    sim->prev_held = 0;
    sim->frame = 0;
    game_frame_init(&sim->frame_clock, &sim->game);
}

void run_sim_frame(RunSim* sim, const InputScriptFrame* pad) {
    // The pad fed as an input script feeds it: the held buttons, then the taps down and up.
    host_pad_release(sim->prev_held & ~pad->held);
    // Only changes are sent: with RIGHT held before and RIGHT and CROSS now, nothing is released
    // and CROSS alone is pressed.
    host_pad_press(pad->held & ~sim->prev_held);
    if (pad->taps != 0) {
        host_pad_press(pad->taps);
        host_pad_release(pad->taps);
    }
    // A tap ends with its button up, so a button both held and tapped counts as released here, and
    // the next frame that holds it presses it again.
    sim->prev_held = pad->held & ~pad->taps;
    // Drawing changes nothing of the game, so the search leaves it out.
    game_frame_run(&sim->frame_clock, &sim->game, 0, nullptr, nullptr);
    ++sim->frame;
}

// Level 3 gives five frames: an empty one, two taps of RIGHT, a tap of CROSS and an empty one.
// Each RIGHT needs a frame of its own, as a frame's taps are a bit mask and can name a button only
// once.
std::vector<InputScriptFrame> run_sim_menu_frames(int level_number) {
    std::vector<InputScriptFrame> frames;
    frames.push_back(InputScriptFrame{0, 0});
    for (int i = 1; i < level_number; ++i) {
        frames.push_back(InputScriptFrame{0, PSP_CTRL_RIGHT});
    }
    frames.push_back(InputScriptFrame{0, PSP_CTRL_CROSS});
    frames.push_back(InputScriptFrame{0, 0});
    return frames;
}

// Twice the signed area, y down: positive for a wall wound clockwise on screen, which is solid
// inside; a wall that holds the player in is wound the other way.
static double run_sim_area2(const Polygon* p) {
    double a = 0.0;
    for (size_t i = 0; i < p->n_vertices; ++i) {
        const Vec2& u = p->vertices[i];
        const Vec2& v = p->vertices[(i + 1) % p->n_vertices];
        // The square (0,0), (10,0), (10,10), (0,10) adds 0 + 100 + 100 + 0 = 200, twice its area
        // of 100; the reverse order gives -200.
        a += (double)u.x * (double)v.y - (double)v.x * (double)u.y;
    }
    return a;
}

// The cross product vanishes along the whole endless line through an edge, so the point must also
// lie within the edge's bounding box.
static bool run_sim_on_outline(const Polygon* p, const Vec2* q) {
    for (size_t i = 0, j = p->n_vertices - 1; i < p->n_vertices; j = i++) {
        const Vec2& a = p->vertices[i];
        const Vec2& b = p->vertices[j];
        const double cross = ((double)b.x - (double)a.x) * ((double)q->y - (double)a.y) -
                             ((double)b.y - (double)a.y) * ((double)q->x - (double)a.x);
        if (float_is_zero(cross) && std::min(a.x, b.x) <= q->x && q->x <= std::max(a.x, b.x) &&
            std::min(a.y, b.y) <= q->y && q->y <= std::max(a.y, b.y)) {
            return true;
        }
    }
    return false;
}

static double run_sim_outline_distance(const Polygon* p, const Vec2* q) {
    // Returned as it is for a polygon without vertices.
    double best = 1e300;
    for (size_t i = 0, j = p->n_vertices - 1; i < p->n_vertices; j = i++) {
        const double ax = (double)p->vertices[j].x, ay = (double)p->vertices[j].y;
        const double bx = (double)p->vertices[i].x, by = (double)p->vertices[i].y;
        const double dx = bx - ax, dy = by - ay;
        const double len2 = dx * dx + dy * dy;
        // An edge of no length would divide by zero; t = 0 measures to its one point instead.
        double t = len2 > 0.0 ? (((double)q->x - ax) * dx + ((double)q->y - ay) * dy) / len2 : 0.0;
        // Keeps the nearest point on the edge. From (0,0)-(10,0) to the point (14,3), t is 1.4 and
        // becomes 1, so the distance is taken from (10,0) and is 5.
        t = std::clamp(t, 0.0, 1.0);
        const double ex = ax + t * dx - (double)q->x, ey = ay + t * dy - (double)q->y;
        best = std::min(best, sqrt(ex * ex + ey * ey));
    }
    return best;
}

// Even-odd rule; points on the outline count as outside.
static bool run_sim_strictly_inside(const Polygon* p, const Vec2* q) {
    bool inside = false;
    for (size_t i = 0, j = p->n_vertices - 1; i < p->n_vertices; j = i++) {
        const Vec2& a = p->vertices[i];
        const Vec2& b = p->vertices[j];
        const double cross = ((double)b.x - (double)a.x) * ((double)q->y - (double)a.y) -
                             ((double)b.y - (double)a.y) * ((double)q->x - (double)a.x);
        const bool within = std::min(a.x, b.x) <= q->x && q->x <= std::max(a.x, b.x) &&
                            std::min(a.y, b.y) <= q->y && q->y <= std::max(a.y, b.y);
        if (float_is_zero(cross) && within) {
            return false;
        }
        // One side of the comparison is strict and the other is not, so a ray through a shared
        // vertex is counted consistently. It also skips level edges, which would make the division
        // below divide by zero.
        if ((a.y > q->y) != (b.y > q->y)) {
            const double x = (double)a.x + ((double)q->y - (double)a.y) *
                                               ((double)b.x - (double)a.x) /
                                               ((double)b.y - (double)a.y);
            // Counts crossings to the right of the point. In a square from 0 to 10, the point
            // (5,5) has edges at x = 0 and x = 10; only the second toggles, so it is inside.
            if ((double)q->x < x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

static bool run_sim_segments_meet(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
    auto cross = [](const Vec2& o, const Vec2& p, const Vec2& q) {
        return ((double)p.x - (double)o.x) * ((double)q.y - (double)o.y) -
               ((double)p.y - (double)o.y) * ((double)q.x - (double)o.x);
    };
    // Each pair tells on which side of one segment's line the ends of the other lie; the segments
    // cross when both pairs differ in sign.
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (float_is_zero(d1) || float_is_zero(d2) || float_is_zero(d3) || float_is_zero(d4)) {
        return true; // touching or collinear: keep the wall, to be safe
    }
    return (d1 > 0.0) != (d2 > 0.0) && (d3 > 0.0) != (d4 > 0.0);
}

// Corners alone do not settle it: in a concave solid all of a wall's corners can be in the solid
// part while an edge cuts across open space, so the edges are checked too. For a solid wound the
// other way the solid part is its outside, hence the comparison with solid_inside.
static bool run_sim_buried_in(const Polygon* wall, const Polygon* solid) {
    const bool solid_inside = run_sim_area2(solid) > 0.0;
    for (size_t i = 0; i < wall->n_vertices; ++i) {
        if (run_sim_on_outline(solid, &wall->vertices[i]) ||
            run_sim_strictly_inside(solid, &wall->vertices[i]) != solid_inside) {
            return false;
        }
    }
    for (size_t i = 0; i < wall->n_vertices; ++i) {
        for (size_t k = 0; k < solid->n_vertices; ++k) {
            if (run_sim_segments_meet(wall->vertices[i], wall->vertices[(i + 1) % wall->n_vertices],
                                      solid->vertices[k],
                                      solid->vertices[(k + 1) % solid->n_vertices])) {
                return false;
            }
        }
    }
    return true;
}

size_t run_sim_hide_buried_walls(RunSim* sim) {
    Level* level = sim->game.level;
    std::vector<Polygon> kept;
    std::vector<Polygon> buried;
    for (size_t i = 0; i < level->n_colliders; ++i) {
        const Polygon* wall = &level->colliders[i];
        bool is_buried = false;
        for (size_t j = 0; j < level->n_colliders && !is_buried; ++j) {
            const Polygon* other = &level->colliders[j];
            // Ephemeral walls never count as cover. Two identical walls do not bury each other,
            // since their corners lie on each other's outline, so both stay.
            is_buried = j != i && !other->ephemeral && other->n_vertices >= 3 &&
                        wall->n_vertices >= 3 && run_sim_buried_in(wall, other);
        }
        (is_buried ? buried : kept).push_back(*wall);
    }
    // The order of the walls that stay is kept: hits are answered in wall order.
    size_t k = 0;
    // The buried walls stay in the array, behind the new count. With walls 1 and 3 of five buried,
    // the order becomes 0, 2, 4, 1, 3 and n_colliders 3.
    for (const Polygon& p : kept) level->colliders[k++] = p;
    for (const Polygon& p : buried) level->colliders[k++] = p;
    level->n_colliders = kept.size();
    return buried.size();
}

bool run_sim_body_in_solid(const RunSim* sim) {
    const Level* level = sim->game.level;
    const Polygon* body = &sim->game.player->collider;
    for (size_t i = 0; i < level->n_colliders; ++i) {
        const Polygon* wall = &level->colliders[i];
        if (wall->ephemeral || wall->n_vertices < 3) {
            continue;
        }
        const bool solid_inside = run_sim_area2(wall) > 0.0;
        // A quick reject for blocks: the body's box must meet the block's box.
        const Rect* a = &body->bbox;
        const Rect* b = &wall->bbox;
        // Only for blocks: with a wall that holds the player in, a body wholly outside its box is
        // just the case to be found.
        if (solid_inside && (a->origin.x > b->origin.x + (float)b->width ||
                             b->origin.x > a->origin.x + (float)a->width ||
                             a->origin.y > b->origin.y + (float)b->height ||
                             b->origin.y > a->origin.y + (float)a->height)) {
            continue;
        }
        for (size_t k = 0; k < body->n_vertices; ++k) {
            const Vec2* corner = &body->vertices[k];
            // A point on the outline counts as not inside, which would match the solid part of a
            // wall that holds the player in; the second test rules it out.
            const bool in_solid = run_sim_strictly_inside(wall, corner) == solid_inside &&
                                  !run_sim_on_outline(wall, corner);
            // A collision response may leave a corner a rounding error inside the wall it put
            // the body against; only a corner that has gone further counts.
            if (in_solid && run_sim_outline_distance(wall, corner) > 0.01) {
                return true;
            }
        }
    }
    return false;
}

void run_sim_save(const RunSim* sim, RunSnapshot* snapshot) {
    const Level* level = sim->game.level;
    const Player* player = sim->game.player;
    snapshot->game = sim->game;
    snapshot->player = *player;
    // The body is a box: four corners, four edge normals, four corner normals.
    const size_t block = std::min(3 * player->collider.n_vertices, (size_t)12);
    memcpy(snapshot->body_block, player->collider.vertices, block * sizeof(Vec2));
    snapshot->goal = level->goal;
    snapshot->clock = level->level_clock;
    // Copied by value, since play switches the level's own objectives on and off in place.
    snapshot->objectives.assign(level->objectives, level->objectives + level->n_objectives);
    // The latch is a global outside RunSim, so copying the game state does not cover it.
    snapshot->latch = latch;
    snapshot->frame_clock = sim->frame_clock;
    snapshot->prev_held = sim->prev_held;
    snapshot->frame = sim->frame;
}

// Writes into the level and player that sim points at now, so the snapshot must come from this
// same loaded level.
void run_sim_restore(RunSim* sim, const RunSnapshot* snapshot) {
    Level* level = sim->game.level;
    Player* player = sim->game.player;
    sim->game = snapshot->game;
    *player = snapshot->player;
    const size_t block = std::min(3 * player->collider.n_vertices, (size_t)12);
    // Done after the Player is put back, because the corners go where the restored collider's
    // vertices point.
    memcpy(player->collider.vertices, snapshot->body_block, block * sizeof(Vec2));
    level->goal = snapshot->goal;
    level->level_clock = snapshot->clock;
    for (size_t i = 0; i < level->n_objectives && i < snapshot->objectives.size(); ++i) {
        level->objectives[i] = snapshot->objectives[i];
    }
    latch = snapshot->latch;
    // The pad gets the same buttons as prev_held below; if the two disagreed, the next frame's
    // differences would be wrong.
    host_pad_reset(snapshot->prev_held);
    sim->frame_clock = snapshot->frame_clock;
    sim->prev_held = snapshot->prev_held;
    sim->frame = snapshot->frame;
}

uint32_t run_sim_objectives_mask(const RunSim* sim) {
    const Level* level = sim->game.level;
    uint32_t mask = 0;
    // The mask has 32 bits, so later objectives appear neither in it nor in the count made from
    // it. Objectives 0 and 2 on give the mask 5 and the count 2.
    for (size_t i = 0; i < level->n_objectives && i < 32; ++i) {
        if (level->objectives[i].active) {
            mask |= 1u << i;
        }
    }
    return mask;
}

int run_sim_objectives_on(const RunSim* sim) {
    return __builtin_popcount(run_sim_objectives_mask(sim));
}

Vec2 run_sim_body_centre(const RunSim* sim) {
    return rect_center(&sim->game.player->collider.bbox);
}

// Held buttons appear by name, tapped ones with "!", joined by "+": RIGHT held with CROSS tapped
// gives "RIGHT+CROSS!". A frame without buttons gives "-".
static std::string run_sim_buttons_text(const InputScriptFrame& frame) {
    static const char* const names[] = {"LEFT",   "RIGHT", "UP",    "DOWN",   "CROSS",
                                        "SQUARE", "L",     "START", "SELECT", "CIRCLE"};
    std::string text;
    for (const char* name : names) {
        const uint32_t bit = input_script_button(name);
        if ((frame.held & bit) != 0) {
            text += (text.empty() ? "" : "+") + std::string(name);
        }
        if ((frame.taps & bit) != 0) {
            text += (text.empty() ? "" : "+") + std::string(name) + "!";
        }
    }
    return text.empty() ? "-" : text;
}

std::string run_sim_script_text(const std::vector<InputScriptFrame>& frames) {
    std::string text;
    size_t i = 0;
    while (i < frames.size()) {
        size_t j = i + 1;
        // Both masks must match for frames to share a line: three frames of RIGHT and then one
        // with CROSS tapped as well give "3 RIGHT" and "1 RIGHT+CROSS!".
        while (j < frames.size() && frames[j].held == frames[i].held &&
               frames[j].taps == frames[i].taps) {
            ++j;
        }
        text += std::to_string(j - i) + " " + run_sim_buttons_text(frames[i]) + "\n";
        i = j;
    }
    return text;
}

std::vector<InputScriptFrame> run_sim_script_frames(const InputScript* script) {
    std::vector<InputScriptFrame> frames;
    // Script frames are numbered from 1, so the last one is frame_count itself.
    for (uint32_t k = 1; k <= script->frame_count; ++k) {
        frames.push_back(input_script_frame(script, k));
    }
    return frames;
}
