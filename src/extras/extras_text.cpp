// The extras' pixel font: each glyph's opaque pixels are painted in the colour asked for.
#include <string.h>

#include "extras/extras.h"
#include "graphics/screen_buffer.h"

// A glyph fills the top-left 5x8 pixels of its 6x9 cell. The spare column and row are the gaps
// between characters and are never read from the sheet.
#define EXTRAS_CELL_W 6
#define EXTRAS_CELL_H 9
#define EXTRAS_GLYPH_W 5
#define EXTRAS_GLYPH_H 8
#define EXTRAS_COLUMNS 16
// Follows '~' (126): index 127 - 32 = 95, the last column of the sheet's sixth row.
#define EXTRAS_MIDDLE_DOT 127

// The next character of UTF-8 text as a glyph code; *text moves past it.
static int extras_next_glyph(const char** text) {
    const unsigned char c = (unsigned char)**text;
    if (c < 0x80) {
        ++*text;
        // Byte 127 becomes '?' too, so it can't pass for the middle dot's code.
        return c >= 32 && c <= 126 ? c : '?';
    }
    // A sequence: its lead byte says how long it is.
    const int length = c >= 0xf0 ? 4 : (c >= 0xe0 ? 3 : (c >= 0xc0 ? 2 : 1));
    const bool_t middle_dot = c == 0xc2 && (unsigned char)(*text)[1] == 0xb7;
    // Stops at the terminator, so a sequence cut short by the end of the text never moves *text
    // past it.
    for (int i = 0; i < length && **text != '\0'; ++i) {
        ++*text;
    }
    return middle_dot ? EXTRAS_MIDDLE_DOT : '?';
}

int extras_text_width(const char* text, int scale) {
    int glyphs = 0;
    while (*text != '\0') {
        extras_next_glyph(&text);
        ++glyphs;
    }
    // The last glyph's blank column is left out: two glyphs at scale 3 give (2 * 6 - 1) * 3 = 33.
    return glyphs > 0 ? (glyphs * EXTRAS_CELL_W - 1) * scale : 0;
}

static void extras_paint_block(int x, int y, int scale, const Color* color) {
    for (int dy = 0; dy < scale; ++dy) {
        const int py = y + dy;
        if (py < 0 || py >= SCREEN_HEIGHT) {
            continue;
        }
        for (int dx = 0; dx < scale; ++dx) {
            const int px = x + dx;
            // Tested while still signed: a negative column cast to size_t would wrap to a wrong
            // index.
            if (px >= 0 && px < SCREEN_WIDTH) {
                screen_buffer_paint((size_t)py * BUFFER_WIDTH + (size_t)px, color);
            }
        }
    }
}

int extras_text_draw(const Sprite* font, int x, int y, const char* text, const Color* color,
                     int scale) {
    const int start = x;
    // Without a bitmap there are no rows, so nothing is painted but the width still comes out.
    const int rows = font->bitmap != nullptr ? font->meta.height / EXTRAS_CELL_H : 0;
    while (*text != '\0') {
        const int code = extras_next_glyph(&text);
        const int index = code - 32;
        const int cell_x = (index % EXTRAS_COLUMNS) * EXTRAS_CELL_W;
        const int cell_y = (index / EXTRAS_COLUMNS) * EXTRAS_CELL_H;
        // A glyph the sheet doesn't hold leaves a gap, since x advances below either way.
        if (index / EXTRAS_COLUMNS < rows && cell_x + EXTRAS_GLYPH_W <= font->meta.width) {
            for (int gy = 0; gy < EXTRAS_GLYPH_H; ++gy) {
                const Color* row = font->bitmap + (size_t)(cell_y + gy) * (size_t)font->meta.width;
                for (int gx = 0; gx < EXTRAS_GLYPH_W; ++gx) {
                    if (row[cell_x + gx].alpha != 0) {
                        extras_paint_block(x + gx * scale, y + gy * scale, scale, color);
                    }
                }
            }
        }
        x += EXTRAS_CELL_W * scale;
    }
    return x > start ? x - start - scale : 0;
}
