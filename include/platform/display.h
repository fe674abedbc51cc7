// Console display services: the display mode, the shown frame buffer and the vertical blank.
//
// A backend must guarantee:
// - it shows columns 0-479 of rows 0-271 of the buffer last set, read with a stride of
//   bufferwidth pixels, each pixel the bytes red, green, blue, alpha;
// - PSP_DISPLAY_SETBUF_IMMEDIATE shows the buffer at once, PSP_DISPLAY_SETBUF_NEXTFRAME from the
//   next vertical blank on;
// - sceDisplayWaitVblankStart returns at the start of the next vertical blank of a steady
//   60 Hz tick, whatever the host monitor's rate.
#pragma once

#define PSP_DISPLAY_PIXEL_FORMAT_8888 3
#define PSP_DISPLAY_SETBUF_IMMEDIATE 0
#define PSP_DISPLAY_SETBUF_NEXTFRAME 1

int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void* top_address, int buffer_width, int pixel_format, int sync);
int sceDisplayWaitVblankStart(void);
