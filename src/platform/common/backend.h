// What each backend (headless, SDL) gives the shared console services. Everything runs on the
// main thread, except the clock functions, which any thread may call.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/common/host_options.h"

// Reads the backend's own settings and may adjust the shared ones (the headless run ends with
// its input script). Reports bad settings through host_fail; creates nothing yet.
void backend_configure(HostOptions* options);

// Opens what the backend needs (a window, a capture folder), after every setting was read.
void backend_start(const HostOptions* options);

// How the backend runs the console's clock, for the starting state of a recording.
ReplayClock backend_clock_mode(void);

// Microseconds, unsigned 32-bit, wrapping; and setting its current value.
uint32_t backend_clock(void);
void backend_clock_set(uint32_t microseconds);

// Returns at the start of the next vertical blank.
void backend_wait_vblank(void);

// Shows the buffer now; its rows are stride pixels apart.
void backend_present(const void* buffer, int stride);

// The blank numbered frame (1 for the first) showed this buffer (null: nothing set yet).
void backend_frame_shown(uint32_t frame, const void* buffer, int stride);

// The words after the game's name in the window's title; empty: none.
void backend_set_subtitle(const char* text);

// Hands the host's pending events (keys, controllers, the window) to the platform.
void backend_pump(void);

// The host folder of the memory stick when ZELTO_MS0 is not set; empty when there is none.
std::string backend_memory_stick_folder(void);

// Whether the extras are on when ZELTO_EXTRAS is not set.
bool backend_extras_default(void);

// Shows the title the game gives, where the backend has somewhere to show it.
void backend_set_title(const char* title);

// Releases what the backend holds before the process ends; harmless when not started, or when
// called twice.
void backend_shutdown(void);

// Ends the process with the status, everything written already flushed: _Exit on a desktop; a
// web page is told how the game ended, and the game's code stops for good.
[[noreturn]] void backend_exit(int status);

// A file on the memory stick (ms0:/, the save data) was written and completed: the backend
// keeps it where it lasts (the web page copies it to the browser's storage). Nothing to do
// where ms0:/ is a folder of the host.
void backend_save_written(void);
