// Exact comparisons of the game's vectors in tests, with messages that say expected and got.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "math/vec2.h"

namespace test_util {

// Both coordinates equal as floats.
inline bool same(const Vec2& a, const Vec2& b) {
    return a.x == b.x && a.y == b.y;
}

// "(x, y)", each coordinate as GoogleTest prints a float.
inline std::string show(const Vec2& v) {
    return "(" + ::testing::PrintToString(v.x) + ", " + ::testing::PrintToString(v.y) + ")";
}

} // namespace test_util

#define EXPECT_VEC(expected, got)                                                                  \
    EXPECT_TRUE(test_util::same(expected, got))                                                    \
        << #got << ": expected " << test_util::show(expected) << ", got " << test_util::show(got)
