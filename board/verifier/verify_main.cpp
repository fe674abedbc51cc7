// zelto-board verify: the verifier workers; zelto-board audit: every entry verified again.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "board/board_commands.h"
#include "board/store/store.h"
#include "board/verifier/verifier_pool.h"

namespace {

// Turns the command line into options for the verifier pool or for the audit, and their outcomes
// into exit statuses. Both commands start from the Settings defaults, which read_settings
// overwrites with the options given. The verify path makes stop_pipe before it installs on_stop,
// because the handler writes to that pipe, and then passes the read end to the pool. The audit
// path uses neither.
int stop_pipe[2] = {-1, -1};

// Runs in signal context, so it calls nothing but write, which is async-signal-safe, and restores
// errno for the code it interrupted.
void on_stop(int) {
    const int saved = errno;
    const char byte = 's';
    if (write(stop_pipe[1], &byte, 1) < 0) {
        // The pipe is full: a stop is already on its way.
    }
    errno = saved;
}

std::string default_store(void) {
    const char* data = getenv("XDG_DATA_HOME");
    std::string folder;
    // An empty or relative XDG_DATA_HOME counts as unset. With HOME=/home/u the store is then
    // sqlite:/home/u/.local/share/zelto-board/board.sqlite; without an absolute HOME the path
    // starts at the working directory.
    if (data != nullptr && data[0] == '/') {
        folder = data;
    } else {
        const char* home = getenv("HOME");
        folder = std::string(home != nullptr && home[0] == '/' ? home : ".") + "/.local/share";
    }
    return "sqlite:" + folder + "/zelto-board/board.sqlite";
}

bool number(const char* text, double low, double high, double* out) {
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text, &end);
    // "10s" fails because strtod stops at the s. The negated comparisons also refuse NaN, which
    // strtod accepts and which would slip past value < low. On failure *out keeps its old value.
    if (end == text || *end != '\0' || errno != 0 || !(value >= low) || !(value <= high)) {
        return false;
    }
    *out = value;
    return true;
}

struct Settings {
    std::string store = default_store();
    std::string program = board::program_folder() + "/zelto-verify";
    double verifiers = 1.0;
    double lease_ms = 30000.0;
    double cpu_limit = 10.0;
};

// Reads the options both commands share; false (a line on standard error) for a bad one.
// verify: whether --verifiers and --lease-ms are taken.
bool read_settings(const char* command, int argc, char** argv, bool verify, Settings* s) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printf("usage: zelto-board %s [--store S] %s[--cpu-limit SECONDS] [--verify PROGRAM]\n",
                   command, verify ? "[--verifiers N] [--lease-ms MS] " : "");
            exit(0);
        }
        // Runs before the option's name is looked at, so a trailing unknown option is also
        // reported as lacking a value.
        if (i + 1 >= argc) {
            fprintf(stderr, "zelto-board %s: '%s' needs a value (see --help)\n", command,
                    arg.c_str());
            return false;
        }
        const char* value = argv[++i];
        bool good = true;
        if (arg == "--store") {
            s->store = value;
        } else if (arg == "--verify") {
            s->program = value;
        } else if (arg == "--cpu-limit") {
            good = number(value, 0.001, 3600.0, &s->cpu_limit);
        } else if (verify && arg == "--verifiers") {
            // Only whole numbers pass: 2.5 floors to 2, which is less than 2.5. The later cast to
            // int therefore loses nothing.
            good = number(value, 1.0, 256.0, &s->verifiers) && floor(s->verifiers) >= s->verifiers;
        } else if (verify && arg == "--lease-ms") {
            good = number(value, 100.0, 86400000.0, &s->lease_ms);
        } else {
            fprintf(stderr, "zelto-board %s: unknown option '%s' (see --help)\n", command,
                    arg.c_str());
            return false;
        }
        if (!good) {
            fprintf(stderr, "zelto-board %s: %s: '%s' is out of range or not a number\n", command,
                    arg.c_str(), value);
            return false;
        }
    }
    return true;
}

} // namespace

int board_verify_main(int argc, char** argv) {
    Settings s;
    if (!read_settings("verify", argc, argv, true, &s)) return 2;
    // O_NONBLOCK keeps the handler's write from stalling on a full pipe, and O_CLOEXEC keeps both
    // ends out of executed programs.
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "zelto-board verify: cannot make a pipe: %s\n", strerror(errno));
        return 1;
    }
    struct sigaction stop;
    memset(&stop, 0, sizeof stop);
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    // The store is opened here once, so that a store that cannot open is said at once.
    try {
        board::open_store(s.store);
    } catch (const std::exception& e) {
        fprintf(stderr, "zelto-board verify: %s\n", e.what());
        return 1;
    }
    board::PoolOptions options;
    options.verifiers = (int)s.verifiers;
    options.lease_ms = (int64_t)s.lease_ms;
    options.cpu_limit = s.cpu_limit;
    options.program = s.program;
    const std::string where = s.store;
    // The pool opens stores through this callback; the one opened above is already gone. The
    // lambda holds where by reference, so where must outlive the call.
    const int status = board::run_verifier_pool(
        options, [&where] { return board::open_store(where); }, stop_pipe[0]);
    return status;
}

int board_audit_main(int argc, char** argv) {
    Settings s;
    // Set before the options are read, so that --cpu-limit still overrides it.
    s.cpu_limit = 60.0;
    if (!read_settings("audit", argc, argv, false, &s)) return 2;
    std::unique_ptr<board::Store> store;
    try {
        store = board::open_store(s.store);
        board::AuditOptions options;
        options.program = s.program;
        options.cpu_limit = s.cpu_limit;
        const int failed = board::audit_store(*store, options);
        // 0 gives status 0 and 3 gives 1; a negative result gives 2, the status shared with bad
        // options and exceptions.
        return failed == 0 ? 0 : failed < 0 ? 2 : 1;
    } catch (const std::exception& e) {
        fprintf(stderr, "zelto-board audit: %s\n", e.what());
        return 2;
    }
}
