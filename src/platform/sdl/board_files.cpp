// The window's board files and signed messages.
#include "platform/sdl/board_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <sodium.h>

// A final newline adds no line of its own, while a blank line in the middle comes back as an empty
// string: "a\n\nb" gives "a", "" and "b". Text cut off before its newline still gives its last
// line.
static std::vector<std::string> board_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The first word of line and the rest after one space.
static void board_split(const std::string& line, std::string* word, std::string* rest) {
    // Without a space, word is the whole line and rest is empty. rest may be the very string
    // passed as line, as board_posted_parse does, because line is read for the last time before
    // rest is assigned; word must be another string.
    const size_t space = line.find(' ');
    *word = line.substr(0, space);
    *rest = space == std::string::npos ? std::string() : line.substr(space + 1);
}

// Uppercase digits are refused, so a value has one spelling only and hashes, keys and nonces can
// be compared as text.
static bool board_is_hex(const std::string& text, size_t digits) {
    if (text.size() != digits) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The letters allowed leave out space and newline, so a name fits on one line of the settings and
// of the signed name message.
bool board_name_valid(const std::string& name) {
    if (name.empty() || name.size() > 32) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.')) {
            return false;
        }
    }
    return true;
}

bool board_url_parse(const std::string& url, std::string* address, std::string* error) {
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0) {
        *error = "'" + url + "' is not an http:// address";
        return false;
    }
    std::string rest = url.substr(scheme.size());
    // Only one trailing slash is dropped; a second one, or a path, fails the character check
    // below.
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    if (rest.empty() || rest.size() >= BOARD_ADDRESS_MAX) {
        *error = "'" + url + "' has no host, or too long a one";
        return false;
    }
    // The last colon divides host from port, so an earlier colon counts as a host character and is
    // refused, as in "a:1:2".
    const size_t colon = rest.rfind(':');
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        const bool port_digit = colon != std::string::npos && i > colon && c >= '0' && c <= '9';
        const bool host_char = (colon == std::string::npos || i < colon) &&
                               ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '.' || c == '-');
        if (!port_digit && !host_char && i != colon) {
            *error = "'" + url + "' is not http://HOST[:PORT]";
            return false;
        }
    }
    // The length is tested before atoi runs, so it sees at most 99999 and cannot overflow. For
    // "host:8090" the colon is at 4 and the size is 9, which leaves 9 - 4 - 1 = 4 port digits. A
    // colon at 0 means no host, and a colon at the end means no port.
    if (colon != std::string::npos &&
        (colon == 0 || colon + 1 == rest.size() || rest.size() - colon - 1 > 5 ||
         atoi(rest.c_str() + colon + 1) < 1 || atoi(rest.c_str() + colon + 1) > 65535)) {
        *error = "'" + url + "' has no port from 1 to 65535";
        return false;
    }
    *address = rest;
    return true;
}

bool board_settings_parse(const std::string& text, BoardSettings* settings, std::string* error) {
    const std::vector<std::string> lines = board_lines(text);
    if (lines.empty() || lines[0] != "zelto-board-settings 1") {
        *error = "line 1: not 'zelto-board-settings 1'";
        return false;
    }
    // Settings gather here and reach the caller only once the last line has passed, so a bad file
    // leaves *settings as it was. A setting given twice keeps its last value, and one left out
    // keeps its default.
    BoardSettings read;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string word, rest;
        board_split(lines[i], &word, &rest);
        std::string address;
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        if (lines[i].empty() || lines[i][0] == '#') {
            continue;
        } else if (word == "board") {
            // The parse serves as a check here: the address it yields is dropped and the URL is
            // kept as the player wrote it, trailing slash included.
            if (!board_url_parse(rest, &address, error)) {
                *error = where + *error;
                return false;
            }
            read.url = rest;
        } else if (word == "name") {
            if (!board_name_valid(rest)) {
                *error = where + "a name is 1 to 32 letters, digits, '_', '-' or '.'";
                return false;
            }
            read.name = rest;
        } else if (word == "post") {
            if (rest != "yes" && rest != "no" && rest != "ask") {
                *error = where + "post is yes, no or ask";
                return false;
            }
            read.post = rest == "yes" ? 1 : (rest == "no" ? 0 : -1);
        } else {
            *error = where + "'" + word + "' is not a setting (board, name, post)";
            return false;
        }
    }
    *settings = read;
    return true;
}

// An empty address or name is left out rather than written blank, since board_settings_parse
// refuses both. Comment lines of a file read earlier are not carried over.
std::string board_settings_format(const BoardSettings& settings) {
    std::string text = "zelto-board-settings 1\n";
    if (!settings.url.empty()) {
        text += "board " + settings.url + "\n";
    }
    if (!settings.name.empty()) {
        text += "name " + settings.name + "\n";
    }
    text += std::string("post ") +
            (settings.post == 1 ? "yes" : (settings.post == 0 ? "no" : "ask")) + "\n";
    return text;
}

// A rename changes the folder, not the file, so it is the folder that must be flushed for the new
// name to survive a power cut. The slash is kept in the folder's name so that "/x" gives "/" and
// not an empty path.
static int board_sync_folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    const int result = fsync(fd) == 0 ? 0 : -errno;
    close(fd);
    return result;
}

// The .new name depends on path alone, so two writers of the same path must not run at once: each
// would remove or rename the other's part.
int board_file_write(const std::string& path, const std::string& text, mode_t mode) {
    const std::string part = path + ".new";
    // A part left by an earlier cut write would make the O_EXCL open below fail. Making the file
    // anew also means that mode applies to it, rather than the mode of some older file.
    unlink(part.c_str());
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return -errno;
    }
    size_t done = 0;
    int result = 0;
    while (result == 0 && done < text.size()) {
        // write may take fewer bytes than asked, so done moves on by what was taken and the loop
        // offers the rest.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing counts as an I/O error; otherwise the loop could spin for
        // ever.
        if (n <= 0) {
            result = n < 0 ? -errno : -EIO;
        } else {
            done += (size_t)n;
        }
    }
    // The bytes must be on the disk before the rename, or a power cut could leave path naming an
    // empty or partial file.
    if (result == 0 && fsync(fd) != 0) {
        result = -errno;
    }
    // close can report a late write error, so it counts too, but it does not replace an earlier
    // one.
    if (close(fd) != 0 && result == 0) {
        result = -errno;
    }
    if (result == 0 && rename(part.c_str(), path.c_str()) != 0) {
        result = -errno;
    }
    // The rename is the last step that can fail, so on each failure the old file at path is still
    // whole.
    if (result != 0) {
        unlink(part.c_str());
        return result;
    }
    // Text is already in place under path here, so the folder flush does not change the result: 0
    // tells that the file was replaced.
    board_sync_folder(path);
    return 0;
}

// A symbolic link as the last part of path is refused. After a failure partway, text may hold the
// part read so far, so callers must go by the result.
bool board_file_read(const std::string& path, std::string* text, size_t max, int* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    text->clear();
    char block[65536];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = errno;
            close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        // The size is tested before the append, so text never grows past max; a file of exactly
        // max bytes is accepted.
        if (text->size() + (size_t)n > max) {
            *error = EFBIG;
            close(fd);
            return false;
        }
        text->append(block, (size_t)n);
    }
    close(fd);
    return true;
}

int board_folder_make(const std::string& folder) {
    // Starting at 1 passes over a leading slash. "/a/b" makes "/a" at 2 and "/a/b" at 4, where at
    // equals the size.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            const std::string part = folder.substr(0, at);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                return -errno;
            }
        }
    }
    // mkdir's EEXIST also comes when a plain file has that name, so the end result is checked to
    // be a folder. An empty name skips the loop and fails here.
    struct stat info = {};
    if (stat(folder.c_str(), &info) != 0) {
        return -errno;
    }
    return S_ISDIR(info.st_mode) ? 0 : -ENOTDIR;
}

std::string board_hex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high half of the byte goes first: 0xa5 becomes "a5".
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// The text must have exactly two digits for each byte; on a refusal bytes is left untouched.
bool board_hex_parse(const std::string& hex, uint8_t* bytes, size_t size) {
    if (!board_is_hex(hex, size * 2)) {
        return false;
    }
    for (size_t i = 0; i < size; ++i) {
        // The check above leaves only 0-9 and a-f, so one comparison tells digits from letters:
        // "a5" gives 10 * 16 + 5 = 165.
        const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        bytes[i] = (uint8_t)(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
    }
    return true;
}

// Public and secret halves are both derived from the seed, which is why the key file stores the
// seed alone.
void board_key_from_seed(const uint8_t seed[32], BoardKey* key) {
    memcpy(key->seed, seed, 32);
    crypto_sign_seed_keypair(key->public_key, key->secret, key->seed);
}

bool board_key_parse(const std::string& text, BoardKey* key, std::string* error) {
    const std::string head = "zelto-board-key 1 ";
    uint8_t seed[32] = {};
    // A wrong head gives an empty string, which then fails the 64-digit test, so a wrong head and
    // wrong digits share one error message.
    std::string hex = text.compare(0, head.size(), head) == 0 ? text.substr(head.size()) : "";
    // One newline at the end is optional; a second one, or a carriage return, is refused.
    if (!hex.empty() && hex.back() == '\n') {
        hex.pop_back();
    }
    if (!board_hex_parse(hex, seed, sizeof seed)) {
        *error = "not one line 'zelto-board-key 1 <64 lowercase hex digits>'";
        return false;
    }
    board_key_from_seed(seed, key);
    sodium_memzero(seed, sizeof seed);
    return true;
}

// The text returned holds the seed in the clear, so callers wipe it once it is written.
std::string board_key_format(const BoardKey& key) {
    return "zelto-board-key 1 " + board_hex(key.seed, sizeof key.seed) + "\n";
}

static bool board_key_read(const std::string& path, BoardKey* key, std::string* error,
                           int* missing) {
    struct stat info = {};
    *missing = 0;
    // lstat looks at a link itself, so a link in the key's place is turned away as not a file.
    // missing is set only when nothing is there, which keeps board_key_load from making a new key
    // over one that exists but cannot be used.
    if (lstat(path.c_str(), &info) != 0) {
        *missing = errno == ENOENT;
        *error = path + ": " + strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": not a file";
        return false;
    }
    // The mask covers group and others: 0600 & 077 is 0, while 0640 & 077 is 040 and is refused.
    if ((info.st_mode & 077) != 0) {
        *error = path + ": others may read it (it must be mode 0600)";
        return false;
    }
    std::string text;
    int read_error = 0;
    if (!board_file_read(path, &text, 4096, &read_error)) {
        *error = path + ": " + strerror(read_error);
        return false;
    }
    const bool ok = board_key_parse(text, key, error);
    // The text is wiped whether or not it parsed, since a malformed file may still hold a seed.
    sodium_memzero(&text[0], text.size());
    if (!ok) {
        *error = path + ": " + *error;
    }
    return ok;
}

bool board_key_load(const std::string& path, bool make, BoardKey* key, std::string* error) {
    int missing = 0;
    if (board_key_read(path, key, error, &missing)) {
        return true;
    }
    // A damaged, unreadable or too open key file ends here with board_key_read's error still set;
    // replacing it would lose the player's identity on the board.
    if (!missing || !make) {
        return false;
    }
    uint8_t seed[32] = {};
    randombytes_buf(seed, sizeof seed);
    board_key_from_seed(seed, key);
    sodium_memzero(seed, sizeof seed);
    std::string text = board_key_format(*key);
    // Success is reported only after the new key is on the stick. When the write fails, key is
    // already filled in, but no file holds it, so it must not be used.
    const int written = board_file_write(path, text, 0600);
    sodium_memzero(&text[0], text.size());
    if (written != 0) {
        *error = path + ": cannot write it: " + strerror(-written);
        return false;
    }
    return true;
}

bool board_key_import(const std::string& from, const std::string& path, std::string* error) {
    BoardKey key = {};
    struct stat info = {};
    std::string text;
    int read_error = 0;
    if (stat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = from + ": not a key file";
        return false;
    }
    if (!board_file_read(from, &text, 4096, &read_error)) {
        *error = from + ": " + strerror(read_error);
        return false;
    }
    if (!board_key_parse(text, &key, error)) {
        *error = from + ": " + *error;
        return false;
    }
    // The key is written out afresh rather than copied byte for byte, so path gets the standard
    // form with its newline and mode 0600 whatever the source had. A key already at path is
    // replaced.
    std::string formatted = board_key_format(key);
    const int written = board_file_write(path, formatted, 0600);
    sodium_memzero(&formatted[0], formatted.size());
    sodium_memzero(&text[0], text.size());
    sodium_memzero(&key, sizeof key);
    if (written != 0) {
        *error = path + ": cannot write it: " + strerror(-written);
        return false;
    }
    return true;
}

std::string board_blake2b_hex(const void* data, size_t size) {
    uint8_t hash[32] = {};
    crypto_generichash(hash, sizeof hash, (const unsigned char*)data, size, nullptr, 0);
    return board_hex(hash, sizeof hash);
}

// Eight digits are the first 4 bytes of the public key's hash: enough for a person to tell keys
// apart, too few to serve as a unique id.
std::string board_key_fingerprint(const BoardKey& key) {
    return board_blake2b_hex(key.public_key, sizeof key.public_key).substr(0, 8);
}

std::string board_level_hash_hex(const std::string& level, const std::string& meta) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    // The shifts put the low byte first on any machine: a size of 258 gives 2, 1 and six zeros.
    const auto size_bytes = [&](uint64_t size) {
        uint8_t bytes[8] = {};
        for (int i = 0; i < 8; ++i) {
            bytes[i] = (uint8_t)(size >> (8 * i));
        }
        crypto_generichash_update(&state, bytes, sizeof bytes);
    };
    // Hashing each size before its bytes fixes where the level ends: "ab" with "c" and "a" with
    // "bc" would otherwise hash alike.
    size_bytes(level.size());
    crypto_generichash_update(&state, (const unsigned char*)level.data(), level.size());
    size_bytes(meta.size());
    crypto_generichash_update(&state, (const unsigned char*)meta.data(), meta.size());
    uint8_t hash[32] = {};
    crypto_generichash_final(&state, hash, sizeof hash);
    return board_hex(hash, sizeof hash);
}

// The float's bits are written, not a decimal, so a time comes back exactly as it was: 1.0 is
// "3f800000". Padding to 8 digits is needed because the parsers refuse a shorter text.
std::string board_time_hex(float time) {
    uint32_t bits = 0;
    memcpy(&bits, &time, sizeof bits);
    char text[16] = {};
    snprintf(text, sizeof text, "%08" PRIx32, bits);
    return text;
}

bool board_time_parse(const std::string& hex, float* time) {
    uint8_t bytes[4] = {};
    if (!board_hex_parse(hex, bytes, sizeof bytes)) {
        return false;
    }
    // board_time_hex prints the highest digits first, so the first byte goes to the top. Only the
    // form is checked: the bits may be those of a negative number or a NaN.
    const uint32_t bits = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 |
                          (uint32_t)bytes[2] << 8 | (uint32_t)bytes[3];
    memcpy(time, &bits, sizeof bits);
    return true;
}

// The 16 random bytes become 32 digits, the length that board_queued_parse and board_queue_list
// count on.
std::string board_nonce(void) {
    uint8_t nonce[16] = {};
    randombytes_buf(nonce, sizeof nonce);
    return board_hex(nonce, sizeof nonce);
}

std::string board_base64(const std::string& bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(&text[0], text.size(), (const unsigned char*)bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes a closing zero byte, which is cut off here: 3 bytes ask for 5
    // characters and keep 4.
    text.resize(strlen(text.c_str()));
    return text;
}

// Decoded bytes are fewer than their base64 text, so a buffer of the text's size is enough until
// length is known. No characters are skipped, so a space or stray byte makes it fail, and bytes is
// then not to be used.
static bool board_unbase64(const std::string& text, std::string* bytes) {
    bytes->assign(text.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin((unsigned char*)&(*bytes)[0], bytes->size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    bytes->resize(length);
    return true;
}

// The signature covers these exact bytes, so a change to the order, a newline or the head makes it
// fail to verify. The head differs from the name message's, so a signature for one cannot pass for
// the other.
std::string board_run_message(const std::string& replay_hash, const std::string& board,
                              const std::string& time_hex, const std::string& nonce) {
    return "zelto-board run 1\n" + replay_hash + "\n" + board + "\n" + time_hex + "\n" + nonce +
           "\n";
}

std::string board_name_message(const std::string& name, const std::string& nonce) {
    return "zelto-board name 1\n" + name + "\n" + nonce + "\n";
}

// Ed25519 uses no fresh randomness: the same key and message give the same signature.
std::string board_sign(const BoardKey& key, const std::string& message) {
    uint8_t signature[crypto_sign_BYTES] = {};
    crypto_sign_detached(signature, nullptr, (const unsigned char*)message.data(), message.size(),
                         key.secret);
    return board_hex(signature, sizeof signature);
}

// A board's name: <64 hex>/<rules>.
static bool board_board_valid(const std::string& board) {
    // The slash must be at 64, right after the hash. A size of 65 would mean no rules digits, and
    // 75 allows at most ten of them.
    const size_t slash = board.find('/');
    if (slash != 64 || !board_is_hex(board.substr(0, 64), 64) || board.size() == 65 ||
        board.size() > 75) {
        return false;
    }
    for (size_t i = 65; i < board.size(); ++i) {
        if (board[i] < '0' || board[i] > '9') {
            return false;
        }
    }
    return true;
}

// Level and metadata go in base64 because their bytes may hold newlines, which would break the
// lines. The replay is written raw, so it must come last, with its size before it.
std::string board_queued_format(const BoardQueued& run) {
    std::string text = "zelto-board-queued 1\n";
    text += "board " + run.board + "\n";
    text += "time " + run.time_hex + "\n";
    text += "nonce " + run.nonce + "\n";
    text += "signature " + run.signature + "\n";
    text += "key " + run.key + "\n";
    if (run.served) {
        text += "level " + board_base64(run.level) + "\n";
        text += "meta " + board_base64(run.meta) + "\n";
    }
    text += "replay " + std::to_string(run.replay.size()) + "\n";
    text += run.replay;
    return text;
}

// Lines are taken one at a time instead of through board_lines, because the replay's raw bytes may
// hold newlines. *run is assigned only when the whole file has passed.
bool board_queued_parse(const std::string& text, BoardQueued* run, std::string* error) {
    BoardQueued read;
    size_t at = 0;
    size_t line_number = 0;
    // Tells the two endings apart: without one complete line the file is called empty; with a head
    // but no replay line it is called cut short.
    bool has_head = false;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            break;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        const std::string where = "line " + std::to_string(line_number) + ": ";
        if (line_number == 1) {
            if (line != "zelto-board-queued 1") {
                *error = where + "not 'zelto-board-queued 1'";
                return false;
            }
            has_head = true;
            continue;
        }
        std::string word, rest;
        board_split(line, &word, &rest);
        bool ok = true;
        if (word == "board") {
            ok = board_board_valid(rest);
            read.board = rest;
        } else if (word == "time") {
            ok = board_is_hex(rest, 8);
            read.time_hex = rest;
        } else if (word == "nonce") {
            ok = board_is_hex(rest, 32);
            read.nonce = rest;
        } else if (word == "signature") {
            ok = board_is_hex(rest, 128);
            read.signature = rest;
        } else if (word == "key") {
            ok = board_is_hex(rest, 64);
            read.key = rest;
        } else if (word == "level") {
            // The level line alone marks the run as served; without a meta line its metadata stays
            // empty.
            ok = board_unbase64(rest, &read.level);
            read.served = true;
        } else if (word == "meta") {
            ok = board_unbase64(rest, &read.meta);
        } else if (word == "replay") {
            char* tail = nullptr;
            const unsigned long long size = strtoull(rest.c_str(), &tail, 10);
            // at already points past this line, so the size must equal all that is left: "replay
            // 5" needs exactly 5 more bytes. A file cut short or with bytes added is refused.
            if (rest.empty() || *tail != '\0' || size != text.size() - at) {
                *error = where + "the replay's size is not the bytes that follow";
                return false;
            }
            read.replay = text.substr(at);
            // The values present have passed their checks, none of which accepts an empty text, so
            // empty here means the line was absent.
            if (read.board.empty() || read.time_hex.empty() || read.nonce.empty() ||
                read.signature.empty() || read.key.empty()) {
                *error = "a setting is missing before the replay";
                return false;
            }
            *run = std::move(read);
            return true;
        } else {
            ok = false;
        }
        if (!ok) {
            *error = where + "'" + word + "' is not a queued run's setting, or a bad one";
            return false;
        }
    }
    *error = has_head ? "no replay: the file is cut short" : "empty";
    return false;
}

// The largest 64-bit number has 20 digits, so padding to 20 makes the order of names the order of
// numbers; unpadded, 10 would sort before 9.
std::string board_queued_name(uint64_t order, const std::string& nonce) {
    char text[96] = {};
    snprintf(text, sizeof text, "%020" PRIu64 "-%s.run", order, nonce.c_str());
    return text;
}

std::vector<std::string> board_queue_list(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as a queue with no runs.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // <20 digits>-<32 hex>.run: the others (a .new left by a cut write) are not runs.
        if (name.size() == 20 + 1 + 32 + 4 && name.compare(name.size() - 4, 4, ".run") == 0) {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir gives names in no set order; sorting by the padded number puts the oldest first.
    std::sort(names.begin(), names.end());
    return names;
}

// Indexed by BoardRunStatus, so the words must stay in the order of its values; they are also the
// words stored in the posted file.
static const char* const board_status_words[] = {"none",    "held",     "queued",
                                                 "pending", "verified", "rejected"};

// One bad line refuses the whole file and leaves *runs as it was.
bool board_posted_parse(const std::string& text, std::vector<BoardPosted>* runs,
                        std::string* error) {
    const std::vector<std::string> lines = board_lines(text);
    if (lines.empty() || lines[0] != "zelto-board-posted 1") {
        *error = "line 1: not 'zelto-board-posted 1'";
        return false;
    }
    std::vector<BoardPosted> read;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        std::string word, rest;
        board_split(lines[i], &word, &rest);
        if (lines[i].empty()) {
            continue;
        }
        BoardPosted run;
        std::string status, id;
        // Each split takes one field off the front of rest, and the reason keeps all that remains,
        // spaces included. Two spaces in a row give an empty field, which the checks below refuse.
        board_split(rest, &run.board, &rest);
        board_split(rest, &run.time_hex, &rest);
        board_split(rest, &status, &rest);
        board_split(rest, &id, &run.reason);
        bool known = false;
        for (uint32_t s = BOARD_RUN_PENDING; s <= BOARD_RUN_REJECTED; ++s) {
            if (status == board_status_words[s]) {
                run.status = (BoardRunStatus)s;
                known = true;
            }
        }
        // A dash stands for no id, since an empty field could not be told from a missing one.
        run.id = id == "-" ? "" : id;
        if (word != "run" || !board_board_valid(run.board) || !board_is_hex(run.time_hex, 8) ||
            !known || id.empty()) {
            *error = where + "not 'run <board> <time> <status> <id> [reason]'";
            return false;
        }
        read.push_back(run);
    }
    *runs = std::move(read);
    return true;
}

std::string board_posted_format(const std::vector<BoardPosted>& runs) {
    std::string text = "zelto-board-posted 1\n";
    for (const BoardPosted& run : runs) {
        std::string reason = run.reason;
        // A newline inside a reason would start a new line that board_posted_parse refuses, and
        // the whole file with it.
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        text += "run " + run.board + " " + run.time_hex + " " + board_status_words[run.status] +
                " " + (run.id.empty() ? "-" : run.id) + (reason.empty() ? "" : " " + reason) + "\n";
    }
    return text;
}
