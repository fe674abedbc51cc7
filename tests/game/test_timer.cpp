// Countdown timers: when they fire, what they do before the trigger runs, and what a trigger may
// do to its own timer.
#include <gtest/gtest.h>

#include "utils/timer.h"

namespace {

// What the trigger saw, reached through trigger_cb_ptr as the game's owners do.
struct TriggerLog {
    // Counts firings since the log was last assigned, so it adds up over several updates until a
    // test clears it.
    int fired;
    float left_when_fired;
    bool_t running_when_fired;
};

// Reads the timer while the update is still in progress, so the log keeps the state the trigger
// itself saw, which may differ from the state after timer_update returns.
void log_trigger(Timer* timer) {
    // The cast holds only while trigger_cb_ptr points to a TriggerLog, which the fixture's
    // initialiser sets up.
    TriggerLog* log = static_cast<TriggerLog*>(timer->trigger_cb_ptr);
    log->fired++;
    log->left_when_fired = timer->left;
    log->running_when_fired = timer->running;
}

// Logs first, because the two calls after it change the very fields being recorded. Both are
// needed: timer_reset refills left but does not start the timer, and timer_start does not touch
// left.
void restart_trigger(Timer* timer) {
    log_trigger(timer);
    timer_reset(timer);
    timer_start(timer);
}

void stop_trigger(Timer* timer) {
    log_trigger(timer);
    timer_stop(timer);
}

class TimerTest : public ::testing::Test {
  protected:
    // The timer keeps this object's address, so tests clear the log by assigning to it.
    TriggerLog log = {0, 0.0f, 0};
    Timer timer = {0, 0.0f, log_trigger, &log, 0.0f, 0};

    // Leaves trigger_cb and trigger_cb_ptr alone, so a test can install another trigger before
    // calling it. It does not clear the log either.
    void set(bool_t cycle, float countdown, float left, bool_t running) {
        timer.cycle = cycle;
        timer.countdown = countdown;
        timer.left = left;
        timer.running = running;
    }
};

struct UpdateCase {
    const char* name;
    bool_t cycle;
    float countdown;
    float left;
    bool_t running;
    float delta;
    int expected_fired;
    // Compared exactly, so rows write the same float subtraction the update performs, such as 0.1f
    // - 0.04f, and not a rounded decimal.
    float expected_left;
    bool_t expected_running;
};

// A running timer fires once its left, less the step, is zero or below. A one-shot keeps the
// remainder, so 0.5 less 100 stays at -99.5, while a cycle goes back to its countdown: 0.1 less
// 0.25 gives 0.1, not a value shortened by the 0.15 overshoot.
const UpdateCase update_cases[] = {
    // name                       cycle countdown left  running delta fired left  running
    {"exact step reaches zero", 0, 0.1f, 0.1f, 1, 0.1f, 1, 0.0f, 0},
    {"short step counts down", 0, 0.1f, 0.1f, 1, 0.04f, 0, 0.1f - 0.04f, 1},
    {"left zero, step zero", 0, 0.5f, 0.0f, 1, 0.0f, 1, 0.0f, 0},
    {"left negative, step zero", 0, 0.5f, -0.3f, 1, 0.0f, 1, -0.3f, 0},
    {"huge step fires once", 0, 0.5f, 0.5f, 1, 100.0f, 1, 0.5f - 100.0f, 0},
    {"cycle drops the overshoot", 1, 0.1f, 0.1f, 1, 0.25f, 1, 0.1f, 1},
    {"cycle with a huge step", 1, 0.1f, 0.1f, 1, 50.0f, 1, 0.1f, 1},
    {"stopped ignores the step", 0, 0.5f, 0.3f, 0, 1.0f, 0, 0.3f, 0},
    {"stopped at zero stays", 1, 0.5f, 0.0f, 0, 0.0f, 0, 0.0f, 0},
};

TEST_F(TimerTest, OneUpdate) {
    for (const UpdateCase& c : update_cases) {
        // The rows share one fixture, so the log and the timer's state are set anew for each.
        log = {0, 0.0f, 0};
        set(c.cycle, c.countdown, c.left, c.running);
        timer_update(&timer, c.delta);
        EXPECT_EQ(c.expected_fired, log.fired)
            << c.name << ": firings, expected " << c.expected_fired << ", got " << log.fired;
        EXPECT_EQ(c.expected_left, timer.left)
            << c.name << ": left, expected " << c.expected_left << ", got " << timer.left;
        EXPECT_EQ(c.expected_running, timer.running)
            << c.name << ": running, expected " << int(c.expected_running) << ", got "
            << int(timer.running);
        EXPECT_EQ(c.countdown, timer.countdown) << c.name << ": the countdown must not change";
    }
}

TEST_F(TimerTest, TriggerRunsAfterTheReloadOrStop) {
    set(0, 0.2f, 0.1f, 1);
    timer_update(&timer, 0.15f);
    ASSERT_EQ(1, log.fired);
    // Here left falls from 0.1 to -0.05. Had the update stopped the timer only after the call, the
    // trigger would have seen 1.
    EXPECT_EQ(0, log.running_when_fired) << "a one-shot timer is stopped before its trigger runs";

    log = {0, 0.0f, 0};
    set(1, 0.2f, 0.1f, 1);
    timer_update(&timer, 0.15f);
    ASSERT_EQ(1, log.fired);
    EXPECT_EQ(1, log.running_when_fired);
    // The countdown differs from the starting left of 0.1, so a reload can be told from an
    // untouched value.
    EXPECT_EQ(0.2f, log.left_when_fired) << "a cycling timer is reloaded before its trigger runs";
}

TEST_F(TimerTest, CyclingFiresOncePerUpdateWithoutCarry) {
    set(1, 0.1f, 0.1f, 1);
    // Each step covers two and a half periods. Carrying the overshoot would fire more than once
    // per update or leave less than 0.1.
    for (int update = 1; update <= 5; update++) {
        timer_update(&timer, 0.25f);
        EXPECT_EQ(update, log.fired) << "update " << update;
        EXPECT_EQ(0.1f, timer.left) << "update " << update << ": expected 0.1, got " << timer.left;
    }
}

TEST_F(TimerTest, TriggerRestartingItsOneShot) {
    timer.trigger_cb = restart_trigger;
    set(0, 0.2f, 0.05f, 1);
    timer_update(&timer, 0.1f);
    ASSERT_EQ(1, log.fired);
    EXPECT_EQ(0, log.running_when_fired);
    // An update that cleared running after calling the trigger would undo the restart.
    EXPECT_EQ(1, timer.running) << "the trigger's restart must stand";
    EXPECT_EQ(0.2f, timer.left);

    timer_update(&timer, 0.1f);
    EXPECT_EQ(1, log.fired) << "restarted from the full period, it must not fire yet";
    // 0.2f is exactly twice 0.1f, so the two subtractions end at exactly zero without a rounding
    // remainder.
    timer_update(&timer, 0.1f);
    EXPECT_EQ(2, log.fired) << "0.2 - 0.1 - 0.1 reaches zero";
}

TEST_F(TimerTest, TriggerStoppingItsCycle) {
    timer.trigger_cb = stop_trigger;
    set(1, 0.2f, 0.05f, 1);
    timer_update(&timer, 0.1f);
    EXPECT_EQ(1, log.fired);
    EXPECT_EQ(0, timer.running) << "the trigger's stop must stand";
    EXPECT_EQ(0.2f, timer.left) << "the reload happened before the trigger";
    // The step is well past the 0.2 left, so a timer still running would fire here.
    timer_update(&timer, 1.0f);
    EXPECT_EQ(1, log.fired);
}

// All times are multiples of a quarter, which float holds exactly, so the exact comparisons do not
// depend on rounding.
TEST_F(TimerTest, StopAndStartKeepLeft) {
    set(0, 1.0f, 1.0f, 1);
    timer_update(&timer, 0.25f);
    timer_stop(&timer);
    EXPECT_EQ(0.75f, timer.left);
    timer_update(&timer, 10.0f);
    EXPECT_EQ(0.75f, timer.left) << "a stopped timer ignores updates";
    EXPECT_EQ(0, log.fired);

    timer_start(&timer);
    EXPECT_EQ(0.75f, timer.left) << "timer_start must not touch left";
    timer_update(&timer, 0.5f);
    EXPECT_EQ(0.25f, timer.left) << "resumes from where it stood";
    timer_update(&timer, 0.25f);
    EXPECT_EQ(1, log.fired);
}

TEST_F(TimerTest, ResetKeepsRunning) {
    set(0, 0.5f, 0.1f, 0);
    timer_reset(&timer);
    EXPECT_EQ(0.5f, timer.left);
    EXPECT_EQ(0, timer.running) << "timer_reset must not start the timer";
    timer_start(&timer);
    timer_reset(&timer);
    EXPECT_EQ(1, timer.running) << "timer_reset must not stop the timer";
}

TEST_F(TimerTest, WindDownAtSixtyHertz) {
    // The 1.5 s wind-down with a steady 1/60 s frame: float steps make it the 91st frame.
    set(0, 1.5f, 0.0f, 0);
    timer_reset(&timer);
    timer_start(&timer);
    const float step = 1.0f / 60.0f;
    int fired_at = 0;
    // The bound ends the loop if the timer never fires. fired_at then stays 0 and the check below
    // fails instead of hanging.
    for (int update = 1; update <= 120 && fired_at == 0; update++) {
        timer_update(&timer, step);
        if (log.fired != 0) {
            fired_at = update;
        }
    }
    EXPECT_EQ(91, fired_at) << "expected the 91st update, got " << fired_at;
    EXPECT_EQ(1, log.fired);
}

} // namespace
