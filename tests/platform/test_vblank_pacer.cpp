// The window's vertical blank, paced on a clock of the test's own: blanks on the 60 Hz schedule
// however long each frame works, the console's clock one blank period a blank, a host that falls
// a few blanks behind catching up on the schedule, and one that falls far behind jumping the
// clock by the real time, at most 250 ms.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "platform/common/vblank_pacer.h"

namespace {

const int64_t ms = 1000000; // in nanoseconds
const int64_t origin = 5 * 1000 * ms;

// The host's monotonic clock: it stands still while a frame is not working or sleeping.
struct FakeHost {
    int64_t now;
};

int64_t fake_now(void* context) {
    return static_cast<FakeHost*>(context)->now;
}

void fake_sleep_until(void* context, int64_t deadline) {
    FakeHost* host = static_cast<FakeHost*>(context);
    EXPECT_GT(deadline, host->now) << "a wait for a moment that has passed";
    host->now = deadline;
}

struct Blank {
    int64_t time;        // when the wait returned
    uint32_t clock_step; // what the console's clock advanced
    bool jumped;
};

// Blank n of a 60 Hz schedule from origin, to the nanosecond.
int64_t schedule(int64_t n) {
    return origin + n * 1000000000 / 60;
}

// Frames that each work work(k) nanoseconds (k from 1) and then wait for the blank; before
// frame k's work, excuse(k) blanks are excused (the host's own stall to come).
template <typename Work, typename Excuse>
std::vector<Blank> play(int frames, Work work, Excuse excuse) {
    FakeHost host = {origin};
    const VblankTime time = {fake_now, fake_sleep_until, &host};
    VblankPacer pacer = {0, 0, 0};
    vblank_pacer_start(&pacer, host.now);
    std::vector<Blank> blanks;
    for (int k = 1; k <= frames; ++k) {
        vblank_pacer_excuse(&pacer, excuse(k));
        host.now += work(k);
        const VblankStep step = vblank_pacer_wait(&pacer, &time);
        blanks.push_back(Blank{host.now, step.clock_step, step.jumped});
    }
    return blanks;
}

template <typename Work>
std::vector<Blank> play(int frames, Work work) {
    return play(frames, work, [](int) { return 0; });
}

TEST(VblankPacer, BlanksFallOnTheScheduleWhateverEachFrameWorks) {
    // Ten minutes of frames working 1 to 16 ms: a sleep of a period after each frame would
    // drift by the work; a deadline on the schedule never does.
    const int frames = 36000;
    const std::vector<Blank> blanks = play(frames, [](int k) { return (1 + (k * 7) % 16) * ms; });
    uint64_t clock = 0;
    for (int k = 1; k <= frames; ++k) {
        const Blank& blank = blanks[k - 1];
        ASSERT_EQ(blank.time, schedule(k)) << "blank " << k;
        ASSERT_EQ(blank.clock_step, 16667u) << "blank " << k;
        ASSERT_FALSE(blank.jumped) << "blank " << k;
        clock += blank.clock_step;
    }
    EXPECT_EQ(clock, 16667ull * frames) << "the console's clock, 20 us a second fast";
}

TEST(VblankPacer, ABlankDelayedBy40msIsCaughtUpOnTheSchedule) {
    // Frame 10 works 40 ms more: blank 10 is 1.5 blanks late. Blanks 10 and 11 come at once,
    // blank 12 is back on the schedule, and the console's clock never leaves its steps.
    const std::vector<Blank> blanks =
        play(120, [](int k) { return 2 * ms + (k == 10 ? 40 * ms : 0); });
    const int64_t late = schedule(9) + 42 * ms;
    for (int k = 1; k <= 120; ++k) {
        const Blank& blank = blanks[k - 1];
        const int64_t expected = k == 10 ? late : k == 11 ? late + 2 * ms : schedule(k);
        EXPECT_EQ(blank.time, expected) << "blank " << k;
        EXPECT_EQ(blank.clock_step, 16667u) << "blank " << k;
        EXPECT_FALSE(blank.jumped) << "blank " << k;
    }
}

TEST(VblankPacer, OnlyAHostMoreThanFourBlanksBehindJumpsTheClock) {
    const struct {
        const char* what;
        int64_t work; // of frame 10, after blank 9 fell on time
        bool jumps;
        uint32_t clock_step; // at blank 10
    } cases[] = {
        {"a frame of 40 ms", 40 * ms, false, 16667},
        {"exactly four blanks late", schedule(14) - schedule(9), false, 16667},
        {"a nanosecond more than four blanks late", schedule(14) - schedule(9) + 1, true,
         (uint32_t)((schedule(14) - schedule(9) + 1) / 1000)},
        {"a debugger's stop of 200 ms", 200 * ms, true, 200000},
        {"a stop of exactly 250 ms", 250 * ms, true, 250000},
        {"a stop of 251 ms", 251 * ms, true, 250000},
        {"a laptop suspended for an hour", 3600 * 1000 * ms, true, 250000},
    };
    for (const auto& c : cases) {
        const std::vector<Blank> blanks =
            play(40, [&](int k) { return k == 10 ? c.work : 1 * ms; });
        const Blank& blank = blanks[9];
        EXPECT_EQ(blank.jumped, c.jumps) << c.what;
        EXPECT_EQ(blank.clock_step, c.clock_step) << c.what << ": the clock's step at blank 10";
        EXPECT_EQ(blank.time, schedule(9) + c.work) << c.what << ": blank 10 comes at once";
        for (int k = 11; k <= 40; ++k) {
            EXPECT_EQ(blanks[k - 1].clock_step, 16667u) << c.what << ": blank " << k;
            EXPECT_FALSE(blanks[k - 1].jumped) << c.what << ": blank " << k;
        }
        if (c.jumps) {
            // The schedule starts again at the late blank.
            for (int k = 11; k <= 40; ++k) {
                EXPECT_EQ(blanks[k - 1].time, blank.time + (k - 10) * 1000000000ll / 60)
                    << c.what << ": blank " << k;
            }
        } else {
            EXPECT_EQ(blanks[39].time, schedule(40)) << c.what << ": back on the schedule";
        }
    }
}

TEST(VblankPacer, AJumpCountsFromWhenTheLastBlankWasDue) {
    // The host falls three blanks behind, then stops for 300 ms while catching up: the jump is
    // the time since the blank it last got was due, capped.
    const std::vector<Blank> blanks = play(20, [](int k) {
        return k == 5 ? 3 * 1000000000ll / 60 + 2 * ms : k == 6 ? 100 * ms : 1 * ms;
    });
    EXPECT_FALSE(blanks[4].jumped) << "three blanks behind";
    ASSERT_TRUE(blanks[5].jumped);
    EXPECT_EQ(blanks[5].clock_step, (uint32_t)((blanks[5].time - schedule(5)) / 1000));
}

TEST(VblankPacer, AStallOfTheHostsOwnCostsNeitherAJumpNorABurst) {
    // The window excuses two blanks where it stalls itself: before the first blank (the audio
    // device opened), and at a fullscreen toggle. Each case: when the two are excused, which
    // frames stall, and for how long.
    const struct {
        const char* what;
        int excused_at;  // frame before whose work two blanks are excused; 0: none
        int stall_frame; // the frame that works long
        int64_t stall;
        int resynced; // the blank that comes at once and starts the schedule again; 0: none
        bool jumps;   // at stall_frame
    } cases[] = {
        {"the audio opened before the first blank: 113 ms", 1, 1, 113 * ms, 1, false},
        {"the first frame shown after it waits 120 ms", 1, 2, 120 * ms, 2, false},
        {"a fullscreen toggle's 105 ms", 30, 30, 105 * ms, 30, false},
        {"a toggle that stalls 40 ms: no burst of blanks", 30, 30, 40 * ms, 30, false},
        {"a stall two blanks after the toggle is the machine's", 30, 32, 105 * ms, 0, true},
        {"the same 105 ms never excused", 0, 30, 105 * ms, 0, true},
    };
    for (const auto& c : cases) {
        const std::vector<Blank> blanks = play(
            60, [&](int k) { return 1 * ms + (k == c.stall_frame ? c.stall : 0); },
            [&](int k) { return k == c.excused_at ? 2 : 0; });
        const Blank& stalled = blanks[c.stall_frame - 1];
        EXPECT_EQ(stalled.jumped, c.jumps) << c.what;
        if (!c.jumps) {
            for (int k = 1; k <= 60; ++k) {
                EXPECT_EQ(blanks[k - 1].clock_step, 16667u) << c.what << ": blank " << k;
                EXPECT_FALSE(blanks[k - 1].jumped) << c.what << ": blank " << k;
            }
        }
        if (c.resynced != 0) {
            const Blank& at_once = blanks[c.resynced - 1];
            const int64_t due = c.resynced == 1 ? origin : schedule(c.resynced - 1);
            EXPECT_EQ(at_once.time, due + 1 * ms + c.stall) << c.what << ": at once";
            for (int k = c.resynced + 1; k <= 60; ++k) {
                EXPECT_EQ(blanks[k - 1].time, at_once.time + (k - c.resynced) * 1000000000ll / 60)
                    << c.what << ": blank " << k << " on the schedule from the late blank";
            }
        }
    }
}

} // namespace
