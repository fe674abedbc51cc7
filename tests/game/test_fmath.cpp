// The game's sine, cosine and log10 are correctly rounded: equal to MPFR's float nearest the
// exact value at every 429th float argument (10,011,579 a function), at the edge cases, at
// every argument of the table of hard cases, and at every argument the game passes while
// playing the committed runs (tests/runs/*.txt, bench/runs/*.txt). bench/fmath/fmath_exhaustive
// checks all 2^32 arguments.
#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fmath_reference.h"
#include "game_harness.h"
#include "math/fmath_internal.h"
#include "platform/common/input_script.h"
#include "run_apart.h"

using namespace fmath_reference;

namespace {

// The arguments recorded by this test's build of the game, one set per function, while a
// child process plays a run (the parent's calls, on many threads, are not recorded).
bool tracing = false;
std::set<uint32_t> traced[3];

} // namespace

// The tracing build of the game calls this for every argument (0 sine, 1 cosine, 2 log10).
void fmath_trace(int function, float x);
void fmath_trace(int function, float x) {
    if (tracing) traced[function].insert(bits_of(x));
}

namespace {

const Function all_functions[] = {SIN, COS, LOG10};

std::string print_function(const ::testing::TestParamInfo<Function>& info) {
    return function_name(info.param);
}

std::string report(Function function, const Comparison& c) {
    std::string text = std::to_string(c.differences) + " of " + std::to_string(c.compared) +
                       " arguments differ from MPFR";
    for (const Difference& d : c.first) text += "\n  " + describe(function, d);
    return text;
}

class FmathStride : public ::testing::TestWithParam<Function> {};

// 0, 429, 858, ...: 10,011,579 arguments; the stride is odd, so all low bit patterns come round.
TEST_P(FmathStride, EveryStrideThArgumentIsCorrectlyRounded) {
    const Function function = GetParam();
    const Comparison c = compare(function, 0, 1ull << 32, 429, default_threads());
    EXPECT_EQ(c.compared, 10011579u);
    EXPECT_EQ(c.differences, 0u) << report(function, c);
}

// Each table of hard cases, with its entries' neighbours and negatives: the table is sorted,
// and the game's result there is MPFR's.
TEST_P(FmathStride, TheHardCasesAreCorrectlyRounded) {
    const Function function = GetParam();
    const FmathException* table = function == SIN   ? FMATH_SIN_EXCEPTIONS
                                  : function == COS ? FMATH_COS_EXCEPTIONS
                                                    : FMATH_LOG10_EXCEPTIONS;
    Reference reference;
    int entries = 0;
    for (int i = 0; table[i].argument_bits != 0xffffffffu; ++i) {
        ++entries;
        if (i > 0) {
            EXPECT_LT(table[i - 1].argument_bits, table[i].argument_bits) << "entry " << i;
        }
        const uint32_t bits = table[i].argument_bits;
        for (uint32_t arg : {bits - 1, bits, bits + 1, bits | 0x80000000u}) {
            const float x = float_of(arg);
            const float expected = reference.result(function, x);
            const float got = game_result(function, x);
            EXPECT_TRUE(same_result(got, expected)) << describe(function, {arg, got, expected});
        }
        EXPECT_EQ(bits_of(game_result(function, float_of(bits))), table[i].result_bits);
    }
    RecordProperty("entries", entries);
}

INSTANTIATE_TEST_SUITE_P(Functions, FmathStride, ::testing::ValuesIn(all_functions),
                         print_function);

struct EdgeCase {
    Function function;
    uint32_t argument_bits;
    uint32_t expected_bits; // any NaN stands for every NaN
};

const uint32_t NAN_BITS = 0x7fc00000u;
const uint32_t INF = 0x7f800000u;
const uint32_t MINUS_INF = 0xff800000u;
const uint32_t MINUS_ZERO = 0x80000000u;
const uint32_t ONE = 0x3f800000u;

// Results fixed by the functions' definitions, not by MPFR.
const EdgeCase edge_cases[] = {
    {SIN, 0x00000000u, 0x00000000u}, // +0
    {SIN, MINUS_ZERO, MINUS_ZERO},   // -0 keeps its sign
    {SIN, 0x00000001u, 0x00000001u}, // the smallest subnormal
    {SIN, 0x80000001u, 0x80000001u},
    {SIN, 0x007fffffu, 0x007fffffu}, // the largest subnormal
    {SIN, 0x00800000u, 0x00800000u}, // the smallest normal
    {SIN, 0x397fffffu, 0x397fffffu}, // just below 2^-12
    {SIN, INF, NAN_BITS},
    {SIN, MINUS_INF, NAN_BITS},
    {SIN, NAN_BITS, NAN_BITS},
    {SIN, 0xffc00001u, NAN_BITS},
    {COS, 0x00000000u, ONE},
    {COS, MINUS_ZERO, ONE},
    {COS, 0x00000001u, ONE},
    {COS, 0x39800000u, ONE}, // 2^-12: 1 - 2^-25 + ..., just above the midpoint
    {COS, INF, NAN_BITS},
    {COS, MINUS_INF, NAN_BITS},
    {COS, NAN_BITS, NAN_BITS},
    {LOG10, 0x00000000u, MINUS_INF}, // the pole, from either side
    {LOG10, MINUS_ZERO, MINUS_INF},
    {LOG10, INF, INF},
    {LOG10, MINUS_INF, NAN_BITS},
    {LOG10, 0xbf800000u, NAN_BITS}, // -1
    {LOG10, 0x80000001u, NAN_BITS}, // a negative subnormal
    {LOG10, NAN_BITS, NAN_BITS},
    {LOG10, ONE, 0x00000000u},         // log10(1) = +0
    {LOG10, 0x41200000u, ONE},         // 10
    {LOG10, 0x42c80000u, 0x40000000u}, // 100
    {LOG10, 0x447a0000u, 0x40400000u}, // 1000
    {LOG10, 0x461c4000u, 0x40800000u}, // 1e4
    {LOG10, 0x47c35000u, 0x40a00000u}, // 1e5
    {LOG10, 0x49742400u, 0x40c00000u}, // 1e6
    {LOG10, 0x4b189680u, 0x40e00000u}, // 1e7
    {LOG10, 0x4cbebc20u, 0x41000000u}, // 1e8
    {LOG10, 0x4e6e6b28u, 0x41100000u}, // 1e9
    {LOG10, 0x501502f9u, 0x41200000u}, // 1e10
};

class FmathEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(FmathEdge, GivesTheDefinedResult) {
    const EdgeCase& c = GetParam();
    const float got = game_result(c.function, float_of(c.argument_bits));
    const float expected = float_of(c.expected_bits);
    EXPECT_TRUE(same_result(got, expected))
        << describe(c.function, {c.argument_bits, got, expected});
    Reference reference;
    const float mpfr = reference.result(c.function, float_of(c.argument_bits));
    EXPECT_TRUE(same_result(mpfr, expected))
        << "MPFR disagrees: " << describe(c.function, {c.argument_bits, mpfr, expected});
}

INSTANTIATE_TEST_SUITE_P(Cases, FmathEdge, ::testing::ValuesIn(edge_cases));

// Whole stretches where the results are easy to get wrong: the subnormals' logarithms, the
// arguments just around 1 for log10, just around multiples of pi/2 for sine and cosine, and
// the largest floats, where every bit of the range reduction counts.
struct Stretch {
    Function function;
    uint32_t first_bits;
    uint32_t count;
};

const Stretch stretches[] = {
    {LOG10, 0x00000001u, 40000},         // the smallest subnormals
    {LOG10, 0x3f800000u - 40000, 80000}, // around 1
    {SIN, 0x3fc90fdbu - 20000, 40000},   // around pi/2
    {COS, 0x3fc90fdbu - 20000, 40000},
    {SIN, 0x40490fdbu - 20000, 40000}, // around pi
    {COS, 0x40490fdbu - 20000, 40000},
    {SIN, 0x3f490fdbu - 20000, 40000}, // around pi/4, where the reduction changes
    {COS, 0x3f490fdbu - 20000, 40000},
    {SIN, 0x7f7fffffu - 40000, 40000}, // the largest floats
    {COS, 0x7f7fffffu - 40000, 40000},
};

class FmathStretch : public ::testing::TestWithParam<Stretch> {};

TEST_P(FmathStretch, IsCorrectlyRounded) {
    const Stretch& s = GetParam();
    const Comparison c =
        compare(s.function, s.first_bits, (uint64_t)s.first_bits + s.count, 1, default_threads());
    EXPECT_EQ(c.differences, 0u) << report(s.function, c);
}

INSTANTIATE_TEST_SUITE_P(Stretches, FmathStretch, ::testing::ValuesIn(stretches));

// Every committed run, each played from the game's first frame in a process of its own: the
// child sends back the arguments it passed to each function.
std::vector<std::string> committed_runs() {
    std::vector<std::string> runs;
    for (const char* dir : {"/tests/runs", "/bench/runs"}) {
        const std::string path = std::string(ZELTO_SOURCE_DIR) + dir;
        DIR* d = opendir(path.c_str());
        if (d == nullptr) continue;
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
                runs.push_back(path + "/" + name);
            }
        }
        closedir(d);
    }
    std::sort(runs.begin(), runs.end());
    return runs;
}

// Plays the run in a child process; returns false with a message when it could not.
bool trace_run(const std::string& run, std::set<uint32_t> out[3], std::string* failure) {
    const RunApart apart = run_apart([&run] {
        InputScript script = {{}, 0};
        std::string error;
        if (!input_script_load(run.c_str(), &script, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            _exit(3);
        }
        tracing = true;
        for (uint32_t k = 1; k <= script.frame_count; ++k) {
            const InputScriptFrame pad = input_script_frame(&script, k);
            harness::frame(pad.held, pad.taps);
        }
        tracing = false;
        std::vector<uint32_t> words;
        for (int f = 0; f < 3; ++f) {
            words.push_back((uint32_t)traced[f].size());
            words.insert(words.end(), traced[f].begin(), traced[f].end());
        }
        return std::string(reinterpret_cast<const char*>(words.data()),
                           words.size() * sizeof(uint32_t));
    });
    if (apart.status == -1) {
        *failure = "fork failed";
        return false;
    }
    if (!apart.ended_well) {
        *failure = run + ": the process playing the run ended abnormally (status " +
                   std::to_string(apart.status) + ")";
        return false;
    }
    std::vector<uint32_t> words(apart.bytes.size() / sizeof(uint32_t));
    memcpy(words.data(), apart.bytes.data(), words.size() * sizeof(uint32_t));
    size_t at = 0;
    for (int f = 0; f < 3; ++f) {
        if (at >= words.size() || at + 1 + words[at] > words.size()) {
            *failure = run + ": the arguments came back cut short";
            return false;
        }
        out[f].insert(words.begin() + (ptrdiff_t)(at + 1),
                      words.begin() + (ptrdiff_t)(at + 1 + words[at]));
        at += 1 + words[at];
    }
    return true;
}

TEST(FmathRuns, EveryArgumentOfTheCommittedRunsIsCorrectlyRounded) {
    const std::vector<std::string> runs = committed_runs();
    ASSERT_GE(runs.size(), 16u) << "the 14 level runs and the 2 frame-cost runs";
    std::set<uint32_t> arguments[3];
    for (const std::string& run : runs) {
        std::string failure;
        ASSERT_TRUE(trace_run(run, arguments, &failure)) << failure;
    }
    Reference reference;
    for (Function function : all_functions) {
        // The crosshair, the walls' pulse and the press loop all ran (the press loop takes the
        // logarithms of two fixed speeds only).
        const size_t least = function == SIN ? 1000u : function == COS ? 100u : 2u;
        EXPECT_GE(arguments[function].size(), least) << function_name(function);
        // The rope's wave takes its cosines from a table worked out at start-up, before a run
        // is traced, and past the table's end from the cosine itself: every step up to far
        // past it.
        if (function == COS) {
            for (int step = 0; step <= 4096; ++step) {
                arguments[COS].insert(bits_of((float)step * 0.25f));
            }
        }
        uint64_t differences = 0;
        for (uint32_t bits : arguments[function]) {
            const float x = float_of(bits);
            const float got = game_result(function, x);
            const float expected = reference.result(function, x);
            if (!same_result(got, expected) && ++differences <= 20) {
                ADD_FAILURE() << describe(function, {bits, got, expected});
            }
        }
        EXPECT_EQ(differences, 0u)
            << function_name(function) << ": of " << arguments[function].size() << " arguments";
        RecordProperty(std::string(function_name(function)) + "_arguments",
                       (int)arguments[function].size());
    }
}

} // namespace
