// The fast painting's record of which blocks of the draw buffer a frame paints, so that the
// plain background (the clear colour, or the pause overlay over it) is written once per block
// and only where it is not already there.
//
// The buffer is cut into blocks of 8 pixels of a row, 64 a row, recorded in two 32-bit words a
// row: the word of buffer element idx is idx >> 8 and its bit (idx >> 3) & 31. During a frame
// (paint_frame_begin ... paint_frame_end) a block's first paint writes the frame's background
// into it first when it is not there already (in a frame over the pause overlay: a frame over
// the clear colour clears the blocks painted before at its start); every painter of the fast
// game marks a block before it reads or writes any of its pixels. Outside a frame the first mark forgets what is
// known of the buffers, so painting between frames (a tool, a test) stays correct.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "graphics/screen_buffer.h"

#define PAINT_BLOCK_WORDS (BUFFER_WIDTH * SCREEN_HEIGHT / 256)
// The mask words of one row: a column's blocks are this many words apart, at the same bit.
#define PAINT_BLOCK_WORDS_A_ROW (BUFFER_WIDTH / 256)
static_assert(BUFFER_WIDTH % 256 == 0, "a row is whole mask words");

// Bit set: the block was painted this frame.
extern uint32_t paint_blocks_touched[PAINT_BLOCK_WORDS];
// Bit set: the block must be given the frame's background before it is painted (and, outside a
// frame, a mark that finds it set forgets what is known of the buffers).
extern uint32_t paint_blocks_due[PAINT_BLOCK_WORDS];

// The blocks of mask in word w that are due get the frame's background.
__attribute__((cold)) void paint_blocks_give_background(size_t w, uint32_t mask);
// Words w0 ... w1 (w0 < w1): first_mask in w0, every block in between, last_mask in w1.
void paint_blocks_touch_words(size_t w0, uint32_t first_mask, size_t w1, uint32_t last_mask);

// Whether the frame keeps the column of `rows` pixels, BUFFER_WIDTH apart, from element first,
// that the caller paints in the opaque colour `word`: then its blocks need no marks (a due
// one gets its background at once), the clear of its buffer's next frame gives those pixels
// alone their background, and the pause overlay blends them by their colour (a wall's column
// paints one pixel of each block it crosses, which would otherwise be cleared and blended
// whole). A pixel of it that another painter paints too is marked by that painter as ever.
// False outside a frame, after the overlay, and once the frame keeps as many columns as it
// can: the caller then marks them.
bool paint_blocks_keep_column(size_t first, size_t rows, uint32_t word);
// The run of n pixels of a row from element first in the opaque colour word, kept as a column
// is (a wall's top or bottom): painted and true, or false (nothing painted: the caller paints
// and marks it).
bool paint_kept_row(size_t first, size_t n, uint32_t word);

typedef uint32_t PaintColumnWord __attribute__((may_alias));

// word into `rows` elements a row apart from p on: a column's pixels, eight rows a step.
static inline void paint_column_words(PaintColumnWord* p, size_t rows, uint32_t word) {
    for (; rows >= 8; rows -= 8, p += 8 * BUFFER_WIDTH) {
        p[0] = word;
        p[BUFFER_WIDTH] = word;
        p[2 * BUFFER_WIDTH] = word;
        p[3 * BUFFER_WIDTH] = word;
        p[4 * BUFFER_WIDTH] = word;
        p[5 * BUFFER_WIDTH] = word;
        p[6 * BUFFER_WIDTH] = word;
        p[7 * BUFFER_WIDTH] = word;
    }
    for (; rows != 0; --rows, p += BUFFER_WIDTH) {
        *p = word;
    }
}

// For one pixel painted at a time, where a call kept off the common path matters: whether the
// block of element idx is due (the caller gives it its background with
// paint_blocks_give_background(idx >> 8, paint_blocks_bit(idx)), best in a cold function that
// then paints), and its mark.
static inline uint32_t paint_blocks_bit(size_t idx) {
    return 1u << ((idx >> 3) & 31u);
}

static inline bool paint_blocks_pixel_due(size_t idx) {
    return __builtin_expect((paint_blocks_due[idx >> 8] & paint_blocks_bit(idx)) != 0, 0);
}

static inline void paint_blocks_mark_pixel(size_t idx) {
    paint_blocks_touched[idx >> 8] |= paint_blocks_bit(idx);
}

// Marks the block of buffer element idx.
static inline void paint_blocks_touch_pixel(size_t idx) {
    const size_t w = idx >> 8;
    const uint32_t bit = 1u << ((idx >> 3) & 31u);
    if (__builtin_expect((paint_blocks_due[w] & bit) != 0, 0)) {
        paint_blocks_give_background(w, bit);
    }
    paint_blocks_touched[w] |= bit;
}

// Marks the blocks of elements first ... first + n - 1; n > 0.
static inline void paint_blocks_touch_span(size_t first, size_t n) {
    const size_t last = first + n - 1;
    const size_t w0 = first >> 8;
    const size_t w1 = last >> 8;
    const uint32_t first_mask = ~0u << ((first >> 3) & 31u);
    const uint32_t last_mask = ~0u >> (31u - ((last >> 3) & 31u));
    if (w0 == w1) {
        const uint32_t mask = first_mask & last_mask;
        if (__builtin_expect((paint_blocks_due[w0] & mask) != 0, 0)) {
            paint_blocks_give_background(w0, mask);
        }
        paint_blocks_touched[w0] |= mask;
        return;
    }
    paint_blocks_touch_words(w0, first_mask, w1, last_mask);
}
