// The game's end and the console's clock, the same whether the game's threads are the host's
// own (kernel.cpp) or run one after the other (kernel_cooperative.cpp).
#include "platform/common/backend.h"
#include "platform/common/host_options.h"
#include "platform/common/replay_host.h"
#include "platform/host.h"
#include "platform/kernel.h"

void sceKernelExitGame(void) {
    replay_finish();
    host_end(0);
}

uint32_t sceKernelLibcClock(void) {
    host_start();
    return replay_clock_read(backend_clock());
}

void host_clock_set(uint32_t microseconds) {
    host_start();
    backend_clock_set(microseconds);
}
