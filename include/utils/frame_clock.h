// The frame's time step from two readings of the microsecond clock.
#pragma once

#include <stdint.h>

// Seconds from frame_start to frame_end; the counter wraps at 2^32, so the difference is taken
// modulo 2^32 before it becomes a float.
static inline float frame_clock_delta(uint32_t frame_start, uint32_t frame_end) {
    const uint32_t elapsed = frame_end - frame_start;
    return (float)elapsed / 1000000.0f;
}
