// The board store's own speed, without HTTP: pages of a large board read, and runs taken
// through the queue (submitted, claimed, decided), on SQLite in a temporary folder, and on
// PostgreSQL when ZELTO_BENCH_STORE names one (postgresql://..., a database of its own: the
// benchmark fills it). Run by hand: build/default/bench_board_store. Times are wall times: on
// PostgreSQL the server does the work.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "board/store/store.h"

namespace {

constexpr int64_t board_size = 10000;

std::string hex_of(uint64_t n, size_t digits, char tag) {
    char number[17];
    snprintf(number, sizeof number, "%016llx", static_cast<unsigned long long>(n));
    std::string text(digits, '0');
    text[0] = tag;
    for (size_t i = 0; i < 16; ++i) text[digits - 16 + i] = number[i];
    return text;
}

const board::BoardKey bench_board{hex_of(1, 64, 'e'), 3};

board::Submission submission(uint64_t n, const std::string& key) {
    board::Submission run;
    run.id = hex_of(n, 64, 'r');
    run.key = key;
    run.board = bench_board;
    run.time_bits = 0x41200000u + static_cast<uint32_t>((n * 7919) % 1000000);
    run.nonce = hex_of(n, 32, 'c');
    run.signature = hex_of(n, 128, 'd');
    run.replay = std::string(20000, 'x'); // a minute's run replay, about
    run.address = "127.0.0.1";
    return run;
}

// Run n submitted, claimed and verified.
void through_the_queue(board::Store& store, uint64_t n, const std::string& key) {
    store.submit(submission(n, key));
    std::optional<board::Job> job = store.claim("bench", 60000);
    if (!job) return;
    board::Verdict verdict;
    verdict.verified = true;
    verdict.reason = "verified";
    verdict.time_bits = job->time_bits;
    verdict.ghost = std::string(3000, 'g');
    store.finish(*job, verdict);
}

// The store the benchmarks share, with a board of board_size keys, made once; a temporary
// SQLite file is removed at the end.
struct BenchStore {
    std::unique_ptr<board::Store> store;
    std::filesystem::path folder;
    ~BenchStore() {
        store.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

board::Store& bench_store() {
    static BenchStore bench;
    if (!bench.store) {
        const char* where = getenv("ZELTO_BENCH_STORE");
        std::string place;
        if (where && *where) {
            place = where;
        } else {
            bench.folder = std::filesystem::temp_directory_path() /
                           ("zelto-bench-store-" + std::to_string(getpid()));
            std::filesystem::remove_all(bench.folder);
            std::filesystem::create_directories(bench.folder);
            place = "sqlite:" + (bench.folder / "board.sqlite").string();
        }
        bench.store = board::open_store(place);
        if (bench.store->top(bench_board, 0, 0).total < board_size) {
            for (uint64_t n = 1; n <= static_cast<uint64_t>(board_size); ++n) {
                through_the_queue(*bench.store, n, hex_of(n, 64, 'b'));
            }
        }
    }
    return *bench.store;
}

void BM_TopPage(benchmark::State& state) {
    board::Store& store = bench_store();
    int64_t from = 0;
    for (auto _ : state) {
        board::BoardPage page = store.top(bench_board, from, state.range(0));
        benchmark::DoNotOptimize(page);
        from = (from + 97) % 1000;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TopPage)->Arg(10)->Arg(50)->Arg(100)->UseRealTime();

void BM_AroundAKey(benchmark::State& state) {
    board::Store& store = bench_store();
    uint64_t key = 1;
    for (auto _ : state) {
        board::BoardPage page = store.around(bench_board, hex_of(key, 64, 'b'), 50);
        benchmark::DoNotOptimize(page);
        key = key * 7 % static_cast<uint64_t>(board_size) + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AroundAKey)->UseRealTime();

// A run's whole way: submitted, claimed, verified and posted (one commit each).
void BM_RunThroughTheQueue(benchmark::State& state) {
    board::Store& store = bench_store();
    static uint64_t next = 1000000;
    for (auto _ : state) {
        ++next;
        through_the_queue(store, next, hex_of(next % 500, 64, 'a'));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunThroughTheQueue)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
