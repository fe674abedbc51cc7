// Console kernel services: threads, callbacks, the exit request, the microsecond clock, the end
// of the program.
//
// A backend must guarantee:
// - threads are real threads; priorities may be ignored;
// - a callback runs on the thread that created it, and only while that thread sleeps in
//   sceKernelSleepThreadCB;
// - when the host asks to quit, the exit callback runs once on its thread;
// - sceKernelLibcClock counts microseconds, monotonic, unsigned 32-bit, wrapping at 2^32;
// - sceKernelExitGame ends the process with status 0 and does not return.
#pragma once

#include <stdint.h>

typedef int SceUID;
typedef unsigned int SceSize;

typedef int (*SceKernelThreadEntry)(SceSize args, void* argp);
typedef int (*SceKernelCallbackFunction)(int arg1, int arg2, void* common);

#define PSP_THREAD_ATTR_USER 0x80000000u

// What the program declares to the console about itself.
typedef struct SceModuleInfo_st {
    const char* name;
    unsigned int attributes;
    unsigned char version_major;
    unsigned char version_minor;
} SceModuleInfo;

// Defined by the program (main), read by the platform (the window title).
extern const SceModuleInfo module_info;
extern const unsigned int sce_newlib_attribute;

// Negative on failure.
SceUID sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int init_priority,
                             int stack_size, unsigned int attributes, void* options);
int sceKernelStartThread(SceUID thread_id, SceSize arg_length, void* argp);

SceUID sceKernelCreateCallback(const char* name, SceKernelCallbackFunction function, void* arg);
int sceKernelRegisterExitCallback(SceUID callback_id);

// Sleeps for good, running the calling thread's callbacks when they are due.
int sceKernelSleepThreadCB(void);

[[noreturn]] void sceKernelExitGame(void);

// Microseconds, wrapping at 2^32. What the game reads as the C library's clock().
uint32_t sceKernelLibcClock(void);
