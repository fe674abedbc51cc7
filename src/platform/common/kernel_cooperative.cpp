// Threads, callbacks and the exit request on a host without threads (the web page). A thread
// runs at once, on its starter's stack, until it goes to sleep in sceKernelSleepThreadCB or
// returns; going to sleep jumps back to sceKernelStartThread, which then returns as if the
// thread ran on beside its starter. A sleeping thread never runs again except for its
// callbacks, so its exit callback runs on the stack of whoever asks to quit: nothing else can
// run at that moment, which is what "on its own thread, while it sleeps" guarantees.
#include "platform/kernel.h"

#include <errno.h>
#include <setjmp.h>

#include <string>

#include "platform/common/host_options.h"
#include "platform/host.h"

#define KERNEL_MAX_THREADS 64
#define KERNEL_MAX_CALLBACKS 64
// Threads that start threads from their entry, one inside the other.
#define KERNEL_MAX_NESTED_STARTS 8
// The main thread: the one that was running before any thread started.
#define KERNEL_MAIN_THREAD 0

typedef enum KernelThreadState_e {
    KERNEL_THREAD_CREATED,
    KERNEL_THREAD_RUNNING, // its entry is on the stack now
    KERNEL_THREAD_SLEEPING,
    KERNEL_THREAD_ENDED,
} KernelThreadState;

typedef struct KernelThread_st {
    bool used;
    KernelThreadState state;
    std::string name;
    SceKernelThreadEntry entry;
} KernelThread;

typedef struct KernelCallback_st {
    bool used;
    std::string name;
    SceKernelCallbackFunction function;
    void* arg;
    SceUID owner; // the thread that created it; KERNEL_MAIN_THREAD for the main one
} KernelCallback;

static KernelThread kernel_threads[KERNEL_MAX_THREADS];
static KernelCallback kernel_callbacks[KERNEL_MAX_CALLBACKS];
static int exit_callback_index = -1; // into kernel_callbacks; -1 while none is registered
static bool exit_requested = false;
static bool exit_callback_done = false;

// The threads whose entries are on the stack, innermost last, with where each one's start
// returns to when it goes to sleep.
static SceUID running_threads[KERNEL_MAX_NESTED_STARTS];
static jmp_buf running_starts[KERNEL_MAX_NESTED_STARTS];
static int running_count = 0;

static SceUID kernel_current_thread(void) {
    return running_count > 0 ? running_threads[running_count - 1] : KERNEL_MAIN_THREAD;
}

// Runs the exit callback if it is due: asked for, registered, not yet run, and its thread asleep.
static void kernel_run_exit_callback_if_due(void) {
    if (!exit_requested || exit_callback_done || exit_callback_index < 0) {
        return;
    }
    const KernelCallback callback = kernel_callbacks[exit_callback_index];
    if (callback.owner == KERNEL_MAIN_THREAD ||
        kernel_threads[callback.owner - 1].state != KERNEL_THREAD_SLEEPING) {
        return; // runs once its thread sleeps
    }
    exit_callback_done = true;
    callback.function(0, 0, callback.arg);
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
    for (int i = 0; i < KERNEL_MAX_THREADS; ++i) {
        if (!kernel_threads[i].used) {
            kernel_threads[i] =
                KernelThread{true, KERNEL_THREAD_CREATED, name != nullptr ? name : "", entry};
            return i + 1;
        }
    }
    return -EAGAIN;
}

int sceKernelStartThread(SceUID thread_id, SceSize arg_length, void* argp) {
    if (thread_id < 1 || thread_id > KERNEL_MAX_THREADS || (arg_length > 0 && argp == nullptr)) {
        return -EINVAL;
    }
    KernelThread* thread = &kernel_threads[thread_id - 1];
    if (!thread->used) {
        return -ESRCH;
    }
    if (thread->state != KERNEL_THREAD_CREATED) {
        return -EBUSY;
    }
    if (running_count == KERNEL_MAX_NESTED_STARTS) {
        return -EAGAIN;
    }
    // The argument block is copied for the thread, as the console copies it to its stack; it
    // lives as long as the thread could read it, which is for good once it sleeps.
    unsigned char* const args = arg_length > 0 ? new unsigned char[arg_length] : nullptr;
    for (SceSize i = 0; i < arg_length; ++i) {
        args[i] = static_cast<const unsigned char*>(argp)[i];
    }
    thread->state = KERNEL_THREAD_RUNNING;
    const int level = running_count;
    running_threads[level] = thread_id;
    ++running_count;
    if (setjmp(running_starts[level]) == 0) {
        thread->entry(arg_length, args);
        thread->state = KERNEL_THREAD_ENDED;
        delete[] args;
    }
    // Back here when the entry returned, or when the thread went to sleep.
    running_count = level;
    kernel_run_exit_callback_if_due();
    return 0;
}

SceUID sceKernelCreateCallback(const char* name, SceKernelCallbackFunction function, void* arg) {
    if (function == nullptr) {
        return -EINVAL;
    }
    for (int i = 0; i < KERNEL_MAX_CALLBACKS; ++i) {
        if (!kernel_callbacks[i].used) {
            kernel_callbacks[i] = KernelCallback{true, name != nullptr ? name : "", function, arg,
                                                 kernel_current_thread()};
            return i + 1;
        }
    }
    return -EAGAIN;
}

int sceKernelRegisterExitCallback(SceUID callback_id) {
    if (callback_id < 1 || callback_id > KERNEL_MAX_CALLBACKS ||
        !kernel_callbacks[callback_id - 1].used) {
        return -EINVAL;
    }
    exit_callback_index = callback_id - 1;
    return 0;
}

bool kernel_exit_callback_registered(void) {
    return exit_callback_index >= 0;
}

int sceKernelSleepThreadCB(void) {
    const SceUID self = kernel_current_thread();
    if (self == KERNEL_MAIN_THREAD) {
        // Nothing else could ever run again: on a host without threads that is a hung page.
        host_fail(1, "the main thread went to sleep for good, and no other thread can run here");
    }
    kernel_threads[self - 1].state = KERNEL_THREAD_SLEEPING;
    // Its starter goes on; a quit asked for already runs the callback there.
    longjmp(running_starts[running_count - 1], 1);
}

void host_request_exit(void) {
    exit_requested = true;
    // Nothing runs beside the caller, so when this returns the callback has run, unless its
    // thread has not gone to sleep yet (it runs as soon as it does).
    kernel_run_exit_callback_if_due();
}
