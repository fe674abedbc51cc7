/*
 * Hashes a byte stream: one blake2b_init, any number of blake2b_update calls, then one
 * blake2b_final. Input gathers in block, and each compression folds 128 bytes into h, so how the
 * input is split does not affect the digest. blake2b_final pads the block and changes h, so the
 * state needs a new init before it is used again.
 */
#include "verify/blake2b.h"

#include <string.h>

static const uint64_t blake2b_iv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// Each row is a permutation of 0 to 15, so a round uses every message word once. The last two rows
// repeat the first two to cover twelve rounds.
static const uint8_t blake2b_sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// n must be 1 to 63, since a shift by 64 is undefined.
static uint64_t blake2b_rotr(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

// Builds the word low byte first whatever the machine's byte order: bytes 1, 2 and six zeros give
// 0x0201.
static uint64_t blake2b_load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// a to d are indexes into v, and the sums wrap at 64 bits by design. Each line uses the result of
// the one before, so the order is fixed.
static void blake2b_mix(uint64_t* v, int a, int b, int c, int d, uint64_t x, uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = blake2b_rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = blake2b_rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = blake2b_rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = blake2b_rotr(v[b] ^ v[c], 63);
}

static void blake2b_compress(Blake2b* state, bool last) {
    uint64_t m[16];
    uint64_t v[16];
    for (int i = 0; i < 16; ++i) m[i] = blake2b_load64(state->block + 8 * i);
    for (int i = 0; i < 8; ++i) {
        v[i] = state->h[i];
        v[i + 8] = blake2b_iv[i];
    }
    // count must already include this block's bytes. Callers therefore run blake2b_count first.
    v[12] ^= state->count[0];
    v[13] ^= state->count[1];
    if (last) v[14] = ~v[14];
    for (int round = 0; round < 12; ++round) {
        const uint8_t* s = blake2b_sigma[round];
        // Four calls mix the columns of v seen as a 4 by 4 square, the next four its diagonals,
        // which spreads each column's change to the others.
        blake2b_mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        blake2b_mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        blake2b_mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        blake2b_mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        blake2b_mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        blake2b_mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        blake2b_mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        blake2b_mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) state->h[i] ^= v[i] ^ v[i + 8];
}

static void blake2b_count(Blake2b* state, size_t bytes) {
    state->count[0] += (uint64_t)bytes;
    // A sum smaller than what was added has wrapped: 2^64 - 28 plus 128 leaves 100, so the high
    // word takes the carry.
    if (state->count[0] < (uint64_t)bytes) ++state->count[1];
}

// Sizes out of range are clamped: 0 becomes 1 and 100 becomes 64. The size also goes into h[0], so
// a short digest is not the start of a longer one.
void blake2b_init(Blake2b* state, size_t digest_size) {
    if (digest_size < 1) digest_size = 1;
    if (digest_size > 64) digest_size = 64;
    for (int i = 0; i < 8; ++i) state->h[i] = blake2b_iv[i];
    // Parameter block: digest length, no key, fan-out 1, depth 1.
    state->h[0] ^= 0x01010000ULL ^ (uint64_t)digest_size;
    state->count[0] = 0;
    state->count[1] = 0;
    memset(state->block, 0, sizeof state->block);
    state->filled = 0;
    state->digest_size = digest_size;
}

void blake2b_update(Blake2b* state, const void* data, size_t size) {
    const uint8_t* in = (const uint8_t*)data;
    while (size > 0) {
        // A full block is compressed only once more follows: the last one is final's.
        if (state->filled == sizeof state->block) {
            blake2b_count(state, sizeof state->block);
            blake2b_compress(state, false);
            state->filled = 0;
        }
        // From an empty block, 300 bytes are taken as 128, 128 and 44, with two compressions and
        // 44 bytes left waiting.
        size_t take = sizeof state->block - state->filled;
        if (take > size) take = size;
        memcpy(state->block + state->filled, in, take);
        state->filled += take;
        in += take;
        size -= take;
    }
}

void blake2b_final(Blake2b* state, uint8_t* out) {
    // Counted before the padding, so only real input counts and a message differs from the same
    // one with zeros added.
    blake2b_count(state, state->filled);
    memset(state->block + state->filled, 0, sizeof state->block - state->filled);
    blake2b_compress(state, true);
    for (size_t i = 0; i < state->digest_size; ++i) {
        // Words go out low byte first: byte 9 is h[1] shifted right by 8.
        out[i] = (uint8_t)(state->h[i / 8] >> (8 * (i % 8)));
    }
}
