// The save's readers on any text: the save file, a ghost's samples, and a level's metadata. An
// accepted save holds times that are -1 or finite from 0, and written out again it reads back
// the same and writes the same text; a refused one leaves the record as it was and says which
// line. Accepted samples never go back in time and have known sprites; accepted metadata is
// printable ASCII within its lengths.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "level/level_meta.h"
#include "save/save.h"
#include "utils/float_exact.h"

// The times need setting by hand, because zeroed memory would give 0, which fuzz_time_ok takes as
// a real time. The serial of 77 is a marker: fuzz_save looks for it after a refusal to see that
// the parser left the record alone.
static Save fuzz_empty_save(void) {
    Save save = {};
    for (SaveLevel& level : save.levels) {
        level.target_time = SAVE_NO_TIME;
        level.best_time = SAVE_NO_TIME;
    }
    save.serial = 77;
    save.run_level = _LEVEL_ID_COUNT_;
    return save;
}

// NaN fails the comparison with 0 and infinity fails isfinite, so neither gets through as a time.
static bool fuzz_time_ok(float time) {
    return float_equal(time, SAVE_NO_TIME) || (time >= 0.0f && isfinite(time));
}

static void fuzz_save(const std::string& text) {
    Save save = fuzz_empty_save();
    bool_t newer = 0;
    char error[256] = {};
    if (!save_text_parse(text.data(), text.size(), &save, &newer, error, sizeof error)) {
        FUZZ_CHECK(save.serial == 77, "a refused save changed the record");
        FUZZ_CHECK(error[0] != '\0', "a refused save says why");
        return;
    }
    FUZZ_CHECK(!newer, "an accepted save is of this format");
    for (const SaveLevel& level : save.levels) {
        FUZZ_CHECK(fuzz_time_ok(level.target_time) && fuzz_time_ok(level.best_time), "times %g, %g",
                   (double)level.target_time, (double)level.best_time);
        // A nonzero best_serial needs a best time beside it; a best time with serial 0 passes.
        FUZZ_CHECK(level.best_serial == 0 || !float_equal(level.best_time, SAVE_NO_TIME),
                   "a best run's files without a best");
    }
    char written[4096] = {};
    const size_t length = save_text_format(&save, written, sizeof written);
    // Checked before the text is used, since the parse and the memcmp below read length bytes from
    // this buffer.
    FUZZ_CHECK(length < sizeof written, "a save written is %zu bytes", length);
    // Starts from the same values as the first record, so a field that the text leaves out
    // compares equal in both.
    Save again = fuzz_empty_save();
    FUZZ_CHECK(save_text_parse(written, length, &again, &newer, error, sizeof error),
               "a save written does not read back: %s", error);
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        // Compares the bits of the times, not their values: 0.0 and -0.0 are equal under == but
        // would count as a change here.
        FUZZ_CHECK(memcmp(&again.levels[i].target_time, &save.levels[i].target_time, 4) == 0 &&
                       memcmp(&again.levels[i].best_time, &save.levels[i].best_time, 4) == 0 &&
                       again.levels[i].finished == save.levels[i].finished &&
                       again.levels[i].best_serial == save.levels[i].best_serial,
                   "level %zu changed on its way through the text", i + 1);
    }
    FUZZ_CHECK(again.serial == save.serial, "the serial changed");
    char twice[4096] = {};
    // The lengths are compared first, so memcmp runs only on two texts of equal size.
    FUZZ_CHECK(save_text_format(&again, twice, sizeof twice) == length &&
                   memcmp(twice, written, length) == 0,
               "written twice, the text changed");
}

static void fuzz_ghost(const std::string& text) {
    GhostRun run = {0, 0, nullptr};
    char error[128] = {};
    if (ghost_run_parse_samples(&run, text.data(), text.size(), error, sizeof error)) {
        for (size_t i = 0; i < run.n_samples; ++i) {
            FUZZ_CHECK(run.samples[i].sprite < _SPRITE_ID_COUNT_, "sprite %u",
                       (unsigned)run.samples[i].sprite);
            FUZZ_CHECK(run.samples[i].time >= 0.0f && isfinite(run.samples[i].time), "time %g",
                       (double)run.samples[i].time);
            // The first sample has none before it, so i == 0 must be tested first. Equal times
            // pass: 1.0, 1.0 is accepted, 1.0, 0.5 is not.
            FUZZ_CHECK(i == 0 || run.samples[i].time >= run.samples[i - 1].time,
                       "sample %zu goes back", i);
        }
    } else {
        // Holds even when the text goes wrong only after some good samples.
        FUZZ_CHECK(run.n_samples == 0, "refused samples are left behind");
    }
    // Reached after acceptance and refusal alike, so samples don't pile up over the many inputs
    // one process runs.
    ghost_run_free(&run);
}

static void fuzz_meta(const std::string& text) {
    LevelMeta meta = {};
    char error[160] = {};
    if (!level_meta_parse(&meta, text.data(), text.size(), error, sizeof error)) {
        FUZZ_CHECK(meta.name[0] == '\0' && meta.hint[0] == '\0', "a refused file leaves text");
        return;
    }
    for (const char* field : {meta.name, meta.hint}) {
        for (const char* c = field; *c != '\0'; ++c) {
            // A byte above 127 fails whichever way char is signed: 0xE9 is -23, below 32, or 233,
            // above 126.
            FUZZ_CHECK(*c >= 32 && *c <= 126, "byte %d in a name or hint", *c);
        }
    }
    FUZZ_CHECK(strlen(meta.name) <= LEVEL_META_NAME_MAX && strlen(meta.hint) <= LEVEL_META_HINT_MAX,
               "a name or hint too long");
    // A par of exactly 0 fails; having no par is told only by LEVEL_META_NO_PAR. The upper bound
    // is 9:59.999 in minutes.
    FUZZ_CHECK(float_equal(meta.par_time, LEVEL_META_NO_PAR) ||
                   (meta.par_time > 0.0f && meta.par_time <= 599.999f),
               "par %g", (double)meta.par_time);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each check builds its own records from the same text, so none depends on another's result.
    fuzz_save(text);
    fuzz_ghost(text);
    fuzz_meta(text);
    return 0;
}
