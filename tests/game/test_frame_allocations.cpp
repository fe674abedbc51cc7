// No frame of play allocates: every allocation function of the process is counted while 600
// frames of a level are played (running, jumping, in the pause and out of it), and the count
// must stay 0. Loading a level allocates (its walls and objectives); that frame is not one of
// the counted ones.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "game_harness.h"
#include "platform/common/input_script.h"
#include "platform/ctrl.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);

namespace {

// Atomic, so that every access is made: clang takes the global operator new for the library's,
// which touches no memory of the program, and would keep the count in a register across it.
std::atomic<bool> counting{false};
std::atomic<size_t> allocations{0};

[[maybe_unused]] void note_allocation() { // not called in the sanitizer builds
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

// The sanitizers bring their own allocator; this test counts in the plain builds only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define FRAME_ALLOCATIONS_COUNTED 1

extern "C" void* malloc(size_t size) {
    note_allocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) {
    note_allocation();
    return __libc_realloc(block, size);
}

extern "C" void free(void* block) {
    __libc_free(block);
}

void* operator new(size_t size) {
    note_allocation();
    void* block = __libc_malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* operator new[](size_t size) {
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    note_allocation();
    return __libc_malloc(size != 0 ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}

void operator delete(void* block) noexcept {
    __libc_free(block);
}

void operator delete[](void* block) noexcept {
    __libc_free(block);
}

void operator delete(void* block, size_t) noexcept {
    __libc_free(block);
}

void operator delete[](void* block, size_t) noexcept {
    __libc_free(block);
}
#else
#define FRAME_ALLOCATIONS_COUNTED 0
#endif

namespace {

// The committed level runs, in name order.
std::vector<std::string> level_runs() {
    std::vector<std::string> runs;
    const std::string dir = std::string(ZELTO_SOURCE_DIR) + "/tests/runs";
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) {
        return runs;
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
            runs.push_back(dir + "/" + name);
        }
    }
    closedir(folder);
    std::sort(runs.begin(), runs.end());
    return runs;
}

TEST(FrameAllocations, TheCounterSeesAllocations) {
#if !FRAME_ALLOCATIONS_COUNTED
    GTEST_SKIP() << "allocations are not counted under the sanitizers";
#endif
    allocations = 0;
    counting = true;
    int* volatile number = new int(5);
    void* volatile block = malloc(16);
    counting = false;
    free(block);
    delete number;
    EXPECT_EQ(allocations.load(), 2u) << "expected new and malloc to be counted";
}

TEST(FrameAllocations, SixHundredFramesOfPlayAllocateNothing) {
#if !FRAME_ALLOCATIONS_COUNTED
    GTEST_SKIP() << "allocations are not counted under the sanitizers";
#endif
    // A committed run if there is one, else a level entered and run through by hand.
    InputScript script = {};
    std::string source = "a scripted walk through level 1";
    const std::vector<std::string> runs = level_runs();
    std::string error;
    if (!runs.empty()) {
        ASSERT_TRUE(input_script_load(runs.front().c_str(), &script, &error)) << error;
        source = runs.front();
    } else {
        ASSERT_TRUE(input_script_parse("1 -\n1 CROSS!\n600 RIGHT\n", "walk", &script, &error))
            << error;
    }

    GameState& gs = harness::game().state;
    uint32_t k = 1;
    // Up to the first drawn frame of the level: the menu, the load and the reset come first.
    while (!(gs.state_id == GAME_STATE_LEVEL && !gs.restart_level && !gs.skip_frame) &&
           k <= script.frame_count) {
        const InputScriptFrame f = input_script_frame(&script, k++);
        harness::frame(f.held, f.taps);
    }
    ASSERT_EQ(gs.state_id, GAME_STATE_LEVEL) << source << " never entered a level";

    // 200 frames of the run, 150 paused with the camera moving, then the rest of the run (the
    // goal, the wind-down, the menu) and, if it ends early, the menu until 600.
    allocations = 0;
    counting = true;
    int counted = 0;
    for (; counted < 200; ++counted) {
        const InputScriptFrame f = input_script_frame(&script, k++);
        harness::frame(f.held, f.taps);
    }
    const bool could_pause = !gs.end_level_timer.running && gs.state_id == GAME_STATE_LEVEL;
    harness::frame(0, PSP_CTRL_START);
    const bool paused = gs.paused;
    for (int i = 0; i < 148; ++i) {
        harness::frame(i < 74 ? PSP_CTRL_RIGHT | PSP_CTRL_DOWN : PSP_CTRL_LEFT | PSP_CTRL_UP);
    }
    harness::frame(0, PSP_CTRL_START);
    counted += 150;
    for (; counted < 600; ++counted) {
        const InputScriptFrame f = input_script_frame(&script, k++);
        harness::frame(f.held, f.taps);
    }
    counting = false;

    EXPECT_TRUE(could_pause) << source << ": the run should still be playing at frame 200";
    EXPECT_TRUE(paused) << "start at frame 200 should have paused the level";
    EXPECT_EQ(allocations.load(), 0u)
        << "expected no allocation in 600 frames of " << source << ", got " << allocations.load();
}

} // namespace
