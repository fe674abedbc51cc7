// The boards' request parsing (board/common/board_requests.h) on any bytes, one endpoint per
// input by its first byte: 'r' POST /v1/runs, 'n' POST /v1/names, 'l' POST /v1/levels, 'q' a
// board's query (lines: level, rules, from, count, around; "-" for a value not given); any
// other first byte feeds the rest to every parser. A refusal is one line; what is accepted
// holds only the forms the store is promised (lower-case hex of the right lengths, a board
// that reads back as written, a valid name, a level within its size).
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "board/common/board_keys.h"
#include "board/common/board_requests.h"
#include "fuzz_support.h"
#include "verify/run_replay.h"

namespace {

// The parsers' callers return through this on a refusal, so the half-filled record is never looked
// at; only the reason is checked.
void check_refusal(const std::string& error) {
    FUZZ_CHECK(!error.empty(), "a refusal without its reason");
    FUZZ_CHECK(error.find('\n') == std::string::npos, "a reason of more than one line: %s",
               error.c_str());
}

// Shared by the run and query checks. Writing the key as text and parsing that text must give the
// same level and rules, so one board cannot end up under two keys.
void check_board(const board::BoardKey& key) {
    FUZZ_CHECK(board::is_lower_hex(key.level, 64), "level '%s'", key.level.c_str());
    FUZZ_CHECK(key.rules >= 1, "rules %u", key.rules);
    board::BoardKey again;
    std::string error;
    FUZZ_CHECK(board::board_key_parse(board::board_key_text(key), &again, &error) &&
                   again.level == key.level && again.rules == key.rules,
               "the board does not read back: %s", error.c_str());
}

void fuzz_run(const std::string& body) {
    board::RunRequest run;
    std::string error;
    if (!board::run_request_parse(body, &run, &error)) return check_refusal(error);
    FUZZ_CHECK(board::is_lower_hex(run.key, 64) && board::is_lower_hex(run.nonce, 32) &&
                   board::is_lower_hex(run.signature, 128),
               "a key, nonce or signature of another form");
    check_board(run.board);
    // The text kept beside the parsed board must be exactly what board_key_text writes; another
    // spelling of the same board may not survive in board_text.
    FUZZ_CHECK(run.board_text == board::board_key_text(run.board), "board text '%s'",
               run.board_text.c_str());
    // The time travels as the raw bits of a float, and memcpy reads them without an aliasing
    // violation. 0x3f800000 is 1.0 and passes; 0x7fc00000 (NaN), 0x7f800000 (infinity) and
    // 0x80000000 (-0.0) must have been refused.
    float time = 0.0f;
    memcpy(&time, &run.time_bits, sizeof time);
    FUZZ_CHECK(isfinite(time) && time > 0.0f, "time bits %08x", run.time_bits);
    FUZZ_CHECK(!run.replay.empty() && run.replay.size() <= RUN_REPLAY_MAX_BYTES, "%zu bytes",
               run.replay.size());
}

void fuzz_name(const std::string& body) {
    board::NameRequest name;
    std::string error;
    if (!board::name_request_parse(body, &name, &error)) return check_refusal(error);
    // A name the request parser accepts must also pass the validator on its own, so the two cannot
    // drift apart.
    FUZZ_CHECK(board::name_is_valid(name.name, &error), "name refused again: %s", error.c_str());
    FUZZ_CHECK(!name.name.empty() && name.name.size() <= 4 * board::name_max_characters,
               "%zu bytes", name.name.size());
    FUZZ_CHECK(board::is_lower_hex(name.key, 64) && board::is_lower_hex(name.nonce, 32) &&
                   board::is_lower_hex(name.signature, 128),
               "a key, nonce or signature of another form");
}

void fuzz_level(const std::string& body) {
    board::LevelUpload upload;
    std::string error;
    if (!board::level_upload_parse(body, &upload, &error)) return check_refusal(error);
    FUZZ_CHECK(!upload.level.empty() && upload.level.size() <= board::level_upload_max_bytes,
               "%zu bytes", upload.level.size());
    std::string again;
    FUZZ_CHECK(board::base64_decode(board::base64_encode(upload.level), &again) &&
                   again == upload.level,
               "base64 does not read back");
}

void fuzz_query(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    // Takes at most five lines; text after a fifth newline is ignored. "ab\n3" gives "ab" and "3",
    // and an empty text gives one empty part. After a final newline, at equals the text's size,
    // which substr allows, so the last part is empty.
    while (parts.size() < 5) {
        const size_t end = text.find('\n', at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // Must come before given() hands out pointers into parts, since growing the vector could move
    // them. Level and rules have no absent form, so a missing one reaches the parser as a literal
    // "-".
    parts.resize(5, "-");
    auto given = [&](size_t i) { return parts[i] == "-" ? nullptr : &parts[i]; };
    board::BoardQuery query;
    std::string error;
    if (!board::board_query_parse(parts[0], parts[1], given(2), given(3), given(4), &query,
                                  &error)) {
        return check_refusal(error);
    }
    check_board(query.board);
    FUZZ_CHECK(query.from >= 0 && query.from <= 1000000000, "from %lld", (long long)query.from);
    FUZZ_CHECK(query.count >= 1 && query.count <= board::board_page_max, "count %lld",
               (long long)query.count);
    FUZZ_CHECK(query.around.empty() || board::is_lower_hex(query.around, 64), "around '%s'",
               query.around.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without this, data[0] would read past the input and size - 1 would wrap.
    if (size == 0) return 0;
    const std::string rest((const char*)data + 1, size - 1);
    switch (data[0]) {
    case 'r':
        fuzz_run(rest);
        break;
    case 'n':
        fuzz_name(rest);
        break;
    case 'l':
        fuzz_level(rest);
        break;
    case 'q':
        fuzz_query(rest);
        break;
    default:
        fuzz_run(rest);
        fuzz_name(rest);
        fuzz_level(rest);
        fuzz_query(rest);
        // Declared without braces, which compiles only while default is the last label: a case
        // below would jump past the initialisation.
        std::string bytes;
        // Decoding must accept only the text that encoding writes. "QQ==" and "QR==" both carry
        // the byte 0x41, but only the first is what encoding gives, so the second must be refused.
        if (board::base64_decode(rest, &bytes)) {
            FUZZ_CHECK(board::base64_encode(bytes) == rest, "two texts of one byte string");
        }
        std::string error;
        if (board::name_is_valid(rest, &error)) {
            FUZZ_CHECK(rest.size() <= 4 * board::name_max_characters, "%zu bytes", rest.size());
        }
        break;
    }
    return 0;
}
