// Hashes of shown frames and of files, for checking that a run shows the same pictures as
// before. Two kinds over the same bytes in the same order: XXH3-64, what replays and hash files
// of version 2 hold, and FNV-1a 64, what version 1 held (kept so that those replays still play).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define FRAME_HASH_WIDTH 480
#define FRAME_HASH_HEIGHT 272

// The hash file (ZELTO_FRAME_HASHES) opens with the line "zelto-frame-hashes 2"; each line after
// it is one shown frame's XXH3-64, as 16 lowercase hex digits.
#define FRAME_HASH_FILE_MAGIC "zelto-frame-hashes"
#define FRAME_HASH_FILE_VERSION 2

typedef enum FrameHashKind_e {
    FRAME_HASH_FNV1A, // FNV-1a 64, byte by byte: version 1
    FRAME_HASH_XXH3,  // XXH3-64 with seed 0 and the default secret: version 2
} FrameHashKind;

// A hash carried on over pieces: the same value as one hash over the pieces joined.
typedef struct FrameHasher_st {
    FrameHashKind kind;
    uint64_t fnv1a; // only meaningful for FRAME_HASH_FNV1A
    void* xxh3;     // only meaningful for FRAME_HASH_XXH3: the library's state, owned
} FrameHasher;

void frame_hasher_init(FrameHasher* hasher, FrameHashKind kind);
void frame_hasher_add(FrameHasher* hasher, const void* data, size_t size);
uint64_t frame_hasher_value(const FrameHasher* hasher);
void frame_hasher_free(FrameHasher* hasher);

// The hash of size bytes.
uint64_t frame_hash_bytes(FrameHashKind kind, const void* data, size_t size);

// The hash of the four bytes (red, green, blue, alpha) of columns 0-479 of rows 0-271, row by
// row, of a buffer whose rows are stride pixels apart. A null buffer (nothing shown yet) hashes
// as a picture of zero bytes. Allocates nothing after its first call; main thread only.
uint64_t frame_hash_picture(FrameHashKind kind, const void* buffer, int stride);

// Opens the hash file, a new one in place of any file there (out_file_open), and writes its
// first line; false with errno set when it cannot be made or written.
bool frame_hash_open(const char* path);
// Appends one line of 16 lowercase hex digits, if a hash file is open; false on a write error.
bool frame_hash_write(uint64_t hash);
// Whether a hash file is open: without one no frame needs hashing.
bool frame_hash_is_open(void);
// Closes the hash file, if open; false (errno set) when its last bytes could not be written.
bool frame_hash_close(void);
