#include "graphics/sprite.h"

#include <stdlib.h>

#include "graphics/paint.h"
#include "graphics/screen_buffer.h"
#include "platform/io.h"

static_assert(sizeof(SpriteMeta) == 8, "a sprite file's header is exactly a SpriteMeta");
static_assert(sizeof(Color) == 4, "sprite pixels are stored as Colors");

// The bitmap grows in steps while it is read, so that a file announcing more pixels than it
// holds never gets more memory than about twice what it really contains. Every sprite of the
// game fits in the first step.
#define SPRITE_READ_STEP_BYTES ((size_t)64 * 1024)

// Reads until size bytes have arrived, the file ends or a read fails; returns the bytes read.
static size_t sprite_read(SceUID fd, void* destination, size_t size) {
    size_t total = 0;
    while (total < size) {
        const size_t wanted = size - total;
        const int got = sceIoRead(fd, (u8_t*)destination + total, (SceSize)wanted);
        if (got <= 0 || (size_t)got > wanted) {
            break;
        }
        total += (size_t)got;
    }
    return total;
}

static int32_t sprite_decode_int32(const u8_t* bytes) {
    const uint32_t value = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) |
                           ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
    return (int32_t)value;
}

// Reads the pixels after the header; null with *ok false when the file holds fewer.
static Color* sprite_read_bitmap(SceUID fd, size_t n_bytes, bool_t* ok) {
    *ok = 0;
    if (n_bytes == 0) {
        *ok = 1;
        return nullptr;
    }
    size_t capacity = n_bytes < SPRITE_READ_STEP_BYTES ? n_bytes : SPRITE_READ_STEP_BYTES;
    u8_t* bytes = (u8_t*)malloc(capacity);
    size_t have = 0;
    while (bytes != nullptr) {
        const size_t got = sprite_read(fd, bytes + have, capacity - have);
        have += got;
        if (have == n_bytes) {
            *ok = 1;
            return (Color*)bytes;
        }
        if (have < capacity) { // the file ended early
            break;
        }
        const size_t grown = capacity * 2 < n_bytes ? capacity * 2 : n_bytes;
        u8_t* const larger = (u8_t*)realloc(bytes, grown);
        if (larger == nullptr) {
            break;
        }
        bytes = larger;
        capacity = grown;
    }
    free(bytes);
    return nullptr;
}

bool_t sprite_load(Sprite* sprite, const char* path) {
    const SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0777);
    if (fd < 0) {
        sprite->meta.width = 0;
        sprite->meta.height = 0;
        return 0;
    }

    u8_t header[sizeof(SpriteMeta)] = {};
    bool_t ok = sprite_read(fd, header, sizeof header) == sizeof header;
    SpriteMeta meta = {sprite_decode_int32(header), sprite_decode_int32(header + 4)};
    ok = ok && meta.width >= 0 && meta.height >= 0 && meta.width <= SPRITE_MAX_SIDE &&
         meta.height <= SPRITE_MAX_SIDE;

    Color* bitmap = nullptr;
    if (ok) {
        // At most 4096 * 4096 * 4 bytes: no overflow.
        const size_t n_bytes = (size_t)meta.width * (size_t)meta.height * sizeof(Color);
        bitmap = sprite_read_bitmap(fd, n_bytes, &ok);
    }
    // Anything after the last pixel is not read.
    sceIoClose(fd);

    if (!ok) {
        sprite->meta.width = 0;
        sprite->meta.height = 0;
        return 0;
    }
    sprite->meta = meta;
    sprite->bitmap = bitmap;
    return 1;
}

void sprite_draw(const Sprite* sprite, int x, int y, float alpha_factor, bool_t flip_x,
                 bool_t flip_y) {
    const int w = sprite->meta.width;
    const int h = sprite->meta.height;

    // Clipped once for the whole sprite; the sums are taken in 64 bits so that a position
    // near the ends of int cannot overflow them.
    const int64_t right = (int64_t)x + w;
    const int64_t bottom = (int64_t)y + h;
    const int x0 = x > 0 ? x : 0;
    const int xf = right < SCREEN_WIDTH ? (int)right : SCREEN_WIDTH;
    const int y0 = y > 0 ? y : 0;
    const int yf = bottom < SCREEN_HEIGHT ? (int)bottom : SCREEN_HEIGHT;
    if (y0 >= yf || x0 >= xf) {
        return;
    }

    for (int py = y0; py < yf; ++py) {
        const int row = flip_y ? h - 1 - (py - y) : py - y;
        const Color* const bitmap_row = sprite->bitmap + (size_t)row * (size_t)w;
        // Each pixel's alpha becomes alpha × alpha_factor, truncated toward zero and kept in 8
        // bits. Fully transparent pixels are painted too: they leave the screen as it was.
        const int first_column = flip_x ? w - 1 - (x0 - x) : x0 - x;
        paint_sprite_row((size_t)py * BUFFER_WIDTH + (size_t)x0, bitmap_row + first_column,
                         flip_x ? -1 : 1, (size_t)(xf - x0), alpha_factor);
    }
}
