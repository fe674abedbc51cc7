#include "frame_hash.h"

#include <inttypes.h>
#include <stdio.h>

#include "out_file.h"

#define FNV_PRIME 1099511628211ull

static OutFile hash_file = {nullptr, 0, 0};

uint64_t frame_hash_add(uint64_t hash, const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= FNV_PRIME;
    }
    return hash;
}

uint64_t frame_hash_bytes(const void* data, size_t size) {
    return frame_hash_add(FRAME_HASH_START, data, size);
}

uint64_t frame_hash_picture(const void* buffer, int stride) {
    uint64_t hash = FRAME_HASH_START;
    if (buffer == nullptr) {
        const unsigned char zero_row[FRAME_HASH_WIDTH * 4] = {};
        for (int y = 0; y < FRAME_HASH_HEIGHT; ++y) {
            hash = frame_hash_add(hash, zero_row, sizeof zero_row);
        }
        return hash;
    }
    const unsigned char* rows = static_cast<const unsigned char*>(buffer);
    for (int y = 0; y < FRAME_HASH_HEIGHT; ++y) {
        hash = frame_hash_add(hash, rows + (size_t)y * (size_t)stride * 4u, FRAME_HASH_WIDTH * 4u);
    }
    return hash;
}

bool frame_hash_open(const char* path) {
    frame_hash_close();
    return out_file_open(path, &hash_file);
}

bool frame_hash_write(uint64_t hash) {
    if (hash_file.file == nullptr) {
        return true;
    }
    // Flushed line by line, so the file always holds whole lines for the frames shown so far.
    return fprintf(hash_file.file, "%016" PRIx64 "\n", hash) == 17 && fflush(hash_file.file) == 0;
}

bool frame_hash_is_open(void) {
    return hash_file.file != nullptr;
}

bool frame_hash_close(void) {
    return out_file_close(&hash_file);
}
