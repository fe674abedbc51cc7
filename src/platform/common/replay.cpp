/*
 * Reads replay text into a Replay and writes one back as text. The text is a magic line with the
 * version, a header (build, starting settings, levels), lines of frames and one exit line. A
 * single table of starting settings drives the parser, the check of single values and the writer,
 * so a new setting is mostly a new row there. Events of all frames lie in one vector, and a run of
 * frames refers to its own by first index and count.
 */
#include "platform/common/replay.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <utility>

#include "platform/common/text_file.h"
#include "utils/float_exact.h"

#define REPLAY_MAGIC "zelto-replay"
#define REPLAY_HASH_DIGITS 16
#define REPLAY_MASK_DIGITS 8

// The replay's version picks the hash, so frames are compared with the kind they were recorded
// with: version 1 means FNV-1a, 2 and up XXH3.
FrameHashKind replay_hash_kind(uint32_t version) {
    return version >= 2 ? FRAME_HASH_XXH3 : FRAME_HASH_FNV1A;
}

// Indexed by ReplayClock without a range check, so the order must follow the enum from
// REPLAY_CLOCK_HEADLESS to REPLAY_CLOCK_WALL, and a new clock needs its name here.
static const char* const replay_clock_names[] = {"headless", "steady", "wall"};

const char* replay_clock_name(ReplayClock clock) {
    return replay_clock_names[clock];
}

// The levels a game's starting value may hold one word for, or be given for.
#define REPLAY_START_LEVELS 14

// One setting of the starting state: "start <key> <values...>". A key added later gets a
// default here (what the game did before it), so that older replays without it still play. The
// host's own settings are read into ReplayStart's fields; the game's are kept as text, in the
// order of this table and of their levels.
typedef struct ReplayStartKey_st {
    // The word after 'start'. Lookups stop at the first row that matches, so each key needs one
    // row of its own.
    const char* key;
    const char* values; // what the values may be, for messages
    bool required;      // in every version 2 replay; a key added later is not
    bool per_level;     // the game's, given once for each level it holds: "start <key> <level> ..."
    // The host's: reads the words after the key into *start; false when they are not a value of
    // the key. Null for the game's.
    bool (*parse)(const std::vector<std::string>& values, ReplayStart* start);
    // The host's: the value to write, or "" to leave the line out (the default).
    std::string (*format)(const ReplayStart* start);
    // The game's: whether the words after the key (after the level, for a key per level) are a
    // value of it. Null for the host's.
    bool (*check)(const std::vector<std::string>& values);
    const char* default_value; // the game's: what a replay without the key stands for
} ReplayStartKey;

// Takes exactly one word, spelled as in replay_clock_names; on failure start->clock keeps its
// value.
static bool replay_start_parse_clock(const std::vector<std::string>& values, ReplayStart* start) {
    for (int clock = REPLAY_CLOCK_HEADLESS; clock <= REPLAY_CLOCK_WALL; ++clock) {
        if (values.size() == 1 && values[0] == replay_clock_names[clock]) {
            start->clock = (ReplayClock)clock;
            return true;
        }
    }
    return false;
}

// Never empty, so the clock line is always written from version 2 on, where the parser requires
// it.
static std::string replay_start_format_clock(const ReplayStart* start) {
    return replay_clock_name(start->clock);
}

// Accepts the single words 0 and 1 alone; "01" or "true" is refused and leaves *flag as it was.
static bool replay_start_parse_flag(const std::vector<std::string>& values, bool* flag) {
    if (values.size() != 1 || (values[0] != "0" && values[0] != "1")) {
        return false;
    }
    *flag = values[0] == "1";
    return true;
}

static bool replay_start_parse_extras(const std::vector<std::string>& values, ReplayStart* start) {
    return replay_start_parse_flag(values, &start->extras);
}

// Off gives the empty string, which makes replay_format_header leave the line out.
static std::string replay_start_format_extras(const ReplayStart* start) {
    return start->extras ? "1" : "";
}

static bool replay_start_parse_ghost(const std::vector<std::string>& values, ReplayStart* start) {
    return replay_start_parse_flag(values, &start->ghost);
}

static std::string replay_start_format_ghost(const ReplayStart* start) {
    return start->ghost ? "1" : "";
}

// A decimal number as strtof reads it, whole, and finite.
static bool replay_parse_finite(const std::string& word, float* value) {
    if (word.empty() || word.size() > 64) {
        return false;
    }
    // strtof by itself would also take leading spaces, hex and "inf", so the characters are
    // limited before it sees the word.
    for (const char c : word) {
        const bool allowed =
            (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
        if (!allowed) {
            return false; // no hex, no "inf", no "nan", no spaces
        }
    }
    char* end = nullptr;
    const float parsed = strtof(word.c_str(), &end);
    // strtof has to use up the whole word: "1-2" passes the character test but stops after the 1.
    // The subtraction catches overflow: "1e99" becomes infinity, and infinity minus itself is NaN,
    // while a finite number minus itself is zero.
    if (end != word.c_str() + word.size() || !float_is_zero(parsed - parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

// A time of a level: seconds from 0, or exactly -1 for none.
static bool replay_check_times(const std::vector<std::string>& values) {
    // One word for each level, in level order; a shorter or longer list is refused, never filled
    // up.
    if (values.size() != REPLAY_START_LEVELS) {
        return false;
    }
    for (const std::string& word : values) {
        float time = 0.0f;
        // A negative time passes only if it equals -1, so "-1.0" is accepted, while "-0.5" and
        // "-2" are not.
        if (!replay_parse_finite(word, &time) || (time < 0.0f && !float_equal(time, -1.0f))) {
            return false;
        }
    }
    return true;
}

static bool replay_check_counts(const std::vector<std::string>& values) {
    if (values.size() != REPLAY_START_LEVELS) {
        return false;
    }
    for (const std::string& word : values) {
        uint32_t count = 0;
        if (!text_file_parse_u32(word, &count)) {
            return false;
        }
    }
    return true;
}

// "0", or "1 <board> <name>": the board's question, asked once (board_question).
static bool replay_check_board_ask(const std::vector<std::string>& values) {
    // A single word can only be the "0" form; a lone "1" lacks its address and name and fails.
    if (values.size() == 1) {
        return values[0] == "0";
    }
    // Exactly three words, so neither the address (up to 63 characters) nor the name (up to 32)
    // can hold a space.
    if (values.size() != 3 || values[0] != "1" || values[1].size() > 63 || values[2].size() > 32) {
        return false;
    }
    for (size_t i = 1; i < 3; ++i) {
        for (const char c : values[i]) {
            // The colon is let through for the address alone (i is 1), so that a port can follow
            // the host; in the name (i is 2) it is refused.
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_' || (i == 1 && c == ':'))) {
                return false;
            }
        }
    }
    return true;
}

// "T,X,Y,P": a time from 0, a position, a sprite number and l or r.
static bool replay_check_ghost_sample(const std::string& word) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at commas and keeps empty parts: "1,,2,3l" gives four parts and then fails because
    // the second is no number.
    for (;;) {
        const size_t comma = word.find(',', start);
        parts.push_back(
            word.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (parts.size() != 4) {
        return false;
    }
    float numbers[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        if (!replay_parse_finite(parts[(size_t)i], &numbers[i])) {
            return false;
        }
    }
    const std::string& pose = parts[3];
    uint32_t sprite = 0;
    // The last part is a sprite number with its side attached: "12l" is sprite 12 and l. Two to
    // four characters leave one to three digits, and the number may be at most 255. Just the time
    // must not be negative; the position may be.
    return numbers[0] >= 0.0f && pose.size() >= 2 && pose.size() <= 4 &&
           (pose.back() == 'l' || pose.back() == 'r') &&
           text_file_parse_u32(pose.substr(0, pose.size() - 1), &sprite) && sprite <= 255;
}

static bool replay_check_ghost_run(const std::vector<std::string>& values) {
    if (values.empty()) {
        return false;
    }
    // At least one sample is needed. Each is checked by itself; its time is not compared with its
    // neighbours'.
    for (const std::string& word : values) {
        if (!replay_check_ghost_sample(word)) {
            return false;
        }
    }
    return true;
}

// A best run's splits: "-" for none, or its times at its objectives, comma-separated.
static bool replay_check_splits(const std::vector<std::string>& values) {
    if (values.size() != 1) {
        return false;
    }
    if (values[0] == "-") {
        return true;
    }
    size_t at = 0;
    size_t count = 0;
    const std::string& word = values[0];
    // at may equal the size: that is the empty part after a trailing comma. "1.5," first gives
    // "1.5", then the empty text at 4, which replay_parse_finite refuses. With < in place of <=
    // the trailing comma would go unnoticed.
    while (at <= word.size()) {
        const size_t comma = word.find(',', at);
        const size_t end = comma == std::string::npos ? word.size() : comma;
        float time = 0.0f;
        // The count goes up before the comparison, so 32 times pass and the 33rd fails.
        if (++count > 32 || !replay_parse_finite(word.substr(at, end - at), &time) || time < 0.0f) {
            return false;
        }
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    return true;
}

// Both texts hold REPLAY_START_LEVELS entries and must change with it. The writer compares values
// with them as text, so their spelling and single spaces matter too.
static const char* const replay_no_times = "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1";
static const char* const replay_no_counts = "0 0 0 0 0 0 0 0 0 0 0 0 0 0";

// A row has either parse and format (the host's) or check and default_value (the game's), and the
// code tells the two apart by which pointers are null. The order of the rows is the order of the
// host's lines in a written header and, through replay_start_value_rank, that of the game's
// values.
static const ReplayStartKey replay_start_keys[] = {
    {"clock", "headless, steady or wall", true, false, replay_start_parse_clock,
     replay_start_format_clock, nullptr, nullptr},
    {"extras", "0 or 1", false, false, replay_start_parse_extras, replay_start_format_extras,
     nullptr, nullptr},
    {"ghost", "0 or 1", false, false, replay_start_parse_ghost, replay_start_format_ghost, nullptr,
     nullptr},
    {"targets", "14 times in seconds, each from 0 or -1 for none", false, false, nullptr, nullptr,
     replay_check_times, replay_no_times},
    {"bests", "14 times in seconds, each from 0 or -1 for none", false, false, nullptr, nullptr,
     replay_check_times, replay_no_times},
    {"finished", "14 whole numbers", false, false, nullptr, nullptr, replay_check_counts,
     replay_no_counts},
    {"ghost-run", "a level from 1 to 14, then samples TIME,X,Y,SPRITE then l or r", false, true,
     nullptr, nullptr, replay_check_ghost_run, ""},
    {"splits",
     "a level from 1 to 14, then its best run's times at its objectives, comma-separated, "
     "or - for none",
     false, true, nullptr, nullptr, replay_check_splits, "-"},
    {"par-run", "a level from 1 to 14, then samples TIME,X,Y,SPRITE then l or r", false, true,
     nullptr, nullptr, replay_check_ghost_run, ""},
    {"board-ask", "0, or 1 then the board's address and the player's name", false, false, nullptr,
     nullptr, replay_check_board_ask, "0"},
};
#define REPLAY_START_KEY_COUNT (sizeof replay_start_keys / sizeof replay_start_keys[0])

static std::string replay_start_key_list(void) {
    std::string list;
    for (size_t i = 0; i < REPLAY_START_KEY_COUNT; ++i) {
        list += std::string(i > 0 ? ", " : "") + "'" + replay_start_keys[i].key + "'";
    }
    return list;
}

// first may be at most words.size(); when equal, the joined list is empty.
static std::string replay_join_words(const std::vector<std::string>& words, size_t first) {
    return text_file_join_words(
        std::vector<std::string>(words.begin() + (ptrdiff_t)first, words.end()));
}

// The game's key of a value ("targets", "ghost-run 3"): its table row and its level (0 for a key
// that is not per level); false for a key this build does not know.
static bool replay_start_find(const std::string& key, size_t* row, uint32_t* level) {
    const std::vector<std::string> words = text_file_split_words(key);
    if (words.empty()) {
        return false;
    }
    for (size_t i = 0; i < REPLAY_START_KEY_COUNT; ++i) {
        const ReplayStartKey* setting = &replay_start_keys[i];
        // Rows without a check are skipped, so "clock" is not found here: the host's settings live
        // in fields of ReplayStart, not among its values.
        if (setting->check == nullptr || words[0] != setting->key) {
            continue;
        }
        if (!setting->per_level) {
            *row = i;
            *level = 0;
            // A key without levels must stand alone: "targets 3" is refused.
            return words.size() == 1;
        }
        uint32_t number = 0;
        // A level has one spelling, as in replay_parse: "ghost-run 03" is refused for its leading
        // zero, and so is level 0.
        if (words.size() != 2 || !text_file_parse_u32(words[1], &number) || number < 1 ||
            number > REPLAY_START_LEVELS || words[1][0] == '0') {
            return false;
        }
        *row = i;
        *level = number;
        return true;
    }
    return false;
}

// Puts one value through the same check a replay's line gets, so that a value can be tested before
// it is written. key comes without the word 'start' but with its level, if it has one; *what is
// set only on failure.
bool replay_start_value_check(const std::string& key, const std::string& text, std::string* what) {
    size_t row = 0;
    uint32_t level = 0;
    if (!replay_start_find(key, &row, &level)) {
        *what = "'" + key + "' is not a starting setting of the game";
        return false;
    }
    const ReplayStartKey* setting = &replay_start_keys[row];
    if (!setting->check(text_file_split_words(text))) {
        *what = std::string("'start ") + key + "' must be " + setting->values;
        return false;
    }
    return true;
}

// A key that is not found gives the empty string, but so does "ghost-run", whose default is empty;
// the result alone does not tell the two apart.
std::string replay_start_value_default(const std::string& key) {
    size_t row = 0;
    uint32_t level = 0;
    return replay_start_find(key, &row, &level) ? replay_start_keys[row].default_value : "";
}

// Where a value of the game goes among the others: the table's order, then the level's.
size_t replay_start_value_rank(const std::string& key) {
    size_t row = 0;
    uint32_t level = 0;
    replay_start_find(key, &row, &level);
    // Each row has 15 ranks, for levels 0 to 14, so ranks of different rows never meet. "targets"
    // in row 3 has rank 45, and "ghost-run 3" in row 6 has 6 * 15 + 3 = 93. A key that matches no
    // row gets 0 and sorts before the game's values.
    return row * (REPLAY_START_LEVELS + 1) + level;
}

// Keeps start->values sorted by rank, so that replays with the same settings are written alike
// whatever order their lines came in. It does not look for duplicates: a value of equal rank goes
// in after the one already there, so replay_parse refuses repeats before calling this.
static void replay_start_insert(ReplayStart* start, ReplayStartValue value) {
    const size_t rank = replay_start_value_rank(value.key);
    auto place = start->values.begin();
    while (place != start->values.end() && replay_start_value_rank(place->key) <= rank) {
        ++place;
    }
    start->values.insert(place, std::move(value));
}

// Compares only the fields that the kind uses, so what stands in the others makes no difference.
bool replay_event_equal(const ReplayEvent* a, const ReplayEvent* b) {
    if (a->kind != b->kind) {
        return false;
    }
    if (a->kind == REPLAY_EVENT_CLOCK) {
        return a->delta == b->delta;
    }
    return a->make == b->make && a->press == b->press && a->broke == b->broke;
}

static int replay_hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// 1 to max_digits hex digits, any case.
static bool replay_parse_hex(const std::string& word, size_t max_digits, uint64_t* value) {
    // max_digits must not be above 16: each digit shifts the 64-bit result by four bits, and a
    // 17th would push the first one out. *value is written only on success.
    if (word.empty() || word.size() > max_digits) {
        return false;
    }
    uint64_t result = 0;
    for (const char c : word) {
        const int digit = replay_hex_digit(c);
        if (digit < 0) {
            return false;
        }
        result = (result << 4) | (uint64_t)digit;
    }
    *value = result;
    return true;
}

// All 16 digits are required, so a hash that lost some of them is refused and not read as a
// smaller number.
static bool replay_parse_hash(const std::string& word, uint64_t* hash) {
    return word.size() == REPLAY_HASH_DIGITS && replay_parse_hex(word, REPLAY_HASH_DIGITS, hash);
}

// The characters allowed leave out slashes, spaces and '#', so the name stays within one folder
// and stays one word on its line. "." and ".." are made of allowed characters but name folders, so
// they are refused separately.
bool replay_level_name_is_plain(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// "L4000/4020/0": make, press, break.
static bool replay_parse_latch(const std::string& word, ReplayEvent* event) {
    if (word.size() < 2 || word[0] != 'L') {
        return false;
    }
    uint64_t masks[3] = {0, 0, 0};
    size_t start = 1;
    for (int i = 0; i < 3; ++i) {
        const size_t slash = word.find('/', start);
        const bool last = i == 2;
        // The first two masks must end at a slash and the third at the end of the word. "L1/2"
        // fails at the second mask, where no slash is left; "L1/2/3/4" fails at the third, where
        // one still follows.
        if (last != (slash == std::string::npos)) {
            return false;
        }
        const size_t end = last ? word.size() : slash;
        // An empty mask, as in "L1//3", is refused here, because replay_parse_hex needs at least
        // one digit.
        if (!replay_parse_hex(word.substr(start, end - start), REPLAY_MASK_DIGITS, &masks[i])) {
            return false;
        }
        start = end + 1;
    }
    *event = ReplayEvent{REPLAY_EVENT_LATCH, 0, (uint32_t)masks[0], (uint32_t)masks[1],
                         (uint32_t)masks[2]};
    return true;
}

// The events of words[first...]; on error *what says why.
static bool replay_parse_events(const std::vector<std::string>& words, size_t first,
                                std::vector<ReplayEvent>* events, std::string* what) {
    // Events are appended as they are read, so after a failure *events holds those before the bad
    // word. replay_parse then drops its whole result, so nobody sees them.
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word[0] >= '0' && word[0] <= '9') {
            uint32_t delta = 0;
            if (!text_file_parse_u32(word, &delta)) {
                *what = "a clock reading must be a whole number of microseconds from 0 to "
                        "4294967295, got '" +
                        word + "'";
                return false;
            }
            events->push_back(ReplayEvent{REPLAY_EVENT_CLOCK, delta, 0, 0, 0});
        } else if (word[0] == 'L') {
            ReplayEvent event = {REPLAY_EVENT_LATCH, 0, 0, 0, 0};
            if (!replay_parse_latch(word, &event)) {
                *what = "a latch read must be L<make>/<press>/<break>, three hex masks of up to "
                        "8 digits, got '" +
                        word + "'";
                return false;
            }
            events->push_back(event);
        } else {
            *what = "unknown event '" + word +
                    "' (a clock reading is a number of microseconds, a latch read "
                    "L<make>/<press>/<break>)";
            return false;
        }
    }
    return true;
}

bool replay_parse(const std::string& text, const std::string& name, Replay* replay,
                  std::string* error) {
    // Everything is gathered here and moved to *replay as the last step, so a failed parse leaves
    // the caller's replay as it was.
    Replay parsed = {{}, {}, {}, {}, 0, 0, 0, 0, {REPLAY_CLOCK_HEADLESS}};
    bool has_build = false;
    bool has_exit = false;
    // Tracks the keys without levels, for the duplicate check and for the required ones; repeats
    // of a key per level are found in parsed.start.values.
    bool start_given[REPLAY_START_KEY_COUNT] = {};
    size_t line_number = 0;
    size_t line_start = 0;
    // Writes "name:line: what" to *error and returns false, so that each refusal is a single
    // return statement.
    const auto fail = [&](size_t line, const std::string& what) {
        *error = name + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    const std::string first_line = "'" REPLAY_MAGIC " <version>', e.g. '" REPLAY_MAGIC " " +
                                   std::to_string(REPLAY_FORMAT_VERSION) + "'";
    if (text.empty()) {
        return fail(1, "empty; a replay starts with " + first_line);
    }
    while (line_start < text.size()) {
        ++line_number;
        std::string line = text_file_take_line(text, &line_start);
        // Comes before comments are cut and blank lines skipped, so even an empty line or a
        // comment after 'exit' is refused.
        if (has_exit) {
            return fail(line_number, "nothing may follow the 'exit' line");
        }

        if (line_number == 1) {
            // The first line is split with its comment still in place, so a '#' note after the
            // version makes too many words and is refused.
            const std::vector<std::string> words = text_file_split_words(line);
            if (words.size() != 2 || words[0] != REPLAY_MAGIC) {
                return fail(1, "not a replay: the first line must be " + first_line);
            }
            for (uint32_t version = REPLAY_FORMAT_OLDEST; version <= REPLAY_FORMAT_VERSION;
                 ++version) {
                // Compared as text, so "02" is not taken for version 2.
                if (words[1] == std::to_string(version)) {
                    parsed.version = version;
                }
            }
            // Still 0 when no version matched. Every later line can therefore rely on a known
            // version.
            if (parsed.version == 0) {
                return fail(1, "replay format '" + words[1] +
                                   "' is not known; this build reads "
                                   "formats " +
                                   std::to_string(REPLAY_FORMAT_OLDEST) + " to " +
                                   std::to_string(REPLAY_FORMAT_VERSION));
            }
            continue;
        }
        text_file_cut_comment(&line);
        const std::vector<std::string> words = text_file_split_words(line);
        if (words.empty()) {
            continue;
        }
        const std::string& kind = words[0];
        // The header lasts until the first run of frames is stored; within it, build, start and
        // level lines may come in any order.
        const bool in_header = parsed.runs.empty();
        if (kind == "build") {
            if (!in_header) {
                return fail(line_number, "'build' after the first frame; it belongs to the header");
            }
            if (has_build) {
                return fail(line_number, "'build' given twice");
            }
            if (words.size() < 2) {
                return fail(line_number, "'build' needs the name and version of the build");
            }
            // The words are joined with single spaces, so the build's own spacing is not kept.
            for (size_t i = 1; i < words.size(); ++i) {
                parsed.build += (i > 1 ? " " : "") + words[i];
            }
            has_build = true;
        } else if (kind == "level") {
            if (!in_header) {
                return fail(line_number, "'level' after the first frame; it belongs to the header");
            }
            uint64_t hash = 0;
            if (words.size() != 3 || !replay_parse_hash(words[2], &hash)) {
                return fail(line_number, "expected 'level <file name> <16 hex digits>', e.g. "
                                         "'level Level1.level 0123456789abcdef'");
            }
            if (!replay_level_name_is_plain(words[1])) {
                return fail(line_number, "level file name '" + words[1] +
                                             "' is not a plain file name (letters, digits, "
                                             "'.', '_', '-')");
            }
            for (const ReplayLevel& level : parsed.levels) {
                if (level.name == words[1]) {
                    return fail(line_number, "level '" + words[1] + "' given twice");
                }
            }
            parsed.levels.push_back(ReplayLevel{words[1], hash});
        } else if (kind == "start" && parsed.version >= 2) {
            // From version 2 on only: in a version 1 replay a 'start' line falls through to the
            // unknown line error at the end.
            if (!in_header) {
                return fail(line_number, "'start' after the first frame; it belongs to the header");
            }
            if (words.size() < 2) {
                return fail(line_number, "'start' needs a setting and its value, e.g. 'start "
                                         "clock steady'");
            }
            size_t key = 0;
            while (key < REPLAY_START_KEY_COUNT && words[1] != replay_start_keys[key].key) {
                ++key;
            }
            // An unknown key is an error and not skipped, since the game would then start from a
            // different state than the recording did.
            if (key == REPLAY_START_KEY_COUNT) {
                return fail(line_number, "unknown starting setting '" + words[1] +
                                             "' (a later build's?); this build knows " +
                                             replay_start_key_list());
            }
            const ReplayStartKey* setting = &replay_start_keys[key];
            if (setting->per_level) {
                // "start ghost-run 3 ...": the level names the value, and each level comes once.
                uint32_t level = 0;
                if (words.size() < 3 || !text_file_parse_u32(words[2], &level) || level < 1 ||
                    level > REPLAY_START_LEVELS || words[2][0] == '0') {
                    return fail(line_number, "'start " + words[1] + "' needs a level from 1 to " +
                                                 std::to_string(REPLAY_START_LEVELS) + ", got '" +
                                                 (words.size() < 3 ? std::string() : words[2]) +
                                                 "'");
                }
                const std::string value_key = words[1] + " " + words[2];
                // Comparing text is enough, because the leading zero was refused above: "3" and
                // "03" cannot both stand for one level here.
                for (const ReplayStartValue& given : parsed.start.values) {
                    if (given.key == value_key) {
                        return fail(line_number, "'start " + value_key + "' given twice");
                    }
                }
                // At least three words are certain at this point. When nothing follows the level
                // the list is empty, which the checks of the keys per level refuse.
                const std::vector<std::string> values(words.begin() + 3, words.end());
                if (!setting->check(values)) {
                    return fail(line_number, "'start " + words[1] + "' must be " + setting->values);
                }
                replay_start_insert(&parsed.start,
                                    ReplayStartValue{value_key, replay_join_words(words, 3)});
                // Skips start_given, so the same key may come again for another level.
                continue;
            }
            if (start_given[key]) {
                return fail(line_number, "'start " + words[1] + "' given twice");
            }
            const std::vector<std::string> values(words.begin() + 2, words.end());
            // A host's setting goes straight into parsed.start while it is parsed; a game's is
            // only checked here and is stored as text further down.
            const bool valid = setting->parse != nullptr ? setting->parse(values, &parsed.start)
                                                         : setting->check(values);
            if (!valid) {
                std::string value = replay_join_words(values, 0);
                // A list of values can be long, so the message shows its first 40 characters.
                if (value.size() > 40) {
                    value = value.substr(0, 40) + "...";
                }
                return fail(line_number, "'start " + words[1] + "' must be " + setting->values +
                                             ", got '" + value + "'");
            }
            if (setting->parse == nullptr) {
                replay_start_insert(&parsed.start,
                                    ReplayStartValue{words[1], replay_join_words(words, 2)});
            }
            start_given[key] = true;
        } else if (kind == "exit") {
            if (parsed.runs.empty()) {
                return fail(line_number, "the replay holds no frame");
            }
            uint32_t frame = 0;
            if (words.size() < 2 || !text_file_parse_u32(words[1], &frame)) {
                return fail(line_number, "'exit' needs the number of the last frame");
            }
            // The number repeats the sum of the counts as a cross-check: after lines of 3 and 5
            // frames it must be 8, so a lost or doubled frame line is noticed.
            if (frame != parsed.frame_count) {
                return fail(line_number, "exit at frame " + words[1] + ", but the replay holds " +
                                             std::to_string(parsed.frame_count) + " frames");
            }
            // Taken before the events are read: those after the last frame go to the end of the
            // shared vector, and their count is the growth from here.
            parsed.exit_first_event = parsed.events.size();
            std::string what;
            if (!replay_parse_events(words, 2, &parsed.events, &what)) {
                return fail(line_number, "after the last frame: " + what);
            }
            parsed.exit_event_count = parsed.events.size() - parsed.exit_first_event;
            has_exit = true;
        } else if (kind[0] >= '0' && kind[0] <= '9') {
            if (!has_build) {
                return fail(line_number, "a frame before the 'build' line; the header comes first");
            }
            // Runs at the first frame line only, since in_header is false once a run is stored.
            // This is the last moment at which a missing setting can be told from one still to
            // come.
            for (size_t key = 0; in_header && key < REPLAY_START_KEY_COUNT && parsed.version >= 2;
                 ++key) {
                if (replay_start_keys[key].required && !start_given[key]) {
                    return fail(line_number, std::string("the header lacks 'start ") +
                                                 replay_start_keys[key].key + "' (" +
                                                 replay_start_keys[key].values +
                                                 "); it comes before the first frame");
                }
            }
            // Added in 64 bits, so that after 4294967295 frames the message names frame 4294967296
            // and not frame 0.
            const std::string frame = "frame " + std::to_string((uint64_t)parsed.frame_count + 1);
            uint32_t count = 0;
            if (!text_file_parse_u32(kind, &count) || count == 0) {
                return fail(line_number, frame +
                                             ": the count of frames must be a whole number "
                                             "from 1 to 4294967295, got '" +
                                             kind + "'");
            }
            uint64_t hash = 0;
            if (words.size() < 2 || !replay_parse_hash(words[1], &hash)) {
                return fail(line_number, frame + ": the frame's hash must be 16 hex digits, got '" +
                                             (words.size() < 2 ? std::string() : words[1]) + "'");
            }
            // Written as a subtraction because the sum could wrap around. With 4294967290 frames
            // so far, a count of 5 still fits and 6 is refused.
            if (count > UINT32_MAX - parsed.frame_count) {
                return fail(line_number, "the replay runs past 4294967295 frames");
            }
            const size_t first = parsed.events.size();
            std::string what;
            if (!replay_parse_events(words, 2, &parsed.events, &what)) {
                return fail(line_number, frame + ": " + what);
            }
            parsed.frame_count += count;
            // A run stores the number of its last frame, not its length: counts of 3 and 5 give
            // ends 3 and 8. The frames of a run share its one hash and its events.
            parsed.runs.push_back(
                ReplayRun{parsed.frame_count, hash, first, parsed.events.size() - first});
        } else {
            return fail(line_number, "unknown line '" + kind + "...'; expected 'build', " +
                                         (parsed.version >= 2 ? "'start', " : "") +
                                         "'level', frames ('<count> <hash> <events>') or "
                                         "'exit'");
        }
    }
    if (!has_exit) {
        return fail(line_number, "the replay ends without its 'exit' line; is it cut short?");
    }
    // A cut inside the exit line can leave a line that still parses, such as "exit 8 16" from
    // "exit 8 1667"; only the missing newline shows it. The text is not empty here, so back() is
    // valid.
    if (text.back() != '\n') {
        return fail(line_number, "the last line does not end with a newline; is it cut short?");
    }
    *replay = std::move(parsed);
    return true;
}

// The path serves as the name in parse errors, so they read like "run.replay:12: ...". The size
// limit applies before anything is parsed.
bool replay_load(const char* path, Replay* replay, std::string* error) {
    std::string text;
    if (!text_file_load(path, REPLAY_MAX_BYTES, "larger than 64 MiB, not a replay", &text, error)) {
        return false;
    }
    return replay_parse(text, path, replay, error);
}

static void replay_format_events(std::string* line, const ReplayEvent* events, size_t count) {
    // The longest word is a latch read with three masks of 8 digits: a space, the L, 24 digits and
    // two slashes make 28 characters and the final null, so nothing is cut off.
    char word[48] = {};
    for (size_t i = 0; i < count; ++i) {
        const ReplayEvent* event = &events[i];
        if (event->kind == REPLAY_EVENT_CLOCK) {
            snprintf(word, sizeof word, " %" PRIu32, event->delta);
        } else {
            // The masks are written in lower case without leading zeros. Each word brings its own
            // space in front, so the line must already hold its first words.
            snprintf(word, sizeof word, " L%" PRIx32 "/%" PRIx32 "/%" PRIx32, event->make,
                     event->press, event->broke);
        }
        *line += word;
    }
}

// Padded with zeros to the full 16 digits, since replay_parse_hash refuses a shorter hash.
static std::string replay_hash_text(uint64_t hash) {
    char text[REPLAY_HASH_DIGITS + 1] = {};
    snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

std::string replay_format_header(uint32_t version, const std::string& build,
                                 const ReplayStart* start, const std::vector<ReplayLevel>& levels) {
    // One line of plain words: a '#' would start a comment, a control character end the line.
    std::string clean = build;
    for (char& c : clean) {
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
        // otherwise be negative, count as below 0x20 and turn into spaces.
        if (c == '#' || (unsigned char)c < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    const std::vector<std::string> words = text_file_split_words(clean);
    std::string text = std::string(REPLAY_MAGIC) + " " + std::to_string(version) + "\nbuild";
    for (const std::string& word : words) {
        text += " " + word;
    }
    // The parser refuses a 'build' line without a name, so an empty one, or one of nothing but
    // replaced characters, gets a word.
    if (words.empty()) {
        text += " unknown";
    }
    text += "\n";
    // replay_parse refuses start lines in version 1, so they are not written there and the
    // starting state is lost in that format.
    if (version >= 2) {
        for (const ReplayStartKey& setting : replay_start_keys) {
            if (setting.format == nullptr) {
                continue;
            }
            const std::string value = setting.format(start);
            if (!value.empty()) {
                text += std::string("start ") + setting.key + " " + value + "\n";
            }
        }
        // The game's values, each at its default left out.
        for (const ReplayStartValue& value : start->values) {
            // Compared as text: a list that means the same as the default but is spelled
            // otherwise, with "-1.0" for "-1", is still written. The lines keep the order of
            // start->values, so it should already be sorted by rank.
            if (value.value != replay_start_value_default(value.key)) {
                text += "start " + value.key + " " + value.value + "\n";
            }
        }
    }
    // Names go out as they are, so a name must pass replay_level_name_is_plain for the replay to
    // be read again.
    for (const ReplayLevel& level : levels) {
        text += "level " + level.name + " " + replay_hash_text(level.hash) + "\n";
    }
    return text;
}

// One line for a run of frames that share a hash and events. frames must be at least 1, as the
// parser refuses a count of 0.
std::string replay_format_frames(uint32_t frames, uint64_t hash, const ReplayEvent* events,
                                 size_t count) {
    std::string line = std::to_string(frames) + " " + replay_hash_text(hash);
    replay_format_events(&line, events, count);
    return line + "\n";
}

// frame_count must be the sum of the counts written before it, or the parser refuses the replay.
// The events are those that came after the last frame.
std::string replay_format_exit(uint32_t frame_count, const ReplayEvent* events, size_t count) {
    std::string line = "exit " + std::to_string(frame_count);
    replay_format_events(&line, events, count);
    return line + "\n";
}

// Gives text that reads back as the same replay, but not always the text it came from: comments,
// blank lines, spacing, the order of header lines and settings at their defaults are not kept.
std::string replay_format(const Replay* replay) {
    std::string text =
        replay_format_header(replay->version, replay->build, &replay->start, replay->levels);
    // Turns the stored ends back into counts: ends 3 and 8 give 3 and 8 - 3 = 5. The runs must be
    // in rising order, or the unsigned subtraction wraps around.
    uint32_t previous_end = 0;
    for (const ReplayRun& run : replay->runs) {
        text += replay_format_frames(run.end - previous_end, run.hash,
                                     replay->events.data() + run.first_event, run.event_count);
        previous_end = run.end;
    }
    text +=
        replay_format_exit(replay->frame_count, replay->events.data() + replay->exit_first_event,
                           replay->exit_event_count);
    return text;
}
