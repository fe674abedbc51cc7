/*
 * Keeps two static pixel buffers and swaps which one is painted and which one is shown. After
 * screen_buffer_init, a frame is begun, painted into draw_buffer and swapped; the swap exchanges
 * the two pointers and hands the finished buffer to the display. Frame start and end are passed on
 * to the paint functions.
 */
#include "graphics/screen_buffer.h"

#include "graphics/paint.h"
#include "platform/display.h"

#define SCREEN_BUFFER_PIXELS (BUFFER_WIDTH * SCREEN_HEIGHT)

// The two buffers the display layer shows; on the console these are fixed regions of video
// memory, here they are plain memory the display service reads.
alignas(64) static Color screen_buffers[2][SCREEN_BUFFER_PIXELS];

Color* draw_buffer = nullptr;
Color* display_buffer = nullptr;
bool_t screen_buffer_initialized = 0;

void screen_buffer_init() {
    if (screen_buffer_initialized) {
        return;
    }
    screen_buffer_initialized = 1;
    display_buffer = screen_buffers[0];
    draw_buffer = screen_buffers[1];
    sceDisplaySetMode(0, SCREEN_WIDTH, SCREEN_HEIGHT);
    sceDisplaySetFrameBuf(display_buffer, BUFFER_WIDTH, PSP_DISPLAY_PIXEL_FORMAT_8888,
                          PSP_DISPLAY_SETBUF_IMMEDIATE);
}

void screen_buffer_clear(const Color* color) {
    paint_fill(0, SCREEN_BUFFER_PIXELS, color);
}

void screen_buffer_begin_frame(const Color* color) {
    // -1 means draw_buffer points at neither buffer; then null is passed on as the other one.
    const int buffer =
        draw_buffer == screen_buffers[0] ? 0 : (draw_buffer == screen_buffers[1] ? 1 : -1);
    paint_frame_begin(color, buffer, buffer < 0 ? nullptr : screen_buffers[1 - buffer]);
}

void screen_buffer_end_frame() {
    paint_frame_end();
}

void screen_buffer_swap() {
    // Painting has to be finished before the pointers change, since it writes through draw_buffer.
    paint_frame_end();
    Color* const shown = draw_buffer;
    draw_buffer = display_buffer;
    display_buffer = shown;
    sceDisplaySetFrameBuf(display_buffer, BUFFER_WIDTH, PSP_DISPLAY_PIXEL_FORMAT_8888,
                          PSP_DISPLAY_SETBUF_NEXTFRAME);
}
