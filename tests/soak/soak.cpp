// The soak: the whole game, frame after frame as main runs it, on every level there is, with
// seeded random pad input (runs, repeated presses, jumps, glides, dives, slow-motion aiming
// and hook shots, reeling, pauses with the free camera, restarts), leaving to the menu and
// coming back many times. The last quarter of each level's share is a phase that reels the
// rope all the way in at random moments: aim, shoot, hold UP until the rope is at its shortest
// and on, now and then swinging on it or pushing against the wall. It checks every frame's
// time step against the virtual clock; that in level play the body's box stays inside the box
// of the level's walls with a speed that is a number, and that no corner of the body is inside
// a solid wall (body_in_walls.h: in the committed run none at all, elsewhere none but in a
// wall thinner than the body, which reeling in on a ring lays the box across); and that the
// heap in use and the resident memory stay flat once the game has settled; the sanitizers of
// the build check the rest.
//
//   zelto-soak [--frames-per-level N] [--seed S] [--runs DIR] [--progress N] [--level L]
//
// Defaults: 20,000 frames a level, seed 1. With --runs, each level's committed run
// (DIR/<Level>.txt, an input script from the game's first frame) is also played once, half way
// through the level's share, and must still reach the goal after all that came before. With
// --progress, a line of the frames so far and the resident memory every N frames. With --level,
// only level L (1 to 14), so that the levels can be soaked side by side.
//
// Prints one line of figures; exits 1 on a failed check, 2 on a bad command line.
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "body_in_walls.h"
#include "platform/common/input_script.h"
#include "game_harness.h"
#include "level/level.h"
#include "utils/float_exact.h"
#include "utils/frame_clock.h"
#include "platform/io.h"
#include "player/player.h"
#include "utils/input.h"

// The headless clock advances by one blank period, 16,667 us, at each blank and never
// otherwise, so every frame after the first must take exactly that.
#define SOAK_BLANK_MICROSECONDS 16667u
// Memory is measured from this frame on: by then every kind of allocation has happened.
#define SOAK_SETTLED_FRAME 1000u
// How far the memory may rise above its settled value: the heap in use by the largest level
// of all, and the allocator's slack on top for the resident memory; not growth.
#define SOAK_HEAP_SLACK_BYTES ((int64_t)1024 * 1024)
#define SOAK_RSS_SLACK_BYTES ((int64_t)4 * 1024 * 1024)

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef SOAK_ADDRESS_SANITIZER
// A small quarantine, so that freed blocks are recycled soon enough for the memory to settle;
// use after free is still caught for the most recent frees.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=4";
}
// The bytes the program has allocated and not freed, as the sanitizer's allocator counts them.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace {

struct Soak {
    std::mt19937 random;
    uint64_t frames = 0;
    uint64_t entries = 0; // levels entered from the menu
    uint64_t slow_motion_frames = 0;
    uint64_t paused_frames = 0;
    uint64_t hook_shots = 0;
    uint64_t restarts = 0;
    uint64_t back_to_menu = 0;
    uint64_t goals = 0;          // runs that ended at the goal
    uint64_t committed_runs = 0; // committed runs played, each to the goal
    uint64_t reel_ins = 0;       // hook shots that held and were reeled to the shortest rope
    uint64_t bodies_checked = 0; // frames of level play whose body was checked
    // The box of the loaded level's walls, worked out again when another level is loaded.
    const Polygon* box_walls = nullptr;
    size_t box_n_walls = 0;
    int box_level = -1;
    float box_x0 = 0.0f, box_y0 = 0.0f, box_x1 = 0.0f, box_y1 = 0.0f;
    // The address sanitizer's own memory (its shadow, the allocation stacks it keeps, the
    // quarantine of freed blocks and its allocator's caches) keeps growing the resident memory
    // while the first levels are loaded, long after the game's heap has settled; under it the
    // resident memory is measured from the end of the second level's share. The heap in use
    // is measured from SOAK_SETTLED_FRAME in every build.
    uint64_t rss_settled_frame = SOAK_SETTLED_FRAME;
    int64_t settled_rss = -1; // bytes, at rss_settled_frame
    int64_t peak_rss = 0;     // bytes, the highest seen from rss_settled_frame on
    uint64_t peak_rss_frame = 0;
    int64_t settled_heap = -1; // bytes in use, at SOAK_SETTLED_FRAME
    int64_t peak_heap = 0;     // the most in use from SOAK_SETTLED_FRAME on
    uint64_t peak_heap_frame = 0;
    uint64_t progress_every = 0;   // frames between progress lines; 0: none
    bool in_committed_run = false; // its frames hold the body to the strict rule
    std::string failure;
};

// Read without allocating, so that measuring every frame churns nothing.
int64_t soak_resident_bytes() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[128] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    long long size = 0;
    long long resident = 0;
    if (got <= 0 || sscanf(text, "%lld %lld", &size, &resident) != 2) {
        return -1;
    }
    return (int64_t)resident * (int64_t)sysconf(_SC_PAGESIZE);
}

int64_t soak_heap_bytes() {
#ifdef SOAK_ADDRESS_SANITIZER
    return (int64_t)__sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return (int64_t)(info.uordblks + info.hblkhd);
#endif
}

int soak_range(Soak* soak, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(soak->random);
}

bool soak_chance(Soak* soak, int percent) {
    return soak_range(soak, 1, 100) <= percent;
}

// A level is loaded and the body placed in it (the frame that loads a level places the body
// only at the next update).
bool soak_in_level_play() {
    const GameState& state = harness::game().state;
    return state.state_id == GAME_STATE_LEVEL && state.level != nullptr && !state.level_failed &&
           !state.restart_level;
}

// In level play, the body's corners must lie within the box of the level's walls (every level
// is enclosed) and outside its solid walls, and its speed must be a number.
void soak_check_body(Soak* soak) {
    const GameState& state = harness::game().state;
    if (!soak_in_level_play()) {
        return;
    }
    const Level* level = state.level;
    if (soak->box_walls != level->colliders || soak->box_n_walls != level->n_colliders ||
        soak->box_level != (int)state.level_id) {
        soak->box_walls = level->colliders;
        soak->box_n_walls = level->n_colliders;
        soak->box_level = (int)state.level_id;
        soak->box_x0 = soak->box_y0 = INFINITY;
        soak->box_x1 = soak->box_y1 = -INFINITY;
        for (size_t i = 0; i < level->n_colliders; ++i) {
            for (size_t k = 0; k < level->colliders[i].n_vertices; ++k) {
                const Vec2 v = level->colliders[i].vertices[k];
                soak->box_x0 = fminf(soak->box_x0, v.x);
                soak->box_y0 = fminf(soak->box_y0, v.y);
                soak->box_x1 = fmaxf(soak->box_x1, v.x);
                soak->box_y1 = fmaxf(soak->box_y1, v.y);
            }
        }
    }
    ++soak->bodies_checked;
    const Player* player = state.player;
    char text[320];
    for (size_t i = 0; i < player->collider.n_vertices; ++i) {
        const Vec2 c = player->collider.vertices[i];
        if (!(c.x >= soak->box_x0 && c.x <= soak->box_x1 && c.y >= soak->box_y0 &&
              c.y <= soak->box_y1)) {
            snprintf(text, sizeof text,
                     "frame %llu, %s: the body's corner %zu at (%.9g, %.9g) left the box of the "
                     "level's walls, (%g, %g)-(%g, %g)",
                     (unsigned long long)harness::game().frames, all_leveles[state.level_id].path,
                     i, (double)c.x, (double)c.y, (double)soak->box_x0, (double)soak->box_y0,
                     (double)soak->box_x1, (double)soak->box_y1);
            soak->failure = text;
            return;
        }
    }
    // No corner inside a solid wall: in a committed run none at all, elsewhere none but in a
    // wall thinner than the body, which the box can come to lie across.
    const body_walls::Finding in_wall = body_walls::corner_in_a_wall(
        *level, player->collider,
        soak->in_committed_run ? body_walls::EVERY_WALL : body_walls::THICK_WALLS);
    if (in_wall.found) {
        snprintf(text, sizeof text, "frame %llu, %s%s: %s",
                 (unsigned long long)harness::game().frames, all_leveles[state.level_id].path,
                 soak->in_committed_run ? ", its committed run" : "",
                 body_walls::describe(in_wall).c_str());
        soak->failure = text;
        return;
    }
    const float speed = vec2_magnitude(&player->entity.velocity);
    if (!isfinite(speed)) {
        snprintf(text, sizeof text, "frame %llu, %s: the body's speed is %g",
                 (unsigned long long)harness::game().frames, all_leveles[state.level_id].path,
                 (double)speed);
        soak->failure = text;
    }
}

// One frame of the game with the checks that hold for every frame.
void soak_frame(Soak* soak, unsigned held, unsigned tapped = 0) {
    if (!soak->failure.empty()) {
        return;
    }
    harness::Game& g = harness::game();
    const uint32_t elapsed = g.clock.end - g.clock.start;
    const float clock_delta = frame_clock_delta(g.clock.start, g.clock.end);
    if (g.frames > 0 && elapsed != SOAK_BLANK_MICROSECONDS) {
        soak->failure = "frame " + std::to_string(g.frames + 1) + ": the clock gives " +
                        std::to_string(elapsed) + " us, expected one blank, 16667 us";
        return;
    }
    const float accumulated_before = g.state.delta_accumulated;
    harness::frame(held, tapped);
    ++soak->frames;

    // The frame's step is the clock's, or slow motion's fixed step in a frame of play.
    const GameState& state = g.state;
    const bool slowed = state.slow_motion && float_equal(state.delta, 0.001f);
    if (!float_equal(state.delta, clock_delta) && !slowed) {
        char text[160];
        snprintf(text, sizeof text, "frame %llu: delta %.9g, expected the clock's %.9g%s",
                 (unsigned long long)g.frames, (double)state.delta, (double)clock_delta,
                 state.slow_motion ? " or slow motion's 0.001" : "");
        soak->failure = text;
        return;
    }
    soak_check_body(soak);
    if (!soak->failure.empty()) {
        return;
    }
    soak->slow_motion_frames += slowed ? 1 : 0;
    soak->paused_frames += state.state_id == GAME_STATE_LEVEL && state.paused ? 1 : 0;
    // The accumulated time follows the frame's step, up to the rounding of its two sums (one
    // in slow motion, which takes the difference back out): within two units in the last
    // place of the total, which grow as the total does.
    const float step = state.delta_accumulated - accumulated_before;
    const float ulp = nextafterf(state.delta_accumulated, INFINITY) - state.delta_accumulated;
    if (!(fabsf(step - state.delta) <= 2.0f * ulp)) {
        char text[160];
        snprintf(text, sizeof text, "frame %llu: the accumulated time moved by %.9g s, delta %.9g",
                 (unsigned long long)g.frames, (double)step, (double)state.delta);
        soak->failure = text;
        return;
    }

    if (soak->progress_every != 0 && g.frames % soak->progress_every == 0) {
        printf("soak: frame %llu, resident memory %.1f MiB\n", (unsigned long long)g.frames,
               (double)soak_resident_bytes() / (1024.0 * 1024.0));
        fflush(stdout);
    }
    if (g.frames >= SOAK_SETTLED_FRAME) {
        const int64_t heap = soak_heap_bytes();
        if (g.frames == SOAK_SETTLED_FRAME) {
            soak->settled_heap = heap;
        }
        if (heap > soak->peak_heap) {
            soak->peak_heap = heap;
            soak->peak_heap_frame = g.frames;
        }
    }
    if (g.frames >= soak->rss_settled_frame) {
        const int64_t rss = soak_resident_bytes();
        if (g.frames == soak->rss_settled_frame) {
            soak->settled_rss = rss;
        }
        if (rss > soak->peak_rss) {
            soak->peak_rss = rss;
            soak->peak_rss_frame = g.frames;
        }
    }
}

void soak_frames(Soak* soak, int n, unsigned held) {
    for (int i = 0; i < n; ++i) {
        soak_frame(soak, held);
    }
}

bool soak_level_exists(LevelID level) {
    const SceUID fd = sceIoOpen(all_leveles[level].path, PSP_O_RDONLY, 0777);
    if (fd < 0) {
        return false;
    }
    sceIoClose(fd);
    return true;
}

// From the menu into the level, as a player would: right until its button is highlighted,
// then cross. False when the game did not enter it.
bool soak_enter(Soak* soak, LevelID level) {
    harness::Game& g = harness::game();
    const int most_tries = 2 * (int)_LEVEL_ID_COUNT_;
    for (int tries = 0; g.state.buttons.highlighted_idx != (size_t)level && tries < most_tries;
         ++tries) {
        soak_frame(soak, 0, soak_chance(soak, 50) ? INPUT_BUTTON_RIGHT : INPUT_BUTTON_DOWN);
    }
    soak_frame(soak, 0, INPUT_BUTTON_CROSS);
    soak_frame(soak, 0); // the reset frame
    if (g.state.state_id != GAME_STATE_LEVEL || g.state.level_failed) {
        return false;
    }
    ++soak->entries;
    return true;
}

// The level's committed run, from the menu: its first frame is the game's loading frame, and
// it expects the first button highlighted. It must end back in the menu after the goal.
void soak_committed_run(Soak* soak, LevelID level, const std::string& path) {
    harness::Game& g = harness::game();
    InputScript script = {{}, 0};
    std::string error;
    if (!input_script_load(path.c_str(), &script, &error)) {
        soak->failure = error;
        return;
    }
    while (g.state.buttons.highlighted_idx != 0 && soak->failure.empty()) {
        soak_frame(soak, 0, INPUT_BUTTON_LEFT);
    }
    soak_frame(soak, 0);
    const uint64_t goals_before = soak->goals;
    bool reached = false;
    soak->in_committed_run = true;
    for (uint32_t frame = 2; frame <= script.frame_count && soak->failure.empty(); ++frame) {
        const InputScriptFrame pad = input_script_frame(&script, frame);
        soak_frame(soak, pad.held, pad.taps);
        reached =
            reached || (g.state.state_id == GAME_STATE_LEVEL && g.state.end_level_timer.running);
    }
    // The wind-down may outlast the script.
    for (int i = 0; i < 120 && g.state.state_id == GAME_STATE_LEVEL && reached; ++i) {
        soak_frame(soak, 0);
    }
    soak->in_committed_run = false;
    if (soak->failure.empty() && (!reached || g.state.state_id != GAME_STATE_MENU ||
                                  g.state.buttons.highlighted_idx != (size_t)level)) {
        soak->failure = path + ": the committed run no longer reaches the goal of " +
                        all_leveles[level].path + " after " + std::to_string(soak->frames) +
                        " frames of soak";
        return;
    }
    soak->goals = goals_before + 1;
    ++soak->committed_runs;
    ++soak->entries;
}

// One burst of play, a few frames to a few seconds long.
void soak_play(Soak* soak) {
    const unsigned direction = soak_chance(soak, 50) ? INPUT_BUTTON_RIGHT : INPUT_BUTTON_LEFT;
    switch (soak_range(soak, 0, 9)) {
    case 0: // run: held, and the pace built up with repeated presses
        soak_frames(soak, soak_range(soak, 10, 120), direction);
        break;
    case 1:
        for (int i = soak_range(soak, 3, 20); i > 0; --i) {
            soak_frame(soak, direction);
            soak_frames(soak, soak_range(soak, 1, 4), 0);
        }
        break;
    case 2: // jump, glide while held, then fall
        soak_frame(soak, direction | INPUT_BUTTON_CROSS);
        soak_frames(soak, soak_range(soak, 0, 60), direction | INPUT_BUTTON_CROSS);
        soak_frames(soak, soak_range(soak, 0, 30), direction);
        break;
    case 3: // dive
        soak_frame(soak, INPUT_BUTTON_DOWN, INPUT_BUTTON_CROSS);
        soak_frames(soak, soak_range(soak, 5, 40), INPUT_BUTTON_DOWN);
        break;
    case 4: { // aim in slow motion, shoot the hook, swing and reel, let go
        const unsigned aim = direction | (soak_chance(soak, 70) ? INPUT_BUTTON_UP : 0u);
        soak_frames(soak, soak_range(soak, 5, 60), INPUT_BUTTON_LEFT_TRIGGER | aim);
        soak_frame(soak, INPUT_BUTTON_LEFT_TRIGGER | aim, INPUT_BUTTON_SQUARE);
        ++soak->hook_shots;
        soak_frames(soak, soak_range(soak, 0, 10), INPUT_BUTTON_LEFT_TRIGGER);
        const unsigned reel = soak_chance(soak, 50) ? INPUT_BUTTON_UP : INPUT_BUTTON_DOWN;
        soak_frames(soak, soak_range(soak, 10, 90), direction | reel);
        soak_frame(soak, 0, soak_chance(soak, 70) ? INPUT_BUTTON_SQUARE : INPUT_BUTTON_CROSS);
        break;
    }
    case 5: // slow motion alone, and let go mid-aim
        soak_frames(soak, soak_range(soak, 1, 90),
                    INPUT_BUTTON_LEFT_TRIGGER | (soak_chance(soak, 50) ? direction : 0u));
        break;
    case 6: { // pause, look around with the camera, resume
        soak_frame(soak, 0, INPUT_BUTTON_START);
        const unsigned look = (soak_chance(soak, 50) ? direction : 0u) |
                              (soak_chance(soak, 50) ? INPUT_BUTTON_UP : INPUT_BUTTON_DOWN);
        soak_frames(soak, soak_range(soak, 1, 60), look);
        // Start resumes; select restarts straight from the pause.
        soak_frame(soak, 0, soak_chance(soak, 80) ? INPUT_BUTTON_START : INPUT_BUTTON_SELECT);
        break;
    }
    case 7: // restart
        soak_frame(soak, 0, INPUT_BUTTON_SELECT);
        ++soak->restarts;
        break;
    case 8: // a mash of everything
        for (int i = soak_range(soak, 5, 40); i > 0; --i) {
            soak_frame(soak, (unsigned)soak_range(soak, 0, 0xFFFF) &
                                 ~(unsigned)(INPUT_BUTTON_START | INPUT_BUTTON_SELECT));
        }
        break;
    default: // stand still
        soak_frames(soak, soak_range(soak, 1, 40), 0);
        break;
    }
}

// The rope reeled all the way in at a random moment: aim in slow motion for a while, shoot, and
// when the hook holds hold UP until the rope is at its shortest (the longest rope takes 1.2 s)
// and on for a few seconds, now and then pushing away from the anchor or swinging on it; then
// let go, dive off, or keep hanging.
void soak_reel_in(Soak* soak) {
    harness::Game& g = harness::game();
    if (g.state.paused) {
        soak_frame(soak, 0, INPUT_BUTTON_START);
    }
    const unsigned slow = INPUT_BUTTON_LEFT_TRIGGER;
    const unsigned turn = soak_chance(soak, 50) ? INPUT_BUTTON_LEFT : INPUT_BUTTON_RIGHT;
    soak_frames(soak, soak_range(soak, 0, 84), slow | turn);
    soak_frame(soak, slow, INPUT_BUTTON_SQUARE);
    ++soak->hook_shots;
    if (!soak_in_level_play() || !g.state.player->hook.fixed) {
        return;
    }
    const int style = soak_range(soak, 0, 3);
    const int hold = soak_range(soak, 90, 400);
    for (int i = 0; i < hold && soak->failure.empty(); ++i) {
        unsigned also = 0;
        if (style == 1) { // pushing away, on and off
            also = (i % 20 < 10) ? INPUT_BUTTON_LEFT : 0u;
        } else if (style == 2) { // pushing the other way
            also = (i % 20 < 10) ? INPUT_BUTTON_RIGHT : 0u;
        } else if (style == 3) { // swinging
            also = (i % 40 < 20) ? INPUT_BUTTON_LEFT : INPUT_BUTTON_RIGHT;
        }
        soak_frame(soak, INPUT_BUTTON_UP | also);
    }
    if (soak_in_level_play() && g.state.player->hook.fixed &&
        float_equal(g.state.player->hook.length, 0.1f)) {
        ++soak->reel_ins;
    }
    switch (soak_range(soak, 0, 2)) {
    case 0:
        soak_frame(soak, 0, INPUT_BUTTON_SQUARE);
        break;
    case 1:
        soak_frame(soak, INPUT_BUTTON_DOWN, INPUT_BUTTON_CROSS);
        break;
    default:
        break;
    }
}

// The level's share of frames, leaving to the menu now and then and coming back; its last
// quarter is the reeling phase.
void soak_level(Soak* soak, LevelID level, uint64_t budget, const std::string& run_path) {
    harness::Game& g = harness::game();
    const uint64_t end = soak->frames + budget;
    const uint64_t half_way = soak->frames + budget / 2;
    const uint64_t reeling_from = soak->frames + budget - budget / 4;
    bool run_played = run_path.empty();
    while (soak->frames < end && soak->failure.empty()) {
        if (!run_played && soak->frames >= half_way && g.state.state_id == GAME_STATE_MENU) {
            soak_committed_run(soak, level, run_path);
            run_played = true;
            continue;
        }
        if (g.state.state_id == GAME_STATE_MENU) {
            if (!soak_enter(soak, level)) {
                soak->failure = std::string("could not enter ") + all_leveles[level].path;
                return;
            }
            continue;
        }
        if (soak->frames >= reeling_from && soak_chance(soak, 50)) {
            soak_reel_in(soak);
        } else {
            soak_play(soak);
        }
        if (g.state.state_id == GAME_STATE_MENU) {
            ++soak->goals; // the wind-down after the goal ended the run
        } else if (g.state.end_level_timer.running) {
            continue;
        } else if (soak_chance(soak, 4) || (!run_played && soak->frames >= half_way)) {
            // Leave through the pause, sometimes after panning the camera.
            if (!g.state.paused) {
                soak_frame(soak, 0, INPUT_BUTTON_START);
            }
            soak_frames(soak, soak_range(soak, 0, 20), INPUT_BUTTON_RIGHT);
            soak_frame(soak, 0, INPUT_BUTTON_CIRCLE);
            soak_frames(soak, soak_range(soak, 1, 10), 0);
            ++soak->back_to_menu;
        }
    }
}

bool soak_parse(const char* text, uint64_t* value) {
    char* end = nullptr;
    const unsigned long long parsed = strtoull(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || parsed == 0) {
        return false;
    }
    *value = parsed;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    uint64_t frames_per_level = 20000;
    uint64_t seed = 1;
    uint64_t progress_every = 0;
    uint64_t only_level = 0; // 0: every level
    std::string runs_dir;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        uint64_t* target = arg == "--frames-per-level" ? &frames_per_level
                           : arg == "--seed"           ? &seed
                           : arg == "--progress"       ? &progress_every
                           : arg == "--level"          ? &only_level
                                                       : nullptr;
        const bool ok =
            i + 1 < argc && (target != nullptr ? soak_parse(argv[i + 1], target)
                                               : arg == "--runs" && argv[i + 1][0] != '\0');
        if (!ok || only_level > _LEVEL_ID_COUNT_) {
            fprintf(stderr,
                    "usage: %s [--frames-per-level N] [--seed S] [--runs DIR] [--progress N] "
                    "[--level L]  (N, S whole numbers from 1, L from 1 to %d)\n",
                    argv[0], (int)_LEVEL_ID_COUNT_);
            return 2;
        }
        if (target == nullptr) {
            runs_dir = argv[i + 1];
        }
    }

    Soak soak;
    soak.random.seed((uint32_t)seed);
    soak.progress_every = progress_every;
#ifdef SOAK_ADDRESS_SANITIZER
    soak.rss_settled_frame =
        2 * frames_per_level > SOAK_SETTLED_FRAME ? 2 * frames_per_level : SOAK_SETTLED_FRAME;
#endif
    harness::game();
    soak_frame(&soak, 0); // the loading frame

    std::vector<LevelID> levels;
    std::string missing;
    for (uint32_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        if (only_level != 0 && i + 1 != only_level) {
            continue;
        }
        if (soak_level_exists((LevelID)i)) {
            levels.push_back((LevelID)i);
        } else {
            missing += std::string(missing.empty() ? "" : ", ") + all_leveles[i].path;
        }
    }
    if (levels.empty()) {
        fprintf(stderr, "soak: no level file on the disc; is ZELTO_UMD0 the built disc?\n");
        return 1;
    }
    for (const LevelID level : levels) {
        // "umd0:/resources/levels/Level2.level" has its run in DIR/Level2.txt.
        std::string run_path;
        if (!runs_dir.empty()) {
            std::string name = all_leveles[level].path;
            name = name.substr(name.rfind('/') + 1);
            name = runs_dir + "/" + name.substr(0, name.rfind('.')) + ".txt";
            run_path = access(name.c_str(), R_OK) == 0 ? name : std::string();
        }
        soak_level(&soak, level, frames_per_level, run_path);
        if (!soak.failure.empty()) {
            break;
        }
    }

    const double mib = 1024.0 * 1024.0;
    printf("soak: seed %llu, %llu frames, %zu of %d levels, entered %llu times (%llu back to the "
           "menu, %llu at the goal, %llu of them committed runs), %llu restarts, %llu hook shots, "
           "%llu reeled all the way in, %llu frames of play with the body checked, "
           "%llu frames in slow motion, "
           "%llu paused; heap in use %.2f MiB at frame %u, peak %.2f MiB at frame %llu; resident "
           "memory %.1f MiB at frame %llu, peak %.1f MiB at frame %llu\n",
           (unsigned long long)seed, (unsigned long long)soak.frames, levels.size(),
           (int)_LEVEL_ID_COUNT_, (unsigned long long)soak.entries,
           (unsigned long long)soak.back_to_menu, (unsigned long long)soak.goals,
           (unsigned long long)soak.committed_runs, (unsigned long long)soak.restarts,
           (unsigned long long)soak.hook_shots, (unsigned long long)soak.reel_ins,
           (unsigned long long)soak.bodies_checked, (unsigned long long)soak.slow_motion_frames,
           (unsigned long long)soak.paused_frames, (double)soak.settled_heap / mib,
           SOAK_SETTLED_FRAME, (double)soak.peak_heap / mib,
           (unsigned long long)soak.peak_heap_frame, (double)soak.settled_rss / mib,
           (unsigned long long)soak.rss_settled_frame, (double)soak.peak_rss / mib,
           (unsigned long long)soak.peak_rss_frame);
    if (!missing.empty()) {
        printf("soak: not on the disc, so not played: %s\n", missing.c_str());
    }
    if (soak.failure.empty() && soak.settled_heap >= 0 &&
        soak.peak_heap - soak.settled_heap > SOAK_HEAP_SLACK_BYTES) {
        char text[160];
        snprintf(text, sizeof text,
                 "the heap in use grew by %.2f MiB after frame %u (at most %.2f MiB allowed)",
                 (double)(soak.peak_heap - soak.settled_heap) / mib, SOAK_SETTLED_FRAME,
                 (double)SOAK_HEAP_SLACK_BYTES / mib);
        soak.failure = text;
    }
    if (soak.failure.empty() && soak.settled_rss >= 0 &&
        soak.peak_rss - soak.settled_rss > SOAK_RSS_SLACK_BYTES) {
        char text[160];
        snprintf(text, sizeof text,
                 "resident memory grew by %.1f MiB after frame %llu (at most %.1f MiB allowed)",
                 (double)(soak.peak_rss - soak.settled_rss) / mib,
                 (unsigned long long)soak.rss_settled_frame, (double)SOAK_RSS_SLACK_BYTES / mib);
        soak.failure = text;
    }
    if (!soak.failure.empty()) {
        fprintf(stderr, "soak: FAILED: %s\n", soak.failure.c_str());
        return 1;
    }
    return 0;
}
