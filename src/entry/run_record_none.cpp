// A build without run replays: ZELTO_RECORD_RUN is refused.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "entry/run_record_hook.h"

// Opening yields null or ends the program, and the before and after calls do nothing, so the frame
// loop can pass them that null.
RunRecordHook* run_record_open(void) {
    const char* path = getenv("ZELTO_RECORD_RUN");
    // An empty value counts as unset.
    if (path != nullptr && path[0] != '\0') {
        fprintf(stderr, "%s: ZELTO_RECORD_RUN: this build records no run replays\n",
                program_invocation_short_name);
        exit(2);
    }
    return nullptr;
}

void run_record_before(RunRecordHook*, const GameFrame*, const GameState*) {
}

void run_record_after(RunRecordHook*, const GameState*) {
}
