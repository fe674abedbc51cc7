// The two software screen buffers: the draw buffer painted this frame and the display buffer
// shown. Every blended pixel goes through screen_buffer_paint.
#pragma once

#include <stddef.h>

#include "graphics/color.h"
#include "utils/types.h"

#define SCREEN_WIDTH 480
#define SCREEN_HEIGHT 272
#define BUFFER_WIDTH 512 // row stride in pixels; columns 480-511 are never shown

extern Color* draw_buffer;
extern Color* display_buffer;
extern bool_t screen_buffer_initialized;

void screen_buffer_init();
void screen_buffer_clear(const Color* color);
// A frame of the game: the draw buffer cleared to color, then painted; screen_buffer_end_frame
// (or the swap) before anything reads it. In between only the painting functions may touch the
// buffer: the fast painting writes the clear lazily, where a frame paints and where the buffer
// does not hold the clear colour already.
void screen_buffer_begin_frame(const Color* color);
void screen_buffer_end_frame();
// buffer_idx = y * BUFFER_WIDTH + x, below BUFFER_WIDTH * SCREEN_HEIGHT; not checked here.
void screen_buffer_paint(size_t buffer_idx, const Color* color);
void screen_buffer_swap();
