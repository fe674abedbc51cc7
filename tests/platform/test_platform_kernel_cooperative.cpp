// The kernel of a host without threads (the web page), on this host: a thread runs at once on
// its starter's stack until it sleeps, and its exit callback then runs on the stack of whoever
// asks to quit. The exit request can be raised once per process, so each of those cases runs in
// a child process of its own.
#include <gtest/gtest.h>

#include <vector>

#include "platform/common/host_options.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "utils/exit_callback.h"

namespace {

std::vector<int> order;

int sum_args(SceSize args, void* argp) {
    int sum = 0;
    for (SceSize i = 0; i < args; ++i) {
        sum += static_cast<unsigned char*>(argp)[i];
    }
    order.push_back(sum);
    return 0;
}

int record_exit(int, int, void*) {
    order.push_back(-1);
    return 0;
}

int sleeper(SceSize, void*) {
    order.push_back(1);
    const SceUID callback = sceKernelCreateCallback("exit", record_exit, nullptr);
    sceKernelRegisterExitCallback(callback);
    sceKernelSleepThreadCB();
    order.push_back(99); // never: a sleeping thread does not come back
    return 0;
}

std::string describe(const std::vector<int>& values) {
    std::string text;
    for (const int value : values) {
        text += (text.empty() ? "" : " ") + std::to_string(value);
    }
    return "[" + text + "]";
}

TEST(CooperativeKernel, AThreadRunsAtOnceWithACopyOfItsArguments) {
    order.clear();
    const SceUID id = sceKernelCreateThread("args", sum_args, 32, 4000, 0, nullptr);
    ASSERT_GE(id, 0);
    unsigned char block[3] = {1, 2, 3};
    ASSERT_EQ(sceKernelStartThread(id, sizeof block, block), 0);
    EXPECT_EQ(describe(order), "[6]") << "the entry ran to its end inside the start";
    EXPECT_LT(sceKernelStartThread(id, 0, nullptr), 0) << "a thread starts once";
    EXPECT_LT(sceKernelStartThread(id + 1, 0, nullptr), 0) << "a thread never created";
    EXPECT_LT(sceKernelCreateThread("none", nullptr, 32, 4000, 0, nullptr), 0);
    EXPECT_LT(sceKernelStartThread(id, 4, nullptr), 0) << "a length without a block";
    EXPECT_LT(sceKernelRegisterExitCallback(0), 0);
}

TEST(CooperativeKernelDeathTest, ASleepingThreadsExitCallbackRunsOnceWhenTheQuitIsAsked) {
    EXPECT_EXIT(
        {
            order.clear();
            const SceUID id = sceKernelCreateThread("sleeper", sleeper, 17, 4000, 0, nullptr);
            sceKernelStartThread(id, 0, nullptr);
            order.push_back(2); // the starter goes on once the thread sleeps
            host_request_exit();
            order.push_back(3); // the callback ran inside the request
            host_request_exit();
            _exit(describe(order) == "[1 2 -1 3]" && kernel_exit_callback_registered() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CooperativeKernelDeathTest, AQuitAskedBeforeTheCallbackIsThereRunsItWhenItsThreadSleeps) {
    EXPECT_EXIT(
        {
            order.clear();
            host_request_exit();
            const SceUID id = sceKernelCreateThread("sleeper", sleeper, 17, 4000, 0, nullptr);
            sceKernelStartThread(id, 0, nullptr);
            order.push_back(2);
            _exit(describe(order) == "[1 -1 2]" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The game's own arrangement: the callback thread from setup_callbacks, running() polled by the
// frame loop.
TEST(CooperativeKernelDeathTest, TheGamesExitCallbackEndsItsLoop) {
    EXPECT_EXIT(
        {
            if (setup_callbacks() < 0 || running() != 1) {
                _exit(1);
            }
            host_request_exit();
            _exit(running() == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CooperativeKernelDeathTest, TheMainThreadSleepingForGoodIsAnErrorNotAHang) {
    EXPECT_EXIT(sceKernelSleepThreadCB(), testing::ExitedWithCode(1),
                "the main thread went to sleep for good");
}

} // namespace
