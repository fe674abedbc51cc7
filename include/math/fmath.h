// The game's own sine, cosine and decimal logarithm of floats. Each returns the float nearest
// the exact value (ties to even) for every float argument, so a run shows the same frames
// whatever C library or CPU the game was built for.
#pragma once

// Radians, any finite float (huge arguments are reduced exactly); infinity and NaN give NaN.
float fmath_sinf(float x);
float fmath_cosf(float x);
// +0 and -0 give -infinity, negative arguments NaN, +infinity itself; exact powers of ten
// (1, 10, ..., 1e10) give whole numbers.
float fmath_log10f(float x);
