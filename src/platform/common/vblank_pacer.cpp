/*
 * Places each blank by an origin and a blank number, and decides from the current time whether to
 * wait, catch up or start the schedule again. The deciding step never sleeps; the waiting one
 * reads the clock once and sleeps only if the deadline is still ahead.
 */
#include "platform/common/vblank_pacer.h"

#define VBLANK_BLANKS_PER_SECOND 60
#define NANOSECONDS_PER_SECOND 1000000000

void vblank_pacer_start(VblankPacer* pacer, int64_t now_ns) {
    *pacer = VblankPacer{now_ns, 0, 0};
}

void vblank_pacer_excuse(VblankPacer* pacer, int blanks) {
    // The larger count wins, not the sum: 3 and then 2 leaves 3.
    if (blanks > pacer->excused) {
        pacer->excused = blanks;
    }
}

int64_t vblank_pacer_blank_time(const VblankPacer* pacer, int64_t blank) {
    // Whole nanoseconds from the origin, never summed periods: no rounding error adds up.
    return pacer->origin_ns + blank * NANOSECONDS_PER_SECOND / VBLANK_BLANKS_PER_SECOND;
}

VblankStep vblank_pacer_next(VblankPacer* pacer, int64_t now, int64_t* deadline_ns) {
    const int64_t next = pacer->blank + 1;
    const int64_t deadline = vblank_pacer_blank_time(pacer, next);
    if (pacer->excused > 0) {
        pacer->excused -= 1;
        if (now > deadline) {
            // Set by hand, because vblank_pacer_start would also clear the excuses still left.
            pacer->origin_ns = now;
            pacer->blank = 0;
            *deadline_ns = now;
            return VblankStep{VBLANK_PERIOD_MICROSECONDS, false};
        }
    }
    // With blank 10 the last, this holds only after blank 15's time, so a jump covers at least
    // five periods, about 83 ms.
    if (now > vblank_pacer_blank_time(pacer, next + VBLANK_MAX_BLANKS_BEHIND)) {
        const int64_t since_last = now - vblank_pacer_blank_time(pacer, pacer->blank);
        const int64_t jump = since_last / 1000;
        vblank_pacer_start(pacer, now);
        *deadline_ns = now;
        return VblankStep{jump > VBLANK_MAX_JUMP_MICROSECONDS ? VBLANK_MAX_JUMP_MICROSECONDS
                                                              : (uint32_t)jump,
                          true};
    }
    // One blank a call with the origin kept: a late host finds the next deadline past too, until
    // it has caught up.
    pacer->blank = next;
    *deadline_ns = deadline < now ? now : deadline;
    return VblankStep{VBLANK_PERIOD_MICROSECONDS, false};
}

VblankStep vblank_pacer_wait(VblankPacer* pacer, const VblankTime* time) {
    const int64_t now = time->now_ns(time->context);
    int64_t deadline = now;
    const VblankStep step = vblank_pacer_next(pacer, now, &deadline);
    if (now < deadline) {
        time->sleep_until_ns(time->context, deadline);
    }
    return step;
}
