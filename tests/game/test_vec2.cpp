// Vector arithmetic: the operand order, the zero-vector rule of normalisation, projection onto a
// vector that is not of unit length.
#include <gtest/gtest.h>

#include <math.h>

#include "math/vec2.h"
#include "test_util.h"

namespace {

struct NormalizeCase {
    Vec2 input;
    Vec2 expected;
};

TEST(Vec2Test, NormalizeInPlaceAndCopy) {
    // A magnitude of exactly 0 leaves the vector as it is; otherwise both components are divided
    // by it, so (3, 4) with magnitude 5 becomes (0.6, 0.8). The 1e-5 row rules out a coarse
    // threshold: its square, 1e-10, is still well within float range, so it must be normalised.
    const NormalizeCase cases[] = {
        {{0.0f, 0.0f}, {0.0f, 0.0f}},
        {{3.0f, 4.0f}, {0.6f, 0.8f}},
        {{0.0f, -2.5f}, {0.0f, -1.0f}},
        {{0.0f, 1e-5f}, {0.0f, 1.0f}},
        // x·x underflows in single precision, so the magnitude is exactly 0: left unchanged.
        {{1e-30f, 0.0f}, {1e-30f, 0.0f}},
    };
    for (const NormalizeCase& c : cases) {
        // vec2_normalize writes through its pointer, so it gets a copy and c.input stays usable
        // for the second half.
        Vec2 in_place = c.input;
        vec2_normalize(&in_place);
        EXPECT_TRUE(same_vec(c.expected, in_place))
            << "vec2_normalize(" << c.input.x << ", " << c.input.y << ")";

        const Vec2 original = c.input;
        const Vec2 copy = vec2_normalized(&original);
        EXPECT_TRUE(same_vec(c.expected, copy))
            << "vec2_normalized(" << c.input.x << ", " << c.input.y << ")";
        EXPECT_TRUE(same_vec(c.input, original)) << "vec2_normalized must not change its argument";
    }
}

TEST(Vec2Test, Arithmetic) {
    const Vec2 a = {3.0f, -1.0f};
    const Vec2 b = {0.5f, 4.0f};
    EXPECT_TRUE(same_vec({6.0f, -2.0f}, vec2_mult_scalar(2.0f, &a))) << "the scalar comes first";
    EXPECT_TRUE(same_vec({3.5f, 3.0f}, vec2_add(&a, &b)));
    EXPECT_TRUE(same_vec({2.5f, -5.0f}, vec2_subtract(&a, &b))) << "a - b, not b - a";
    EXPECT_TRUE(same_vec({1.5f, -4.0f}, vec2_mult_components(&a, &b)));
    // 3 * 0.5 + (-1) * 4 = 1.5 - 4. The values are exact in float, so plain equality is enough.
    EXPECT_EQ(-2.5f, vec2_dot(&a, &b));
    const Vec2 c = {3.0f, 4.0f};
    EXPECT_EQ(5.0f, vec2_magnitude(&c));
}

TEST(Vec2Test, Project) {
    const Vec2 v = {3.0f, 4.0f};
    const Vec2 long_x = {2.0f, 0.0f};
    // The dot product, 6, is divided by the squared length, 4, and the resulting 1.5 scales (2, 0)
    // to (3, 0). Dividing by the plain length would give (6, 0).
    EXPECT_TRUE(same_vec({3.0f, 0.0f}, vec2_project(&v, &long_x)))
        << "onto need not be of unit length";
    const Vec2 down = {0.0f, -1.0f};
    // The dot product is -4, and -4 times (0, -1) points up again: the sign of onto cancels out.
    EXPECT_TRUE(same_vec({0.0f, 4.0f}, vec2_project(&v, &down)));

    const Vec2 zero = {0.0f, 0.0f};
    const Vec2 onto_zero = vec2_project(&v, &zero);
    // NaN is unequal even to itself, so the test asks isnan and does not compare with an expected
    // vector.
    EXPECT_TRUE(isnan(onto_zero.x) && isnan(onto_zero.y))
        << "projecting onto (0, 0) is 0/0: expected NaN, got (" << onto_zero.x << ", "
        << onto_zero.y << ")";
}

} // namespace
