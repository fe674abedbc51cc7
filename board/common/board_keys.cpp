/*
 * Converts bytes to lower-case hex and back, derives ed25519 key pairs from 32-byte seeds, keeps a
 * seed in a one-line file, and signs and checks messages. Keys, signatures and nonces travel as
 * hex text, and hex_decode checks length and alphabet before bytes reach libsodium. Loading a key
 * parses the existing file, or makes a pair and writes its text through a temporary file. The
 * functions that make keys, sign, verify or draw random bytes call sodium_ready first.
 */
#include "board/common/board_keys.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include "verify/blake2b.h"

namespace board {

namespace {

// libsodium is ready before its first use; sodium_init is safe to call from any thread, again.
void sodium_ready() {
    // The initialiser runs once per process; C++ makes concurrent first callers wait until it has
    // finished.
    static const int ready = sodium_init();
    (void)ready;
}

// Upper case gives -1 too, so a byte string has one accepted spelling; 'c' gives 2 + 10 = 12.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

const char key_file_word[] = "zelto-board-key";

// Makes the folders of path's parent, as mkdir -p, mode 0700 for the ones it makes.
bool make_parent_folders(const std::string& path, std::string* error) {
    // The search starts at 1 so that a leading '/' does not yield an empty folder name. "/a/b/key"
    // makes "/a", then "/a/b"; the last part is left for the file.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = folder + ": cannot make the folder: " + strerror(errno);
            return false;
        }
    }
    return true;
}

// Writes text whole to a new file beside path, flushes it and renames it onto path: a reader
// sees the old file or the whole new one, never a part.
bool write_new_file(const std::string& path, const std::string& text, std::string* error) {
    // Being in the same folder keeps the rename within one file system, which its atomic
    // replacement needs; the process id keeps two processes off each other's temporary.
    const std::string temporary = path + ".new-" + std::to_string((long)getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = temporary + ": cannot write: " + strerror(errno);
        return false;
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += (size_t)n;
    }
    // open's mode applies only to a file it creates, so fchmod also covers a leftover temporary.
    // The fsync comes before the rename so that the final name does not reach the disk ahead of
    // the contents.
    const bool whole = written == text.size() && fchmod(fd, 0600) == 0 && fsync(fd) == 0;
    // close may overwrite errno, so the earlier error is kept for the message; a failed rename is
    // reported from errno itself.
    const int saved = errno;
    const bool closed = close(fd) == 0;
    if (!whole || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": cannot write: " + strerror(whole && closed ? errno : saved);
        unlink(temporary.c_str());
        return false;
    }
    const size_t slash = path.rfind('/');
    // Keeping the slash makes "/key" give "/" and not an empty name.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Flushes the folder's entry for the rename. The new file is already in place, so a
        // failure here does not change the result.
        fsync(dir);
        close(dir);
    }
    return true;
}

} // namespace

std::string hex_encode(const void* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    const uint8_t* b = (const uint8_t*)bytes;
    std::string text(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[b[i] >> 4];
        text[2 * i + 1] = digits[b[i] & 15];
    }
    return text;
}

bool is_lower_hex(const std::string& text, size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text) {
        if (hex_value(c) < 0) return false;
    }
    return true;
}

// The whole text is checked first, so out is untouched on failure and hex_value cannot return -1
// in the loop. "3c" becomes 3 << 4 | 12 = 60.
bool hex_decode(const std::string& text, void* out, size_t size) {
    if (!is_lower_hex(text, size * 2)) return false;
    uint8_t* b = (uint8_t*)out;
    for (size_t i = 0; i < size; ++i) {
        b[i] = (uint8_t)(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1]));
    }
    return true;
}

std::string blake2b_256_hex(const void* bytes, size_t size) {
    Blake2b state;
    blake2b_init(&state, 32);
    blake2b_update(&state, bytes, size);
    uint8_t digest[32];
    blake2b_final(&state, digest);
    return hex_encode(digest, sizeof digest);
}

std::string key_fingerprint(const std::string& public_key_hex) {
    uint8_t key[32];
    if (!hex_decode(public_key_hex, key, sizeof key)) return "";
    return blake2b_256_hex(key, sizeof key).substr(0, 8);
}

std::string KeyPair::public_hex() const {
    return hex_encode(public_key, sizeof public_key);
}

// Both keys follow from the seed alone, which is why the key file stores nothing else.
KeyPair key_pair_from_seed(const uint8_t seed[32]) {
    sodium_ready();
    KeyPair pair;
    memcpy(pair.seed, seed, sizeof pair.seed);
    crypto_sign_seed_keypair(pair.public_key, pair.secret_key, pair.seed);
    return pair;
}

KeyPair key_pair_new() {
    sodium_ready();
    uint8_t seed[32];
    randombytes_buf(seed, sizeof seed);
    KeyPair pair = key_pair_from_seed(seed);
    // A plain memset of a dying buffer may be optimised away; sodium_memzero is not. The returned
    // pair still holds the seed.
    sodium_memzero(seed, sizeof seed);
    return pair;
}

std::string key_file_text(const KeyPair& pair) {
    return std::string(key_file_word) + " 1 " + hex_encode(pair.seed, sizeof pair.seed) + "\n";
}

// *pair is assigned only after every check has passed. One '\n' is dropped, so a line ending in
// "\r\n" keeps its '\r' and fails the 64-digit check.
bool key_file_parse(const std::string& text, KeyPair* pair, std::string* error) {
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const std::string head = std::string(key_file_word) + " ";
    // compare stops at the text's end, so empty or short text is unequal and does not throw.
    if (line.compare(0, head.size(), head) != 0) {
        *error = "not a key file: expected 'zelto-board-key 1 <64 hex digits>'";
        return false;
    }
    line.erase(0, head.size());
    if (line.compare(0, 2, "1 ") != 0) {
        *error = "a key file of another version: this build reads version 1";
        return false;
    }
    uint8_t seed[32];
    if (!hex_decode(line.substr(2), seed, sizeof seed)) {
        *error = "a malformed key file: its seed must be 64 lower-case hex digits on one line";
        return false;
    }
    *pair = key_pair_from_seed(seed);
    sodium_memzero(seed, sizeof seed);
    return true;
}

bool key_file_load_or_make(const std::string& path, KeyPair* pair, bool* made, std::string* error) {
    *made = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // A key file is one short line; anything much longer is not one.
        char buffer[256];
        // A valid file is 15 + 3 + 64 + 1 = 83 bytes. A longer one is cut at 256, which still
        // fails the parse.
        size_t size = 0;
        for (;;) {
            const ssize_t n = read(fd, buffer + size, sizeof buffer - size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            size += (size_t)n;
            if (size == sizeof buffer) break;
        }
        close(fd);
        std::string text(buffer, size);
        sodium_memzero(buffer, sizeof buffer);
        std::string why;
        const bool parsed = key_file_parse(text, pair, &why);
        sodium_memzero(&text[0], text.size());
        if (!parsed) {
            *error = path + ": " + why;
            return false;
        }
        return true;
    }
    // Only a missing file leads to a new key. Going on after, say, a permission error could rename
    // a new key over an existing one.
    if (errno != ENOENT) {
        *error = path + ": cannot read: " + strerror(errno);
        return false;
    }
    if (!make_parent_folders(path, error)) return false;
    *pair = key_pair_new();
    std::string text = key_file_text(*pair);
    // If this fails, *pair already holds a key that is not on disk, so callers must check the
    // result before using it.
    const bool written = write_new_file(path, text, error);
    sodium_memzero(&text[0], text.size());
    *made = written;
    return written;
}

// The first line differs from name_message's, so a signature over one kind of message does not
// verify as the other.
std::string run_message(const std::string& run_id, const std::string& board, uint32_t time_bits,
                        const std::string& nonce) {
    return "zelto-board run 1\n" + run_id + "\n" + board + "\n" + time_bits_hex(time_bits) + "\n" +
           nonce + "\n";
}

std::string name_message(const std::string& name, const std::string& nonce) {
    return "zelto-board name 1\n" + name + "\n" + nonce + "\n";
}

std::string sign_message(const KeyPair& pair, const std::string& message) {
    sodium_ready();
    uint8_t signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, (const unsigned char*)message.data(), message.size(),
                         pair.secret_key);
    return hex_encode(signature, sizeof signature);
}

bool signature_verifies(const std::string& public_key_hex, const std::string& message,
                        const std::string& signature_hex) {
    sodium_ready();
    uint8_t key[crypto_sign_PUBLICKEYBYTES];
    uint8_t signature[crypto_sign_BYTES];
    // libsodium takes no lengths for the key and signature, so both must decode to exactly 32 and
    // 64 bytes.
    if (!hex_decode(public_key_hex, key, sizeof key) ||
        !hex_decode(signature_hex, signature, sizeof signature)) {
        return false;
    }
    return crypto_sign_verify_detached(signature, (const unsigned char*)message.data(),
                                       message.size(), key) == 0;
}

std::string new_nonce() {
    sodium_ready();
    uint8_t nonce[16];
    randombytes_buf(nonce, sizeof nonce);
    return hex_encode(nonce, sizeof nonce);
}

// The bits 0x3fc00000 are 1.5f, which gives 1500.
uint64_t time_ms_of_bits(uint32_t time_bits) {
    float time = 0.0f;
    memcpy(&time, &time_bits, sizeof time);
    const float scaled = time * 1000.0f;
    // Written as a negation so that NaN, which fails every comparison, also returns 0.
    if (!(scaled > 0.0f)) return 0;
    // The constant is 2^64; converting a float that large, or infinity, to uint64_t is undefined.
    if (scaled >= 18446744073709551616.0f) return UINT64_MAX;
    return (uint64_t)scaled;
}

std::string time_bits_hex(uint32_t time_bits) {
    // Eight zero-padded digits and the terminator; 1.5f gives "3fc00000".
    char text[9];
    snprintf(text, sizeof text, "%08x", (unsigned)time_bits);
    return text;
}

} // namespace board
