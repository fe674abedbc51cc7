// The console in a window. The vertical blank falls on a fixed 60 Hz schedule of the monotonic
// clock, whatever the monitor does (vblank_pacer.h), and the console's microsecond clock
// advances one blank period at each blank, so a run shows the frames it shows headless. With
// ZELTO_CLOCK=wall the clock is the desktop's monotonic clock instead, and a frame that overruns
// waits for the next point of the schedule after it. The shown buffer is uploaded to a
// streaming texture and scaled by whole numbers, nearest pixel.
#include <SDL.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#if ZELTO_SDL_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include "platform/common/backend.h"
#include "platform/common/host_options.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/kernel.h"
#include "platform/headless/capture.h"
#include "platform/sdl/board_client.h"
#include "platform/sdl/board_files.h"
#include "platform/sdl/sdl_pad.h"
#include "platform/common/vblank_pacer.h"
#include "platform/sdl/window_title.h"

#define SDL_SCREEN_WIDTH 480
#define SDL_SCREEN_HEIGHT 272
#define SDL_BLANKS_PER_SECOND 60
#define SDL_MAX_SCALE 16
// Blanks a stall of the window's own may fall in: the one it happens before, and the first
// frame shown after it, which may wait on the display again.
#define SDL_EXCUSED_BLANKS 2

static SDL_Window* window = nullptr;
static SDL_Renderer* renderer = nullptr; // null when no renderer could be had: no picture
static SDL_Texture* texture = nullptr;
static bool sdl_started = false;
static int window_scale = 0; // 0: chosen from the display
static bool start_fullscreen = false;
static ReplayClock clock_mode = REPLAY_CLOCK_STEADY;
static VblankPacer pacer = {0, 0, 0};         // the blanks' schedule
static std::atomic<uint32_t> steady_clock{0}; // REPLAY_CLOCK_STEADY: the console's clock
static std::atomic<uint32_t> clock_offset{0}; // REPLAY_CLOCK_WALL: added to the monotonic µs
// The display's connection is gone: SDL's calls on it return at once, and nothing tears down what
// was made on it.
static std::atomic<bool> display_lost{false};
static std::string window_subtitle; // after the name in the title; empty: none

#if ZELTO_SDL_X11
// The display on X11, where the backend writes the window's names itself; null elsewhere.
typedef struct {
    Display* display;
    Atom net_wm_name;
    Atom utf8_string;
    Atom compound_text;
} SdlX11Window;
static SdlX11Window x11 = {nullptr, None, None, None};
#endif

static int64_t sdl_monotonic_ns(void) {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static int64_t sdl_now_ns(void*) {
    return sdl_monotonic_ns();
}

static void sdl_sleep_until_ns(void*, int64_t deadline) {
    struct timespec until = {(time_t)(deadline / 1000000000), (long)(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

static const VblankTime sdl_time = {sdl_now_ns, sdl_sleep_until_ns, nullptr};

// The clock a replay brings: a version 2 replay says how it was recorded, and the window keeps
// the same pace (a headless run's clock is the steady one); ZELTO_CLOCK may not say otherwise.
static void sdl_configure_clock(const HostOptions* options) {
    const char* clock = host_env("ZELTO_CLOCK");
    if (options->replaying) {
        if (clock != nullptr) {
            host_fail(2,
                      "ZELTO_REPLAY plays the recorded clock; ZELTO_CLOCK cannot be used with it");
        }
        const bool wall =
            options->has_replay_start && options->replay_start.clock == REPLAY_CLOCK_WALL;
        clock_mode = wall ? REPLAY_CLOCK_WALL : REPLAY_CLOCK_STEADY;
        return;
    }
    if (clock == nullptr || SDL_strcmp(clock, "steady") == 0) {
        clock_mode = REPLAY_CLOCK_STEADY;
    } else if (SDL_strcmp(clock, "wall") == 0) {
        clock_mode = REPLAY_CLOCK_WALL;
    } else {
        host_fail(2, "ZELTO_CLOCK must be steady or wall, got '%s'", clock);
    }
}

// ZELTO_CAPTURE and ZELTO_CAPTURE_FRAMES, as zelto-headless has them: the pictures shown at
// these blanks, as PNG files in the folder (there already). Writing one takes the window some
// milliseconds, so a capture's frame may be late.
static std::string capture_dir;
static std::vector<uint32_t> capture_frames; // sorted

static void sdl_configure_captures(void) {
    const char* dir = host_env("ZELTO_CAPTURE");
    const char* frames = host_env("ZELTO_CAPTURE_FRAMES");
    if ((dir == nullptr) != (frames == nullptr)) {
        host_fail(2, "ZELTO_CAPTURE and ZELTO_CAPTURE_FRAMES go together: the folder and the "
                     "frames, e.g. 3,10");
    }
    if (dir == nullptr) {
        return;
    }
    for (const char* at = frames; *at != '\0';) {
        char* end = nullptr;
        const unsigned long frame = strtoul(at, &end, 10);
        if (end == at || frame < 1 || frame > UINT32_MAX || (*end != ',' && *end != '\0') ||
            *at < '0' || *at > '9') {
            host_fail(2,
                      "ZELTO_CAPTURE_FRAMES must be frame numbers from 1, separated by "
                      "commas, e.g. 3,10; got '%s'",
                      frames);
        }
        capture_frames.push_back((uint32_t)frame);
        at = *end == ',' ? end + 1 : end;
    }
    std::sort(capture_frames.begin(), capture_frames.end());
    capture_dir = dir;
}

void backend_configure(HostOptions* options) {
    sdl_configure_clock(options);
    sdl_configure_captures();
    board_client_configure();
    if (const char* scale = host_env("ZELTO_SCALE")) {
        uint32_t value = 0;
        if (!host_parse_u32(scale, &value) || value < 1 || value > SDL_MAX_SCALE) {
            host_fail(2, "ZELTO_SCALE must be a whole number from 1 to %d, got '%s'", SDL_MAX_SCALE,
                      scale);
        }
        window_scale = (int)value;
    }
    if (const char* fullscreen = host_env("ZELTO_FULLSCREEN")) {
        if (SDL_strcmp(fullscreen, "0") != 0 && SDL_strcmp(fullscreen, "1") != 0) {
            host_fail(2, "ZELTO_FULLSCREEN must be 0 or 1, got '%s'", fullscreen);
        }
        start_fullscreen = fullscreen[0] == '1';
    }
}

// 2, or less when the display is too small for it.
static int sdl_default_scale(void) {
    SDL_Rect usable = {0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        return 2;
    }
    const int fit_x = usable.w / SDL_SCREEN_WIDTH;
    const int fit_y = usable.h / SDL_SCREEN_HEIGHT;
    const int fit = fit_x < fit_y ? fit_x : fit_y;
    // The tighter side decides: 1920 by 1040 fits 4 across and 3 down, so 3, capped to 2; 800 by
    // 600 fits 1 and 2, so 1. A display smaller than the picture gives 0, raised to 1 so that the
    // window has a size.
    return fit < 1 ? 1 : (fit < 2 ? fit : 2);
}

static void sdl_open_picture(void) {
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer == nullptr) {
        fprintf(stderr, "zelto: no renderer, the game runs without a picture: %s\n",
                SDL_GetError());
        return;
    }
    SDL_RenderSetLogicalSize(renderer, SDL_SCREEN_WIDTH, SDL_SCREEN_HEIGHT);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                SDL_SCREEN_WIDTH, SDL_SCREEN_HEIGHT);
    if (texture == nullptr) {
        fprintf(stderr, "zelto: no texture, the game runs without a picture: %s\n", SDL_GetError());
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        return;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    // The display ignores alpha.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
}

#if ZELTO_SDL_X11
// Xlib's own answer to a lost connection (the X server gone, the window killed with xkill) is
// exit(1) from inside the call that noticed it, in the middle of a frame. Instead the game is
// asked to quit, each later call on the display returns at once, and the run ends the usual way
// with its recording complete.
static int sdl_x11_connection_lost(Display*) {
    display_lost.store(true);
    host_cut_short(1, "lost the display");
    return 0;
}

// Called after sdl_x11_connection_lost; returning is what keeps the program going.
static void sdl_x11_connection_lost_exit(Display*, void*) {
}

static void sdl_watch_x11_connection(void) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    XSetIOErrorHandler(sdl_x11_connection_lost);
    XSetIOErrorExitHandler(info.info.x11.display, sdl_x11_connection_lost_exit, nullptr);
    x11.display = info.info.x11.display;
    x11.net_wm_name = XInternAtom(x11.display, "_NET_WM_NAME", False);
    x11.utf8_string = XInternAtom(x11.display, "UTF8_STRING", False);
    x11.compound_text = XInternAtom(x11.display, "COMPOUND_TEXT", False);
}

// SDL converts the title through the C library's locale, which the game leaves at "C": there
// _NET_WM_NAME, which the desktops show, keeps its old text whenever the title is not plain
// ASCII, and WM_NAME gets the UTF-8 bytes marked as Latin-1. Both are written here instead,
// after SDL's own, whatever the locale: _NET_WM_NAME in UTF-8, and WM_NAME, which older
// window managers read, in Latin-1 or compound text as they expect.
static void sdl_x11_name_window(const std::string& title) {
    // Asked each time: a renderer may have SDL make the window again, under another id.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (x11.display == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    const ::Window named = info.info.x11.window;
    XChangeProperty(x11.display, named, x11.net_wm_name, x11.utf8_string, 8, PropModeReplace,
                    (const unsigned char*)title.data(), (int)title.size());
    const WindowTitleX11Name name = window_title_x11_name(title);
    XChangeProperty(x11.display, named, XA_WM_NAME, name.compound ? x11.compound_text : XA_STRING,
                    8, PropModeReplace, (const unsigned char*)name.bytes.data(),
                    (int)name.bytes.size());
    XFlush(x11.display);
}
#endif

// The title in the window's bar and in the desktop's list of windows.
static void sdl_name_window(const char* text) {
    if (window == nullptr || display_lost.load()) {
        return;
    }
    const std::string title = window_title_utf8(text);
    SDL_SetWindowTitle(window, title.c_str());
#if ZELTO_SDL_X11
    sdl_x11_name_window(title);
#endif
}

// "Zelto 1.1", and the subtitle after a dash when there is one.
static std::string sdl_window_title(void) {
    char name[64] = {};
    SDL_snprintf(name, sizeof name, "%s %u.%u", module_info.name,
                 (unsigned)module_info.version_major, (unsigned)module_info.version_minor);
    return window_subtitle.empty() ? std::string(name)
                                   : std::string(name) + " - " + window_subtitle;
}

void backend_set_subtitle(const char* text) {
    window_subtitle = text;
    sdl_name_window(sdl_window_title().c_str());
}

void backend_start(const HostOptions* options) {
    // Quit signals are the platform's own; controllers by position, not by label.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        host_fail(1, "cannot open the display: %s", SDL_GetError());
    }
    sdl_started = true;
    // Without a display SDL falls back on a driver that shows nothing, and the game would run
    // unseen for good. Only asked for by name (SDL_VIDEODRIVER=dummy, as the tests do) is one
    // of those taken.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (host_env("SDL_VIDEODRIVER") == nullptr && driver != nullptr &&
        (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
        host_fail(2, "no display (is DISPLAY or WAYLAND_DISPLAY set?); zelto-headless runs "
                     "without one");
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        fprintf(stderr, "zelto: no game controllers, the keyboard only: %s\n", SDL_GetError());
    }

    const std::string title = window_title_utf8(sdl_window_title().c_str());
    const int scale = window_scale != 0 ? window_scale : sdl_default_scale();
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              SDL_SCREEN_WIDTH * scale, SDL_SCREEN_HEIGHT * scale,
                              SDL_WINDOW_RESIZABLE |
                                  (start_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (window == nullptr) {
        host_fail(1, "cannot open the window: %s", SDL_GetError());
    }
    SDL_SetWindowMinimumSize(window, SDL_SCREEN_WIDTH, SDL_SCREEN_HEIGHT);
#if ZELTO_SDL_X11
    sdl_watch_x11_connection();
#endif
    sdl_open_picture();
    sdl_name_window(title.c_str()); // a map's name may be more than ASCII

    const int64_t origin = sdl_monotonic_ns();
    vblank_pacer_start(&pacer, origin);
    // Before the first blank the game opens the audio device (about 100 ms where there is no
    // sound card, while SDL tries each driver) and loads its sounds: the run starts after that.
    vblank_pacer_excuse(&pacer, SDL_EXCUSED_BLANKS);
    const uint32_t start = options->has_clock_start ? options->clock_start : 0;
    steady_clock.store(start);
    clock_offset.store(start - (uint32_t)(origin / 1000));
    // The captures' folder, made as zelto-headless makes it.
    const int made = capture_dir.empty() ? 0 : board_folder_make(capture_dir);
    if (made != 0) {
        host_fail(2, "ZELTO_CAPTURE: cannot make the folder '%s': %s", capture_dir.c_str(),
                  strerror(-made));
    }
    board_client_start(options);
}

ReplayClock backend_clock_mode(void) {
    return clock_mode;
}

uint32_t backend_clock(void) {
    if (clock_mode == REPLAY_CLOCK_STEADY) {
        return steady_clock.load();
    }
    // Truncated to 32 bits: the count wraps at 2^32 as the console's does.
    return (uint32_t)(sdl_monotonic_ns() / 1000) + clock_offset.load();
}

void backend_clock_set(uint32_t microseconds) {
    steady_clock.store(microseconds);
    clock_offset.store(microseconds - (uint32_t)(sdl_monotonic_ns() / 1000));
}

void backend_wait_vblank(void) {
    if (clock_mode == REPLAY_CLOCK_STEADY) {
        const VblankStep step = vblank_pacer_wait(&pacer, &sdl_time);
        // Unsigned: wraps at 2^32 as the console's counter does.
        steady_clock.fetch_add(step.clock_step);
        if (step.jumped) {
            fprintf(stderr,
                    "zelto: the window fell more than %d blanks behind the 60 Hz schedule; the "
                    "clock jumps %.1f ms\n",
                    VBLANK_MAX_BLANKS_BEHIND, step.clock_step / 1000.0);
        }
        return;
    }
    // The next point of the schedule after now: a frame that overran skips the blanks it missed.
    const int64_t now = sdl_monotonic_ns();
    const int64_t next_blank = (now - pacer.origin_ns) * SDL_BLANKS_PER_SECOND / 1000000000 + 1;
    sdl_sleep_until_ns(nullptr, vblank_pacer_blank_time(&pacer, next_blank));
}

void backend_present(const void* buffer, int stride) {
    if (texture == nullptr) {
        return;
    }
    // The stride counts pixels and SDL wants bytes, so 512 becomes a pitch of 2048.
    SDL_UpdateTexture(texture, nullptr, buffer, stride * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void backend_frame_shown(uint32_t frame, const void* buffer, int stride) {
    if (!std::binary_search(capture_frames.begin(), capture_frames.end(), frame)) {
        return;
    }
    char name[32] = {};
    snprintf(name, sizeof name, "/frame_%06u.png", frame);
    const std::string path = capture_dir + name;
    if (!capture_write_png(path.c_str(), buffer, stride)) {
        host_fail(1, "ZELTO_CAPTURE: cannot write '%s': %s", path.c_str(), strerror(errno));
    }
}

// $XDG_DATA_HOME/zelto/ms0, or ~/.local/share/zelto/ms0: a relative XDG_DATA_HOME is ignored,
// as the XDG base directories say.
std::string backend_memory_stick_folder(void) {
    const char* data_home = host_env("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        return std::string(data_home) + "/zelto/ms0";
    }
    const char* home = host_env("HOME");
    if (home == nullptr || home[0] != '/') {
        return std::string();
    }
    return std::string(home) + "/.local/share/zelto/ms0";
}

bool backend_extras_default(void) {
    return true;
}

// The game's own title, unless a map played from its file names itself there (the subtitle).
void backend_set_title(const char* title) {
    if (window_subtitle.empty()) {
        sdl_name_window(title);
    }
}

static void sdl_toggle_fullscreen(void) {
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // SDL waits for the window manager to answer (about 100 ms without one, under a plain X
    // server); that wait is the window's, not the run's.
    vblank_pacer_excuse(&pacer, SDL_EXCUSED_BLANKS);
}

// Keys of the host rather than of the pad; true when the event was one.
static bool sdl_host_key(const SDL_KeyboardEvent* key) {
    // Ignoring repeats makes a held F11 toggle once instead of flickering between the two modes.
    if (key->type != SDL_KEYDOWN || key->repeat != 0) {
        return false;
    }
    switch (key->keysym.scancode) {
    case SDL_SCANCODE_ESCAPE:
        host_request_exit();
        return true;
    case SDL_SCANCODE_F11:
        sdl_toggle_fullscreen();
        return true;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        // Without Alt, Return must fall through to the pad, where it is bound to START.
        if ((key->keysym.mod & KMOD_ALT) != 0) {
            sdl_toggle_fullscreen();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void backend_pump(void) {
    if (!sdl_started) {
        return;
    }
    SDL_Event event = {};
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            host_request_exit();
        } else if (event.type == SDL_WINDOWEVENT &&
                   event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            host_focus_lost();
            sdl_pad_handle(&event);
        } else if (event.type == SDL_KEYDOWN && sdl_host_key(&event.key)) {
            continue;
        } else {
            sdl_pad_handle(&event);
        }
    }
}

void backend_shutdown(void) {
    board_client_stop();
    if (!sdl_started) {
        return;
    }
    sdl_started = false;
    host_audio_close();
    sdl_pad_close();
    if (display_lost.load()) {
        return; // the process ends; what was made on the display went with it
    }
    if (texture != nullptr) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    if (renderer != nullptr) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    SDL_Quit();
}

void backend_exit(int status) {
    _Exit(status);
}

void backend_save_written(void) {
}
