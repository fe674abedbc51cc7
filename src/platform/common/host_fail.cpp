/*
 * Reports faults on standard error and ends the process, through a registered function when there
 * is one, and reads settings from environment variables and number texts.
 */
#include "platform/common/host_fail.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "platform/common/text_file.h"

// Atomic, so one thread can set the ending while another is failing.
static std::atomic<void (*)(int)> host_fail_end{nullptr};

void host_fail_set_end(void (*end)(int status)) {
    host_fail_end.store(end);
}

void host_fail_say(const char* format, va_list args) {
    fflush(stdout);
    fprintf(stderr, "%s: ", program_invocation_short_name);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

void host_fail(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    host_fail_say(format, args);
    va_end(args);
    void (*const end)(int) = host_fail_end.load();
    if (end != nullptr) {
        // Not expected to return; if it does, the lines below still end the process.
        end(status);
    }
    // No destructors: the game's other threads may still be about.
    fflush(nullptr);
    _exit(status);
}

const char* host_env(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool host_parse_u32(const char* text, uint32_t* value) {
    return text != nullptr && text_file_parse_u32(text, value);
}
