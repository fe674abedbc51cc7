// Console pad services: the sampling set-up and the button latch.
//
// A backend must guarantee:
// - the pad is sampled once per vertical blank;
// - a read reports in uiMake every button that went down since the previous read, including a
//   button pressed and released again before the read, and in uiPress the buttons down at the
//   read; uiBreak holds the buttons that went up since the previous read, uiRelease the buttons
//   up at the read.
#pragma once

#define PSP_CTRL_MODE_DIGITAL 0
#define PSP_CTRL_MODE_ANALOG 1

// The console's button bits.
#define PSP_CTRL_SELECT 0x000001u
#define PSP_CTRL_START 0x000008u
#define PSP_CTRL_UP 0x000010u
#define PSP_CTRL_RIGHT 0x000020u
#define PSP_CTRL_DOWN 0x000040u
#define PSP_CTRL_LEFT 0x000080u
#define PSP_CTRL_LTRIGGER 0x000100u
#define PSP_CTRL_RTRIGGER 0x000200u
#define PSP_CTRL_TRIANGLE 0x001000u
#define PSP_CTRL_CIRCLE 0x002000u
#define PSP_CTRL_CROSS 0x004000u
#define PSP_CTRL_SQUARE 0x008000u
// The music-note button below the screen; the game itself never looks at it.
#define PSP_CTRL_NOTE 0x800000u

typedef struct SceCtrlLatch_st {
    unsigned int uiMake;
    unsigned int uiBreak;
    unsigned int uiPress;
    unsigned int uiRelease;
} SceCtrlLatch;

int sceCtrlSetSamplingCycle(int cycle);
int sceCtrlSetSamplingMode(int mode);
int sceCtrlReadLatch(SceCtrlLatch* latch);
