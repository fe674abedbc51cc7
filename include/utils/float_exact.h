// Exact comparisons of floats, for the places where the game means exactly this value: an axis
// that is 0 when no button is held, a factor of exactly 1, the clock's "no target" mark. The
// build warns on every other == or != between floats (-Wfloat-equal), so each deliberate one
// is spelled through these and reads as such.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfloat-equal"

// a == b, nothing more: false when either is not a number, true for 0 against -0.
static constexpr bool float_equal(float a, float b) {
    return a == b;
}
static constexpr bool float_equal(double a, double b) {
    return a == b;
}
// Both of one type: a float is never widened unseen to meet a double, nor a double narrowed.
bool float_equal(float a, double b) = delete;
bool float_equal(double a, float b) = delete;

// x == 0, true for 0 and -0.
static constexpr bool float_is_zero(float x) {
    return x == 0.0f;
}
static constexpr bool float_is_zero(double x) {
    return x == 0.0;
}

#pragma GCC diagnostic pop
