// The pad as the backends feed it: the live buttons of keyboards and controllers, or an input
// script, and the frame at which the host asks the game to quit.
#pragma once

#include <stdint.h>

#include "platform/common/input_script.h"

// The buttons down now on the host's keyboards and controllers, taken together. Transitions
// are folded into the latch at once (no queue between the host's events and the latch), unless
// a script drives the pad; once the script has ended, the live buttons drive it again.
void pad_live_set(uint32_t buttons);

// From now on, the k-th latch read after this call gets frame k of the script; null stops
// scripting. The script must live as long as it is used.
void pad_script_use(const InputScript* script);

// The exit request is raised during the given latch read (1 = the first frame); 0: never.
void pad_exit_at_read(uint32_t read);

// Latch reads so far.
uint32_t pad_read_count(void);
