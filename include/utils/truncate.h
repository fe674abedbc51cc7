// Floats to ints, truncated toward zero as every drawn position and size is, for every float: a
// position far beyond the screen, infinite or not a number converts without fault.
#pragma once

#include <limits.h>

// (int)v wherever that conversion is defined (-2^31 <= v < 2^31), the same bits; beyond it the
// nearer end of int's range. Not a number gives INT_MIN, which every drawing routine takes as
// far off the left or the top of the screen.
static inline int truncate_to_int(float v) {
    if (!(v >= -2147483648.0f)) {
        return INT_MIN;
    }
    return v < 2147483648.0f ? (int)v : INT_MAX;
}

// truncate_to_int(v) held within lo ... hi, tested on the float so that nothing out of range is
// converted; not a number gives lo. lo and hi must be whole numbers that a float holds exactly
// (any up to 2^24 in size, or a power of two).
static inline int truncate_within(float v, int lo, int hi) {
    if (!(v >= (float)lo)) {
        return lo;
    }
    if (!(v < (float)hi)) {
        return hi;
    }
    return (int)v;
}
