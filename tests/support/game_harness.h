// Runs the game in-process frame by frame through main's own frame, on the headless platform.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <functional>

#include "frame/game_frame.h"
#include "graphics/color.h"
#include "graphics/screen_buffer.h"
#include "platform/ctrl.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "utils/exit_callback.h"
#include "utils/input.h"

namespace harness {

// The one game of a test process: the states are built once, as at start-up.
struct Game {
    GameState state = {};
    GameFrame clock = {};
    unsigned held = 0;
    uint64_t frames = 0;
};

inline Game& game() {
    static Game* the_game = [] {
        Game* g = new Game();
        game_frame_init(&g->clock, &g->state);
        return g;
    }();
    return *the_game;
}

// One frame of the game with `held` down at the latch read and `tapped` pressed and released
// before it.
inline void frame(unsigned held = 0, unsigned tapped = 0) {
    Game& g = game();
    const unsigned went_down = held & ~g.held;
    const unsigned went_up = g.held & ~held;
    if (went_up) host_pad_release(went_up);
    if (went_down) host_pad_press(went_down);
    if (tapped) {
        host_pad_press(tapped);
        host_pad_release(tapped & ~held);
    }
    g.held = held;
    game_frame_run(&g.clock, &g.state, 1, nullptr, nullptr);
    ++g.frames;
}

inline void frames(int n, unsigned held = 0) {
    for (int i = 0; i < n; ++i) frame(held);
}

// Runs the game as main does, with its exit callback, until the exit request; in every frame,
// after the update and before the picture is shown, mid_frame gets the frame's number (from 1).
// Then prints "<frames> frames, <blanks> blanks, last shown: yes|no" on standard error, the last
// telling whether the final frame's drawing reached the display, and ends the program the game's
// way.
[[noreturn]] inline void run_until_exit(const std::function<void(int)>& mid_frame) {
    setup_callbacks();
    Game& g = game();
    const uint32_t blanks_before = host_frame_number();
    struct Frame {
        const std::function<void(int)>& mid_frame;
        int count;
        const Color* drawn;
    } f = {mid_frame, 0, nullptr};
    bool shown = false;
    while (running()) {
        game_frame_run(
            &g.clock, &g.state, 1,
            [](void* cb_ptr) {
                Frame* frame = static_cast<Frame*>(cb_ptr);
                ++frame->count;
                frame->drawn = draw_buffer;
                frame->mid_frame(frame->count);
            },
            &f);
        shown = host_displayed_buffer() == f.drawn;
    }
    fprintf(stderr, "%d frames, %u blanks, last shown: %s\n", f.count,
            host_frame_number() - blanks_before, shown ? "yes" : "no");
    sceKernelExitGame();
}

// True when every visible pixel of the shown frame is opaque white.
inline bool shown_frame_is_white() {
    const Color* shown = static_cast<const Color*>(host_displayed_buffer());
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const Color c = shown[y * BUFFER_WIDTH + x];
            if (c.red != 255 || c.green != 255 || c.blue != 255 || c.alpha != 255) return false;
        }
    }
    return true;
}

} // namespace harness
