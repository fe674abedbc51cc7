/*
 * Computes 64-bit FNV-1a or XXH3 hashes of byte runs and of the shown picture, and keeps a text
 * file of hashes, one to a line. A FrameHasher goes through init, any number of adds, value and
 * free; the one-shot functions need none of that. The open, write and close functions share the
 * single hash_file, whose null file pointer means that no hashes are wanted.
 */
#include "platform/common/frame_hash.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/common/out_file.h"

// Debian's xxHash: the shared library, through its run-time choice of the CPU's widest vectors
// where it has one; in a build for another CPU, the header's own inline code.
#ifdef ZELTO_XXHASH_INLINE
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>
#ifdef ZELTO_XXHASH_DISPATCH
#include <xxh_x86dispatch.h>
#endif

#define FNV_OFFSET_BASIS 14695981039346656037ull
#define FNV_PRIME 1099511628211ull

static OutFile hash_file = {nullptr, 0, 0};

// Carries on from the given hash, so feeding two pieces in turn equals feeding them joined. The
// product wraps modulo 2^64, as FNV-1a requires; size 0 returns the hash unchanged.
static uint64_t fnv1a_add(uint64_t hash, const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= FNV_PRIME;
    }
    return hash;
}

// Never returns null: running out of memory ends the process, so callers don't check.
static XXH3_state_t* xxh3_new_state(void) {
    XXH3_state_t* state = XXH3_createState();
    if (state == nullptr) {
        fputs("frame hash: out of memory\n", stderr);
        abort();
    }
    XXH3_64bits_reset(state);
    return state;
}

// Overwrites the struct without reading it, so a hasher still holding an XXH3 state must go
// through frame_hasher_free first.
void frame_hasher_init(FrameHasher* hasher, FrameHashKind kind) {
    *hasher = FrameHasher{kind, FNV_OFFSET_BASIS, nullptr};
    if (kind == FRAME_HASH_XXH3) {
        hasher->xxh3 = xxh3_new_state();
    }
}

void frame_hasher_add(FrameHasher* hasher, const void* data, size_t size) {
    if (hasher->kind == FRAME_HASH_FNV1A) {
        hasher->fnv1a = fnv1a_add(hasher->fnv1a, data, size);
    } else if (size > 0) {
        XXH3_64bits_update(static_cast<XXH3_state_t*>(hasher->xxh3), data, size);
    }
}

// Leaves the hasher as it was: more pieces can be added afterwards and the value asked for again.
uint64_t frame_hasher_value(const FrameHasher* hasher) {
    if (hasher->kind == FRAME_HASH_FNV1A) {
        return hasher->fnv1a;
    }
    return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(hasher->xxh3));
}

void frame_hasher_free(FrameHasher* hasher) {
    if (hasher->xxh3 != nullptr) {
        XXH3_freeState(static_cast<XXH3_state_t*>(hasher->xxh3));
        hasher->xxh3 = nullptr;
    }
}

uint64_t frame_hash_bytes(FrameHashKind kind, const void* data, size_t size) {
    if (kind == FRAME_HASH_FNV1A) {
        return fnv1a_add(FNV_OFFSET_BASIS, data, size);
    }
    return XXH3_64bits(data, size);
}

uint64_t frame_hash_picture(FrameHashKind kind, const void* buffer, int stride) {
    static const unsigned char zero_row[FRAME_HASH_WIDTH * 4] = {};
    const size_t row_bytes = FRAME_HASH_WIDTH * 4u;
    const unsigned char* rows = static_cast<const unsigned char*>(buffer);
    // The size_t casts keep the offset out of int arithmetic. With a stride of 512, row 1 starts
    // at byte 2048, and the 128 bytes after the 1920 visible ones are never hashed.
    const auto row = [&](int y) {
        return rows == nullptr ? zero_row : rows + (size_t)y * (size_t)stride * 4u;
    };
    if (kind == FRAME_HASH_FNV1A) {
        uint64_t hash = FNV_OFFSET_BASIS;
        for (int y = 0; y < FRAME_HASH_HEIGHT; ++y) {
            hash = fnv1a_add(hash, row(y), row_bytes);
        }
        return hash;
    }
    // Rows packed one after the other are one run of bytes; else row by row, which gives the
    // same value.
    if (rows != nullptr && stride == FRAME_HASH_WIDTH) {
        return XXH3_64bits(rows, row_bytes * FRAME_HASH_HEIGHT);
    }
    // Made on the first call that gets here and kept for the rest of the run. The reset below is
    // needed because a digest does not clear what earlier pictures put in.
    static XXH3_state_t* state = xxh3_new_state();
    XXH3_64bits_reset(state);
    for (int y = 0; y < FRAME_HASH_HEIGHT; ++y) {
        XXH3_64bits_update(state, row(y), row_bytes);
    }
    return XXH3_64bits_digest(state);
}

bool frame_hash_open(const char* path) {
    frame_hash_close();
    if (!out_file_open(path, &hash_file)) {
        return false;
    }
    if (fprintf(hash_file.file, "%s %d\n", FRAME_HASH_FILE_MAGIC, FRAME_HASH_FILE_VERSION) < 0 ||
        fflush(hash_file.file) != 0) {
        // Closing may change errno, and the caller is to see why the write failed.
        const int saved_errno = errno;
        frame_hash_close();
        errno = saved_errno;
        return false;
    }
    return true;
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
