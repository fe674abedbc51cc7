#include "paint_diff_play.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fuzz_support.h"
#include "game_harness.h"
#include "graphics/paint.h"
#include "level/level.h"
#include "player/player.h"
#include "states/level_state.h"
#include "states/menu_state.h"
#include "utils/float_exact.h"

namespace paint_diff {
namespace {

// ---------------------------------------------------------------- reading the input

// The input's bytes in order; past the end every byte reads as 0, so any input is a plan.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool left() const { return pos < size; }
    uint8_t u8() { return pos < size ? data[pos++] : 0; }
    int8_t i8() { return (int8_t)u8(); }
    int16_t i16() {
        const unsigned low = u8();
        const unsigned high = u8();
        return (int16_t)(uint16_t)(low | high << 8);
    }
};

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Wall {
    uint32_t ephemeral = 0;
    std::vector<Point> points;
};

// The loader's bound: a coordinate beyond it refuses the whole level.
constexpr double coordinate_limit = 16777216.0;

float coordinate(double v) {
    return (float)std::clamp(v, -coordinate_limit, coordinate_limit);
}

// Where the whole level lies: at the origin, a little off it, and ever farther up to the
// loader's bound, where a float holds no fractions any more.
const Point level_origins[8] = {
    {0.0, 0.0},
    {0.5, 0.25},
    {-1000.75, 3000.5},
    {123456.5, -65432.25},
    {1048576.0, 1048576.0},
    {-4000000.0, 4000000.0},
    {8388607.5, -8388608.0},
    {coordinate_limit - 1500.0, -coordinate_limit + 1000.0},
};

// Unit vectors every 22.5 degrees, as constants, so that both processes (and every machine)
// build the very same corners.
const Point directions[16] = {
    {1.0, 0.0},
    {0.923879533, 0.382683432},
    {0.707106781, 0.707106781},
    {0.382683432, 0.923879533},
    {0.0, 1.0},
    {-0.382683432, 0.923879533},
    {-0.707106781, 0.707106781},
    {-0.923879533, 0.382683432},
    {-1.0, 0.0},
    {-0.923879533, -0.382683432},
    {-0.707106781, -0.707106781},
    {-0.382683432, -0.923879533},
    {0.0, -1.0},
    {0.382683432, -0.923879533},
    {0.707106781, -0.707106781},
    {0.923879533, -0.382683432},
};

// The fraction of a pixel added to a corner: none, a half, any 256th, or a hair either side
// of a whole pixel (where truncation toward zero and the screen's edges decide).
double fraction(int mode, uint8_t byte) {
    switch (mode) {
    case 0:
        return 0.0;
    case 1:
        return 0.5;
    case 2:
        return byte / 256.0;
    default:
        return (byte & 1u) != 0 ? 1.0 - (1 + (byte >> 1)) / 1024.0 : -(1 + (byte >> 1)) / 1024.0;
    }
}

// One wall: a shape (box, star, scattered corners, or a degenerate one of up to three
// corners on a line), solid or ephemeral, either winding, at one of four scales: near the
// spawn, hugging the first screen's edges, far away, or huge and across the screen.
Wall decode_wall(Bytes* in, const Point& spawn) {
    const uint8_t kind = in->u8();
    const int shape = kind & 3;
    const bool ephemeral = (kind >> 2 & 1) != 0;
    const bool reverse = (kind >> 3 & 1) != 0;
    const int scale = kind >> 4 & 3;
    const int fraction_mode = kind >> 6;
    const int16_t a = in->i16();
    const int16_t b = in->i16();
    const uint8_t w = in->u8();
    const uint8_t h = in->u8();

    Point center;
    Point size;
    switch (scale) {
    case 0: // near the spawn, within the rope's reach or a screen and a bit across
        center = {spawn.x + a / 128.0, spawn.y + b / 128.0};
        size = {w * 2.0, h * 2.0};
        break;
    case 1: { // small, around the edges and corners of the screen the level starts on
        const double side_x = (a & 1) != 0 ? 240.0 : -240.0;
        const double side_y = (a & 2) != 0 ? 136.0 : -136.0;
        const double x = (a & 4) != 0 ? side_x + (double)((a >> 3) % 64) : (double)((a >> 3) % 256);
        const double y = (a & 8) != 0 ? (double)(b % 256) : side_y + (double)(b % 64);
        center = {spawn.x + x, spawn.y + y};
        size = {w / 4.0, h / 4.0};
        break;
    }
    case 2: // far away, up to two million pixels
        center = {spawn.x + a * 64.0, spawn.y + b * 64.0};
        size = {w * 64.0, h * 64.0};
        break;
    default: // huge, reaching up to the loader's bound
        center = {spawn.x + a, spawn.y + b};
        size = {(w + 1) * 65536.0, (h + 1) * 65536.0};
        break;
    }

    Wall wall;
    wall.ephemeral = ephemeral ? 1 : 0;
    switch (shape) {
    case 0: { // a box
        const double f = fraction(fraction_mode, in->u8());
        const double x0 = center.x - size.x / 2 + f;
        const double x1 = center.x + size.x / 2 + f;
        const double y0 = center.y - size.y / 2 + f;
        const double y1 = center.y + size.y / 2 + f;
        wall.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        break;
    }
    case 1: { // a star: corners in order around the centre, each at its own distance
        const size_t n = 3 + in->u8() % 10;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t r = in->u8();
            const Point& d = directions[(i * 16 / n + (r >> 7)) % 16];
            const double reach = ((r & 15) + 1) / 16.0;
            const double f = fraction(fraction_mode, (uint8_t)(r * 37));
            wall.points.push_back(
                {center.x + d.x * size.x * reach + f, center.y + d.y * size.y * reach + f});
        }
        break;
    }
    case 2: { // corners anywhere in the box: crossing edges, spikes, slivers
        const size_t n = 1 + in->u8() % 12;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t px = in->u8();
            const uint8_t py = in->u8();
            wall.points.push_back(
                {center.x + (px - 128) / 128.0 * size.x + fraction(fraction_mode, py),
                 center.y + (py - 128) / 128.0 * size.y + fraction(fraction_mode, px)});
        }
        break;
    }
    default: { // no corner, a dot, a line, or three corners on one line
        const uint8_t c = in->u8();
        const size_t n = c % 4;
        const double step = (c >> 2) / 32.0;
        for (size_t i = 0; i < n; ++i) {
            wall.points.push_back(
                {center.x + (double)i * step * size.x, center.y + (double)i * step * size.y});
        }
        break;
    }
    }
    if (reverse) {
        std::reverse(wall.points.begin(), wall.points.end());
    }
    return wall;
}

void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back((uint8_t)(v >> (8 * i)));
    }
}

void put_float(std::vector<uint8_t>* out, double v) {
    const float f = coordinate(v);
    uint32_t bits = 0;
    memcpy(&bits, &f, sizeof bits);
    put_u32(out, bits);
}

// The level file: spawn, goal (left, top, bottom), the objectives' bottom-left corners, then
// the walls with the largest corner count ahead of them.
std::vector<uint8_t> level_bytes(const Point& spawn, const Point& goal, double goal_bottom,
                                 const std::vector<Point>& objectives,
                                 const std::vector<Wall>& walls) {
    std::vector<uint8_t> out;
    put_float(&out, spawn.x);
    put_float(&out, spawn.y);
    put_float(&out, goal.x);
    put_float(&out, goal.y);
    put_float(&out, goal_bottom);
    put_u32(&out, (uint32_t)objectives.size());
    for (const Point& p : objectives) {
        put_float(&out, p.x);
        put_float(&out, p.y);
    }
    size_t max_vertices = 0;
    for (const Wall& wall : walls) {
        max_vertices = std::max(max_vertices, wall.points.size());
    }
    put_u32(&out, (uint32_t)walls.size());
    put_u32(&out, (uint32_t)max_vertices);
    for (const Wall& wall : walls) {
        put_u32(&out, wall.ephemeral);
        put_u32(&out, (uint32_t)wall.points.size());
        for (const Point& p : wall.points) {
            put_float(&out, p.x);
            put_float(&out, p.y);
        }
    }
    return out;
}

// ---------------------------------------------------------------- the pad

// The buttons a run can hold: the runner's and the hook's controls. Each run changes at most
// two of the previous run's, so that holds last (slow motion while aiming, up while reeling in).
const unsigned held_buttons[8] = {
    INPUT_BUTTON_LEFT,  INPUT_BUTTON_RIGHT,        INPUT_BUTTON_UP,     INPUT_BUTTON_DOWN,
    INPUT_BUTTON_CROSS, INPUT_BUTTON_LEFT_TRIGGER, INPUT_BUTTON_SQUARE, 0,
};

// The tap at a run's first frame: mostly none, hook shots, jumps, a pause or a restart.
const unsigned run_taps[8] = {
    0,
    0,
    INPUT_BUTTON_SQUARE,
    INPUT_BUTTON_SQUARE,
    INPUT_BUTTON_CROSS,
    INPUT_BUTTON_START,
    INPUT_BUTTON_SELECT,
    0,
};

// A script too short to show the level gets a few idle frames more.
constexpr uint32_t min_frames = 32;

// ---------------------------------------------------------------- the game

std::string real_disc_dir;

std::string scratch_disc() {
    return fuzz::scratch_dir() + "/disc";
}

std::string scratch_level() {
    return scratch_disc() + "/resources/levels/Level1.level";
}

// What game_state_init left at start-up, for checking that a fresh game starts the same.
GameState initial_state;

bool same_start(const GameState& a, const GameState& b) {
    return float_equal(a.delta, b.delta) && float_equal(a.delta_accumulated, b.delta_accumulated) &&
           a.skip_frame == b.skip_frame && a.state_id == b.state_id &&
           float_equal(a.camera_focus.x, b.camera_focus.x) &&
           float_equal(a.camera_focus.y, b.camera_focus.y) &&
           float_equal(a.camera_half_extension.x, b.camera_half_extension.x) &&
           float_equal(a.camera_half_extension.y, b.camera_half_extension.y) &&
           a.store_time == b.store_time && a.buttons.n_buttons == b.buttons.n_buttons &&
           a.buttons.highlighted_idx == b.buttons.highlighted_idx && a.paused == b.paused &&
           a.slow_motion == b.slow_motion && a.restart_level == b.restart_level &&
           a.level_id == b.level_id && a.level == b.level && a.level_failed == b.level_failed &&
           a.end_level_timer.running == b.end_level_timer.running &&
           float_equal(a.end_level_timer.countdown, b.end_level_timer.countdown) &&
           a.end_level_timer.cycle == b.end_level_timer.cycle &&
           a.end_level_timer.trigger_cb == b.end_level_timer.trigger_cb &&
           a.end_level_timer.trigger_cb_ptr == b.end_level_timer.trigger_cb_ptr;
}

// Frees everything the game built: the menu, the player and the level. Each input's game is
// built and freed within it, so that the fuzzer sees no memory held over from input to input.
void free_game() {
    harness::Game& g = harness::game();
    GameState& s = g.state;
    if (s.level != nullptr) {
        level_free(s.level);
        free(s.level);
        s.level = nullptr;
    }
    if (s.player != nullptr) {
        animated_sprite_free(&s.player->idle_anim_sprite);
        animated_sprite_free(&s.player->run_anim_sprite);
        polygon_free(&s.player->collider);
        free(s.player);
        s.player = nullptr;
    }
    free(s.buttons.buttons);
    s.buttons.buttons = nullptr;
    free(s.buttons_data);
    s.buttons_data = nullptr;
}

// Builds the states again as start-up does, keeping the loaded sprites and sounds (the same
// files): the same record as a new process's.
void fresh_game() {
    harness::Game& g = harness::game();
    GameState& s = g.state;

    // Nothing held, nothing latched.
    if (g.held != 0) {
        host_pad_release(g.held);
        g.held = 0;
    }
    SceCtrlLatch drained = {};
    sceCtrlReadLatch(&drained);
    latch = SceCtrlLatch{};

    // game_state_init, without loading the sprites and sounds again.
    s = GameState{};
    s.delta = 0.0f;
    s.delta_accumulated = 0.0f;
    s.skip_frame = 0;
    s.state_id = GAME_STATE_LOAD;
    s.camera_focus = Vec2{0.0f, 0.0f};
    s.camera_half_extension = Vec2{240.0f, 136.0f};
    for (size_t i = 0; i < _GAME_STATE_N_STATES_; ++i) {
        if (i != GAME_STATE_LOAD) {
            state_cbs[i].init_cb(&s);
        }
    }
    FUZZ_CHECK(same_start(s, initial_state),
               "a fresh game must start as start-up left it; game_state_init has changed");

    // Two readings with no blank between: the first frame's time step is 0, as in main.
    g.clock.start = sceKernelLibcClock();
    g.clock.end = sceKernelLibcClock();
}

// Inlined into the hash, which is not instrumented, rather than called from it.
#if defined(__clang__)
__attribute__((no_sanitize("coverage", "address"), always_inline))
#endif
inline uint64_t
mix(uint64_t h, uint64_t word) {
    h ^= word * 0x9e3779b97f4a7c15ull;
    h = (h << 27 | h >> 37) * 0xc2b2ae3d27d4eb4full;
    return h;
}

// A 64-bit hash of the visible pixels of the shown buffer, eight bytes at a time in four
// independent lanes (the platform's byte-wise hash would cost more than the painting). It
// reads only the screen buffer and compares no input byte, so neither the fuzzer nor the
// address checks are asked to watch it.
#if defined(__clang__)
__attribute__((no_sanitize("coverage", "address"), noinline))
#endif
uint64_t
picture_hash(const Color* shown) {
    if (shown == nullptr) {
        return 0;
    }
    static_assert(SCREEN_WIDTH % 8 == 0, "a row is whole groups of four words");
    uint64_t lanes[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                         0x082efa98ec4e6c89ull};
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const Color* const row = shown + (size_t)y * BUFFER_WIDTH;
        for (int x = 0; x < SCREEN_WIDTH; x += 8) {
            uint64_t words[4];
            memcpy(words, row + x, sizeof words);
            for (int k = 0; k < 4; ++k) {
                lanes[k] = mix(lanes[k], words[k]);
            }
        }
    }
    uint64_t h = 0x6a09e667f3bcc909ull;
    for (const uint64_t lane : lanes) {
        h = mix(h, lane);
    }
    return h;
}

void copy_picture(const Color* shown, std::vector<uint8_t>* picture) {
    picture->assign(picture_bytes, 0);
    if (shown == nullptr) {
        return;
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        memcpy(picture->data() + (size_t)y * SCREEN_WIDTH * 4, shown + (size_t)y * BUFFER_WIDTH,
               (size_t)SCREEN_WIDTH * 4);
    }
}

} // namespace

Plan decode(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    Plan plan;

    const uint8_t flags = in.u8();
    plan.simd = flags & 3;
    const Point& origin = level_origins[flags >> 2 & 7];
    const bool room = (flags >> 5 & 1) != 0;

    // One read a statement: the bytes are taken in this order on every compiler.
    const int8_t spawn_x = in.i8();
    const uint8_t spawn_x_fraction = in.u8();
    const int8_t spawn_y = in.i8();
    const uint8_t spawn_y_fraction = in.u8();
    const Point spawn = {origin.x + spawn_x * 4.0 + spawn_x_fraction / 256.0,
                         origin.y + spawn_y * 2.0 + spawn_y_fraction / 256.0};
    const int16_t goal_x = in.i16();
    const int8_t goal_top = in.i8();
    const uint8_t goal_height = in.u8();
    const Point goal = {spawn.x + goal_x / 8.0, spawn.y + goal_top * 2.0};
    const double goal_bottom = goal.y + goal_height - 32.0;
    std::vector<Point> objectives(in.u8() % 9);
    for (Point& p : objectives) {
        p.x = spawn.x + in.i8() * 3.0;
        p.y = spawn.y + in.i8() * 2.0;
    }
    std::vector<Wall> walls;
    if (room) {
        // A box around the spawn, wound counter-clockwise on screen to hold the body in; the
        // smallest ones have every side within the first rope's reach.
        const double w = 20.0 + (in.u8() & 63) * 4.0;
        const double h = 28.0 + (in.u8() & 63) * 2.0;
        walls.push_back(Wall{0,
                             {{spawn.x - w, spawn.y - h},
                              {spawn.x - w, spawn.y + h},
                              {spawn.x + w, spawn.y + h},
                              {spawn.x + w, spawn.y - h}}});
    }
    const size_t n_walls = in.u8() % 13;
    for (size_t i = 0; i < n_walls; ++i) {
        walls.push_back(decode_wall(&in, spawn));
    }
    plan.level_file = level_bytes(spawn, goal, goal_bottom, objectives, walls);

    // The load frame, then cross in the menu: the first button is Level 1.
    plan.runs = {Run{1, 0, 0}, Run{1, 0, INPUT_BUTTON_CROSS}};
    plan.frames = 2;
    unsigned held = 0;
    while (in.left() && plan.frames < max_frames) {
        const uint8_t c = in.u8();
        const uint8_t held_bits = in.u8();
        Run run;
        run.frames = std::min<uint32_t>(1 + (c & 31u), max_frames - plan.frames);
        // Two buttons pressed or let go (7: none); 0xff lets go of everything.
        run.held = held_bits == 0xffu
                       ? 0u
                       : held ^ held_buttons[held_bits & 7u] ^ held_buttons[held_bits >> 3 & 7u];
        held = run.held;
        run.taps = run_taps[c >> 5] & ~run.held;
        plan.runs.push_back(run);
        plan.frames += run.frames;
        if (run.taps == INPUT_BUTTON_START && plan.frames < max_frames) {
            // A pause lasts its run (the arrows move the camera), then start resumes; when the
            // held byte's top bits are 10, circle leaves for the menu instead.
            const bool leave = (held_bits & 0xc0u) == 0x80u;
            plan.runs.push_back(
                Run{1, run.held, (leave ? INPUT_BUTTON_CIRCLE : INPUT_BUTTON_START) & ~run.held});
            plan.frames += 1;
        }
    }
    if (plan.frames < min_frames) {
        plan.runs.push_back(Run{min_frames - plan.frames, 0, 0});
        plan.frames = min_frames;
    }
    return plan;
}

std::string script_text(const Plan& plan) {
    static const struct {
        unsigned bit;
        const char* name;
    } names[] = {
        {INPUT_BUTTON_LEFT, "LEFT"},     {INPUT_BUTTON_RIGHT, "RIGHT"},
        {INPUT_BUTTON_UP, "UP"},         {INPUT_BUTTON_DOWN, "DOWN"},
        {INPUT_BUTTON_CROSS, "CROSS"},   {INPUT_BUTTON_CIRCLE, "CIRCLE"},
        {INPUT_BUTTON_SQUARE, "SQUARE"}, {INPUT_BUTTON_LEFT_TRIGGER, "L"},
        {INPUT_BUTTON_START, "START"},   {INPUT_BUTTON_SELECT, "SELECT"},
    };
    auto buttons = [&](unsigned held, unsigned taps) {
        std::string text;
        for (const auto& n : names) {
            if (((held | taps) & n.bit) != 0) {
                text += (text.empty() ? "" : "+") + std::string(n.name) +
                        ((taps & n.bit) != 0 ? "!" : "");
            }
        }
        return text.empty() ? std::string("-") : text;
    };
    std::string text = "# paint_diff: a fresh game on the level written beside this script\n";
    for (const Run& run : plan.runs) {
        if (run.taps != 0) {
            text += "1 " + buttons(run.held, run.taps) + "\n";
            if (run.frames > 1) {
                text += std::to_string(run.frames - 1) + " " + buttons(run.held, 0) + "\n";
            }
        } else {
            text += std::to_string(run.frames) + " " + buttons(run.held, 0) + "\n";
        }
    }
    return text;
}

void setup() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // ZELTO_UMD0 is this process's scratch disc from here on; the processes it starts (the
    // reference player, libFuzzer's own in its fork and merge modes) find the real one in
    // ZELTO_PAINT_DIFF_DISC.
    const char* inherited = getenv("ZELTO_PAINT_DIFF_DISC");
    const char* umd0 = getenv("ZELTO_UMD0");
    if (inherited != nullptr && inherited[0] != '\0') {
        real_disc_dir = inherited;
    } else if (umd0 != nullptr && umd0[0] != '\0') {
        real_disc_dir = umd0;
    } else {
        // As the platform finds it: the disc beside the program.
        char exe[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string dir = n > 0 ? std::string(exe, (size_t)n) : std::string(".");
        dir = dir.substr(0, dir.find_last_of('/'));
        real_disc_dir = dir + "/disc";
    }
    setenv("ZELTO_UMD0", real_disc_dir.c_str(), 1);
    setenv("ZELTO_PAINT_DIFF_DISC", real_disc_dir.c_str(), 1);

    // The sprites and sounds come from the real disc; levels from this process's own.
    initial_state = harness::game().state;
    free_game();
    for (const Sprite& sprite : all_sprites) {
        FUZZ_CHECK(sprite.meta.width > 0 && sprite.meta.height > 0,
                   "the sprites must be on the disc %s (set ZELTO_UMD0 to a build's disc)",
                   real_disc_dir.c_str());
    }
    mkdir(scratch_disc().c_str(), 0700);
    mkdir((scratch_disc() + "/resources").c_str(), 0700);
    mkdir((scratch_disc() + "/resources/levels").c_str(), 0700);
    setenv("ZELTO_UMD0", scratch_disc().c_str(), 1);
}

const std::string& real_disc() {
    return real_disc_dir;
}

std::vector<uint64_t> play(const Plan& plan, uint32_t capture_frame,
                           std::vector<uint8_t>* picture) {
    setup();
    fuzz::write_file(scratch_level(), plan.level_file.data(), plan.level_file.size());
    fresh_game();
    // The reference painting has no SIMD paths and refuses them all.
    if (!paint_select((PaintSimd)plan.simd)) {
        paint_select(PAINT_SIMD_NONE);
    }

    std::vector<uint64_t> hashes;
    hashes.reserve(plan.frames);
    for (const Run& run : plan.runs) {
        for (uint32_t i = 0; i < run.frames; ++i) {
            harness::frame(run.held, i == 0 ? run.taps : 0);
            const Color* const shown = static_cast<const Color*>(host_displayed_buffer());
            hashes.push_back(picture_hash(shown));
            if (hashes.size() == capture_frame && picture != nullptr) {
                copy_picture(shown, picture);
            }
        }
    }
    free_game();
    return hashes;
}

} // namespace paint_diff
