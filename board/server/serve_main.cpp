// zelto-board serve: the boards' HTTP service over a store (docs/boards.md). SIGTERM and SIGINT
// stop it: no new connection is taken, and each request in flight is answered.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "board/board_commands.h"
#include "board/server/board_server.h"
#include "board/server/board_settings.h"
#include "board/store/store.h"

namespace {

const char serve_usage[] =
    "usage: zelto-board serve [--store S] [--listen ADDR:PORT] [--site DIR] [--origin O]...\n"
    "                         [--threads N] [--max-connections N] [--read-timeout S]\n"
    "                         [--request-timeout S] [--idle-timeout S]\n"
    "                         [--rate-per-address N] [--rate-per-key N] [--board-cache S]\n"
    "  --store            sqlite:PATH (the default: $XDG_DATA_HOME/zelto-board/board.sqlite)\n"
    "                     or postgresql://...\n"
    "  --listen           the address (127.0.0.1:8090; port 0 for any free one, printed)\n"
    "  --site             the web page's folder, served from the same origin\n"
    "  --origin           an origin whose pages may POST (https://example.org); repeatable\n"
    "  --threads          connections served at once (64)\n"
    "  --max-connections  connections served and waiting; beyond, 503 (512)\n"
    "  --read-timeout     seconds a read may wait for a byte (5)\n"
    "  --request-timeout  seconds to receive a whole request (15)\n"
    "  --idle-timeout     seconds a connection may sit between requests (5)\n"
    "  --rate-per-address POSTs an address may make a minute (600; 0 for no limit)\n"
    "  --rate-per-key     signed requests a key may make a minute (120; 0 for no limit)\n"
    "  --board-cache      seconds a board's answer is given again to the same read (0: none)\n";

// Splits ADDR:PORT and writes to settings after both parts are accepted, so a refused text leaves
// them as they were.
bool parse_listen(const std::string& text, board::ServeSettings* settings) {
    // The last colon is the one before the port, as an IPv6 address has colons of its own:
    // "[::1]:8090" gives port 8090 and the host "[::1]", which loses its brackets below.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    long port = 0;
    if (!board::parse_whole(text.substr(colon + 1), 0, 65535, &port)) return false;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    settings->host = host;
    settings->port = (int)port;
    return true;
}

} // namespace

// Reads the options, blocks the stopping signals, opens the store, binds, and serves until it is
// stopped. Returns 0 after a stop or --help, 1 when the store or the address cannot be had, and 2
// for a bad command line.
int board_serve_main(int argc, char** argv) {
    board::ServeSettings settings;
    std::string store_where;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(serve_usage, stdout);
            return 0;
        }
        // Apart from --help, the options here take a value, so one without a following argument is
        // refused before its name is looked at, as is an argument without "--".
        if (i + 1 >= argc || arg.rfind("--", 0) != 0) {
            fprintf(stderr, "zelto-board serve: unknown or incomplete option '%s'\n%s", arg.c_str(),
                    serve_usage);
            return 2;
        }
        const std::string value = argv[++i];
        long whole = 0;
        double seconds = 0.0;
        bool ok = true;
        if (arg == "--store") {
            store_where = value;
        } else if (arg == "--listen") {
            ok = parse_listen(value, &settings);
        } else if (arg == "--site") {
            settings.site = value;
        } else if (arg == "--origin") {
            ok = board::origin_is_valid(value);
            // A refused value may reach settings here and in the branches below. The test of ok
            // after the chain returns before they are used.
            settings.origins.push_back(value);
        } else if (arg == "--threads") {
            ok = board::parse_whole(value, 1, 4096, &whole);
            settings.threads = (int)whole;
        } else if (arg == "--max-connections") {
            ok = board::parse_whole(value, 1, 1000000, &whole);
            settings.max_connections = (int)whole;
        } else if (arg == "--read-timeout" || arg == "--request-timeout" ||
                   arg == "--idle-timeout") {
            // One range serves the three timeouts; the conditional then picks the field that the
            // value is assigned to.
            ok = board::parse_seconds(value, 0.05, 3600.0, &seconds);
            (arg == "--read-timeout"      ? settings.read_timeout
             : arg == "--request-timeout" ? settings.request_timeout
                                          : settings.idle_timeout) = seconds;
        } else if (arg == "--board-cache") {
            ok = board::parse_seconds(value, 0.0, 60.0, &seconds);
            settings.board_cache = seconds;
        } else if (arg == "--rate-per-address" || arg == "--rate-per-key") {
            // Rates are read as decimals, so 0.5, one request in two minutes, is accepted as well
            // as 0.
            ok = board::parse_seconds(value, 0.0, 1e9, &seconds);
            (arg == "--rate-per-address" ? settings.address_per_minute : settings.key_per_minute) =
                seconds;
        } else {
            fprintf(stderr, "zelto-board serve: unknown option '%s'\n%s", arg.c_str(), serve_usage);
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "zelto-board serve: %s: not a valid value: '%s'\n", arg.c_str(),
                    value.c_str());
            return 2;
        }
    }
    // A thread needs a connection to serve, so the limit is raised to the thread count: --threads
    // 100 with --max-connections 10 gives 100.
    if (settings.max_connections < settings.threads) settings.max_connections = settings.threads;
    if (store_where.empty()) {
        std::string why;
        store_where = board::default_store(&why);
        if (store_where.empty()) {
            fprintf(stderr, "zelto-board serve: %s\n", why.c_str());
            return 1;
        }
    }

    // The signals are taken by one thread of ours, which stops the server; every other thread
    // (cpp-httplib's, the workers) starts with them blocked.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    // Has to come before the store and the server, which may start threads: a new thread inherits
    // the mask of the one that makes it. In a thread with the signals unblocked, SIGTERM would
    // take its default action and end the process at once.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Declared before server, which is given a bare pointer to it. Locals are destroyed in reverse
    // order, so the store outlives the server.
    std::unique_ptr<board::Store> store;
    try {
        store = board::open_store(store_where);
    } catch (const std::exception& e) {
        fprintf(stderr, "zelto-board serve: %s\n", e.what());
        return 1;
    }
    board::BoardServer server(store.get(), settings);
    std::string error;
    if (!server.bind(&error)) {
        fprintf(stderr, "zelto-board serve: %s\n", error.c_str());
        return 1;
    }
    // The port is asked of the server and not of settings, where it may be 0 for any free one. The
    // flush lets a program that started this one read the line at once.
    printf("zelto-board serve: listening on %s:%d\n", settings.host.c_str(), server.port());
    fflush(stdout);

    std::atomic<bool> done{false};
    // Waits in slices of 100 ms (100 * 1000 * 1000 ns) and looks at done between them, so the
    // thread also ends when run() returns without a signal. It is an ordinary thread and no signal
    // handler, so it may print and call stop().
    std::thread signals([&] {
        const timespec slice = {0, 100 * 1000 * 1000};
        while (!done.load()) {
            const int taken = sigtimedwait(&stopping, nullptr, &slice);
            if (taken == SIGINT || taken == SIGTERM) {
                fprintf(stderr, "zelto-board serve: stopping (%s)\n", strsignal(taken));
                server.stop();
                return;
            }
        }
    });
    server.run();
    // Set before the join, which would otherwise wait for a signal that may not come. The join
    // must come before the return: the thread uses locals of this function, and destroying a
    // thread not yet joined ends the process.
    done.store(true);
    signals.join();
    fprintf(stderr, "zelto-board serve: stopped\n");
    return 0;
}
