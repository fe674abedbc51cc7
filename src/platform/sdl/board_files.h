// The window's board files on the memory stick: the settings (board.settings), the key
// (board.key), the runs waiting to be sent (board.queue/, one file a run) and what the board
// said of the runs sent (board.posted); and the signed messages of docs/boards.md. Every file is
// written whole under a new name, flushed and renamed into place.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/board.h"

#define BOARD_SETTINGS_FILE "board.settings"
#define BOARD_KEY_FILE "board.key"
#define BOARD_QUEUE_FOLDER "board.queue"
#define BOARD_POSTED_FILE "board.posted"
#define BOARD_GHOSTS_FOLDER "board.ghosts"
// A queued run's file at most: a run replay's largest, and a level with its metadata.
#define BOARD_QUEUED_MAX (16u * 1024u * 1024u)

// What the player chose: the board's address, the name shown beside their times and whether
// to post to it (-1 while not asked).
typedef struct BoardSettings_st {
    std::string url;
    std::string name;
    int post = -1;
} BoardSettings;

//   zelto-board-settings 1
//   board http://127.0.0.1:8090
//   name ana
//   post yes|no|ask
bool board_settings_parse(const std::string& text, BoardSettings* settings, std::string* error);
std::string board_settings_format(const BoardSettings& settings);

// An address the window posts to: http://HOST[:PORT] with an optional trailing slash; *address
// is HOST[:PORT]. https is refused: the window speaks plain HTTP to a board it is given.
bool board_url_parse(const std::string& url, std::string* address, std::string* error);
// 1 to 32 bytes of letters, digits, '_', '-' and '.'.
bool board_name_valid(const std::string& name);

// Writes text as the file at path: path.new made anew with mode, flushed to the disk, renamed
// over path, and the folder flushed. 0, or a negative errno value (path.new removed).
int board_file_write(const std::string& path, const std::string& text, mode_t mode);
// Reads at most max bytes; false with *error (errno) when it cannot, or -EFBIG when larger.
bool board_file_read(const std::string& path, std::string* text, size_t max, int* error);
// Makes folder and the folders above it.
int board_folder_make(const std::string& folder);

typedef struct BoardKey_st {
    uint8_t seed[32];
    uint8_t public_key[32];
    uint8_t secret[64]; // libsodium's: the seed and the public key
} BoardKey;

// "zelto-board-key 1 <64 hex>\n".
bool board_key_parse(const std::string& text, BoardKey* key, std::string* error);
std::string board_key_format(const BoardKey& key);
void board_key_from_seed(const uint8_t seed[32], BoardKey* key);
// The key at path; made (a new seed, mode 0600) when there is none and make is set. A key file
// that others may read is refused.
bool board_key_load(const std::string& path, bool make, BoardKey* key, std::string* error);
// Copies a key file (checked) to path, as the window's key from now on.
bool board_key_import(const std::string& from, const std::string& path, std::string* error);
std::string board_key_fingerprint(const BoardKey& key);

std::string board_hex(const uint8_t* bytes, size_t size);
bool board_hex_parse(const std::string& hex, uint8_t* bytes, size_t size);
std::string board_blake2b_hex(const void* data, size_t size);
// The level by content, as run replays name it: BLAKE2b-256 over the level's size (8 bytes
// little-endian), its bytes, the metadata's size and its bytes.
std::string board_level_hash_hex(const std::string& level, const std::string& meta);
std::string board_time_hex(float time);
bool board_time_parse(const std::string& hex, float* time);
std::string board_nonce(void);
std::string board_base64(const std::string& bytes);

// The lines signed for a run and for a name (docs/boards.md).
std::string board_run_message(const std::string& replay_hash, const std::string& board,
                              const std::string& time_hex, const std::string& nonce);
std::string board_name_message(const std::string& name, const std::string& nonce);
// The detached ed25519 signature, 128 hex digits.
std::string board_sign(const BoardKey& key, const std::string& message);

// A run signed and waiting to be sent, with its nonce and signature, so that sending it again
// sends the very same request (the board refuses a nonce twice, and holds a run once).
typedef struct BoardQueued_st {
    std::string board;
    std::string time_hex;
    std::string nonce;
    std::string signature;
    std::string key;
    bool served = false;
    std::string level; // only meaningful while served: the level's file and its metadata
    std::string meta;
    std::string replay;
} BoardQueued;

std::string board_queued_format(const BoardQueued& run);
bool board_queued_parse(const std::string& text, BoardQueued* run, std::string* error);
// The file's name in the queue: in the order queued, then the nonce.
std::string board_queued_name(uint64_t order, const std::string& nonce);
// The queue's runs' file names, oldest first.
std::vector<std::string> board_queue_list(const std::string& folder);

// What the board said of a run sent.
typedef struct BoardPosted_st {
    std::string board;
    std::string time_hex;
    std::string id; // the board's, "" when it answered that it held the run already
    BoardRunStatus status = BOARD_RUN_PENDING;
    std::string reason; // only meaningful while rejected
} BoardPosted;

//   zelto-board-posted 1
//   run <board> <time hex> <pending|verified|rejected|held> <id or -> [reason]
bool board_posted_parse(const std::string& text, std::vector<BoardPosted>* runs,
                        std::string* error);
std::string board_posted_format(const std::vector<BoardPosted>& runs);
