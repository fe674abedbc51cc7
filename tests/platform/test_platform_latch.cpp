// The pad latch: what two reads in a row report for the transitions the host saw between them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/input_script.h"
#include "platform/common/pad.h"
#include "platform/ctrl.h"
#include "platform/host.h"

namespace {

// Plays presses and releases into the host pad and checks the masks the next latch read gives
// back: made, broken, held and not held. The table test runs lists of events through
// host_pad_press, host_pad_release and sceCtrlReadLatch, while the others use many taps, a second
// thread, a parsed script or pad_live_set. Reading is itself a step that changes state, since it
// consumes the made and broken bits. The pad is shared by the whole process, so the fixture
// empties it before each test.
enum Step {
    PRESS,
    RELEASE,
    READ
};

struct Event {
    Step step;
    // A mask, so one event can move several buttons at once; READ ignores it and the table gives
    // 0.
    uint32_t buttons;
};

struct LatchCase {
    const char* name;
    std::vector<Event> events;
    SceCtrlLatch last; // what the last read reports
};

class PadLatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every case starts from a pad with nothing held and nothing left to report.
        pad_script_use(nullptr);
        host_pad_release(0xFFFFFFFFu);
        // Releasing held buttons leaves broken bits behind, so this read must come after the
        // release to consume them.
        SceCtrlLatch drained = {};
        sceCtrlReadLatch(&drained);
    }
    // A script still in use would hide the live pad from the next test.
    void TearDown() override { pad_script_use(nullptr); }
};

std::string latch_text(const SceCtrlLatch& l) {
    char text[128] = {};
    // Comparing text makes a failure print all four masks in hex; a mask of 0 prints as plain 0.
    snprintf(text, sizeof text, "make %#x break %#x press %#x release %#x", l.uiMake, l.uiBreak,
             l.uiPress, l.uiRelease);
    return text;
}

constexpr uint32_t CROSS = PSP_CTRL_CROSS;
constexpr uint32_t RIGHT = PSP_CTRL_RIGHT;

TEST_F(PadLatch, TransitionsBetweenReads) {
    // A tap sets a button's bit in both make and break, while press and release describe only the
    // moment of the read and are complements. With RIGHT and CROSS pressed and CROSS let go, make
    // holds both, break CROSS, press RIGHT and release ~RIGHT.
    const LatchCase cases[] = {
        {"nothing happens", {{READ, 0}}, {0, 0, 0, ~0u}},
        {"pressed: made and held", {{PRESS, CROSS}, {READ, 0}}, {CROSS, 0, CROSS, ~CROSS}},
        {"held across two reads: made only the first time",
         {{PRESS, CROSS}, {READ, 0}, {READ, 0}},
         {0, 0, CROSS, ~CROSS}},
        {"pressed and released between reads: made, not held",
         {{PRESS, CROSS}, {RELEASE, CROSS}, {READ, 0}},
         {CROSS, CROSS, 0, ~0u}},
        {"released after being held: broken, not made",
         {{PRESS, CROSS}, {READ, 0}, {RELEASE, CROSS}, {READ, 0}},
         {0, CROSS, 0, ~0u}},
        {"released, pressed again before the read: made and held",
         {{PRESS, CROSS}, {READ, 0}, {RELEASE, CROSS}, {PRESS, CROSS}, {READ, 0}},
         {CROSS, CROSS, CROSS, ~CROSS}},
        {"a press of a held button (key repeat) makes nothing",
         {{PRESS, CROSS}, {READ, 0}, {PRESS, CROSS}, {READ, 0}},
         {0, 0, CROSS, ~CROSS}},
        {"a release of a button not held breaks nothing",
         {{RELEASE, CROSS}, {READ, 0}},
         {0, 0, 0, ~0u}},
        {"two buttons, one tapped and one held",
         {{PRESS, RIGHT | CROSS}, {RELEASE, CROSS}, {READ, 0}},
         {RIGHT | CROSS, CROSS, RIGHT, ~RIGHT}},
        {"a made press is not reported twice",
         {{PRESS, CROSS}, {RELEASE, CROSS}, {READ, 0}, {READ, 0}},
         {0, 0, 0, ~0u}},
    };
    for (const LatchCase& c : cases) {
        // The framework calls SetUp once per test, not per case. Without this call a case that
        // ends with CROSS held would turn the next case's press into a key repeat that makes
        // nothing.
        SetUp();
        SceCtrlLatch latch = {};
        for (const Event& e : c.events) {
            if (e.step == PRESS) {
                host_pad_press(e.buttons);
            } else if (e.step == RELEASE) {
                host_pad_release(e.buttons);
            } else {
                // Each read overwrites latch, so only the last one reaches the comparison below.
                ASSERT_EQ(sceCtrlReadLatch(&latch), 0) << c.name;
            }
        }
        EXPECT_EQ(latch_text(latch), latch_text(c.last)) << c.name;
    }
}

TEST_F(PadLatch, ManyTransitionsBetweenTwoReadsLoseNothing) {
    // Nothing queues between the host and the latch, so no number of transitions can fill it.
    const uint32_t buttons[] = {PSP_CTRL_LEFT,  PSP_CTRL_RIGHT,  PSP_CTRL_UP,     PSP_CTRL_DOWN,
                                PSP_CTRL_CROSS, PSP_CTRL_CIRCLE, PSP_CTRL_SQUARE, PSP_CTRL_START};
    uint32_t all = 0;
    for (int i = 0; i < 100000; ++i) {
        const uint32_t b = buttons[i % 8];
        all |= b;
        host_pad_press(b);
        host_pad_release(b);
    }
    // SELECT is not among the eight tapped buttons, so its made bit can come only from this event.
    host_pad_press(PSP_CTRL_SELECT); // the very last event before the read
    all |= PSP_CTRL_SELECT;
    SceCtrlLatch latch = {};
    sceCtrlReadLatch(&latch);
    EXPECT_EQ(latch_text(latch),
              latch_text({all, all & ~PSP_CTRL_SELECT, PSP_CTRL_SELECT, ~PSP_CTRL_SELECT}));
}

TEST_F(PadLatch, PressesFromAnotherThreadAreAllReported) {
    const uint32_t buttons[] = {PSP_CTRL_LEFT, PSP_CTRL_RIGHT, PSP_CTRL_UP,
                                PSP_CTRL_DOWN, PSP_CTRL_CROSS, PSP_CTRL_CIRCLE};
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int round = 0; round < 2000; ++round) {
            for (const uint32_t b : buttons) {
                host_pad_press(b);
                host_pad_release(b);
            }
        }
        done.store(true);
    });
    // How the presses fall between reads depends on timing, so only the union over all reads can
    // be checked.
    uint32_t made = 0;
    uint32_t broken = 0;
    SceCtrlLatch latch = {};
    while (!done.load()) {
        sceCtrlReadLatch(&latch);
        made |= latch.uiMake;
        broken |= latch.uiBreak;
    }
    host.join();
    // Picks up what came after the loop's last read. The thread has ended and released every
    // button it pressed, so nothing may be held here.
    sceCtrlReadLatch(&latch);
    made |= latch.uiMake;
    broken |= latch.uiBreak;
    const uint32_t all = PSP_CTRL_LEFT | PSP_CTRL_RIGHT | PSP_CTRL_UP | PSP_CTRL_DOWN |
                         PSP_CTRL_CROSS | PSP_CTRL_CIRCLE;
    EXPECT_EQ(made, all);
    EXPECT_EQ(broken, all);
    EXPECT_EQ(latch.uiPress, 0u);
}

TEST_F(PadLatch, NullLatchIsRefused) {
    EXPECT_LT(sceCtrlReadLatch(nullptr), 0);
}

TEST_F(PadLatch, SamplingSetUpIsAccepted) {
    EXPECT_EQ(sceCtrlSetSamplingCycle(0), 0);
    EXPECT_EQ(sceCtrlSetSamplingMode(PSP_CTRL_MODE_DIGITAL), 0);
}

TEST_F(PadLatch, ScriptFramesDriveTheReadsThenTheLivePadReturns) {
    InputScript script = {};
    std::string error;
    ASSERT_TRUE(
        input_script_parse("2 RIGHT\n1 RIGHT+CROSS!\n1 CROSS!\n1 -\n", "s", &script, &error))
        << error;
    // Each read takes one script frame: 2 + 1 + 1 + 1 makes five, so the sixth read is live again.
    // In read 3 CROSS! is a tap, made and broken at once while RIGHT stays held; read 4 taps it
    // again and also breaks RIGHT.
    pad_script_use(&script);
    host_pad_press(PSP_CTRL_START); // held live all along; the script hides it
    host_pad_press(PSP_CTRL_SQUARE);
    host_pad_release(PSP_CTRL_SQUARE); // a live tap while scripted is not seen
    const SceCtrlLatch expected[] = {
        {RIGHT, 0, RIGHT, ~RIGHT},
        {0, 0, RIGHT, ~RIGHT},
        {CROSS, CROSS, RIGHT, ~RIGHT},
        {CROSS, RIGHT | CROSS, 0, ~0u},
        {0, 0, 0, ~0u},
        // The script is over: the live pad holds START again.
        {PSP_CTRL_START, 0, PSP_CTRL_START, ~PSP_CTRL_START},
    };
    int frame = 1;
    for (const SceCtrlLatch& e : expected) {
        SceCtrlLatch latch = {};
        sceCtrlReadLatch(&latch);
        EXPECT_EQ(latch_text(latch), latch_text(e)) << "read " << frame;
        ++frame;
    }
    host_pad_release(PSP_CTRL_START);
    SceCtrlLatch latch = {};
    sceCtrlReadLatch(&latch);
    EXPECT_EQ(latch_text(latch), latch_text({0, PSP_CTRL_START, 0, ~0u}))
        << "after the script, live transitions reach the latch";
}

TEST_F(PadLatch, LiveButtonsSetAsAWholeFoldInTransitions) {
    // The argument is the full set of held buttons, so a bit that is absent from the next call
    // counts as a release.
    pad_live_set(RIGHT | CROSS);
    pad_live_set(RIGHT); // cross released before the read
    SceCtrlLatch latch = {};
    sceCtrlReadLatch(&latch);
    EXPECT_EQ(latch_text(latch), latch_text({RIGHT | CROSS, CROSS, RIGHT, ~RIGHT}));
    pad_live_set(0);
}

} // namespace
