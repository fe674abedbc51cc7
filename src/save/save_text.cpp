// The save's text formats: the save file, the ghost of a best run, and the words of the starting
// values that go through the system.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "save/save.h"
#include "utils/float_exact.h"

// The parser takes a negative time only if it equals SAVE_NO_TIME, so the "-1" written here and
// that constant have to change together.
void save_format_time(float time, char* text, size_t size) {
    if (float_equal(time, SAVE_NO_TIME)) {
        snprintf(text, size, "-1");
        return;
    }
    // Nine significant digits give back the very float.
    snprintf(text, size, "%.9g", (double)time);
}

// A decimal number, whole and finite: digits, a sign, a point, an exponent; no hex, no "inf".
static bool_t save_parse_number(const char* word, size_t length, float* value) {
    // The word points into a longer text with no NUL after it, but strtof needs an ended string.
    // The zeroed buffer ends the copy, which is why a word of 64 characters or more is refused.
    char buffer[64] = {};
    if (length == 0 || length >= sizeof buffer) {
        return 0;
    }
    // strtof by itself would also take leading blanks, hex such as "0x10", "inf" and "nan".
    // Letting through just these characters shuts those out before it runs.
    for (size_t i = 0; i < length; ++i) {
        const char c = word[i];
        const bool_t allowed =
            (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
        if (!allowed) {
            return 0;
        }
    }
    memcpy(buffer, word, length);
    char* end = nullptr;
    const float parsed = strtof(buffer, &end);
    // strtof stops at the first character it can't use, so "1.5.2" ends early and is refused.
    // "1e99" overflows to infinity, and infinity minus itself is NaN rather than zero, so it is
    // refused too.
    if (end != buffer + length || !float_is_zero(parsed - parsed)) {
        return 0;
    }
    *value = parsed;
    return 1;
}

// Takes zero, positive times and the mark for no time; another negative such as "-2" fails. On
// failure *time keeps its old value. Callers that need a real time must rule out SAVE_NO_TIME
// themselves, as save_parse_splits does.
bool_t save_parse_time(const char* word, size_t length, float* time) {
    float value = 0.0f;
    if (!save_parse_number(word, length, &value) ||
        (value < 0.0f && !float_equal(value, SAVE_NO_TIME))) {
        return 0;
    }
    *time = value;
    return 1;
}

static bool_t save_parse_u32(const char* word, size_t length, uint32_t* value) {
    // Ten digits are enough for UINT32_MAX, and even 9999999999 fits the 64-bit sum, so the loop
    // can't overflow. Leading zeros count towards the ten.
    if (length == 0 || length > 10) {
        return 0;
    }
    uint64_t result = 0;
    for (size_t i = 0; i < length; ++i) {
        if (word[i] < '0' || word[i] > '9') {
            return 0;
        }
        result = result * 10 + (uint64_t)(word[i] - '0');
    }
    // Ten digits can still be too large: 4294967295 passes, 4294967296 does not.
    if (result > UINT32_MAX) {
        return 0;
    }
    *value = (uint32_t)result;
    return 1;
}

// Appends to text (of size, holding *used), always keeping it ended; counts what did not fit.
static void save_append(char* text, size_t size, size_t* used, const char* part) {
    const size_t length = strlen(part);
    // With size 8 and 5 used, appending "abcd" leaves room for 2: "ab" and the NUL fill the text
    // and *used becomes 9. Later calls then write nothing but go on counting. The test also keeps
    // size - *used - 1 from wrapping below zero.
    if (*used < size) {
        const size_t room = size - *used - 1 < length ? size - *used - 1 : length;
        memcpy(text + *used, part, room);
        text[*used + room] = '\0';
    }
    *used += length;
}

// Returns the length of the whole text without its NUL, even when it was cut to fit. A result of
// size or more means text is incomplete; a size of 0 writes nothing and just measures.
size_t save_text_format(const Save* save, char* text, size_t size) {
    size_t used = 0;
    char line[1024] = {};
    if (size > 0) {
        text[0] = '\0';
    }
    snprintf(
        line, sizeof line,
        "zelto-save %d\n"
        "# Zelto's save. A line for each level played: its target time (the last finished\n"
        "# run's, the menu hands it to the level), its best time, its finished runs and the\n"
        "# serial of its best run's files (levelNN-SERIAL.ghost, .replay). Times in seconds\n"
        "# exactly as the game keeps them, -1 for none. A 'served' line is a level played in\n"
        "# place of level 1 from elsewhere (a shared level, a map), by the hash of its file;\n"
        "# its best run's ghost is served-HASH-SERIAL.ghost. 'splits' are the best run's times\n"
        "# at each objective, in the level's order, - for none.\n"
        "serial %u\n",
        SAVE_FORMAT_VERSION, (unsigned)save->serial);
    save_append(text, size, &used, line);
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        const SaveLevel* level = &save->levels[i];
        // A level still at its defaults gets no line. save_text_parse starts each level from the
        // same defaults, so leaving it out loses nothing.
        if (float_equal(level->target_time, SAVE_NO_TIME) &&
            float_equal(level->best_time, SAVE_NO_TIME) && level->finished == 0 &&
            level->best_serial == 0) {
            continue;
        }
        char target[32] = {};
        char best[32] = {};
        save_format_time(level->target_time, target, sizeof target);
        save_format_time(level->best_time, best, sizeof best);
        // Sixteen characters a split are enough: a non-negative float in nine digits takes at most
        // 14, as in "1.23456789e-05", plus its comma.
        char splits[SAVE_MAX_SPLITS * 16] = {};
        save_format_splits(level->splits, level->n_splits, splits, sizeof splits);
        // Levels count from 1 in the text and from 0 in the array. The words and their order must
        // match what save_text_parse checks by position, twelve to a line; a new word needs a new
        // format version there.
        snprintf(line, sizeof line, "level %zu target %s best %s finished %u run %u splits %s\n",
                 i + 1, target, best, (unsigned)level->finished, (unsigned)level->best_serial,
                 splits);
        save_append(text, size, &used, line);
    }
    // The second bound keeps the loop inside the array should n_served hold more than it has room
    // for.
    for (size_t i = 0; i < save->n_served && i < SAVE_MAX_SERVED; ++i) {
        const SaveLevel* level = &save->served[i].level;
        char target[32] = {};
        char best[32] = {};
        save_format_time(level->target_time, target, sizeof target);
        save_format_time(level->best_time, best, sizeof best);
        char splits[SAVE_MAX_SPLITS * 16] = {};
        save_format_splits(level->splits, level->n_splits, splits, sizeof splits);
        snprintf(line, sizeof line, "served %.32s target %s best %s finished %u run %u splits %s\n",
                 save->served[i].key, target, best, (unsigned)level->finished,
                 (unsigned)level->best_serial, splits);
        save_append(text, size, &used, line);
    }
    return used;
}

// Upper-case digits are refused because keys are compared byte by byte: the same hash in another
// case would count as a different level.
bool_t save_key_valid(const char* key, size_t length) {
    if (length != SAVE_KEY_SIZE - 1) {
        return 0;
    }
    for (size_t i = 0; i < length; ++i) {
        if (!((key[i] >= '0' && key[i] <= '9') || (key[i] >= 'a' && key[i] <= 'f'))) {
            return 0;
        }
    }
    return 1;
}

// The words of one line, at most max of them; their count, or max + 1 when there are more.
typedef struct SaveWord_st {
    // Points into the caller's text and is not NUL-ended, so it has to be read with its length and
    // lasts no longer than that text.
    const char* start;
    size_t length;
} SaveWord;

// Blanks part the words, and '\r' is one of them so that Windows line ends read the same. A '#'
// ends the line even inside a word: "serial 5#x" gives "serial" and "5". An empty or comment line
// gives 0.
static size_t save_split(const char* line, size_t length, SaveWord* words, size_t max) {
    size_t count = 0;
    size_t i = 0;
    while (i < length) {
        while (i < length && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        if (i >= length || line[i] == '#') {
            break;
        }
        const size_t start = i;
        while (i < length && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
               line[i] != '#') {
            ++i;
        }
        // Tested once a further word has been found, so blanks or a comment after the last allowed
        // word do no harm. The word over the limit is not stored.
        if (count == max) {
            return max + 1;
        }
        words[count++] = SaveWord{line + start, i - start};
    }
    return count;
}

// The lengths are compared first, so "lev" does not pass for "level" and memcmp stays within both
// strings.
static bool_t save_word_is(const SaveWord* word, const char* text) {
    return word->length == strlen(text) && memcmp(word->start, text, word->length) == 0;
}

// Everything is read into locals and save is changed at the very end, so a text that fails leaves
// it as it was. save must already be set up on entry: its old served runs are freed and the
// levels' runs are kept.
bool_t save_text_parse(const char* text, size_t length, Save* save, bool_t* newer, char* error,
                       size_t error_size) {
    *newer = 0;
    SaveLevel levels[_LEVEL_ID_COUNT_] = {};
    bool_t level_given[_LEVEL_ID_COUNT_] = {};
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        levels[i].target_time = SAVE_NO_TIME;
        levels[i].best_time = SAVE_NO_TIME;
    }
    SaveServed served[SAVE_MAX_SERVED] = {};
    size_t n_served = 0;
    uint32_t version = 0;
    uint32_t serial = 0;
    bool_t serial_given = 0;
    size_t line_number = 0;
    size_t at = 0;
    if (memchr(text, '\0', length) != nullptr) {
        snprintf(error, error_size, "holds a NUL byte; not a text file");
        return 0;
    }
    while (at < length) {
        ++line_number;
        const char* line = text + at;
        const char* end = (const char*)memchr(line, '\n', length - at);
        const size_t line_length = end != nullptr ? (size_t)(end - line) : length - at;
        // Steps over the newline as well. A last line without one puts at one past length, which
        // also ends the loop.
        at += line_length + 1;
        SaveWord words[12] = {};
        const size_t count = save_split(line, line_length, words, 12);
        // The version decides how the other lines are read, so it has to stand on the very first
        // line; a blank or a comment there is refused.
        if (line_number == 1) {
            if (count != 2 || !save_word_is(&words[0], "zelto-save") ||
                !save_parse_u32(words[1].start, words[1].length, &version)) {
                snprintf(error, error_size, "line 1: not a save: it must start 'zelto-save %d'",
                         SAVE_FORMAT_VERSION);
                return 0;
            }
            // newer lets the caller tell a save from a later build apart from a damaged or too old
            // one.
            if (version < SAVE_FORMAT_OLDEST || version > SAVE_FORMAT_VERSION) {
                *newer = version > SAVE_FORMAT_VERSION;
                snprintf(error, error_size,
                         "line 1: save format %u; this build reads formats %d to %d",
                         (unsigned)version, SAVE_FORMAT_OLDEST, SAVE_FORMAT_VERSION);
                return 0;
            }
            continue;
        }
        if (count == 0) {
            continue;
        }
        if (save_word_is(&words[0], "serial")) {
            if (serial_given) {
                snprintf(error, error_size, "line %zu: 'serial' given twice", line_number);
                return 0;
            }
            if (count != 2 || !save_parse_u32(words[1].start, words[1].length, &serial)) {
                snprintf(error, error_size, "line %zu: expected 'serial <whole number>'",
                         line_number);
                return 0;
            }
            serial_given = 1;
            continue;
        }
        // Format 1 has no served levels, so there the word falls through to the unknown-line
        // error.
        const bool_t is_served = version >= 2 && save_word_is(&words[0], "served");
        if (!save_word_is(&words[0], "level") && !is_served) {
            snprintf(error, error_size, "line %zu: unknown line; expected 'serial'%s or 'level'",
                     line_number, version >= 2 ? ", 'served'" : "");
            return 0;
        }
        uint32_t number = 0;
        float target = 0.0f;
        float best = 0.0f;
        uint32_t finished = 0;
        uint32_t run = 0;
        float splits[SAVE_MAX_SPLITS] = {};
        uint32_t n_splits = 0;
        // From format 3 on, the best run's splits close the line.
        const size_t words_needed = version >= 3 ? 12 : 10;
        // This runs before the word count is checked. On a line of one word, words[1] is still
        // zeroed, and its length of 0 fails both parsers. The range check on number is what makes
        // number - 1 a valid index further down.
        const bool_t named = is_served ? save_key_valid(words[1].start, words[1].length)
                                       : save_parse_u32(words[1].start, words[1].length, &number) &&
                                             number >= 1 && number <= _LEVEL_ID_COUNT_;
        // The count comes first so that the later tests read words that were really filled.
        // Formats before 3 stop at "run" and keep n_splits at 0.
        const bool_t shaped =
            count == words_needed && save_word_is(&words[2], "target") &&
            save_word_is(&words[4], "best") && save_word_is(&words[6], "finished") &&
            save_word_is(&words[8], "run") && named &&
            save_parse_time(words[3].start, words[3].length, &target) &&
            save_parse_time(words[5].start, words[5].length, &best) &&
            save_parse_u32(words[7].start, words[7].length, &finished) &&
            save_parse_u32(words[9].start, words[9].length, &run) &&
            (version < 3 ||
             (save_word_is(&words[10], "splits") &&
              save_parse_splits(words[11].start, words[11].length, splits, &n_splits)));
        if (!shaped) {
            snprintf(error, error_size,
                     "line %zu: expected '%s target <time> best <time> finished "
                     "<count> run <serial>%s', times in seconds or -1",
                     line_number, is_served ? "served <32 hex digits>" : "level <1 to 14>",
                     version >= 3 ? " splits <times, comma-separated, or ->" : "");
            return 0;
        }
        // The splits belong to the best run, so they mean nothing without its time.
        if (n_splits > 0 && float_equal(best, SAVE_NO_TIME)) {
            snprintf(error, error_size, "line %zu: splits but no best time", line_number);
            return 0;
        }
        if (is_served) {
            // A run of 0 means no files. Any other needs a best time and a serial no higher than
            // the save's: with serial 5, run 5 passes and run 6 fails. As serial is 0 until its
            // line is read, that line must come before the first level with a run.
            if (run != 0 && (float_equal(best, SAVE_NO_TIME) || run > serial)) {
                snprintf(error, error_size,
                         "line %zu: a served level has a best run's files (run %u) but %s",
                         line_number, (unsigned)run,
                         float_equal(best, SAVE_NO_TIME) ? "no best time"
                                                         : "a serial above the save's");
                return 0;
            }
            for (size_t i = 0; i < n_served; ++i) {
                if (memcmp(served[i].key, words[1].start, SAVE_KEY_SIZE - 1) == 0) {
                    snprintf(error, error_size, "line %zu: served level %.32s given twice",
                             line_number, served[i].key);
                    return 0;
                }
            }
            // Tested after the search for duplicates, so a repeated key in a full table is
            // reported as a repeat.
            if (n_served == SAVE_MAX_SERVED) {
                snprintf(error, error_size, "line %zu: more than %d served levels", line_number,
                         SAVE_MAX_SERVED);
                return 0;
            }
            SaveServed* kept = &served[n_served++];
            memcpy(kept->key, words[1].start, SAVE_KEY_SIZE - 1);
            kept->key[SAVE_KEY_SIZE - 1] = '\0';
            // The text carries no ghost samples, so the entry starts with an empty run that owns
            // no memory.
            kept->level = SaveLevel{target, best, finished, run, {0, 0, nullptr}, 0, {}};
            kept->level.n_splits = n_splits;
            memcpy(kept->level.splits, splits, sizeof splits);
            continue;
        }
        // A separate flag is needed because a line may spell out the default values, which would
        // look the same as a level not given.
        if (level_given[number - 1]) {
            snprintf(error, error_size, "line %zu: level %u given twice", line_number,
                     (unsigned)number);
            return 0;
        }
        if (run != 0 && (float_equal(best, SAVE_NO_TIME) || run > serial)) {
            snprintf(error, error_size, "line %zu: level %u has a best run's files (run %u) but %s",
                     line_number, (unsigned)number, (unsigned)run,
                     float_equal(best, SAVE_NO_TIME) ? "no best time"
                                                     : "a serial above the save's");
            return 0;
        }
        level_given[number - 1] = 1;
        levels[number - 1] = SaveLevel{target, best, finished, run, {0, 0, nullptr}, 0, {}};
        levels[number - 1].n_splits = n_splits;
        memcpy(levels[number - 1].splits, splits, sizeof splits);
    }
    if (line_number == 0) {
        snprintf(error, error_size, "empty; not a save");
        return 0;
    }
    if (!serial_given) {
        // Checked here, after the levels: a run's serial must be below the save's.
        snprintf(error, error_size, "no 'serial' line");
        return 0;
    }
    // Nothing can fail from here on, so save changes as a whole or not at all.
    save->serial = serial;
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        // The parsed level has an empty run. Assigning it alone would overwrite the samples
        // pointer and leak the ghost already loaded, so the run is carried across.
        GhostRun kept = save->levels[i].best_run;
        save->levels[i] = levels[i];
        save->levels[i].best_run = kept;
    }
    // Served slots are filled in file order, so a slot may now hold another level. The old runs
    // are freed before the assignment below overwrites their pointers.
    for (size_t i = 0; i < save->n_served && i < SAVE_MAX_SERVED; ++i) {
        ghost_run_free(&save->served[i].level.best_run);
    }
    for (size_t i = 0; i < n_served; ++i) {
        save->served[i] = served[i];
    }
    save->n_served = n_served;
    return 1;
}

void save_format_splits(const float* splits, uint32_t count, char* text, size_t size) {
    size_t used = 0;
    if (size > 0) {
        text[0] = '\0';
    }
    // The "-" keeps the word from being empty; otherwise the line would come out one word short
    // and be refused when read back.
    if (count == 0) {
        save_append(text, size, &used, "-");
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        char time[32] = {};
        save_format_time(splits[i], time, sizeof time);
        if (i > 0) {
            save_append(text, size, &used, ",");
        }
        save_append(text, size, &used, time);
    }
}

// On failure *count is 0, though splits may already hold the times read before the bad one.
bool_t save_parse_splits(const char* word, size_t length, float* splits, uint32_t* count) {
    *count = 0;
    if (length == 1 && word[0] == '-') {
        return 1;
    }
    size_t at = 0;
    uint32_t n = 0;
    // The bound includes length so that an empty last piece is seen. In "1.5," the comma is at 3
    // and at becomes 4, equal to length; the empty piece then fails as a time. An empty word fails
    // the same way.
    while (at <= length) {
        const char* comma = (const char*)memchr(word + at, ',', length - at);
        const size_t end = comma != nullptr ? (size_t)(comma - word) : length;
        float time = 0.0f;
        // A split is a time the run reached: never -1.
        if (n == SAVE_MAX_SPLITS || !save_parse_time(word + at, end - at, &time) ||
            float_equal(time, SAVE_NO_TIME)) {
            *count = 0;
            return 0;
        }
        splits[n++] = time;
        at = end + 1;
        if (comma == nullptr) {
            break;
        }
    }
    *count = n;
    return 1;
}

// Returns the full length like save_text_format, so a call with size 0 tells how much to allocate,
// plus one for the NUL. A separator other than '\n' is written as a space.
size_t ghost_run_format_samples(const GhostRun* run, char separator, char* text, size_t size) {
    size_t used = 0;
    if (size > 0) {
        text[0] = '\0';
    }
    for (size_t i = 0; i < run->n_samples; ++i) {
        const GhostSample* sample = &run->samples[i];
        char word[96] = {};
        char time[32] = {};
        save_format_time(sample->time, time, sizeof time);
        // A sample at 0.5 s, position 12, -3.25, sprite 7, flipped, becomes "0.5,12,-3.25,7l".
        // There are no blanks within it, since ghost_run_parse_samples parts samples at blanks.
        snprintf(word, sizeof word, "%s%s,%.9g,%.9g,%u%c",
                 i > 0 ? (separator == '\n' ? "\n" : " ") : "", time, (double)sample->position.x,
                 (double)sample->position.y, (unsigned)sample->sprite, sample->flip_x ? 'l' : 'r');
        save_append(text, size, &used, word);
    }
    return used;
}

// Clearing the struct makes a second call harmless and leaves a run that can be filled again.
void ghost_run_free(GhostRun* run) {
    free(run->samples);
    *run = GhostRun{0, 0, nullptr};
}

static bool_t ghost_run_reserve(GhostRun* run, size_t capacity) {
    if (capacity <= run->capacity) {
        return 1;
    }
    // When realloc fails the old block is still valid, so the pointer is replaced after the check
    // and the run keeps its samples.
    GhostSample* grown = (GhostSample*)realloc(run->samples, capacity * sizeof(GhostSample));
    if (grown == nullptr) {
        return 0;
    }
    run->samples = grown;
    run->capacity = capacity;
    return 1;
}

// to must be an empty or a filled run, as its buffer is reused and grown if too small. If memory
// runs out, to stays as it was. An empty from sets the count to 0 and keeps the buffer.
bool_t ghost_run_copy(GhostRun* to, const GhostRun* from) {
    if (from->n_samples > 0 && !ghost_run_reserve(to, from->n_samples)) {
        return 0;
    }
    if (from->n_samples > 0) {
        memcpy(to->samples, from->samples, from->n_samples * sizeof(GhostSample));
    }
    to->n_samples = from->n_samples;
    return 1;
}

// "T,X,Y,<sprite>l|r".
static bool_t ghost_parse_sample(const char* word, size_t length, GhostSample* sample) {
    const char* parts[4] = {};
    size_t lengths[4] = {};
    size_t count = 0;
    size_t start = 0;
    // Going one step past the last character treats the end as a comma, which closes the last
    // part. A fifth part is refused before it could be written beyond the arrays.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || word[i] == ',') {
            if (count == 4) {
                return 0;
            }
            parts[count] = word + start;
            lengths[count] = i - start;
            ++count;
            start = i + 1;
        }
    }
    // The last part needs a digit and the facing letter, so "7l" is the shortest. This also makes
    // lengths[3] - 1 valid below.
    if (count != 4 || lengths[3] < 2) {
        return 0;
    }
    float time = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    uint32_t sprite = 0;
    const char facing = parts[3][lengths[3] - 1];
    // Unlike a level's time, a sample's time can't be -1. The sprite is checked against its range
    // before it is narrowed to u8_t.
    if (!save_parse_number(parts[0], lengths[0], &time) || time < 0.0f ||
        !save_parse_number(parts[1], lengths[1], &x) ||
        !save_parse_number(parts[2], lengths[2], &y) ||
        !save_parse_u32(parts[3], lengths[3] - 1, &sprite) || sprite >= _SPRITE_ID_COUNT_ ||
        (facing != 'l' && facing != 'r')) {
        return 0;
    }
    *sample = GhostSample{time, Vec2{x, y}, (u8_t)sprite, (bool_t)(facing == 'l')};
    return 1;
}

// Reuses the run's buffer, so run must be set up beforehand. On failure it is left with no samples
// but still owns the buffer, which ghost_run_free has to release. Empty text succeeds with no
// samples.
bool_t ghost_run_parse_samples(GhostRun* run, const char* text, size_t length, char* error,
                               size_t error_size) {
    run->n_samples = 0;
    size_t i = 0;
    size_t number = 0;
    while (i < length) {
        while (i < length &&
               (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) {
            ++i;
        }
        if (i >= length) {
            break;
        }
        const size_t start = i;
        while (i < length && text[i] != ' ' && text[i] != '\n' && text[i] != '\r' &&
               text[i] != '\t') {
            ++i;
        }
        ++number;
        GhostSample sample = {};
        if (!ghost_parse_sample(text + start, i - start, &sample)) {
            snprintf(error, error_size, "sample %zu: expected TIME,X,Y,<sprite 0 to %d>l|r", number,
                     _SPRITE_ID_COUNT_ - 1);
            run->n_samples = 0;
            return 0;
        }
        // ghost_run_sample_at searches by halves and relies on times that don't fall. Equal times
        // are allowed.
        if (run->n_samples > 0 && sample.time < run->samples[run->n_samples - 1].time) {
            snprintf(error, error_size, "sample %zu: its time goes back", number);
            run->n_samples = 0;
            return 0;
        }
        if (run->n_samples >= GHOST_MAX_SAMPLES) {
            snprintf(error, error_size, "more than %d samples", GHOST_MAX_SAMPLES);
            run->n_samples = 0;
            return 0;
        }
        // Doubling from 1024 keeps the number of reallocations small for long runs.
        if (run->n_samples == run->capacity &&
            !ghost_run_reserve(run, run->capacity == 0 ? 1024 : run->capacity * 2)) {
            snprintf(error, error_size, "out of memory");
            run->n_samples = 0;
            return 0;
        }
        run->samples[run->n_samples++] = sample;
    }
    return 1;
}

// Gives nullptr for an empty run or a time outside it; the count is tested first so that
// samples[0] exists. The pointer leads into the run's buffer and goes stale once the run is parsed
// into again, copied over or freed.
const GhostSample* ghost_run_sample_at(const GhostRun* run, float time) {
    if (run->n_samples == 0 || time < run->samples[0].time ||
        time > run->samples[run->n_samples - 1].time) {
        return nullptr;
    }
    // The last sample at or before the time.
    size_t low = 0;
    size_t high = run->n_samples - 1;
    while (low < high) {
        // Rounding up is what ends the loop: with low 3 and high 4, rounding down would pick 3 and
        // leave low there forever. For times 0, 0.5, 0.5, 1 and a time of 0.7, middle is 2, then
        // 3, and sample 2 is returned, the later of the equal pair.
        const size_t middle = (low + high + 1) / 2;
        if (run->samples[middle].time <= time) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return &run->samples[low];
}
