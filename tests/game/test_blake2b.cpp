// BLAKE2b, which names a run replay's level: the published digests, and where the build has
// libsodium, its crypto_generichash on every length up to 1000 fed in random pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "verify/blake2b.h"

#ifdef ZELTO_TEST_SODIUM
#include <sodium.h>
#endif

namespace {

// Tests the streaming hash three ways: against fixed digests, against itself with the input cut
// into pieces, and, when ZELTO_TEST_SODIUM is defined, against libsodium. Each hash goes through
// init, its updates and final, and the size given to init is the number of bytes read back.
// Digests are compared as hex text, so a failure prints both sides in readable form. Random input
// comes from fixed seeds, so a failing length fails again on the next run.
std::string hex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The buffer holds 64 bytes, the largest digest BLAKE2b has; for a shorter one the bytes past
// digest_size are not read.
std::string digest_of(const std::string& input, size_t digest_size) {
    Blake2b state;
    blake2b_init(&state, digest_size);
    blake2b_update(&state, input.data(), input.size());
    uint8_t out[64];
    blake2b_final(&state, out);
    return hex(out, digest_size);
}

struct KnownDigest {
    const char* name;
    std::string input;
    size_t digest_size;
    const char* digest;
};

TEST(Blake2b, PublishedDigests) {
    const KnownDigest cases[] = {
        {"abc, 512 bits", "abc", 64,
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
         "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {"empty, 256 bits", "", 32,
         "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
        {"abc, 256 bits", "abc", 32,
         "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
    };
    for (const KnownDigest& c : cases) {
        EXPECT_EQ(digest_of(c.input, c.digest_size), c.digest) << c.name;
    }
}

// Whole blocks are where a streaming hash goes wrong: the last full block must be compressed
// as the last, however the bytes came.
TEST(Blake2b, PiecesMatchOneCall) {
    std::mt19937 random(27);
    // BLAKE2b compresses blocks of 128 bytes, so the lengths sit on a block's edge and one byte to
    // either side of it.
    for (size_t length : {0u, 1u, 127u, 128u, 129u, 255u, 256u, 257u, 1000u}) {
        std::string input(length, '\0');
        for (char& c : input) c = (char)(random() & 0xff);
        const std::string whole = digest_of(input, 32);
        for (size_t piece : {1u, 7u, 64u, 128u, 129u}) {
            Blake2b state;
            blake2b_init(&state, 32);
            for (size_t at = 0; at < length; at += piece) {
                blake2b_update(&state, input.data() + at, std::min(piece, length - at));
            }
            // An empty update after the last byte must change nothing, even with a full block
            // still waiting; for length 0 it is the sole update.
            blake2b_update(&state, input.data(), 0);
            uint8_t out[32];
            blake2b_final(&state, out);
            EXPECT_EQ(hex(out, 32), whole) << "length " << length << ", pieces of " << piece;
        }
    }
}

#ifdef ZELTO_TEST_SODIUM
TEST(Blake2b, SameAsLibsodiumOnEveryLength) {
    // sodium_init returns 1 when the library was already initialised and -1 on failure, hence the
    // test for at least 0.
    ASSERT_GE(sodium_init(), 0);
    std::mt19937 random(7693);
    for (size_t length = 0; length <= 1000; ++length) {
        std::vector<uint8_t> input(length);
        for (uint8_t& b : input) b = (uint8_t)(random() & 0xff);
        Blake2b ours;
        blake2b_init(&ours, 32);
        crypto_generichash_state theirs;
        crypto_generichash_init(&theirs, nullptr, 0, 32);
        size_t at = 0;
        while (at < length) {
            // From 1 to 300 bytes, so a piece may stay within a block or span more than two, and
            // the loop moves on each time.
            size_t piece = 1 + random() % 300;
            if (piece > length - at) piece = length - at;
            blake2b_update(&ours, input.data() + at, piece);
            crypto_generichash_update(&theirs, input.data() + at, piece);
            at += piece;
        }
        uint8_t a[32];
        uint8_t b[32];
        blake2b_final(&ours, a);
        crypto_generichash_final(&theirs, b, 32);
        ASSERT_EQ(hex(a, 32), hex(b, 32)) << "length " << length;
    }
}
#endif

} // namespace
