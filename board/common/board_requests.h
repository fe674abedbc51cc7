// The API's requests (docs/boards.md, "API"), each read from its JSON body or query into a
// checked record, or refused with a one-line reason. Pure functions: no network, no store, no
// signature checked (the server checks those); the fuzz targets call them on any bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>

#include "board/store/store.h"

namespace board {

// The largest level file a board takes (POST /v1/levels), and its metadata's.
constexpr size_t level_upload_max_bytes = 4u << 20;
// A board's page holds at most this many entries.
constexpr int64_t board_page_max = 100;
constexpr int64_t board_page_default = 10;
// A name is 1 to this many characters (code points).
constexpr size_t name_max_characters = 32;

// "<64 hex digits>/<rules>": the rules a decimal number 1 to 2^32 - 1 without leading zeros.
bool board_key_parse(const std::string& text, BoardKey* board, std::string* error);
std::string board_key_text(const BoardKey& board);
// A name: valid UTF-8 of 1 to 32 characters, no control or format characters (C0, DEL, C1,
// the line and paragraph separators, the bidirectional overrides), no space at either end.
bool name_is_valid(const std::string& name, std::string* error);
// A claimed time's bits: a positive, finite float no longer than the level clock shows.
bool time_bits_parse(const std::string& hex, uint32_t* bits, std::string* error);

// POST /v1/runs
struct RunRequest {
    std::string key;
    BoardKey board;
    std::string board_text; // as signed: board_key_text(board)
    uint32_t time_bits = 0;
    std::string nonce;
    std::string signature;
    std::string replay; // the run replay's bytes, at most RUN_REPLAY_MAX_BYTES
};
bool run_request_parse(const std::string& body, RunRequest* request, std::string* error);

// POST /v1/names
struct NameRequest {
    std::string key;
    std::string name;
    std::string nonce;
    std::string signature;
};
bool name_request_parse(const std::string& body, NameRequest* request, std::string* error);

// POST /v1/levels: the level file's bytes (base64 in the body) and its metadata's text.
struct LevelUpload {
    std::string level;
    std::string meta;
};
bool level_upload_parse(const std::string& body, LevelUpload* upload, std::string* error);

// GET /v1/boards/{level}/{rules}?from=&count=&around=, from the path's two parts and the
// query's values (null for one not given).
struct BoardQuery {
    BoardKey board;
    int64_t from = 0;
    int64_t count = board_page_default;
    std::string around; // a key, or "" for the top of the board
};
bool board_query_parse(const std::string& level, const std::string& rules, const std::string* from,
                       const std::string* count, const std::string* around, BoardQuery* query,
                       std::string* error);

// A run's id or a level's hash in a path: 64 lower-case hex digits.
bool id_parse(const std::string& text, const char* what, std::string* error);

// Standard base64 (RFC 4648, padded); decoding refuses anything else, whitespace included.
std::string base64_encode(const std::string& bytes);
bool base64_decode(const std::string& text, std::string* bytes);

// The body of every refusal: {"error": "<reason>"}.
std::string error_body(const std::string& reason);

} // namespace board
