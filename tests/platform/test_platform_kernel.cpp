// Threads, callbacks and the exit request. The exit request can be raised once per process, so
// each of those cases runs in a child process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/host.h"
#include "platform/kernel.h"
#include "wait.h"

namespace {

std::atomic<int> thread_arg_sum{-1};
std::atomic<const void*> thread_argp{nullptr};
std::atomic<SceSize> thread_args{0};

int sum_args(SceSize args, void* argp) {
    int sum = 0;
    for (SceSize i = 0; i < args; ++i) {
        sum += static_cast<unsigned char*>(argp)[i];
    }
    thread_argp.store(argp);
    thread_args.store(args);
    thread_arg_sum.store(sum);
    return 0;
}

// Waits until value is expected; false after a minute.
bool wait_for(const std::atomic<int>& value, int expected) {
    return wait_until([&] { return value.load() == expected; }, 60);
}

TEST(KernelThreads, RunTheirEntryWithACopyOfTheArgumentBlock) {
    const SceUID id = sceKernelCreateThread("args", sum_args, 32, 0x10000, 0, nullptr);
    ASSERT_GE(id, 0);
    unsigned char block[3] = {1, 2, 3};
    ASSERT_EQ(sceKernelStartThread(id, sizeof block, block), 0);
    ASSERT_TRUE(wait_for(thread_arg_sum, 6))
        << "expected the thread to sum 6, got " << thread_arg_sum.load();
    EXPECT_EQ(thread_args.load(), 3u);
    EXPECT_NE(thread_argp.load(), static_cast<const void*>(block)) << "the block is copied";
    EXPECT_LT(sceKernelStartThread(id, 0, nullptr), 0) << "a thread starts once";
}

TEST(KernelThreads, BadCallsAreRefused) {
    EXPECT_LT(sceKernelCreateThread("none", nullptr, 32, 4000, 0, nullptr), 0);
    EXPECT_LT(sceKernelStartThread(0, 0, nullptr), 0);
    EXPECT_LT(sceKernelStartThread(9999, 0, nullptr), 0);
    const SceUID id = sceKernelCreateThread("args", sum_args, 32, 4000, 0, nullptr);
    ASSERT_GE(id, 0);
    EXPECT_LT(sceKernelStartThread(id, 4, nullptr), 0) << "a length without a block";
    EXPECT_LT(sceKernelCreateCallback("none", nullptr, nullptr), 0);
    EXPECT_LT(sceKernelRegisterExitCallback(0), 0);
    EXPECT_LT(sceKernelRegisterExitCallback(9999), 0);
}

// The game's arrangement: a thread creates the exit callback, registers it and sleeps.
std::atomic<int> callback_runs{0};
std::atomic<bool> callback_on_creator{false};
std::thread::id creator_thread;
std::atomic<pid_t> creator_tid{0}; // set once the callback is registered
int register_delay_ms = 0;

int count_exit(int, int, void* common) {
    callback_on_creator.store(std::this_thread::get_id() == creator_thread);
    EXPECT_EQ(common, &callback_runs);
    callback_runs.fetch_add(1);
    return 0;
}

int exit_thread(SceSize, void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(register_delay_ms));
    creator_thread = std::this_thread::get_id();
    sceKernelRegisterExitCallback(
        sceKernelCreateCallback("Exit Callback", count_exit, &callback_runs));
    creator_tid.store(gettid());
    sceKernelSleepThreadCB();
    return 0;
}

void start_exit_thread(int delay_ms) {
    register_delay_ms = delay_ms;
    const SceUID id = sceKernelCreateThread("update_thread", exit_thread, 17, 4000, 0, nullptr);
    ASSERT_GE(id, 0);
    ASSERT_EQ(sceKernelStartThread(id, 0, nullptr), 0);
}

// Whether the thread that registered the exit callback sleeps: its state in /proc is S
// (sleeping) once it waits in sceKernelSleepThreadCB; until then it runs (R), as nothing else
// holds the kernel's lock that it could wait for.
bool creator_asleep() {
    const pid_t tid = creator_tid.load();
    if (tid == 0) {
        return false;
    }
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(')'); // the state follows the name, which may hold spaces
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

class KernelExit : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exits 0 when the callback ran exactly once, on its creator; else says what happened.
[[noreturn]] void exit_with_callback_report(const char* when) {
    if (callback_runs.load() != 1 || !callback_on_creator.load()) {
        fprintf(stderr, "%s: expected one run on the creating thread, got %d run(s), %s\n", when,
                callback_runs.load(), callback_on_creator.load() ? "on it" : "not on it");
        _exit(1);
    }
    _exit(0);
}

TEST_F(KernelExit, RequestReturnsOnceTheCallbackRanOnItsThread) {
    EXPECT_EXIT(
        {
            // The request meets the thread asleep (the next test's meets it starting).
            start_exit_thread(0);
            if (!wait_until(creator_asleep, 60)) {
                fprintf(stderr, "the thread did not go to sleep within a minute\n");
                _exit(2);
            }
            host_request_exit();
            exit_with_callback_report("after the request");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelExit, RequestBeforeTheThreadSleepsStillWaitsForTheCallback) {
    // The request comes while the thread has not yet registered its callback: the frame that
    // raised it must still be the last, so the request waits.
    EXPECT_EXIT(
        {
            start_exit_thread(200);
            host_request_exit();
            exit_with_callback_report("right after the request");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelExit, CallbackRunsOnceForManyRequests) {
    EXPECT_EXIT(
        {
            start_exit_thread(0);
            host_request_exit();
            host_request_exit();
            host_request_exit();
            // Nothing marks that a second run will not come: a wrong kernel would start one on
            // the thread that the later requests woke, within microseconds. The 100 ms are its
            // time to show as a second run; they prove nothing else, and a fault shows as a
            // count of 2 whenever the thread is that quick.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            exit_with_callback_report("after three requests");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelExit, RequestWithoutCallbackReturns) {
    EXPECT_EXIT(
        {
            const auto start = std::chrono::steady_clock::now();
            host_request_exit();
            const auto waited = std::chrono::steady_clock::now() - start;
            _exit(waited < std::chrono::seconds(1) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelExit, TerminationSignalRaisesTheRequest) {
    EXPECT_EXIT(
        {
            start_exit_thread(0); // the first console call also installs the signal handlers
            raise(SIGTERM);
            wait_until([] { return callback_runs.load() != 0; }, 60);
            exit_with_callback_report("after SIGTERM");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelExit, InterruptSignalRaisesTheRequest) {
    EXPECT_EXIT(
        {
            start_exit_thread(0);
            raise(SIGINT);
            wait_until([] { return callback_runs.load() != 0; }, 60);
            exit_with_callback_report("after SIGINT");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelExit, ExitGameEndsWithStatusZeroAndFlushesOutput) {
    EXPECT_EXIT(
        {
            start_exit_thread(0); // a sleeping thread does not hold the end up
            fprintf(stderr, "last words");
            sceKernelExitGame();
        },
        ::testing::ExitedWithCode(0), "last words");
}

} // namespace
