// The host's last word and its settings' reading: a fault ends the process with one line on
// standard error, and settings come from the environment. Calls nothing else of the platform,
// so every part of it may use these.
#pragma once

#include <stdarg.h>
#include <stdint.h>

// Ends the process at once: the message (one line, prefixed with the program's name) goes to
// standard error, then the process ends with the status through the ending that
// host_fail_set_end gave (the platform's, which shuts the backend down), or, before one is
// given, with standard output flushed.
[[noreturn]] void host_fail(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The line host_fail writes, without ending anything: the program's name, the message, a
// newline, on standard error after standard output is flushed.
void host_fail_say(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// How host_fail ends the process once the platform has started.
void host_fail_set_end(void (*end)(int status));

// The value of an environment variable, or null when it is unset or empty.
const char* host_env(const char* name);

// A whole decimal number from 0 to 2^32 - 1, digits only.
bool host_parse_u32(const char* text, uint32_t* value);
