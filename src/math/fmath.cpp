#include "math/fmath.h"

#include <stdint.h>
#include <string.h>

#include <bit>
#include <limits>

#include "math/fmath_internal.h"

// Every function works the same way: the exact value is approximated in double precision to
// about 2^-50 relative, then rounded to float. That rounding is right unless the exact value
// lies very near the midpoint between two floats; the few arguments where the double falls on
// the wrong side of a midpoint are listed in fmath_exceptions.inc with their correct result,
// found by comparing every float argument with MPFR (bench/fmath/fmath_exhaustive). Only
// IEEE double additions and multiplications are used, never contracted into FMA, so the
// double is the same on every CPU and so is the list.

#include "math/fmath_tables.inc"
#include "math/fmath_exceptions.inc"

// A test build of the game (tests/math) records every argument the game passes.
#ifdef ZELTO_FMATH_TRACE
void fmath_trace(int function, float x); // 0 sine, 1 cosine, 2 log10
#define FMATH_TRACE(function, x) fmath_trace(function, x)
#else
#define FMATH_TRACE(function, x) ((void)0)
#endif

const uint32_t FMATH_MIDPOINT_WINDOW = 1024;

const FmathException* const FMATH_SIN_EXCEPTIONS = SIN_EXCEPTIONS;
const FmathException* const FMATH_COS_EXCEPTIONS = COS_EXCEPTIONS;
const FmathException* const FMATH_LOG10_EXCEPTIONS = LOG10_EXCEPTIONS;

static uint32_t float_bits(float x) {
    uint32_t bits = 0;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

static float bits_float(uint32_t bits) {
    float x = 0.0f;
    memcpy(&x, &bits, sizeof x);
    return x;
}

// 2^n for -1022 <= n <= 1023.
static double pow2(int n) {
    const uint64_t bits = (uint64_t)(1023 + n) << 52;
    double x = 0.0;
    memcpy(&x, &bits, sizeof x);
    return x;
}

bool fmath_near_midpoint(double y) {
    uint64_t bits = 0;
    memcpy(&bits, &y, sizeof bits);
    // A double has 29 bits more than a float; the midpoint has the first of them set only.
    const uint32_t below_float = (uint32_t)bits & 0x1fffffffu;
    return below_float - (0x10000000u - FMATH_MIDPOINT_WINDOW) <= 2u * FMATH_MIDPOINT_WINDOW;
}

// The rounded result of y, or the table's result for the argument when it is listed there.
static float round_checked(double y, uint32_t argument_bits, const FmathException* table) {
    const float rounded = (float)y;
    if (!fmath_near_midpoint(y)) return rounded;
    int low = 0;
    int high = 0;
    while (table[high].argument_bits != 0xffffffffu) ++high;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (table[mid].argument_bits < argument_bits) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return table[low].argument_bits == argument_bits ? bits_float(table[low].result_bits) : rounded;
}

// |x| * 2/pi = whole number + f with |f| <= 1/2, for finite |x| >= 2^-12 given by its bits.
// Returns the whole number modulo 4 and stores f.
//
// Below pi/4 the product is made in double. Above, |x| = m 2^s with m of 24 bits, and the
// product is made exactly in integers from 128 bits of 2/pi (Payne and Hanek): the bits of
// 2/pi worth 4 / 2^s and more only add multiples of 4, and those past the 128 change f by less
// than 2^-102, far below what the closest float to a multiple of pi/2 needs.
static int reduce_quarter_turns(uint32_t abs_bits, double* f) {
    if (abs_bits < 0x3f490fdbu) {
        *f = (double)bits_float(abs_bits) * TWO_OVER_PI;
        return 0;
    }
    const uint32_t m = (abs_bits & 0x7fffffu) | 0x800000u;
    const int s = (int)(abs_bits >> 23) - 150; // -24 <= s <= 104
    // The window's first bit is worth 2 / 2^s; bit 0 of TWO_OVER_PI_BITS is worth 2^31.
    const int first = s + 30;
    const int word = first >> 5;
    const int shift = first & 31;
    uint32_t window[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const uint64_t pair =
            ((uint64_t)TWO_OVER_PI_BITS[word + k] << 32) | TWO_OVER_PI_BITS[word + k + 1];
        window[k] = (uint32_t)(pair >> (32 - shift));
    }
    // m * window modulo 2^128: two bits of whole quarter turns, then 126 bits of fraction.
    uint32_t product[4] = {0, 0, 0, 0};
    uint64_t carry = 0;
    for (int k = 3; k >= 0; --k) {
        const uint64_t p = (uint64_t)m * window[k] + carry;
        product[k] = (uint32_t)p;
        carry = p >> 32;
    }
    uint64_t hi = ((uint64_t)product[0] << 32) | product[1];
    uint64_t lo = ((uint64_t)product[2] << 32) | product[3];
    int quarter = (int)(hi >> 62);
    hi = (hi << 2) | (lo >> 62);
    lo <<= 2;
    // hi:lo is now the fraction times 2^128; from one half on, round up to the next quarter.
    const bool negative = (hi >> 63) != 0;
    if (negative) {
        quarter = (quarter + 1) & 3;
        lo = ~lo + 1;
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    int scale = 64;
    if (hi == 0) {
        hi = lo;
        lo = 0;
        scale += 64;
    }
    if (hi == 0) {
        *f = 0.0;
        return quarter;
    }
    const int lz = std::countl_zero(hi);
    if (lz != 0) hi = (hi << lz) | (lo >> (64 - lz));
    // The top 64 bits, rounded once to double.
    const double top = (double)(uint32_t)(hi >> 32) * 0x1p32 + (double)(uint32_t)hi;
    const double magnitude = top * pow2(-(scale + lz));
    *f = negative ? -magnitude : magnitude;
    return quarter;
}

// sin(pi/2 f) and cos(pi/2 f) for |f| <= 1/2.
static double sin_quarter(double f) {
    const double t = f * f;
    const double p =
        SIN_POLY[0] +
        t * (SIN_POLY[1] +
             t * (SIN_POLY[2] +
                  t * (SIN_POLY[3] + t * (SIN_POLY[4] + t * (SIN_POLY[5] + t * SIN_POLY[6])))));
    return f * p;
}

static double cos_quarter(double f) {
    const double t = f * f;
    return COS_POLY[0] +
           t * (COS_POLY[1] +
                t * (COS_POLY[2] +
                     t * (COS_POLY[3] +
                          t * (COS_POLY[4] +
                               t * (COS_POLY[5] + t * (COS_POLY[6] + t * COS_POLY[7]))))));
}

double fmath_sin_double(float x) {
    double f = 0.0;
    switch (reduce_quarter_turns(float_bits(x) & 0x7fffffffu, &f)) {
    case 0:
        return sin_quarter(f);
    case 1:
        return cos_quarter(f);
    case 2:
        return -sin_quarter(f);
    default:
        return -cos_quarter(f);
    }
}

double fmath_cos_double(float x) {
    double f = 0.0;
    switch (reduce_quarter_turns(float_bits(x) & 0x7fffffffu, &f)) {
    case 0:
        return cos_quarter(f);
    case 1:
        return -sin_quarter(f);
    case 2:
        return -cos_quarter(f);
    default:
        return sin_quarter(f);
    }
}

// Below 2^-12, sin x = x - x^3/6 + ... lies within half a unit in the last place of x (even
// for a power of two, whose lower neighbour is nearer) and cos x within half of one of 1.
static const uint32_t TINY_ARGUMENT_BITS = 0x39800000u; // 2^-12

float fmath_sinf(float x) {
    FMATH_TRACE(0, x);
    const uint32_t bits = float_bits(x);
    const uint32_t abs_bits = bits & 0x7fffffffu;
    if (abs_bits < TINY_ARGUMENT_BITS) return x;
    if (abs_bits >= 0x7f800000u) return x - x; // NaN for infinity and NaN
    const float r = round_checked(fmath_sin_double(x), abs_bits, SIN_EXCEPTIONS);
    return (bits >> 31) ? -r : r;
}

float fmath_cosf(float x) {
    FMATH_TRACE(1, x);
    const uint32_t abs_bits = float_bits(x) & 0x7fffffffu;
    if (abs_bits < TINY_ARGUMENT_BITS) return 1.0f;
    if (abs_bits >= 0x7f800000u) return x - x;
    return round_checked(fmath_cos_double(x), abs_bits, COS_EXCEPTIONS);
}

// x = 2^e m with m in [0.75, 1.5), chosen by the top 7 bits of x's fraction; m r = 1 + v
// exactly with the table's r, |v| < 2^-7, and
// log10 x = e log10 2 - log10 r + log10(1 + v).
// Next to 1 the table's r is 1 and the first two terms are 0, so the result keeps its
// relative accuracy where it is small.
double fmath_log10_double(float x) {
    const uint32_t bits = float_bits(x);
    int e = 0;
    uint32_t mantissa = 0; // 24 bits with the leading one, m = mantissa * 2^-23
    if (bits < 0x00800000u) {
        const int lz = std::countl_zero(bits) - 8;
        mantissa = bits << lz;
        e = -126 - lz;
    } else {
        mantissa = (bits & 0x7fffffu) | 0x800000u;
        e = (int)(bits >> 23) - 127;
    }
    const int i = (int)((mantissa >> 16) & 127u);
    double m = (double)mantissa * 0x1p-23;
    if (i >= 64) {
        m *= 0.5;
        e += 1;
    }
    const double v = m * LOG10_R[i] - 1.0;
    const double p =
        LOG10_POLY[0] +
        v * (LOG10_POLY[1] +
             v * (LOG10_POLY[2] +
                  v * (LOG10_POLY[3] +
                       v * (LOG10_POLY[4] + v * (LOG10_POLY[5] + v * LOG10_POLY[6])))));
    const double whole = (double)e * LOG10_2_HI + LOG10_T[i];
    return whole + ((double)e * LOG10_2_LO + v * p);
}

float fmath_log10f(float x) {
    FMATH_TRACE(2, x);
    const uint32_t bits = float_bits(x);
    if ((bits & 0x7fffffffu) == 0) return -std::numeric_limits<float>::infinity();
    if ((bits & 0x7fffffffu) > 0x7f800000u) return x + x; // NaN
    if (bits >> 31) return std::numeric_limits<float>::quiet_NaN();
    if (bits == 0x7f800000u) return x;
    return round_checked(fmath_log10_double(x), bits, LOG10_EXCEPTIONS);
}
