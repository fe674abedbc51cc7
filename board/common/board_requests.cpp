/*
 * Turns request bytes from the network into checked records, and values back into text for
 * answers. Each body parser runs one chain: the text is parsed as a flat JSON object, fields are
 * taken out one by one through string_field and hex_field, and the first failure writes a one-line
 * reason to *error and ends the chain. A record may be partly filled when a parser returns false,
 * so it may be used only after true. The wording of some reasons matters, because the server picks
 * its status code from it.
 */
#include "board/common/board_requests.h"

#include <string.h>

#include <nlohmann/json.hpp>

#include "board/common/board_keys.h"
#include "level/level_clock.h"
#include "level/level_meta.h"
#include "verify/run_replay.h"

namespace board {

namespace {

using nlohmann::json;

// Every body is one flat object; a deeper nesting than this is refused before it is parsed.
constexpr int body_max_depth = 4;

// Counts open braces and brackets in one pass over the raw text without checking that they match;
// malformed text is left to json::parse. With max_depth 4, "[[[[" passes and "[[[[[" is refused at
// its fifth bracket.
bool nesting_within(const std::string& text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // A backslash skips the next character, so an escaped quote does not end the string
            // and brackets after it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > max_depth) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

bool parse_object(const std::string& body, json* out, std::string* error) {
    if (!nesting_within(body, body_max_depth)) {
        *error = "the body is nested too deep";
        return false;
    }
    *out = json::parse(body, nullptr, false);
    // With exceptions switched off in the call above, a syntax error shows only as a discarded
    // value.
    if (out->is_discarded()) {
        *error = "the body is not JSON";
        return false;
    }
    if (!out->is_object()) {
        *error = "the body must be a JSON object";
        return false;
    }
    return true;
}

// The object's field name as a string; false with "NAME: missing" or "NAME: expected a string".
bool string_field(const json& object, const char* name, std::string* out, std::string* error) {
    const auto found = object.find(name);
    if (found == object.end()) {
        *error = std::string(name) + ": missing";
        return false;
    }
    if (!found->is_string()) {
        *error = std::string(name) + ": expected a string";
        return false;
    }
    *out = found->get<std::string>();
    return true;
}

// Upper case is refused as well, so a key, nonce or signature has one spelling and can be compared
// as plain text.
bool hex_field(const json& object, const char* name, size_t digits, std::string* out,
               std::string* error) {
    if (!string_field(object, name, out, error)) return false;
    if (!is_lower_hex(*out, digits)) {
        *error =
            std::string(name) + ": expected " + std::to_string(digits) + " lower-case hex digits";
        return false;
    }
    return true;
}

// A decimal number without sign or leading zeros, at most max.
bool decimal_parse(const std::string& text, uint64_t max, uint64_t* value) {
    // Nineteen digits at most keep v from overflowing: 9999999999999999999 is still below 2^64. A
    // lone "0" is accepted, "007" and the empty text are not.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// The code point starting at s[*i] (valid UTF-8: shortest form, no surrogates, at most
// U+10FFFF); false for anything else.
bool next_code_point(const std::string& s, size_t* i, uint32_t* out) {
    // The first byte fixes the length and gives the top bits, and each following byte adds six
    // more: E2 82 AC gives 2, then 0x82, then 0x20AC. *i moves on only on success, and the caller
    // must keep it below s.size().
    const uint8_t b0 = (uint8_t)s[*i];
    size_t length = 0;
    uint32_t cp = 0;
    if (b0 < 0x80) {
        length = 1;
        cp = b0;
    } else if (b0 >= 0xc2 && b0 <= 0xdf) {
        // Lead bytes 0xc0 and 0xc1 are left out, since they could only begin an overlong form of a
        // code point below 0x80.
        length = 2;
        cp = b0 & 0x1fu;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        length = 3;
        cp = b0 & 0x0fu;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        length = 4;
        cp = b0 & 0x07u;
    } else {
        return false;
    }
    if (*i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t b = (uint8_t)s[*i + k];
        if ((b & 0xc0) != 0x80) return false;
        cp = cp << 6 | (b & 0x3fu);
    }
    // The smallest value for each length catches overlong forms that the first byte lets through,
    // such as E0 80 80, which would decode to 0.
    static const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    *i += length;
    *out = cp;
    return true;
}

// Adds to the plain control codes those that draw nothing or reorder the text around them, such as
// the zero-width space U+200B; with one of these inside, two different names could look the same.
bool is_control_or_format(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0xfeff;
}

} // namespace

// The slash must stand at index 64, so substr(65) is at worst empty, which decimal_parse refuses.
// *board is written only after both parts have passed.
bool board_key_parse(const std::string& text, BoardKey* board, std::string* error) {
    const size_t slash = text.find('/');
    uint64_t rules = 0;
    if (slash != 64 || !is_lower_hex(text.substr(0, 64), 64)) {
        *error = "board: expected '<64 lower-case hex digits>/<rules>'";
        return false;
    }
    if (!decimal_parse(text.substr(65), UINT32_MAX, &rules) || rules == 0) {
        *error = "board: the rules must be a whole number from 1 to 4294967295";
        return false;
    }
    board->level = text.substr(0, 64);
    board->rules = (uint32_t)rules;
    return true;
}

// Gives back exactly the text board_key_parse accepted, because that refuses leading zeros and
// upper case. Signatures and the server's cache keys rely on this single form.
std::string board_key_text(const BoardKey& board) {
    return board.level + "/" + std::to_string(board.rules);
}

// Walks by code points, so the limit counts characters and not bytes: 32 characters of three bytes
// each make 96 bytes and pass.
bool name_is_valid(const std::string& name, std::string* error) {
    size_t characters = 0;
    uint32_t cp = 0;
    for (size_t i = 0; i < name.size();) {
        if (!next_code_point(name, &i, &cp)) {
            *error = "name: not valid UTF-8";
            return false;
        }
        if (is_control_or_format(cp)) {
            *error = "name: holds a control character";
            return false;
        }
        ++characters;
    }
    if (characters < 1 || characters > name_max_characters) {
        *error = "name: expected 1 to 32 characters, got " + std::to_string(characters);
        return false;
    }
    // front() and back() are defined here only because the count above has refused the empty name.
    if (name.front() == ' ' || name.back() == ' ') {
        *error = "name: begins or ends with a space";
        return false;
    }
    return true;
}

bool time_bits_parse(const std::string& hex, uint32_t* bits, std::string* error) {
    uint8_t bytes[4];
    if (!hex_decode(hex, bytes, sizeof bytes)) {
        *error = "time: expected the float's bits as 8 lower-case hex digits";
        return false;
    }
    const uint32_t value = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 |
                           (uint32_t)bytes[2] << 8 | (uint32_t)bytes[3];
    float time = 0.0f;
    memcpy(&time, &value, sizeof time);
    // Written as a negated test so that NaN, for which both comparisons are false, is refused
    // along with zero, negative times and infinity.
    if (!(time > 0.0f && time <= LEVEL_CLOCK_MAX_TIME)) {
        *error = "time: expected a time above 0 and at most the clock's 599.999 s";
        return false;
    }
    *bits = value;
    return true;
}

// The fields are read in a fixed order, so a body with several faults reports the first in that
// order. The signature and the replay's contents are left to post_run.
bool run_request_parse(const std::string& body, RunRequest* request, std::string* error) {
    json object;
    std::string board_text, time_text;
    if (!parse_object(body, &object, error) ||
        !hex_field(object, "key", 64, &request->key, error) ||
        !string_field(object, "board", &board_text, error) ||
        !board_key_parse(board_text, &request->board, error) ||
        !string_field(object, "time", &time_text, error) ||
        !time_bits_parse(time_text, &request->time_bits, error) ||
        !hex_field(object, "nonce", 32, &request->nonce, error) ||
        !hex_field(object, "signature", 128, &request->signature, error) ||
        !string_field(object, "replay", &request->replay, error)) {
        return false;
    }
    request->board_text = board_key_text(request->board);
    if (request->replay.empty()) {
        *error = "replay: empty";
        return false;
    }
    // The words "longer than" in the reason make the server answer 413 instead of 400.
    if (request->replay.size() > RUN_REPLAY_MAX_BYTES) {
        *error = "replay: longer than a run replay can be (" +
                 std::to_string(RUN_REPLAY_MAX_BYTES) + " bytes)";
        return false;
    }
    return true;
}

// Evaluation stops at the first false, so *error keeps the reason of the step that failed.
bool name_request_parse(const std::string& body, NameRequest* request, std::string* error) {
    json object;
    return parse_object(body, &object, error) &&
           hex_field(object, "key", 64, &request->key, error) &&
           string_field(object, "name", &request->name, error) &&
           name_is_valid(request->name, error) &&
           hex_field(object, "nonce", 32, &request->nonce, error) &&
           hex_field(object, "signature", 128, &request->signature, error);
}

bool level_upload_parse(const std::string& body, LevelUpload* upload, std::string* error) {
    json object;
    std::string level64;
    if (!parse_object(body, &object, error) || !string_field(object, "level", &level64, error)) {
        return false;
    }
    // Tested before decoding, so an oversized text costs no buffer. For 4194304 bytes the bound is
    // 5592408 characters, which can still decode to 4194306 bytes, hence the second test on the
    // decoded size.
    if (level64.size() > (level_upload_max_bytes + 2) / 3 * 4) {
        *error = "level: larger than a shared level can be (4 MiB)";
        return false;
    }
    if (!base64_decode(level64, &upload->level)) {
        *error = "level: expected the level file's bytes in base64";
        return false;
    }
    if (upload->level.size() > level_upload_max_bytes) {
        *error = "level: larger than a shared level can be (4 MiB)";
        return false;
    }
    if (upload->level.empty()) {
        *error = "level: empty";
        return false;
    }
    // A body without meta leaves the empty string, which level_check takes as nothing to parse.
    upload->meta.clear();
    if (object.contains("meta") && !string_field(object, "meta", &upload->meta, error)) {
        return false;
    }
    if (upload->meta.size() > LEVEL_META_MAX_BYTES) {
        *error = "meta: longer than " + std::to_string(LEVEL_META_MAX_BYTES) + " bytes";
        return false;
    }
    for (char c : upload->meta) {
        // Where char is signed, bytes from 0x80 up are negative and fall under c < 32; where it is
        // unsigned they exceed 126. Tabs and carriage returns are refused too.
        if (c != '\n' && (c < 32 || c > 126)) {
            *error = "meta: expected printable ASCII lines";
            return false;
        }
    }
    return true;
}

// The path's two parts are joined for board_key_parse, so a board is checked alike in a path and
// in a body. A null pointer leaves the default in place, while an empty value is refused: "count="
// is not the same as no count.
bool board_query_parse(const std::string& level, const std::string& rules, const std::string* from,
                       const std::string* count, const std::string* around, BoardQuery* query,
                       std::string* error) {
    if (!board_key_parse(level + "/" + rules, &query->board, error)) return false;
    uint64_t value = 0;
    query->from = 0;
    if (from != nullptr) {
        if (!decimal_parse(*from, 1000000000, &value)) {
            *error = "from: expected a whole number from 0 to 1000000000";
            return false;
        }
        query->from = (int64_t)value;
    }
    query->count = board_page_default;
    if (count != nullptr) {
        if (!decimal_parse(*count, (uint64_t)board_page_max, &value) || value == 0) {
            *error = "count: expected a whole number from 1 to 100";
            return false;
        }
        query->count = (int64_t)value;
    }
    query->around.clear();
    if (around != nullptr) {
        if (!is_lower_hex(*around, 64)) {
            *error = "around: expected a key, 64 lower-case hex digits";
            return false;
        }
        query->around = *around;
    }
    return true;
}

bool id_parse(const std::string& text, const char* what, std::string* error) {
    if (!is_lower_hex(text, 64)) {
        *error = std::string(what) + ": expected 64 lower-case hex digits";
        return false;
    }
    return true;
}

// Three bytes become one 24-bit number, cut into four 6-bit indexes: "Man" gives "TWFu". The casts
// through uint8_t keep bytes of 0x80 and above from sign-extending into the higher bits.
std::string base64_encode(const std::string& bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t)(uint8_t)bytes[i] << 16 |
                           (uint32_t)(uint8_t)bytes[i + 1] << 8 | (uint32_t)(uint8_t)bytes[i + 2];
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    const size_t left = bytes.size() - i;
    if (left > 0) {
        // One or two bytes are left and are filled up with zero bits: "M" gives "TQ==" and "Ma"
        // gives "TWE=".
        uint32_t v = (uint32_t)(uint8_t)bytes[i] << 16;
        if (left == 2) v |= (uint32_t)(uint8_t)bytes[i + 1] << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += left == 2 ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Appends up to three bytes for each group of four characters. After false, *bytes may still hold
// the groups decoded before the bad one.
bool base64_decode(const std::string& text, std::string* bytes) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    bytes->clear();
    if (text.size() % 4 != 0) return false;
    bytes->reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int a = value(text[i]);
        const int b = value(text[i + 1]);
        // Padding counts only in the last group. An '=' elsewhere, or one followed by another
        // character, goes to value(), which gives -1, and the text is refused.
        const int pad =
            last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        const int c = pad >= 2 ? 0 : value(text[i + 2]);
        const int d = pad >= 1 ? 0 : value(text[i + 3]);
        if (a < 0 || b < 0 || c < 0 || d < 0) return false;
        // For "TWE=" this is 0x4d6100, whose low byte is zero; "TWF=" would give 0x4d6140 and is
        // refused below.
        const uint32_t v = (uint32_t)a << 18 | (uint32_t)b << 12 | (uint32_t)c << 6 | (uint32_t)d;
        // The padding's bits must be zero: one text per byte string.
        if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0)) return false;
        *bytes += (char)(v >> 16);
        if (pad < 2) *bytes += (char)((v >> 8) & 0xff);
        if (pad < 1) *bytes += (char)(v & 0xff);
    }
    return true;
}

// Invalid UTF-8 is replaced instead of making dump throw, since a reason can quote what the client
// sent, such as its Origin header.
std::string error_body(const std::string& reason) {
    json body = {{"error", reason}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace board
