// The inside of fmath, for bench/fmath/fmath_exhaustive: the double each function rounds to a
// float before its table of exceptions is consulted, and the tables themselves.
#pragma once

#include <stdint.h>

// A float argument whose double result rounds the wrong way, with its correct result. The
// arguments of sine and cosine are magnitudes (the sign is applied afterwards); each table is
// sorted by argument and ends with the argument 0xffffffff, which no table holds.
typedef struct FmathException_st {
    uint32_t argument_bits;
    uint32_t result_bits;
} FmathException;

// For finite x with |x| >= 2^-12 (sine, cosine), for finite x > 0 (log10): the function of
// |x| (sine, cosine) or of x (log10) in double, before rounding.
double fmath_sin_double(float x);
double fmath_cos_double(float x);
double fmath_log10_double(float x);

// How far, in units of the double's last place, a double result may lie from the midpoint of
// two floats and still be looked up in the tables. Every entry's double lies within it.
extern const uint32_t FMATH_MIDPOINT_WINDOW;
// True when y (whose float is normal) lies within the window of a midpoint between floats.
bool fmath_near_midpoint(double y);

extern const FmathException* const FMATH_SIN_EXCEPTIONS;
extern const FmathException* const FMATH_COS_EXCEPTIONS;
extern const FmathException* const FMATH_LOG10_EXCEPTIONS;
