// The correctly rounded float results of sine, cosine and log10 from MPFR, and a loop that
// compares the game's fmath functions with them over many arguments on every core. Shared by
// the CTest test (tests/math) and the exhaustive check (bench/fmath).
#pragma once

#include <cmath>

#include <mpfr.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "math/fmath.h"

namespace fmath_reference {

enum Function {
    SIN,
    COS,
    LOG10
};

inline const char* function_name(Function function) {
    switch (function) {
    case SIN:
        return "sinf";
    case COS:
        return "cosf";
    default:
        return "log10f";
    }
}

inline uint32_t bits_of(float x) {
    uint32_t bits = 0;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline float float_of(uint32_t bits) {
    float x = 0.0f;
    memcpy(&x, &bits, sizeof x);
    return x;
}

inline float game_result(Function function, float x) {
    switch (function) {
    case SIN:
        return fmath_sinf(x);
    case COS:
        return fmath_cosf(x);
    default:
        return fmath_log10f(x);
    }
}

// Equal bits, or both NaN (the payload of a NaN is not part of a result).
inline bool same_result(float a, float b) {
    return bits_of(a) == bits_of(b) || (std::isnan(a) && std::isnan(b));
}

// One per thread: MPFR's exponent range is the thread's own.
class Reference {
  public:
    Reference() {
        // Floats: 24 bits, subnormals down to 2^-149 = 0.5 * 2^-148, overflow from 2^128.
        mpfr_set_emin(-148);
        mpfr_set_emax(128);
        mpfr_init2(in_, 24);
        mpfr_init2(out_, 24);
    }
    ~Reference() {
        mpfr_clear(in_);
        mpfr_clear(out_);
        // MPFR keeps constants such as pi per thread; a thread that ends must let them go.
        mpfr_free_cache();
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // The float nearest the exact value, ties to even.
    float result(Function function, float x) {
        mpfr_set_flt(in_, x, MPFR_RNDN);
        int ternary = 0;
        switch (function) {
        case SIN:
            ternary = mpfr_sin(out_, in_, MPFR_RNDN);
            break;
        case COS:
            ternary = mpfr_cos(out_, in_, MPFR_RNDN);
            break;
        default:
            ternary = mpfr_log10(out_, in_, MPFR_RNDN);
            break;
        }
        mpfr_subnormalize(out_, ternary, MPFR_RNDN);
        return mpfr_get_flt(out_, MPFR_RNDN);
    }

  private:
    mpfr_t in_;
    mpfr_t out_;
};

struct Difference {
    uint32_t argument_bits;
    float got;
    float expected;
};

struct Comparison {
    uint64_t compared = 0;
    uint64_t differences = 0;
    std::vector<Difference> first; // the differences with the smallest arguments, at most 20
};

inline std::string describe(Function function, const Difference& d) {
    char line[160];
    snprintf(line, sizeof line, "%s(%a) [0x%08x]: expected %a [0x%08x], got %a [0x%08x]",
             function_name(function), (double)float_of(d.argument_bits), d.argument_bits,
             (double)d.expected, bits_of(d.expected), (double)d.got, bits_of(d.got));
    return line;
}

// Calls visit(reference, argument_bits) for every argument in [begin, end) with the given
// stride, on `threads` threads in blocks.
template <typename Visit>
void for_arguments(uint64_t begin, uint64_t end, uint64_t stride, unsigned threads,
                   const Visit& visit) {
    const uint64_t count = end > begin ? (end - begin + stride - 1) / stride : 0;
    const uint64_t block = 1u << 14;
    std::atomic<uint64_t> next{0};
    auto work = [&] {
        Reference reference;
        for (;;) {
            const uint64_t first = next.fetch_add(block);
            if (first >= count) break;
            const uint64_t last = std::min(count, first + block);
            for (uint64_t k = first; k < last; ++k) {
                visit(reference, (uint32_t)(begin + k * stride));
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

// Compares the game's function with MPFR at every stride-th argument of [begin, end).
inline Comparison compare(Function function, uint64_t begin, uint64_t end, uint64_t stride,
                          unsigned threads) {
    Comparison result;
    std::mutex lock;
    std::atomic<uint64_t> differences{0};
    for_arguments(begin, end, stride, threads, [&](Reference& reference, uint32_t bits) {
        const float x = float_of(bits);
        const float got = game_result(function, x);
        const float expected = reference.result(function, x);
        if (same_result(got, expected)) return;
        differences.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> guard(lock);
        result.first.push_back({bits, got, expected});
        std::sort(result.first.begin(), result.first.end(),
                  [](const Difference& a, const Difference& b) {
                      return a.argument_bits < b.argument_bits;
                  });
        if (result.first.size() > 20) result.first.pop_back();
    });
    result.compared = end > begin ? (end - begin + stride - 1) / stride : 0;
    result.differences = differences.load();
    return result;
}

inline unsigned default_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

} // namespace fmath_reference
