// The verifier's speed: every committed run and every bench run that finishes, recorded as run
// replays by zelto-headless (ZELTO_RECORD_RUN) and verified in this one process, quick and full.
// Counters: TenSecondRuns, the runs' play in ten-second runs per second of processor time;
// Frames, frames a processor second. Then where the time goes: the state hash, the picture
// hash and the reading of a run replay, each alone. Allocs counts the allocations of one
// verification (the level's loading, the same for every run however long: none per frame).
//
//   build/default/bench_verify [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "count_allocations.h"
#include "frame/game_frame.h"
#include "platform/common/frame_hash.h"
#include "platform/host.h"
#include "verify/run_replay.h"
#include "verify/run_state.h"
#include "verify/verify.h"

namespace {

namespace fs = std::filesystem;

struct Runs {
    std::vector<std::string> texts;
    std::vector<RunReplay> runs;
    uint64_t frames = 0;
};

std::string program_folder(void) {
    return fs::canonical("/proc/self/exe").parent_path().string();
}

// Recorded once per process, into a folder of its own.
const Runs& bench_runs(void) {
    static Runs runs = [] {
        Runs r;
        const std::string build = program_folder();
        const std::string disc = build + "/disc";
        char folder[] = "/tmp/zelto-bench-verify-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            perror("mkdtemp");
            exit(1);
        }
        std::vector<fs::path> scripts;
        for (const char* dir : {"/tests/runs", "/bench/runs"}) {
            for (const auto& entry : fs::directory_iterator(std::string(ZELTO_SOURCE_DIR) + dir)) {
                if (entry.path().extension() == ".txt") scripts.push_back(entry.path());
            }
        }
        std::sort(scripts.begin(), scripts.end());
        for (const fs::path& script : scripts) {
            const std::string out = std::string(folder) + "/" + script.stem().string() + ".run";
            const std::string command = "env ZELTO_UMD0='" + disc + "' ZELTO_INPUT='" +
                                        script.string() + "' ZELTO_RECORD_RUN='" + out + "' '" +
                                        build + "/zelto-headless' >/dev/null 2>&1";
            if (system(command.c_str()) != 0 || !fs::exists(out)) {
                continue; // a bench run that never reaches its goal is no run
            }
            std::ifstream in(out, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            r.texts.push_back(text.str());
            fs::remove(out);
        }
        fs::remove(folder);
        verify_start(disc.c_str());
        std::string error;
        if (!verify_add_levels((disc + "/resources/levels").c_str(), &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            exit(1);
        }
        for (const std::string& text : r.texts) {
            RunReplay run;
            if (!run_replay_parse(text.data(), text.size(), &run, &error)) {
                fprintf(stderr, "%s\n", error.c_str());
                exit(1);
            }
            r.frames += run.frames.size();
            r.runs.push_back(std::move(run));
        }
        fprintf(stderr, "bench_verify: %zu run replays, %llu frames (%.1f ten-second runs)\n",
                r.runs.size(), (unsigned long long)r.frames, (double)r.frames / 600.0);
        return r;
    }();
    return runs;
}

void verify_all(benchmark::State& state, VerifyMode mode) {
    const Runs& r = bench_runs();
    VerifyResult result;
    long allocations = 0;
    uint64_t verified = 0;
    for (auto _ : state) {
        const long before = allocations_so_far();
        for (const RunReplay& run : r.runs) {
            verify_run(&run, mode, 10.0, &result);
            verified += result.verdict == "verified" ? 1 : 0;
        }
        allocations = allocations_so_far() - before;
    }
    if (verified != r.runs.size() * (uint64_t)state.iterations()) {
        state.SkipWithError("a run did not verify");
    }
    state.counters["TenSecondRuns"] =
        benchmark::Counter((double)r.frames / 600.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["Frames"] =
        benchmark::Counter((double)r.frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["Allocs"] = (double)allocations / (double)r.runs.size();
}

void BM_VerifyQuick(benchmark::State& state) {
    verify_all(state, VERIFY_QUICK);
}
BENCHMARK(BM_VerifyQuick)->Unit(benchmark::kMillisecond);

void BM_VerifyFull(benchmark::State& state) {
    verify_all(state, VERIFY_FULL);
}
BENCHMARK(BM_VerifyFull)->Unit(benchmark::kMillisecond);

// One frame's state hash, in the middle of a level (the state the last run left).
void BM_StateHash(benchmark::State& state) {
    const Runs& r = bench_runs();
    VerifyResult result;
    GameState* game = nullptr;
    // The last run's game: verify one run, then hash the state it ended in.
    static GameState* last = nullptr;
    VerifyHooks hooks{nullptr, [](GameState* g, uint32_t, void*) { last = g; }, nullptr};
    verify_run(&r.runs.back(), VERIFY_QUICK, 10.0, &result, &hooks);
    game = last;
    game->state_id = GAME_STATE_LEVEL;
    RunStateHasher hasher;
    run_state_begin(&hasher, game);
    for (auto _ : state) {
        benchmark::DoNotOptimize(run_state_hash(&hasher, game));
    }
    game->state_id = GAME_STATE_MENU;
}
BENCHMARK(BM_StateHash);

// One shown picture's hash, as the full check takes it.
void BM_PictureHash(benchmark::State& state) {
    const Runs& r = bench_runs();
    VerifyResult result;
    verify_run(&r.runs.front(), VERIFY_FULL, 10.0, &result);
    const void* buffer = host_displayed_buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame_hash_picture(FRAME_HASH_XXH3, buffer, 512));
    }
}
BENCHMARK(BM_PictureHash);

// Reading every run replay's text.
void BM_ParseAll(benchmark::State& state) {
    const Runs& r = bench_runs();
    RunReplay run;
    std::string error;
    for (auto _ : state) {
        for (const std::string& text : r.texts) {
            benchmark::DoNotOptimize(run_replay_parse(text.data(), text.size(), &run, &error));
        }
    }
    state.counters["Frames"] =
        benchmark::Counter((double)r.frames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
