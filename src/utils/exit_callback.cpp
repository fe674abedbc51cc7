#include "utils/exit_callback.h"

#include <atomic>

#include "platform/kernel.h"

// Written once, from 0 to 1, by the callback thread; read once a frame by the main thread.
static std::atomic<int> exit_request{0};

int exit_callback(int, int, void*) {
    exit_request.store(1);
    return 0;
}

int callback_thread(SceSize, void*) {
    const SceUID callback_id = sceKernelCreateCallback("Exit Callback", exit_callback, nullptr);
    sceKernelRegisterExitCallback(callback_id);
    sceKernelSleepThreadCB();
    return 0;
}

int setup_callbacks() {
    const SceUID thread_id =
        sceKernelCreateThread("update_thread", callback_thread, 17, 4000, 0, nullptr);
    if (thread_id >= 0) {
        sceKernelStartThread(thread_id, 0, nullptr);
    }
    return thread_id;
}

int running() {
    return exit_request.load() == 0 ? 1 : 0;
}
