/*
 * Reads the pad into one shared latch; pressed tests buttons that just went down, held those that
 * are down now.
 */
#include "utils/input.h"

#include "platform/ctrl.h"

SceCtrlLatch latch = {0, 0, 0, 0};

void input_init() {
    sceCtrlSetSamplingCycle(0);
    sceCtrlSetSamplingMode(PSP_CTRL_MODE_DIGITAL);
}

void input_update() {
    sceCtrlReadLatch(&latch);
}

bool_t input_button_pressed(InputButton button) {
    return (latch.uiMake & button) != 0 ? 1 : 0;
}

bool_t input_button_held(InputButton button) {
    return (latch.uiPress & button) != 0 ? 1 : 0;
}
