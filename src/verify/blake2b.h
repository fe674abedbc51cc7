#pragma once

#include <stddef.h>
#include <stdint.h>

// BLAKE2b with no key (RFC 7693), fed in pieces: the run replays name their level with its
// 32-byte digest. The same code in every build, so a level is named alike on every machine.
struct Blake2b {
    uint64_t h[8];
    uint64_t count[2]; // bytes fed so far, low word first
    uint8_t block[128];
    size_t filled; // bytes waiting in block
    size_t digest_size;
};

// digest_size is 1..64 bytes.
void blake2b_init(Blake2b* state, size_t digest_size);
void blake2b_update(Blake2b* state, const void* data, size_t size);
// Writes state->digest_size bytes.
void blake2b_final(Blake2b* state, uint8_t* out);
