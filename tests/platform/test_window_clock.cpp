// Which clock the window runs: ZELTO_CLOCK when it plays live (steady unless it says wall), the
// recorded one when it plays a replay back (a headless run's and a version 1 replay's: steady).
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/common/backend.h"
#include "platform/common/host_options.h"
#include "platform/kernel.h"

// Each case puts ZELTO_CLOCK in place, passes backend_configure the options of a live run or a
// replay, and reads the resulting clock back with backend_clock_mode. The environment and the
// configured mode outlast a case, so every row sets both again.
extern const SceModuleInfo module_info = {"Zelto", 0, 1, 1};
extern const unsigned int sce_newlib_attribute = PSP_THREAD_ATTR_USER;

namespace {

TEST(WindowClock, LiveFromZeltoClockAndPlayedBackAsRecorded) {
    // Live rows record the opposite of the clock they expect, so taking the recorded one by
    // mistake fails; the version 1 row does the same with has_start false.
    const struct {
        const char* what;
        const char* setting; // ZELTO_CLOCK; null: unset
        bool replaying;
        bool has_start;
        ReplayClock recorded;
        ReplayClock expected;
    } cases[] = {
        {"live, unset", nullptr, false, false, REPLAY_CLOCK_WALL, REPLAY_CLOCK_STEADY},
        {"live, steady", "steady", false, false, REPLAY_CLOCK_WALL, REPLAY_CLOCK_STEADY},
        {"live, wall", "wall", false, false, REPLAY_CLOCK_STEADY, REPLAY_CLOCK_WALL},
        {"a steady recording", nullptr, true, true, REPLAY_CLOCK_STEADY, REPLAY_CLOCK_STEADY},
        {"a wall recording", nullptr, true, true, REPLAY_CLOCK_WALL, REPLAY_CLOCK_WALL},
        {"a headless recording", nullptr, true, true, REPLAY_CLOCK_HEADLESS, REPLAY_CLOCK_STEADY},
        {"a version 1 replay", nullptr, true, false, REPLAY_CLOCK_WALL, REPLAY_CLOCK_STEADY},
    };
    for (const auto& c : cases) {
        if (c.setting != nullptr) {
            // The final 1 overwrites: without it the wall row would still read steady from the row
            // before.
            setenv("ZELTO_CLOCK", c.setting, 1);
        } else {
            // Clears the wall left by the third row, and any value inherited from the shell.
            unsetenv("ZELTO_CLOCK");
        }
        // Values go by position, so they must follow the field order of HostOptions; only the last
        // three vary.
        HostOptions options = {0,  false,       0,           false,       {{}, 0},
                               {}, c.replaying, c.has_start, {c.recorded}};
        backend_configure(&options);
        EXPECT_EQ(backend_clock_mode(), c.expected)
            << c.what << ": expected " << replay_clock_name(c.expected) << ", got "
            << replay_clock_name(backend_clock_mode());
    }
    unsetenv("ZELTO_CLOCK");
}

} // namespace
