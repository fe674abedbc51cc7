// The pad latch. Transitions are folded into three masks as they arrive, so nothing queues
// between the host's events and the latch and no press can be lost, however many arrive
// between two reads.
#include "platform/ctrl.h"

#include <errno.h>

#include <atomic>
#include <mutex>

#include "platform/common/backend.h"
#include "platform/common/host_options.h"
#include "platform/common/pad.h"
#include "platform/common/replay_host.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/system.h"

static std::mutex pad_mutex;
static uint32_t pad_down = 0;  // down now
static uint32_t pad_made = 0;  // went down since the last read
static uint32_t pad_broke = 0; // went up since the last read
static uint32_t pad_live = 0;  // what the host's keyboards and controllers hold
static const InputScript* pad_script = nullptr;
static uint32_t pad_script_start = 0; // latch reads made before the script began
static uint32_t pad_reads = 0;
static uint32_t pad_exit_read = 0;
static std::atomic<bool> pad_pausable{false}; // the game's last word (system_set_pausable)

static void pad_fold_press(uint32_t buttons) {
    pad_made |= buttons & ~pad_down;
    pad_down |= buttons;
}

static void pad_fold_release(uint32_t buttons) {
    pad_broke |= buttons & pad_down;
    pad_down &= ~buttons;
}

static void pad_fold_set(uint32_t buttons) {
    pad_fold_release(pad_down & ~buttons);
    pad_fold_press(buttons & ~pad_down);
}

// Whether the coming read takes its pad from the script.
static bool pad_scripted(void) {
    return pad_script != nullptr && pad_reads - pad_script_start < pad_script->frame_count;
}

void host_pad_press(unsigned int buttons) {
    const std::lock_guard<std::mutex> lock(pad_mutex);
    pad_live |= buttons;
    if (!pad_scripted()) {
        pad_fold_press(buttons);
    }
}

void host_pad_release(unsigned int buttons) {
    const std::lock_guard<std::mutex> lock(pad_mutex);
    pad_live &= ~buttons;
    if (!pad_scripted()) {
        pad_fold_release(buttons);
    }
}

void host_pad_reset(unsigned int buttons) {
    const std::lock_guard<std::mutex> lock(pad_mutex);
    pad_live = buttons;
    pad_down = buttons;
    pad_made = 0;
    pad_broke = 0;
}

void system_set_pausable(int pausable) {
    pad_pausable.store(pausable != 0);
}

void host_focus_lost(void) {
    if (!host_options_get()->pause_on_blur || !pad_pausable.load()) {
        return;
    }
    const std::lock_guard<std::mutex> lock(pad_mutex);
    // A tap folded into the latch as a player's would be, leaving the held buttons as they are;
    // a script's pad is the script's own.
    if (!pad_scripted()) {
        pad_fold_press(PSP_CTRL_START & ~pad_down);
        if ((pad_live & PSP_CTRL_START) == 0) {
            pad_fold_release(PSP_CTRL_START);
        }
    }
}

void pad_live_set(uint32_t buttons) {
    const std::lock_guard<std::mutex> lock(pad_mutex);
    pad_live = buttons;
    if (!pad_scripted()) {
        pad_fold_set(buttons);
    }
}

void pad_script_use(const InputScript* script) {
    const std::lock_guard<std::mutex> lock(pad_mutex);
    pad_script = script;
    pad_script_start = pad_reads;
}

void pad_exit_at_read(uint32_t read) {
    const std::lock_guard<std::mutex> lock(pad_mutex);
    pad_exit_read = read;
}

uint32_t pad_read_count(void) {
    const std::lock_guard<std::mutex> lock(pad_mutex);
    return pad_reads;
}

int sceCtrlSetSamplingCycle(int cycle) {
    host_start();
    (void)cycle; // the host samples once per vertical blank, whatever is asked
    return 0;
}

int sceCtrlSetSamplingMode(int mode) {
    host_start();
    (void)mode; // the host never reports the analogue stick
    return 0;
}

int sceCtrlReadLatch(SceCtrlLatch* latch) {
    if (latch == nullptr) {
        return -EINVAL;
    }
    host_start();
    backend_pump();
    bool exit_now = false;
    {
        const std::lock_guard<std::mutex> lock(pad_mutex);
        if (pad_scripted()) {
            const uint32_t frame_number = pad_reads - pad_script_start + 1;
            const InputScriptFrame frame = input_script_frame(pad_script, frame_number);
            pad_fold_set(frame.held);
            pad_fold_press(frame.taps);
            pad_fold_release(frame.taps);
        } else {
            // Right after a script ends this hands the pad back to the live buttons.
            pad_fold_set(pad_live);
        }
        ++pad_reads;
        latch->uiMake = pad_made;
        latch->uiBreak = pad_broke;
        latch->uiPress = pad_down;
        latch->uiRelease = ~pad_down;
        pad_made = 0;
        pad_broke = 0;
        exit_now = pad_exit_read != 0 && pad_reads == pad_exit_read;
    }
    replay_latch_read(latch);
    // Raised in the middle of the frame, as a player's quit would be: the frame still finishes
    // and is shown.
    if (exit_now) {
        host_request_exit();
    }
    return 0;
}
