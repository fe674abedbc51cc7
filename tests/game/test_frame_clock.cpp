// The frame's time step from the wrapping microsecond clock.
#include <gtest/gtest.h>

#include "utils/frame_clock.h"

TEST(FrameClock, DeltaIsTakenModuloTwoToThe32) {
    const struct {
        uint32_t start;
        uint32_t end;
        float expected;
    } cases[] = {
        {0u, 16667u, 16667.0f / 1000000.0f},          {1000u, 1000u, 0.0f},
        {4294967000u, 16371u, 16667.0f / 1000000.0f}, // wraps during the frame
        {4294967295u, 0u, 1.0f / 1000000.0f},         {0u, 4294967295u, 4294967295.0f / 1000000.0f},
    };
    for (const auto& c : cases) {
        const float got = frame_clock_delta(c.start, c.end);
        EXPECT_EQ(got, c.expected) << "from " << c.start << " to " << c.end;
    }
}
