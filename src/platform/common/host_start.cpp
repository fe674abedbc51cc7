// Start-up of the host: its settings from the environment, the hash file, the quit signals; and
// its end, including a run ended from outside the game. A host without threads (the web page,
// ZELTO_HOST_THREADS 0) has no signals and no library that calls exit(), and nothing can run
// beside the game to end a run it does not end itself: there the game always ends it.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/common/backend.h"
#include "platform/common/frame_hash.h"
#include "platform/common/host_options.h"
#include "platform/common/io_host.h"
#include "platform/common/pad.h"
#include "platform/common/replay_host.h"
#include "platform/common/text_file.h"
#include "platform/host.h"

#ifndef ZELTO_HOST_THREADS
#define ZELTO_HOST_THREADS 1
#endif

// Lives for the whole run: the pad reads the script from here.
static HostOptions host_options = {
    0, false, 0, false, {{}, 0}, {}, false, false, {REPLAY_CLOCK_HEADLESS}, false, true, false};
static std::once_flag host_started;
#if ZELTO_HOST_THREADS
static int quit_pipe[2] = {-1, -1};
static volatile sig_atomic_t quit_signalled = 0;
#endif

// A run cut short waits this long for the game to end it before the process ends without it.
#define HOST_CUT_SHORT_WAIT_SECONDS 5

static pthread_t host_thread; // the thread that started the platform: the game's
static std::atomic<bool> host_thread_known{false};
static std::atomic<int> host_cut_status{0}; // 0 until host_cut_short
// Set once the process ends without the game: the backend may be in the middle of a call on the
// game's thread (Xlib calls exit() from inside its own), so nothing touches it then.
static std::atomic<bool> host_ending_without_game{false};

static bool host_on_game_thread(void) {
    return host_thread_known.load() && pthread_equal(pthread_self(), host_thread) != 0;
}

void host_end(int status) {
    const int cut_status = host_cut_status.load();
    if (status == 0 && cut_status != 0) {
        status = cut_status;
    }
    // Status 2: refused before the first frame; there was no run to count.
    if (status != 2) {
        io_fault_report_end();
    }
    if (host_on_game_thread() && !host_ending_without_game.load()) {
        backend_shutdown();
        if (!frame_hash_close() && status == 0) {
            fprintf(stderr, "%s: ZELTO_FRAME_HASHES: cannot write '%s': %s\n",
                    program_invocation_short_name, host_options.frame_hashes_path.c_str(),
                    strerror(errno));
            status = 1;
        }
    }
    fflush(nullptr);
    backend_exit(status);
}

#if ZELTO_HOST_THREADS
// The process ends while the game may still be in the middle of a frame: the recording is
// completed with what it received, and nothing else is touched.
[[noreturn]] static void host_end_without_game(void) {
    host_ending_without_game.store(true);
    replay_finish();
    fflush(nullptr);
    _exit(host_cut_status.load());
}

static void host_wait_for_the_game(void) {
    std::this_thread::sleep_for(std::chrono::seconds(HOST_CUT_SHORT_WAIT_SECONDS));
    host_end_without_game();
}
#endif

void host_cut_short(int status, const char* format, ...) {
    int none = 0;
    if (!host_cut_status.compare_exchange_strong(none, status != 0 ? status : 1)) {
        return;
    }
    va_list args;
    va_start(args, format);
    host_fail_say(format, args);
    va_end(args);
#if ZELTO_HOST_THREADS
    try {
        std::thread(host_wait_for_the_game).detach();
    } catch (const std::system_error&) {
        // No watch: the game is still asked to quit.
    }
#endif
    host_request_exit();
}

#if ZELTO_HOST_THREADS
// exit() while the game runs is never the game's own end, which is sceKernelExitGame and does
// not return: a library gave up (Xlib, when the display goes, unless the backend catches that
// first). The exit handlers and static destructors that would follow are not safe while the
// game's threads still run, so the run ends here. Registered after the backend's libraries
// started, so it runs before their handlers.
static void host_on_exit(int status) {
    if (!kernel_exit_callback_registered()) {
        return; // not the game (a test, a tool): it ends by returning from main as it likes
    }
    host_cut_short(status, "the program was ended from inside a library (exit status %d)", status);
    if (!host_on_game_thread()) {
        // The game goes on meanwhile and ends its run the usual way, ending the process.
        std::this_thread::sleep_for(std::chrono::seconds(HOST_CUT_SHORT_WAIT_SECONDS));
    }
    host_end_without_game();
}

#ifdef __GLIBC__
static void host_on_exit_status(int status, void*) {
    host_on_exit(status);
}
#else
static void host_on_exit_unknown_status(void) {
    host_on_exit(1);
}
#endif

// Only async-signal-safe calls: the watcher thread turns the byte into the exit request. A
// second signal, while the first is still being handled, ends the program the usual way.
static void host_on_quit_signal(int signal_number) {
    // The handler may interrupt code that is just about to look at errno, and write can change it.
    const int saved_errno = errno;
    if (quit_signalled) {
        struct sigaction default_action = {};
        default_action.sa_handler = SIG_DFL;
        sigaction(signal_number, &default_action, nullptr);
        // The signal is blocked while its own handler runs, so the raised one is delivered when
        // the handler returns and then meets the default action.
        raise(signal_number);
    }
    quit_signalled = 1;
    const char byte = (char)signal_number;
    (void)!write(quit_pipe[1], &byte, 1);
    errno = saved_errno;
}

static void host_watch_quit_signals(void) {
    for (;;) {
        char byte = 0;
        const ssize_t got = read(quit_pipe[0], &byte, 1);
        if (got == 1) {
            // This locks a mutex and can wait seconds for the exit callback, which a signal
            // handler must not do; hence the separate thread.
            host_request_exit();
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

static void host_catch_quit_signals(void) {
    if (pipe2(quit_pipe, O_CLOEXEC) != 0) {
        host_fail(2, "cannot watch for SIGINT and SIGTERM: %s", strerror(errno));
    }
    std::thread(host_watch_quit_signals).detach();
    struct sigaction action = {};
    action.sa_handler = host_on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#endif

// ZELTO_IO_FAULT: "N:ERROR" fails the Nth call on the memory stick with ERROR, "N+:ERROR" that
// call and every one after it, "N:die" kills the program at it; N counts from the program's
// start, from 1.
static void host_read_io_fault(void) {
    const char* setting = host_env("ZELTO_IO_FAULT");
    if (setting == nullptr) {
        return;
    }
    std::string names;
    for (const IoFaultError& error : io_fault_errors()) {
        names += names.empty() ? "" : ", ";
        names += error.name;
    }
    const std::string text = setting;
    const size_t colon = text.find(':');
    std::string count = text.substr(0, colon);
    const std::string what = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    const bool onwards = !count.empty() && count.back() == '+';
    if (onwards) {
        count.pop_back();
    }
    uint32_t call = 0;
    int error = 0;
    if (what == "die") {
        error = HOST_IO_DIES;
    }
    for (const IoFaultError& known : io_fault_errors()) {
        error = what == known.name ? known.value : error;
    }
    const bool counted = !count.empty() && isdigit((unsigned char)count[0]) != 0 &&
                         host_parse_u32(count.c_str(), &call) && call > 0;
    if (!counted || error == 0 || (onwards && error == HOST_IO_DIES)) {
        host_fail(2,
                  "ZELTO_IO_FAULT must be N:ERROR (the Nth call on the memory stick fails), "
                  "N+:ERROR (it and every call after it) or N:die (the program is killed at it), "
                  "N from 1 to 4294967295 and ERROR one of %s; got '%s'",
                  names.c_str(), setting);
    }
    io_fault_arm(call, error, onwards, true);
}

static void host_read_options(HostOptions* options) {
    if (const char* frames = host_env("ZELTO_FRAMES")) {
        if (!host_parse_u32(frames, &options->frame_limit) || options->frame_limit == 0) {
            host_fail(2, "ZELTO_FRAMES must be a whole number from 1 to 4294967295, got '%s'",
                      frames);
        }
    }
    if (const char* start = host_env("ZELTO_CLOCK_START")) {
        if (!host_parse_u32(start, &options->clock_start)) {
            host_fail(2, "ZELTO_CLOCK_START must be a whole number from 0 to 4294967295, got '%s'",
                      start);
        }
        options->has_clock_start = true;
    }
    if (const char* path = host_env("ZELTO_INPUT")) {
        std::string error;
        if (!input_script_load(path, &options->script, &error)) {
            host_fail(2, "%s", error.c_str());
        }
        options->has_script = true;
    }
    if (const char* path = host_env("ZELTO_FRAME_HASHES")) {
        options->frame_hashes_path = path;
    }
    host_read_io_fault();
    options->extras = backend_extras_default();
    options->ghost = true;
    options->pause_on_blur = true;
    const struct {
        const char* name;
        bool* value;
    } flags[] = {{"ZELTO_EXTRAS", &options->extras},
                 {"ZELTO_GHOST", &options->ghost},
                 {"ZELTO_PAUSE_ON_BLUR", &options->pause_on_blur}};
    for (const auto& flag : flags) {
        if (const char* value = host_env(flag.name)) {
            if (strcmp(value, "0") != 0 && strcmp(value, "1") != 0) {
                host_fail(2, "%s must be 0 or 1, got '%s'", flag.name, value);
            }
            *flag.value = value[0] == '1';
        }
    }
}

const HostOptions* host_options_get(void) {
    return &host_options;
}

static void host_start_once(void) {
    host_thread = pthread_self();
    host_thread_known.store(true);
    host_fail_set_end(host_end);
    host_read_options(&host_options);
    replay_configure(&host_options);
    backend_configure(&host_options);
    // Tests and replays stay pure: a replay played back saves nothing, and headless there is no
    // memory stick unless ZELTO_MS0 names one.
    host_options.save = !host_options.replaying && (host_env("ZELTO_MS0") != nullptr ||
                                                    !backend_memory_stick_folder().empty());
    backend_start(&host_options);
#if ZELTO_HOST_THREADS
    // Before the recording begins: a quit signal from the moment its file exists ends the run
    // as a complete replay, never by the signal's default action.
    host_catch_quit_signals();
#endif
    replay_start(&host_options);
    if (!host_options.frame_hashes_path.empty() &&
        !frame_hash_open(host_options.frame_hashes_path.c_str())) {
        host_fail(2, "ZELTO_FRAME_HASHES: cannot write '%s': %s",
                  host_options.frame_hashes_path.c_str(), strerror(errno));
    }
    if (host_options.has_script) {
        pad_script_use(&host_options.script);
    }
    pad_exit_at_read(host_options.frame_limit);
#if ZELTO_HOST_THREADS
#ifdef __GLIBC__
    on_exit(host_on_exit_status, nullptr);
#else
    atexit(host_on_exit_unknown_status);
#endif
#endif
}

void host_start(void) {
    // Threads that arrive during start-up wait here until it is complete, and later calls return
    // at once. Nothing run by host_start_once may call host_start on the same thread, as it would
    // wait for itself.
    std::call_once(host_started, host_start_once);
}
