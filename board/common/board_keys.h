// The players' identity on the boards: ed25519 keys (libsodium), the key file, the keys'
// fingerprints and the messages a request is signed over (docs/boards.md, "Identity").
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace board {

// Lower-case hex of the bytes.
std::string hex_encode(const void* bytes, size_t size);
// Whether text is exactly digits lower-case hex digits.
bool is_lower_hex(const std::string& text, size_t digits);
// Lower-case hex of exactly 2 * size digits into out; false for anything else.
bool hex_decode(const std::string& text, void* out, size_t size);

// BLAKE2b-256 (the game's own, src/verify/blake2b.h) of the bytes, as 64 hex digits: a run's id
// is that of its run replay's bytes.
std::string blake2b_256_hex(const void* bytes, size_t size);

// The first 8 hex digits of the BLAKE2b-256 of the public key's 32 bytes; "" for a key that is
// not 64 hex digits.
std::string key_fingerprint(const std::string& public_key_hex);

struct KeyPair {
    uint8_t seed[32] = {};
    uint8_t public_key[32] = {};
    uint8_t secret_key[64] = {}; // libsodium's: the seed followed by the public key
    std::string public_hex() const;
};

// The pair of a seed (crypto_sign_seed_keypair).
KeyPair key_pair_from_seed(const uint8_t seed[32]);
// A new pair from the system's random source.
KeyPair key_pair_new();

// The key file's one line: "zelto-board-key 1 <64 hex digits of the seed>\n".
std::string key_file_text(const KeyPair& pair);
// Parses a key file's text (the line's newline may be missing); false with *error saying why.
bool key_file_parse(const std::string& text, KeyPair* pair, std::string* error);
// Reads the key file at path, or, when there is none, makes a new key and writes it there (its
// folders made, the file mode 0600, written whole to a new file, flushed and renamed into
// place). False with *error ("PATH: why") when the file cannot be read, is malformed or
// cannot be written; *made says whether the key is new.
bool key_file_load_or_make(const std::string& path, KeyPair* pair, bool* made, std::string* error);

// The messages a request is signed over, each line ending with '\n'.
// time_bits is the claimed time's float bits; board is "<level hex>/<rules>".
std::string run_message(const std::string& run_id, const std::string& board, uint32_t time_bits,
                        const std::string& nonce);
std::string name_message(const std::string& name, const std::string& nonce);

// The detached ed25519 signature of message, 128 hex digits.
std::string sign_message(const KeyPair& pair, const std::string& message);
// Whether signature (128 hex digits) is the key's (64 hex digits) over message. False for any
// malformed key or signature.
bool signature_verifies(const std::string& public_key_hex, const std::string& message,
                        const std::string& signature_hex);

// 16 random bytes as 32 hex digits.
std::string new_nonce();

// The time as the game shows it: whole milliseconds by truncation of the single-precision
// product (level_clock_format); 0 for a time below zero or not a number.
uint64_t time_ms_of_bits(uint32_t time_bits);
std::string time_bits_hex(uint32_t time_bits);

} // namespace board
