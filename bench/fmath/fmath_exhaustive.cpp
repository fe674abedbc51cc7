// Compares the game's fmath_sinf, fmath_cosf and fmath_log10f with MPFR's correctly rounded
// results over every float argument (all 2^32 bit patterns) on every core, and counts where
// the C library's sinf, cosf and log10f give another result.
//
//   fmath_exhaustive [--threads N] [--function sin|cos|log10]... [--stride S] [--mirror]
//   fmath_exhaustive --exceptions src/math/fmath_exceptions.inc [--threads N]
//
// The first form prints, per function, the arguments compared, the differences from MPFR
// (the first few of them), how many C library results differ from the game's, and the time;
// it exits 1 when any difference is found. With --mirror, MPFR evaluates sine and cosine at
// arguments of sign bit 0 only, and a negative argument's expected result is that of its
// magnitude, negated for sine: rounding to nearest is symmetric, so this is the same result
// in half the time. Every argument is still passed to the game's function.
//
// The second form finds every positive argument whose double result rounds the wrong way and
// writes the game's table of exceptions.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "fmath_reference.h"
#include "math/fmath_internal.h"

using namespace fmath_reference;

namespace {

float library_result(Function function, float x) {
    switch (function) {
    case SIN:
        return sinf(x);
    case COS:
        return cosf(x);
    default:
        return log10f(x);
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the number of differences from MPFR.
uint64_t check(Function function, uint64_t stride, unsigned threads, bool mirror) {
    const auto start = std::chrono::steady_clock::now();
    std::mutex lock;
    std::vector<Difference> first;
    std::atomic<uint64_t> differences{0};
    std::atomic<uint64_t> library_differences{0};
    for_arguments(0, 1ull << 32, stride, threads, [&](Reference& reference, uint32_t bits) {
        const float x = float_of(bits);
        const float got = game_result(function, x);
        if (!same_result(got, library_result(function, x))) {
            library_differences.fetch_add(1, std::memory_order_relaxed);
        }
        float expected = 0.0f;
        if (mirror && function != LOG10 && (bits >> 31) != 0) {
            const float magnitude = reference.result(function, float_of(bits & 0x7fffffffu));
            expected = function == SIN ? -magnitude : magnitude;
        } else {
            expected = reference.result(function, x);
        }
        if (same_result(got, expected)) return;
        differences.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> guard(lock);
        first.push_back({bits, got, expected});
    });
    std::sort(first.begin(), first.end(), [](const Difference& a, const Difference& b) {
        return a.argument_bits < b.argument_bits;
    });
    const uint64_t compared = ((1ull << 32) + stride - 1) / stride;
    printf("%s: %llu arguments, %llu differences from MPFR, %llu results differ from the C "
           "library's, %.1f s\n",
           function_name(function), (unsigned long long)compared,
           (unsigned long long)differences.load(), (unsigned long long)library_differences.load(),
           seconds_since(start));
    for (size_t i = 0; i < first.size() && i < 20; ++i) {
        printf("  %s\n", describe(function, first[i]).c_str());
    }
    fflush(stdout);
    return differences.load();
}

struct Found {
    std::vector<FmathException> entries;
    uint64_t outside_window = 0;
};

// Every positive argument that goes through the double path and rounds wrongly there.
Found find_exceptions(Function function, unsigned threads) {
    const uint32_t begin = function == LOG10 ? 1u : 0x39800000u; // 2^-12 for sine and cosine
    std::mutex lock;
    Found found;
    for_arguments(begin, 0x7f800000u, 1, threads, [&](Reference& reference, uint32_t bits) {
        const float x = float_of(bits);
        const double y = function == SIN   ? fmath_sin_double(x)
                         : function == COS ? fmath_cos_double(x)
                                           : fmath_log10_double(x);
        const float expected = reference.result(function, x);
        if (same_result((float)y, expected)) return;
        std::lock_guard<std::mutex> guard(lock);
        found.entries.push_back({bits, bits_of(expected)});
        if (!fmath_near_midpoint(y)) {
            ++found.outside_window;
            fprintf(stderr, "%s(%a): the double %a is outside the midpoint window\n",
                    function_name(function), (double)x, y);
        }
    });
    std::sort(found.entries.begin(), found.entries.end(),
              [](const FmathException& a, const FmathException& b) {
                  return a.argument_bits < b.argument_bits;
              });
    return found;
}

int write_exceptions(const char* path, unsigned threads) {
    const char* names[3] = {"SIN_EXCEPTIONS", "COS_EXCEPTIONS", "LOG10_EXCEPTIONS"};
    std::string text =
        "// Generated by bench/fmath/fmath_exhaustive --exceptions; do not edit by hand.\n"
        "// Arguments whose double result (fmath_*_double) rounds to the wrong float: the "
        "argument's\n// bits (its magnitude for sine and cosine) and the correct result's bits.\n";
    uint64_t outside = 0;
    for (int f = 0; f < 3; ++f) {
        const auto start = std::chrono::steady_clock::now();
        const Found found = find_exceptions((Function)f, threads);
        outside += found.outside_window;
        printf("%s: %zu exceptions, %llu outside the window, %.1f s\n", function_name((Function)f),
               found.entries.size(), (unsigned long long)found.outside_window,
               seconds_since(start));
        fflush(stdout);
        text += "\nstatic const FmathException " + std::string(names[f]) + "[] = {\n";
        for (const FmathException& e : found.entries) {
            char row[64];
            snprintf(row, sizeof row, "    {0x%08xu, 0x%08xu}, // %a\n", e.argument_bits,
                     e.result_bits, (double)float_of(e.argument_bits));
            text += row;
        }
        text += "    {0xffffffffu, 0x00000000u},\n};\n";
    }
    if (outside != 0) {
        fprintf(stderr,
                "fmath_exhaustive: %llu exceptions lie outside FMATH_MIDPOINT_WINDOW; "
                "widen it, nothing written\n",
                (unsigned long long)outside);
        return 1;
    }
    const std::string part = std::string(path) + ".part";
    FILE* out = fopen(part.c_str(), "w");
    if (out == nullptr) {
        fprintf(stderr, "fmath_exhaustive: %s: %s\n", part.c_str(), strerror(errno));
        return 1;
    }
    const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
    if (fclose(out) != 0 || !written || rename(part.c_str(), path) != 0) {
        fprintf(stderr, "fmath_exhaustive: %s: %s\n", path, strerror(errno));
        remove(part.c_str());
        return 1;
    }
    printf("wrote %s\n", path);
    return 0;
}

[[noreturn]] void usage(const char* problem) {
    fprintf(stderr,
            "fmath_exhaustive: %s\n"
            "usage: fmath_exhaustive [--threads N] [--function sin|cos|log10]... [--stride S] "
            "[--mirror]\n"
            "       fmath_exhaustive --exceptions FILE [--threads N]\n",
            problem);
    exit(2);
}

uint64_t parse_number(const char* option, const char* text, uint64_t low, uint64_t high) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value < low ||
        value > high) {
        usage((std::string(option) + " needs a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", got '" + text + "'")
                  .c_str());
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    unsigned threads = default_threads();
    uint64_t stride = 1;
    std::vector<Function> functions;
    const char* exceptions_path = nullptr;
    bool mirror = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mirror") {
            mirror = true;
            continue;
        }
        if (arg != "--threads" && arg != "--stride" && arg != "--function" &&
            arg != "--exceptions") {
            usage(("unknown option " + arg).c_str());
        }
        if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
        const char* value = argv[++i];
        if (arg == "--threads") {
            threads = (unsigned)parse_number("--threads", value, 1, 4096);
        } else if (arg == "--stride") {
            stride = parse_number("--stride", value, 1, 1ull << 32);
        } else if (arg == "--function") {
            const std::string name = value;
            if (name == "sin") {
                functions.push_back(SIN);
            } else if (name == "cos") {
                functions.push_back(COS);
            } else if (name == "log10") {
                functions.push_back(LOG10);
            } else {
                usage(("unknown function '" + name + "' (sin, cos or log10)").c_str());
            }
        } else {
            exceptions_path = value;
        }
    }
    if (exceptions_path != nullptr) {
        if (!functions.empty() || stride != 1 || mirror) {
            usage("--exceptions looks at every argument");
        }
        return write_exceptions(exceptions_path, threads);
    }
    if (functions.empty()) functions = {SIN, COS, LOG10};
    printf("%u threads, every %llu%s argument%s\n", threads, (unsigned long long)stride,
           stride == 1 ? "" : "th", mirror ? ", negative sine and cosine arguments mirrored" : "");
    const auto start = std::chrono::steady_clock::now();
    uint64_t differences = 0;
    for (Function f : functions) differences += check(f, stride, threads, mirror);
    printf("total: %llu differences, %.1f s\n", (unsigned long long)differences,
           seconds_since(start));
    return differences == 0 ? 0 : 1;
}
