// Hashes of shown frames, for checking that a run shows the same pictures as before.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define FRAME_HASH_WIDTH 480
#define FRAME_HASH_HEIGHT 272

// FNV-1a 64, carried on from hash over size more bytes; start with FRAME_HASH_START.
#define FRAME_HASH_START 14695981039346656037ull
uint64_t frame_hash_add(uint64_t hash, const void* data, size_t size);

// FNV-1a, 64 bits, over size bytes.
uint64_t frame_hash_bytes(const void* data, size_t size);

// FNV-1a 64 over the four bytes (red, green, blue, alpha) of columns 0-479 of rows 0-271, row
// by row, of a buffer whose rows are stride pixels apart. A null buffer (nothing shown yet)
// hashes as a picture of zero bytes.
uint64_t frame_hash_picture(const void* buffer, int stride);

// Opens the hash file, a new one in place of any file there (out_file_open); false with errno
// set when it cannot be made.
bool frame_hash_open(const char* path);
// Appends one line of 16 lowercase hex digits, if a hash file is open; false on a write error.
bool frame_hash_write(uint64_t hash);
// Whether a hash file is open: without one no frame needs hashing.
bool frame_hash_is_open(void);
// Closes the hash file, if open; false (errno set) when its last bytes could not be written.
bool frame_hash_close(void);
