// The console in a web page. There are no threads: the game's frame loop runs on the page's own
// thread and gives the page back at every vertical blank, where the wait is an asynchronous
// one (the build's ASYNCIFY, with only the functions from main down to that wait rewritten).
//
// The blank falls on the same fixed 60 Hz schedule as the window's (vblank_pacer.h), met on the
// browser's animation frames, so the game runs at 60 Hz on 60, 120 and 144 Hz monitors; the
// console's clock advances one blank period a blank. While the page is hidden the browser gives
// no animation frames: the clock stands still, and the schedule starts again from the moment
// the page is shown, so an absence never pours into the game's time step.
//
// ZELTO_CLOCK=headless is zelto-headless's clock: one blank period a blank and no waiting, the
// page being given back only now and then so that it keeps answering (and, with ZELTO_STEP=1,
// held at every blank until the page lets it go on: the tests' way to press keys between two
// known frames).
//
// The pad is the keyboard, by KeyboardEvent.code so that the keys stay put on any layout, and
// every game controller in the standard mapping, by position as in the window.
#include <string>

#include <emscripten.h>
#include <emscripten/html5.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/common/backend.h"
#include "platform/common/host_options.h"
#include "platform/common/pad.h"
#include "platform/common/vblank_pacer.h"
#include "platform/ctrl.h"
#include "platform/host.h"
#include "platform/host_audio.h"

#define WEB_SCREEN_WIDTH 480
#define WEB_SCREEN_HEIGHT 272
// Past this, the left stick counts as an arrow (axes run from -1 to 1).
#define WEB_STICK_DEAD_ZONE 0.25
// Past this, an analogue trigger counts as its shoulder button (0 to 1).
#define WEB_TRIGGER_THRESHOLD 0.5
#define WEB_MAX_GAMEPADS 8

// The page's side (host.js). Each blank wait resolves on an animation frame, or at once.
EM_ASYNC_JS(int, web_js_wait_until, (double deadline_ms),
            { return await Module.zeltoHost.waitUntil(deadline_ms); });
EM_ASYNC_JS(void, web_js_yield, (), { await Module.zeltoHost.yieldToPage(); });
EM_JS(int, web_js_wants_yield, (), { return Module.zeltoHost.wantsYield() ? 1 : 0; });
EM_JS(void, web_js_present, (const void* pixels, int width, int height),
      { Module.zeltoHost.present(pixels, width, height); });
EM_JS(void, web_js_blank, (uint32_t frame, int entering),
      { Module.zeltoHost.blank(frame, entering); });
EM_JS(void, web_js_started, (int headless, int step),
      { Module.zeltoHost.started(headless, step); });
EM_JS(void, web_js_end, (int status), { Module.zeltoHost.ended(status); });
EM_JS(void, web_js_save_written, (), { Module.zeltoHost.persistSaveData(); });

typedef struct WebKeyBinding_st {
    const char* code;
    uint32_t button;
} WebKeyBinding;

static const WebKeyBinding key_bindings[] = {
    {"ArrowLeft", PSP_CTRL_LEFT},    {"ArrowRight", PSP_CTRL_RIGHT},
    {"ArrowUp", PSP_CTRL_UP},        {"ArrowDown", PSP_CTRL_DOWN},
    {"KeyZ", PSP_CTRL_CROSS},        {"KeyX", PSP_CTRL_CIRCLE},
    {"KeyA", PSP_CTRL_SQUARE},       {"KeyS", PSP_CTRL_TRIANGLE},
    {"KeyQ", PSP_CTRL_LTRIGGER},     {"KeyW", PSP_CTRL_RTRIGGER},
    {"Enter", PSP_CTRL_START},       {"NumpadEnter", PSP_CTRL_START},
    {"ShiftRight", PSP_CTRL_SELECT}, {"Backspace", PSP_CTRL_SELECT},
    {"KeyG", PSP_CTRL_NOTE},
};
#define WEB_KEY_COUNT (sizeof key_bindings / sizeof key_bindings[0])

// The standard mapping's buttons, by position: 0 south, 1 east, 2 west, 3 north, 4 and 5 the
// shoulders, 6 and 7 the triggers, 8 back, 9 start, 12 to 15 the d-pad.
static const uint32_t gamepad_bindings[] = {
    PSP_CTRL_CROSS,
    PSP_CTRL_CIRCLE,
    PSP_CTRL_SQUARE,
    PSP_CTRL_TRIANGLE,
    PSP_CTRL_LTRIGGER,
    PSP_CTRL_RTRIGGER,
    0,
    0,
    PSP_CTRL_SELECT,
    PSP_CTRL_START,
    0,
    0,
    PSP_CTRL_UP,
    PSP_CTRL_DOWN,
    PSP_CTRL_LEFT,
    PSP_CTRL_RIGHT,
};
#define WEB_GAMEPAD_BUTTON_COUNT (sizeof gamepad_bindings / sizeof gamepad_bindings[0])
#define WEB_GAMEPAD_LEFT_TRIGGER 6
#define WEB_GAMEPAD_RIGHT_TRIGGER 7

static bool web_started = false;
static bool headless_clock = false; // ZELTO_CLOCK=headless
static bool step_mode = false;      // ZELTO_STEP=1
static VblankPacer pacer = {0, 0, 0};
static uint32_t console_clock = 0;
static bool key_held[WEB_KEY_COUNT];
static uint32_t gamepad_buttons[WEB_MAX_GAMEPADS];
static bool gamepad_known[WEB_MAX_GAMEPADS];
static bool gamepads_polled = false; // the browser has the Gamepad API
// The picture as the canvas takes it: 480 pixels a row, alpha set (the display ignores it).
static unsigned char canvas_pixels[WEB_SCREEN_WIDTH * WEB_SCREEN_HEIGHT * 4];

static int64_t web_now_ns(void) {
    return (int64_t)(emscripten_get_now() * 1e6);
}

static void web_publish_pad(void) {
    uint32_t buttons = 0;
    for (size_t i = 0; i < WEB_KEY_COUNT; ++i) {
        if (key_held[i]) {
            buttons |= key_bindings[i].button;
        }
    }
    for (int i = 0; i < WEB_MAX_GAMEPADS; ++i) {
        buttons |= gamepad_buttons[i];
    }
    pad_live_set(buttons);
}

static EM_BOOL web_on_key(int type, const EmscriptenKeyboardEvent* event, void*) {
    bool bound = false;
    for (size_t i = 0; i < WEB_KEY_COUNT; ++i) {
        if (strcmp(event->code, key_bindings[i].code) == 0) {
            bound = true;
            if (!event->repeat) {
                key_held[i] = type == EMSCRIPTEN_EVENT_KEYDOWN;
            }
        }
    }
    if (bound) {
        web_publish_pad();
    }
    // A bound key is the game's alone: the arrows do not scroll the page.
    return bound ? EM_TRUE : EM_FALSE;
}

// Keys let go while the canvas had no focus never come up: they are let go with it. The canvas
// loses the focus too when another window takes it; a level being played pauses then.
static EM_BOOL web_on_blur(int, const EmscriptenFocusEvent*, void*) {
    for (size_t i = 0; i < WEB_KEY_COUNT; ++i) {
        key_held[i] = false;
    }
    web_publish_pad();
    host_focus_lost();
    return EM_FALSE;
}

// A hidden tab runs no frames; the level pauses at the first frame back.
static EM_BOOL web_on_visibility(int, const EmscriptenVisibilityChangeEvent* event, void*) {
    if (event->hidden) {
        host_focus_lost();
    }
    return EM_FALSE;
}

static EM_BOOL web_on_gamepad(int type, const EmscriptenGamepadEvent* event, void*) {
    if (type == EMSCRIPTEN_EVENT_GAMEPADCONNECTED) {
        printf("zelto: game controller %ld connected: %s (%s mapping)\n", event->index, event->id,
               event->mapping[0] != '\0' ? event->mapping : "no standard");
    } else {
        printf("zelto: game controller %ld disconnected\n", event->index);
    }
    return EM_TRUE;
}

static uint32_t web_gamepad_state(const EmscriptenGamepadEvent* pad) {
    uint32_t buttons = 0;
    const int count = pad->numButtons < (int)WEB_GAMEPAD_BUTTON_COUNT
                          ? pad->numButtons
                          : (int)WEB_GAMEPAD_BUTTON_COUNT;
    for (int b = 0; b < count; ++b) {
        const bool triggers = b == WEB_GAMEPAD_LEFT_TRIGGER || b == WEB_GAMEPAD_RIGHT_TRIGGER;
        if (triggers) {
            if (pad->analogButton[b] > WEB_TRIGGER_THRESHOLD) {
                buttons |= b == WEB_GAMEPAD_LEFT_TRIGGER ? PSP_CTRL_LTRIGGER : PSP_CTRL_RTRIGGER;
            }
        } else if (pad->digitalButton[b]) {
            buttons |= gamepad_bindings[b];
        }
    }
    if (pad->numAxes >= 2) {
        if (pad->axis[0] < -WEB_STICK_DEAD_ZONE) {
            buttons |= PSP_CTRL_LEFT;
        } else if (pad->axis[0] > WEB_STICK_DEAD_ZONE) {
            buttons |= PSP_CTRL_RIGHT;
        }
        if (pad->axis[1] < -WEB_STICK_DEAD_ZONE) {
            buttons |= PSP_CTRL_UP;
        } else if (pad->axis[1] > WEB_STICK_DEAD_ZONE) {
            buttons |= PSP_CTRL_DOWN;
        }
    }
    return buttons;
}

// Controllers are read, not told about: each pump takes their state now. One that is gone (or
// not in the standard mapping, whose buttons mean nothing known) holds nothing.
static void web_poll_gamepads(void) {
    if (!gamepads_polled || emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS) {
        return;
    }
    const int count = emscripten_get_num_gamepads();
    bool changed = false;
    for (int i = 0; i < WEB_MAX_GAMEPADS; ++i) {
        EmscriptenGamepadEvent pad = {};
        uint32_t buttons = 0;
        bool present = false;
        if (i < count && emscripten_get_gamepad_status(i, &pad) == EMSCRIPTEN_RESULT_SUCCESS &&
            pad.connected) {
            present = true;
            if (strcmp(pad.mapping, "standard") == 0) {
                buttons = web_gamepad_state(&pad);
            } else if (!gamepad_known[i]) {
                fprintf(stderr,
                        "zelto: game controller %d (%s) has no standard mapping; it is "
                        "ignored\n",
                        i, pad.id);
            }
        }
        gamepad_known[i] = present;
        if (buttons != gamepad_buttons[i]) {
            gamepad_buttons[i] = buttons;
            changed = true;
        }
    }
    if (changed) {
        web_publish_pad();
    }
}

void backend_configure(HostOptions* options) {
    const char* clock = host_env("ZELTO_CLOCK");
    if (clock == nullptr || strcmp(clock, "steady") == 0) {
        headless_clock = false;
    } else if (strcmp(clock, "headless") == 0) {
        headless_clock = true;
    } else {
        host_fail(2, "ZELTO_CLOCK must be steady or headless, got '%s'", clock);
    }
    if (const char* step = host_env("ZELTO_STEP")) {
        if (strcmp(step, "0") != 0 && strcmp(step, "1") != 0) {
            host_fail(2, "ZELTO_STEP must be 0 or 1, got '%s'", step);
        }
        step_mode = step[0] == '1';
        if (step_mode && !headless_clock) {
            host_fail(2, "ZELTO_STEP needs ZELTO_CLOCK=headless");
        }
    }
    // A scripted run ends with its script, as zelto-headless's does, when it runs as fast as it
    // can; at 60 Hz the keyboard takes over once the script has ended, as in the window.
    if (headless_clock && options->frame_limit == 0 && options->has_script) {
        options->frame_limit = options->script.frame_count > 1 ? options->script.frame_count : 1;
    }
}

void backend_start(const HostOptions* options) {
    web_started = true;
    console_clock = options->has_clock_start ? options->clock_start : 0;
    vblank_pacer_start(&pacer, web_now_ns());
    emscripten_set_keydown_callback("#canvas", nullptr, EM_FALSE, web_on_key);
    emscripten_set_keyup_callback("#canvas", nullptr, EM_FALSE, web_on_key);
    emscripten_set_blur_callback("#canvas", nullptr, EM_FALSE, web_on_blur);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, web_on_visibility);
    gamepads_polled = emscripten_set_gamepadconnected_callback(nullptr, EM_FALSE, web_on_gamepad) ==
                          EMSCRIPTEN_RESULT_SUCCESS &&
                      emscripten_set_gamepaddisconnected_callback(
                          nullptr, EM_FALSE, web_on_gamepad) == EMSCRIPTEN_RESULT_SUCCESS;
    web_js_started(headless_clock ? 1 : 0, step_mode ? 1 : 0);
}

ReplayClock backend_clock_mode(void) {
    return headless_clock ? REPLAY_CLOCK_HEADLESS : REPLAY_CLOCK_STEADY;
}

uint32_t backend_clock(void) {
    return console_clock;
}

void backend_clock_set(uint32_t microseconds) {
    console_clock = microseconds;
}

void backend_wait_vblank(void) {
    web_js_blank(host_frame_number() + 1, 1);
    if (headless_clock) {
        if (web_js_wants_yield() != 0) {
            web_js_yield();
        }
        // Unsigned: wraps at 2^32 as the console's counter does.
        console_clock += VBLANK_PERIOD_MICROSECONDS;
    } else {
        const int64_t now = web_now_ns();
        int64_t deadline = now;
        const VblankStep step = vblank_pacer_next(&pacer, now, &deadline);
        // A blank already due waits only to give the page back now and then: a game that cannot
        // keep up still lets the page take its events and show its pictures. A wait that saw
        // the page hidden starts the schedule again from now: the blank it ends is one blank
        // period on the console's clock, however long the page was away.
        if ((now < deadline || web_js_wants_yield() != 0) &&
            web_js_wait_until((double)deadline / 1e6) != 0) {
            vblank_pacer_start(&pacer, web_now_ns());
        }
        console_clock += step.clock_step;
        if (step.jumped) {
            fprintf(stderr,
                    "zelto: the page fell more than %d blanks behind the 60 Hz schedule; the "
                    "clock jumps %.1f ms\n",
                    VBLANK_MAX_BLANKS_BEHIND, step.clock_step / 1000.0);
        }
    }
    web_js_blank(host_frame_number() + 1, 0);
}

void backend_present(const void* buffer, int stride) {
    const unsigned char* const rows = static_cast<const unsigned char*>(buffer);
    for (int y = 0; y < WEB_SCREEN_HEIGHT; ++y) {
        const unsigned char* from = rows + (size_t)y * (size_t)stride * 4;
        unsigned char* to = canvas_pixels + (size_t)y * WEB_SCREEN_WIDTH * 4;
        memcpy(to, from, WEB_SCREEN_WIDTH * 4);
        for (int x = 0; x < WEB_SCREEN_WIDTH; ++x) {
            to[x * 4 + 3] = 255;
        }
    }
    web_js_present(canvas_pixels, WEB_SCREEN_WIDTH, WEB_SCREEN_HEIGHT);
}

void backend_frame_shown(uint32_t, const void*, int) {
}

void backend_pump(void) {
    if (web_started) {
        web_poll_gamepads();
    }
}

void backend_shutdown(void) {
    if (!web_started) {
        return;
    }
    web_started = false;
    host_audio_close();
}

void backend_exit(int status) {
    web_js_end(status);
    // The game's code stops here for good; the page stays, with what the run wrote.
    emscripten_force_exit(status);
    __builtin_unreachable();
}

void backend_save_written(void) {
    web_js_save_written();
}

// The page's memory stick is a folder kept on the browser's storage, named by ZELTO_MS0 when
// this tab keeps the save (host.js). Without it there is none: the test mode, like
// zelto-headless, and a tab whose save another tab keeps, play without saving.
std::string backend_memory_stick_folder(void) {
    return std::string();
}

// The extras are on in the page, as in the window; the test mode shows zelto-headless's frames.
// Asked before backend_configure reads the clock setting, so read here.
bool backend_extras_default(void) {
    const char* clock = host_env("ZELTO_CLOCK");
    return clock == nullptr || strcmp(clock, "headless") != 0;
}

EM_JS(void, web_js_set_title, (const char* title), { document.title = UTF8ToString(title); });

void backend_set_title(const char* title) {
    web_js_set_title(title != nullptr ? title : "");
}

// ------------------------------------------------------------ for the page (host.js)

extern "C" {

EMSCRIPTEN_KEEPALIVE uint32_t web_frame_number(void) {
    return host_frame_number();
}

EMSCRIPTEN_KEEPALIVE uint32_t web_console_clock(void) {
    return console_clock;
}

EMSCRIPTEN_KEEPALIVE void web_request_exit(void) {
    host_request_exit();
}

// The page's shared level (host.js): its bytes are what the game opens at the console path.
EMSCRIPTEN_KEEPALIVE void web_serve_file(const char* path, const void* bytes, size_t size) {
    host_file_serve(path, bytes, size);
}

} // extern "C"
