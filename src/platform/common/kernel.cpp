// Threads, callbacks and the exit request. Threads are host threads; a callback runs on the
// thread that created it while that thread sleeps in sceKernelSleepThreadCB.
#include "platform/kernel.h"

#include <errno.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/host_options.h"
#include "platform/host.h"

#define KERNEL_MAX_THREADS 64
#define KERNEL_MAX_CALLBACKS 64
// A quit request waits this long at most for the exit callback, in case its thread never
// goes to sleep.
#define KERNEL_EXIT_WAIT_SECONDS 5

typedef struct KernelThread_st {
    bool used;
    bool started;
    std::string name;
    SceKernelThreadEntry entry;
} KernelThread;

typedef struct KernelCallback_st {
    bool used;
    std::string name;
    SceKernelCallbackFunction function;
    void* arg;
    std::thread::id owner; // the thread that created it, and the only one that runs it
} KernelCallback;

static std::mutex kernel_mutex;
// What the threads share is never destroyed: the callback thread waits on kernel_changed for
// good, and sleeping threads stay in the tables, while an exit() (the game's end, or one from
// inside a library) runs the static destructors. Destroying a condition variable that a thread
// waits on blocks the process's end, and freeing the tables under a thread that reads them is a
// use after free.
static std::condition_variable& kernel_changed = *new std::condition_variable();
static KernelThread* const kernel_threads = new KernelThread[KERNEL_MAX_THREADS]();
static KernelCallback* const kernel_callbacks = new KernelCallback[KERNEL_MAX_CALLBACKS]();
static int exit_callback_index = -1; // into kernel_callbacks; -1 while none is registered
static std::atomic<bool> exit_callback_registered{false}; // read without the lock, while exiting
static bool exit_requested = false;
static bool exit_callback_running = false;
static bool exit_callback_done = false;
// Threads started whose entry has neither gone to sleep nor returned yet: one of them may still
// register the exit callback, so a quit request waits for them.
static int threads_starting = 0;
static std::vector<std::thread::id>& sleeping_threads = *new std::vector<std::thread::id>();
static thread_local bool this_thread_starting = false;

// With kernel_mutex held.
static void kernel_leave_starting(void) {
    if (this_thread_starting) {
        this_thread_starting = false;
        --threads_starting;
        kernel_changed.notify_all();
    }
}

// With kernel_mutex held: whether the exit callback will still run if it has not yet.
static bool kernel_exit_callback_pending(void) {
    if (threads_starting > 0) {
        return true;
    }
    if (exit_callback_index < 0) {
        return false;
    }
    const std::thread::id owner = kernel_callbacks[exit_callback_index].owner;
    return std::find(sleeping_threads.begin(), sleeping_threads.end(), owner) !=
           sleeping_threads.end();
}

static void kernel_thread_run(std::string name, SceKernelThreadEntry entry,
                              std::vector<unsigned char> args) {
    // Thread names are at most 15 characters on this host.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    {
        const std::lock_guard<std::mutex> lock(kernel_mutex);
        this_thread_starting = true;
    }
    entry((SceSize)args.size(), args.empty() ? nullptr : args.data());
    const std::lock_guard<std::mutex> lock(kernel_mutex);
    kernel_leave_starting();
}

SceUID sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int init_priority,
                             int stack_size, unsigned int attributes, void* options) {
    host_start();
    // Priorities, stack sizes and attributes are the host's business here.
    (void)init_priority;
    (void)attributes;
    (void)options;
    if (entry == nullptr || stack_size < 0) {
        return -EINVAL;
    }
    const std::lock_guard<std::mutex> lock(kernel_mutex);
    for (int i = 0; i < KERNEL_MAX_THREADS; ++i) {
        if (!kernel_threads[i].used) {
            kernel_threads[i] = KernelThread{true, false, name != nullptr ? name : "", entry};
            return i + 1;
        }
    }
    return -EAGAIN;
}

int sceKernelStartThread(SceUID thread_id, SceSize arg_length, void* argp) {
    if (thread_id < 1 || thread_id > KERNEL_MAX_THREADS || (arg_length > 0 && argp == nullptr)) {
        return -EINVAL;
    }
    // The argument block is copied for the thread, as the console copies it to its stack.
    const unsigned char* bytes = static_cast<const unsigned char*>(argp);
    std::vector<unsigned char> args(bytes, bytes + (argp != nullptr ? arg_length : 0));

    const std::lock_guard<std::mutex> lock(kernel_mutex);
    KernelThread* thread = &kernel_threads[thread_id - 1];
    if (!thread->used) {
        return -ESRCH;
    }
    if (thread->started) {
        return -EBUSY;
    }
    thread->started = true;
    ++threads_starting;
    try {
        std::thread(kernel_thread_run, thread->name, thread->entry, std::move(args)).detach();
    } catch (const std::system_error&) {
        thread->started = false;
        --threads_starting;
        return -EAGAIN;
    }
    return 0;
}

SceUID sceKernelCreateCallback(const char* name, SceKernelCallbackFunction function, void* arg) {
    if (function == nullptr) {
        return -EINVAL;
    }
    const std::lock_guard<std::mutex> lock(kernel_mutex);
    for (int i = 0; i < KERNEL_MAX_CALLBACKS; ++i) {
        if (!kernel_callbacks[i].used) {
            kernel_callbacks[i] = KernelCallback{true, name != nullptr ? name : "", function, arg,
                                                 std::this_thread::get_id()};
            return i + 1;
        }
    }
    return -EAGAIN;
}

int sceKernelRegisterExitCallback(SceUID callback_id) {
    const std::lock_guard<std::mutex> lock(kernel_mutex);
    if (callback_id < 1 || callback_id > KERNEL_MAX_CALLBACKS ||
        !kernel_callbacks[callback_id - 1].used) {
        return -EINVAL;
    }
    exit_callback_index = callback_id - 1;
    exit_callback_registered.store(true);
    kernel_changed.notify_all();
    return 0;
}

bool kernel_exit_callback_registered(void) {
    return exit_callback_registered.load();
}

int sceKernelSleepThreadCB(void) {
    std::unique_lock<std::mutex> lock(kernel_mutex);
    const std::thread::id self = std::this_thread::get_id();
    kernel_leave_starting();
    sleeping_threads.push_back(self);
    kernel_changed.notify_all();
    for (;;) {
        if (exit_requested && exit_callback_index >= 0 && !exit_callback_running &&
            !exit_callback_done && kernel_callbacks[exit_callback_index].owner == self) {
            const KernelCallback callback = kernel_callbacks[exit_callback_index];
            exit_callback_running = true;
            lock.unlock();
            callback.function(0, 0, callback.arg);
            lock.lock();
            exit_callback_done = true;
            kernel_changed.notify_all();
            continue;
        }
        kernel_changed.wait(lock);
    }
}

void host_request_exit(void) {
    std::unique_lock<std::mutex> lock(kernel_mutex);
    exit_requested = true;
    kernel_changed.notify_all();
    if (exit_callback_index >= 0 &&
        kernel_callbacks[exit_callback_index].owner == std::this_thread::get_id()) {
        return; // the callback can only run once this thread sleeps
    }
    // Waiting until the callback has run makes the frame in which the request is raised the last
    // one, every time.
    kernel_changed.wait_for(lock, std::chrono::seconds(KERNEL_EXIT_WAIT_SECONDS),
                            [] { return exit_callback_done || !kernel_exit_callback_pending(); });
}
