// How fast the verifier workers drain a queue: 10,000 run replays (the 14 committed runs,
// recorded by zelto-headless, each a byte apart by its build line, each of a key of its own)
// put in a store, then drained by a pool of N zelto-verify processes (zelto-board verify's own
// workers, in this process) until none is pending. The filling is not timed.
//
// Counters: Runs a second by the wall; PerVerifier, that divided by the verifiers (each its
// own core while the machine has them free); PerVerifierCpu, runs per processor second of the
// verifier processes; PerCpu, runs per processor second of everything (the workers and the
// store's work in this process too). Verified counts the board entries made (all of them).
//
//   build/default/bench_board_queue [--store=sqlite:PATH|postgresql://...] [--runs=N]
//                                    [--benchmark_filter=...]
// Without --store, a fresh SQLite file under /tmp for each pool. bench/board_queue.sh runs it.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sodium.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/store/store.h"
#include "board/verifier/verifier_pool.h"
#include "verify/run_replay.h"
#include "verify/verify.h"

namespace {

namespace fs = std::filesystem;

std::string store_flag;
int run_count = 10000;

struct Recorded {
    std::string replay;
    std::string level;
    uint32_t time_bits = 0;
};

std::string build_folder(void) {
    return fs::canonical("/proc/self/exe").parent_path().string();
}

std::string blake2b_hex(const std::string& bytes) {
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, (const unsigned char*)bytes.data(), bytes.size(), nullptr,
                       0);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// The committed runs, recorded once, each with its time as the verifier finds it.
const std::vector<Recorded>& committed(void) {
    static std::vector<Recorded> runs = [] {
        std::vector<Recorded> r;
        const std::string build = build_folder();
        const std::string disc = build + "/disc";
        char folder[] = "/tmp/zelto-bench-queue-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            perror("mkdtemp");
            exit(1);
        }
        verify_start(disc.c_str());
        std::string error;
        if (!verify_add_levels((disc + "/resources/levels").c_str(), &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            exit(1);
        }
        for (int level = 1; level <= 14; ++level) {
            const std::string out = std::string(folder) + "/" + std::to_string(level) + ".run";
            const std::string command = "env ZELTO_UMD0='" + disc + "' ZELTO_INPUT='" +
                                        ZELTO_SOURCE_DIR + "/tests/runs/Level" +
                                        std::to_string(level) + ".txt' ZELTO_RECORD_RUN='" + out +
                                        "' '" + build + "/zelto-headless' >/dev/null 2>&1";
            if (system(command.c_str()) != 0) {
                fprintf(stderr, "bench_board_queue: Level %d's run was not recorded\n", level);
                exit(1);
            }
            std::ifstream in(out, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            fs::remove(out);
            Recorded run;
            run.replay = text.str();
            RunReplay parsed;
            VerifyResult result;
            if (!run_replay_parse(run.replay.data(), run.replay.size(), &parsed, &error)) {
                fprintf(stderr, "bench_board_queue: %s\n", error.c_str());
                exit(1);
            }
            verify_run(&parsed, VERIFY_QUICK, 10.0, &result);
            if (result.verdict != "verified") {
                fprintf(stderr, "bench_board_queue: Level %d: %s\n", level, result.verdict.c_str());
                exit(1);
            }
            run.level = run_level_hash_hex(parsed.level);
            memcpy(&run.time_bits, &result.time, sizeof run.time_bits);
            r.push_back(run);
        }
        fs::remove(folder);
        return r;
    }();
    return runs;
}

double cpu_seconds(int who) {
    struct rusage usage;
    getrusage(who, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 +
           (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
}

double wall_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void drain_queue(benchmark::State& state) {
    const std::vector<Recorded>& runs = committed();
    const int verifiers = (int)state.range(0);
    static int round = 0;
    for (auto _ : state) {
        ++round;
        std::string where = store_flag;
        std::string folder;
        if (where.empty()) {
            char name[] = "/tmp/zelto-bench-store-XXXXXX";
            if (mkdtemp(name) == nullptr) {
                state.SkipWithError("mkdtemp");
                return;
            }
            folder = name;
            where = "sqlite:" + folder + "/board.sqlite";
        }
        std::unique_ptr<board::Store> store = board::open_store(where);
        const int64_t pending_before = store->pending();
        // Each run a byte apart (its build line), of a key of its own: every one is held and
        // makes an entry.
        const std::string salt = std::to_string(getpid()) + "-" + std::to_string(round);
        for (int i = 0; i < run_count; ++i) {
            const Recorded& run = runs[(size_t)i % runs.size()];
            std::string replay = run.replay;
            replay.insert(replay.find("\nstart clock"), " " + salt + "-" + std::to_string(i));
            board::Submission s;
            s.id = blake2b_hex(replay);
            s.key = blake2b_hex("bench key " + salt + "-" + std::to_string(i));
            s.board = board::BoardKey{run.level, RUN_RULES_VERSION};
            s.time_bits = run.time_bits;
            s.nonce = s.id.substr(0, 32);
            s.signature = std::string(128, '0');
            s.replay = replay;
            s.address = "127.0.0.1";
            if (store->submit(s) != board::SubmitOutcome::accepted) {
                state.SkipWithError("a run was not accepted");
                return;
            }
        }
        int stop[2];
        if (pipe(stop) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        board::PoolOptions options;
        options.verifiers = verifiers;
        options.program = build_folder() + "/zelto-verify";
        options.idle_ms = 2;
        const double wall_start = wall_seconds();
        const double self_start = cpu_seconds(RUSAGE_SELF);
        const double children_start = cpu_seconds(RUSAGE_CHILDREN);
        std::thread pool([&] {
            board::run_verifier_pool(
                options, [&where] { return board::open_store(where); }, stop[0]);
        });
        while (store->pending() > pending_before) usleep(2000);
        const double elapsed = wall_seconds() - wall_start;
        if (write(stop[1], "s", 1) != 1) abort();
        pool.join();
        close(stop[0]);
        close(stop[1]);
        const double children = cpu_seconds(RUSAGE_CHILDREN) - children_start;
        const double self = cpu_seconds(RUSAGE_SELF) - self_start;
        state.SetIterationTime(elapsed);
        int64_t verified = 0;
        for (const Recorded& run : runs) {
            verified += store->top(board::BoardKey{run.level, RUN_RULES_VERSION}, 0, 1).total;
        }
        state.counters["Runs"] = (double)run_count / elapsed;
        state.counters["PerVerifier"] = (double)run_count / elapsed / verifiers;
        state.counters["PerVerifierCpu"] = (double)run_count / children;
        state.counters["PerCpu"] = (double)run_count / (children + self);
        state.counters["Verified"] = (double)verified;
        store.reset();
        if (!folder.empty()) fs::remove_all(folder);
    }
}

BENCHMARK(drain_queue)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--store=", 0) == 0) {
            store_flag = arg.substr(8);
        } else if (arg.rfind("--runs=", 0) == 0) {
            run_count = std::max(1, atoi(arg.c_str() + 7));
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (sodium_init() < 0) return 1;
    int count = (int)rest.size();
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
