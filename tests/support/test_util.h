// What the tests share to compare the game's vectors and colours exactly and to say in a
// message what was expected and what came.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "graphics/color.h"
#include "math/vec2.h"
#include "utils/float_exact.h"

namespace test_util {

// Both coordinates equal as floats.
inline bool same(const Vec2& a, const Vec2& b) {
    return float_equal(a.x, b.x) && float_equal(a.y, b.y);
}

// "(x, y)", each coordinate as GoogleTest prints a float.
inline std::string show(const Vec2& v) {
    return "(" + ::testing::PrintToString(v.x) + ", " + ::testing::PrintToString(v.y) + ")";
}

} // namespace test_util

// "(red, green, blue, alpha)".
inline std::string describe(const Color& c) {
    std::ostringstream text;
    text << "(" << (int)c.red << ", " << (int)c.green << ", " << (int)c.blue << ", " << (int)c.alpha
         << ")";
    return text.str();
}

// "(x, y)" with every digit a float needs.
inline std::string describe(const Vec2& v) {
    std::ostringstream text;
    text.precision(9);
    text << "(" << v.x << ", " << v.y << ")";
    return text.str();
}

// Both coordinates equal as floats; a failure says expected and got.
inline ::testing::AssertionResult same_vec(const Vec2& expected, const Vec2& got) {
    if (float_equal(expected.x, got.x) && float_equal(expected.y, got.y)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "expected " << describe(expected) << ", got " << describe(got);
}

#define EXPECT_VEC(expected, got)               \
    EXPECT_TRUE(test_util::same(expected, got)) \
        << #got << ": expected " << test_util::show(expected) << ", got " << test_util::show(got)
