/*
 * Reads and writes the text form of a run and hashes the level it was played on. The text is a
 * version line, header lines, one line for each frame and an end line with the frame count. The
 * parser collects the header in a local RunReplay and the frames in the caller's borrowed storage,
 * and hands both over together once the whole text has been accepted. Numbers and hashes are
 * checked strictly, so a damaged file is refused with the number of the line where reading
 * stopped.
 */
#include "verify/run_replay.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "utils/float_exact.h"
#include "verify/blake2b.h"

#include <algorithm>

namespace {

// A cursor over one line of the text.
struct Line {
    const char* p;
    const char* end;
};

// Fails at the end of the line and also on an empty word, which is what a leading or a double
// space gives: in "a", two spaces, "b", the second call starts on a space and finds no letters.
// After the last word line->p equals line->end, which callers test to refuse extra words.
bool take_word(Line* line, const char** word, size_t* size) {
    if (line->p >= line->end) {
        return false;
    }
    const char* start = line->p;
    while (line->p < line->end && *line->p != ' ') {
        ++line->p;
    }
    *word = start;
    *size = (size_t)(line->p - start);
    if (line->p < line->end) {
        ++line->p; // one space between words, never two
    }
    return *size > 0;
}

bool word_is(const char* word, size_t size, const char* text) {
    return strlen(text) == size && memcmp(word, text, size) == 0;
}

// Ten digits cannot overflow 64 bits, so the value can be built first and compared with max
// afterwards: 4294967296 has ten digits and is refused for a max of UINT32_MAX. Signs are refused,
// and so are leading zeros: "0" passes and "07" does not.
bool parse_decimal(const char* word, size_t size, uint32_t max, uint32_t* out) {
    if (size == 0 || size > 10) {
        return false;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        if (word[i] < '0' || word[i] > '9' || (i == 0 && word[i] == '0' && size > 1)) {
            return false;
        }
        value = value * 10 + (uint64_t)(word[i] - '0');
    }
    if (value > max) {
        return false;
    }
    *out = (uint32_t)value;
    return true;
}

// Lower case only: 'b' gives 11 and 'B' gives -1, which callers take as a failure.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Each digit shifts the value by 4 bits, so "1f" gives 1, then 16 + 15 = 31. max_digits must not
// be above 16, or the first digits would be shifted out. Leading zeros pass here; a caller that
// wants a full-width hash checks the size itself.
bool parse_hex64(const char* word, size_t size, size_t max_digits, uint64_t* out) {
    if (size == 0 || size > max_digits) {
        return false;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        const int d = hex_digit(word[i]);
        if (d < 0) {
            return false;
        }
        value = (value << 4) | (uint64_t)d;
    }
    *out = value;
    return true;
}

// Eight digits are at most 32 bits, so the cast below loses nothing.
bool parse_hex32(const char* word, size_t size, uint32_t* out) {
    uint64_t value = 0;
    if (!parse_hex64(word, size, 8, &value)) {
        return false;
    }
    *out = (uint32_t)value;
    return true;
}

// "10/30/0" gives make 0x10, press 0x30 and broke 0. An empty part fails for its size of 0, and a
// third slash ends up in the last part, where it is no hex digit. A failure may leave frame half
// filled, so the caller must drop it.
bool parse_latch(const char* word, size_t size, RunFrame* frame) {
    const char* end = word + size;
    const char* slash1 = (const char*)memchr(word, '/', size);
    if (slash1 == nullptr) return false;
    const char* slash2 = (const char*)memchr(slash1 + 1, '/', (size_t)(end - slash1 - 1));
    if (slash2 == nullptr) return false;
    return parse_hex32(word, (size_t)(slash1 - word), &frame->make) &&
           parse_hex32(slash1 + 1, (size_t)(slash2 - slash1 - 1), &frame->press) &&
           parse_hex32(slash2 + 1, (size_t)(end - slash2 - 1), &frame->broke);
}

// Returns false so that a caller can set the error and leave in one statement.
bool fail(std::string* error, size_t line_number, const char* what) {
    // The longest prefix is 27 characters, with a 64-bit line number of 20 digits, so 32 bytes are
    // enough.
    char prefix[32];
    snprintf(prefix, sizeof prefix, "line %zu: ", line_number);
    *error = std::string(prefix) + what;
    return false;
}

} // namespace

// Takes no length: hex must hold 64 characters, or have a character that is no digit, such as the
// closing zero, before that. The low digit is not read when the high one fails, so reading stops
// at the first bad character. On failure out may be partly written.
bool run_level_hash_parse(const char* hex, uint8_t out[32]) {
    for (size_t i = 0; i < 32; ++i) {
        const int hi = hex_digit(hex[2 * i]);
        const int lo = hi < 0 ? -1 : hex_digit(hex[2 * i + 1]);
        if (lo < 0) {
            return false;
        }
        out[i] = (uint8_t)(hi << 4 | lo);
    }
    return true;
}

// The high half of each byte comes first, as run_level_hash_parse expects: 0xa7 becomes "a7".
std::string run_level_hash_hex(const uint8_t hash[32]) {
    static const char digits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (size_t i = 0; i < 32; ++i) {
        text[2 * i] = digits[hash[i] >> 4];
        text[2 * i + 1] = digits[hash[i] & 15];
    }
    return text;
}

// The size of each part goes in before its bytes, so the border between level and meta counts:
// "ab" with "c" and "a" with "bc" hold the same letters but start with a size of 2 and of 1. The
// recorder and the verifier both come here, so a change makes recorded runs miss their levels.
void run_level_hash(const void* level, size_t level_size, const void* meta, size_t meta_size,
                    uint8_t out[32]) {
    Blake2b state;
    blake2b_init(&state, 32);
    uint8_t size_bytes[8];
    // The lowest byte goes first whatever the machine's own order is: a size of 300 gives 2c 01
    // and six zero bytes.
    for (int i = 0; i < 8; ++i) size_bytes[i] = (uint8_t)((uint64_t)level_size >> (8 * i));
    blake2b_update(&state, size_bytes, 8);
    blake2b_update(&state, level, level_size);
    for (int i = 0; i < 8; ++i) size_bytes[i] = (uint8_t)((uint64_t)meta_size >> (8 * i));
    blake2b_update(&state, size_bytes, 8);
    // An empty meta adds its size of 0 and nothing more, so a null pointer with size 0 is not
    // passed on.
    if (meta_size > 0) {
        blake2b_update(&state, meta, meta_size);
    }
    blake2b_final(&state, out);
}

// Fills run only when the whole text is accepted. After a failure in the line loop, run->frames
// holds the frames read so far while the other fields are as they were, so run must not be played
// then.
bool run_replay_parse(const char* text, size_t size, RunReplay* run, std::string* error) {
    if (size > RUN_REPLAY_MAX_BYTES) {
        *error = "larger than a run replay can be";
        return false;
    }
    // This is also what lets the loop below use memchr's result without a null check: with a
    // newline as the last byte, one is found from any p before text_end.
    if (size == 0 || text[size - 1] != '\n') {
        *error = "cut short: the file does not end with a newline";
        return false;
    }
    RunReplay out;
    std::vector<RunFrame> frames;
    // Borrows the caller's vector for its capacity, so that reading many runs into one RunReplay
    // need not allocate for each. Every return below has to swap it back, or the storage is lost
    // to the next call.
    frames.swap(run->frames);
    frames.clear();
    bool have_rules = false, have_level = false, have_clock = false, have_end = false;
    size_t line_number = 0;
    const char* p = text;
    const char* const text_end = text + size;
    while (p < text_end) {
        const char* nl = (const char*)memchr(p, '\n', (size_t)(text_end - p));
        Line line{p, nl};
        p = nl + 1;
        ++line_number;
        if (have_end) {
            run->frames.swap(frames);
            return fail(error, line_number, "nothing may follow the end line");
        }
        // A zero byte inside a number would end the string early for strtof and hide what follows
        // it. Refusing '\r' means that a file with CRLF line ends fails on its first line.
        if (memchr(line.p, '\0', (size_t)(line.end - line.p)) != nullptr ||
            memchr(line.p, '\r', (size_t)(line.end - line.p)) != nullptr) {
            run->frames.swap(frames);
            return fail(error, line_number, "a stray control character");
        }
        const char* w = nullptr;
        size_t n = 0;
        if (!take_word(&line, &w, &n)) {
            run->frames.swap(frames);
            return fail(error, line_number, "an empty line");
        }
        // The version is settled before any other line is read, so a file in another format gets
        // its own message and not one about an unknown line.
        if (line_number == 1) {
            uint32_t version = 0;
            const char* v = nullptr;
            size_t vn = 0;
            if (!word_is(w, n, "zelto-run") || !take_word(&line, &v, &vn) ||
                !parse_decimal(v, vn, 1000000, &version) || line.p != line.end) {
                run->frames.swap(frames);
                return fail(error, line_number, "not a run replay (expected 'zelto-run 1')");
            }
            if (version != RUN_REPLAY_FORMAT_VERSION) {
                run->frames.swap(frames);
                return fail(error, line_number, "a run replay of another format version");
            }
            continue;
        }
        // Frame lines start with their step and the header lines with a letter, so the first
        // character tells them apart.
        const bool is_digit = n > 0 && w[0] >= '0' && w[0] <= '9';
        if (is_digit) {
            // These three have no usable default. The other settings may be left out and then keep
            // the values a new RunReplay has.
            if (!have_rules || !have_level || !have_clock) {
                run->frames.swap(frames);
                return fail(error, line_number, "a frame before the rules, level and clock lines");
            }
            // Checked before the push, so a run may have exactly RUN_REPLAY_MAX_FRAMES frames; the
            // recorder stops at the same count.
            if (frames.size() >= RUN_REPLAY_MAX_FRAMES) {
                run->frames.swap(frames);
                return fail(error, line_number, "more frames than a run replay holds (108000)");
            }
            RunFrame frame{};
            const char *l = nullptr, *s = nullptr, *pic = nullptr;
            size_t ln = 0, sn = 0, pn = 0;
            // The state hash must be written with all its 16 digits, so one that lost digits is
            // refused and not read as a smaller number.
            if (!parse_decimal(w, n, UINT32_MAX, &frame.step) || !take_word(&line, &l, &ln) ||
                !parse_latch(l, ln, &frame) || !take_word(&line, &s, &sn) || sn != 16 ||
                !parse_hex64(s, sn, 16, &frame.state) || !take_word(&line, &pic, &pn) ||
                line.p != line.end) {
                run->frames.swap(frames);
                return fail(error, line_number,
                            "a frame is '<step> <make>/<press>/<break> <state> <picture>'");
            }
            // The pictures setting cannot change from here on, since header lines are refused
            // after the first frame. So a run has a hash in all its frames or a dash in all of
            // them.
            if (out.pictures ? !(pn == 16 && parse_hex64(pic, pn, 16, &frame.picture))
                             : !word_is(pic, pn, "-")) {
                run->frames.swap(frames);
                return fail(error, line_number,
                            out.pictures ? "the picture hash must be 16 hex digits"
                                         : "a run without pictures has '-' for each picture");
            }
            frames.push_back(frame);
            continue;
        }
        if (!frames.empty() && !word_is(w, n, "end")) {
            run->frames.swap(frames);
            return fail(error, line_number, "a header line after the first frame");
        }
        const char* v = nullptr;
        size_t vn = 0;
        if (word_is(w, n, "rules")) {
            // A second rules line fails as a broken one does, so the version cannot be replaced
            // further down.
            if (have_rules || !take_word(&line, &v, &vn) ||
                !parse_decimal(v, vn, 1000000, &out.rules) || line.p != line.end) {
                run->frames.swap(frames);
                return fail(error, line_number, "expected 'rules <version>' once");
            }
            have_rules = true;
        } else if (word_is(w, n, "build")) {
            // Takes the rest of the line, spaces included; take_word has already passed the one
            // space after "build".
            out.build.assign(line.p, (size_t)(line.end - line.p));
            if (out.build.size() > 200) {
                run->frames.swap(frames);
                return fail(error, line_number, "the build's name is too long");
            }
        } else if (word_is(w, n, "level")) {
            // The length is tested first because run_level_hash_parse reads 64 characters without
            // knowing where the word ends.
            if (have_level || !take_word(&line, &v, &vn) || vn != 64 ||
                !run_level_hash_parse(v, out.level)) {
                run->frames.swap(frames);
                return fail(error, line_number,
                            have_level ? "a run replay plays one level: a second level line"
                                       : "expected 'level <64 hex digits> <name>'");
            }
            // What is left is the name, which may hold spaces or be empty. The level is found by
            // its hash, so the name decides nothing here.
            out.level_name.assign(line.p, (size_t)(line.end - line.p));
            if (out.level_name.size() > 200) {
                run->frames.swap(frames);
                return fail(error, line_number, "the level's name is too long");
            }
            have_level = true;
        } else if (word_is(w, n, "start")) {
            const char* k = nullptr;
            size_t kn = 0;
            // A start line is a key and one value, no more. When it is not, ok is false and each
            // branch is passed over down to the last one, which reports it.
            const bool ok =
                take_word(&line, &k, &kn) && take_word(&line, &v, &vn) && line.p == line.end;
            std::string value = ok ? std::string(v, vn) : std::string();
            if (ok && word_is(k, kn, "clock")) {
                if (value == "headless")
                    out.clock = RUN_CLOCK_HEADLESS;
                else if (value == "steady")
                    out.clock = RUN_CLOCK_STEADY;
                else if (value == "wall")
                    out.clock = RUN_CLOCK_WALL;
                else {
                    run->frames.swap(frames);
                    return fail(error, line_number, "the clock is headless, steady or wall");
                }
                have_clock = true;
            } else if (ok && word_is(k, kn, "target")) {
                // The word is not zero-terminated, so strtof works on the copy in value. It must
                // use up all of it: "12.5" passes and "12.5s" leaves end on the 's'. Infinities,
                // NaN, results out of a float's range, negatives other than -1 and anything above
                // 600 are refused.
                char* end = nullptr;
                errno = 0;
                const float t = strtof(value.c_str(), &end);
                if (end == value.c_str() || *end != '\0' || errno != 0 || !isfinite(t) ||
                    (t < 0.0f && !float_equal(t, -1.0f)) || t > 600.0f) {
                    run->frames.swap(frames);
                    return fail(error, line_number, "the target is seconds, or -1 for none");
                }
                out.target = t;
            } else if (ok && word_is(k, kn, "elapsed")) {
                if (!parse_hex32(v, vn, &out.elapsed_bits)) {
                    run->frames.swap(frames);
                    return fail(error, line_number, "elapsed is a float's bits in hex");
                }
            } else if (ok && word_is(k, kn, "held")) {
                if (!parse_hex32(v, vn, &out.held)) {
                    run->frames.swap(frames);
                    return fail(error, line_number, "held is a hex mask of buttons");
                }
            } else if (ok && word_is(k, kn, "player")) {
                // Counting the commas first fixes the number of parts, so the loop below finds a
                // comma after each value but the last, which runs to the end of the string. Two
                // commas in a row give an empty part, which parse_hex32 refuses.
                bool good =
                    (size_t)std::count(value.begin(), value.end(), ',') == RUN_CARRY_COUNT - 1;
                size_t at = 0;
                for (size_t i = 0; good && i < RUN_CARRY_COUNT; ++i) {
                    size_t stop = value.find(',', at);
                    if (stop == std::string::npos) stop = value.size();
                    good = parse_hex32(value.data() + at, stop - at, &out.carry[i]);
                    at = stop + 1;
                }
                if (!good) {
                    run->frames.swap(frames);
                    return fail(error, line_number, "player is 10 hex values, comma-separated");
                }
            } else if (ok && word_is(k, kn, "pictures")) {
                if (value != "0" && value != "1") {
                    run->frames.swap(frames);
                    return fail(error, line_number, "pictures is 0 or 1");
                }
                out.pictures = value == "1";
            } else {
                run->frames.swap(frames);
                return fail(error, line_number,
                            "unknown starting setting (this build knows clock, target, elapsed, "
                            "held, pictures, player)");
            }
        } else if (word_is(w, n, "end")) {
            uint32_t count = 0;
            if (!take_word(&line, &v, &vn) || !parse_decimal(v, vn, UINT32_MAX, &count) ||
                line.p != line.end) {
                run->frames.swap(frames);
                return fail(error, line_number, "expected 'end <frames>'");
            }
            // Catches frame lines lost or added in the middle of the file. A count of 0 is refused
            // too, so a parsed run has at least one frame.
            if (count != frames.size() || count == 0) {
                run->frames.swap(frames);
                return fail(error, line_number, "the end line's count is not the frames'");
            }
            have_end = true;
        } else {
            run->frames.swap(frames);
            return fail(error, line_number, "an unknown line");
        }
    }
    // The newline test at the top finds a file cut inside a line; this finds one cut between two
    // lines.
    if (!have_end) {
        run->frames.swap(frames);
        return fail(error, line_number, "cut short: no end line");
    }
    // The frames join the header only now, and the move then gives the caller both along with the
    // borrowed storage.
    out.frames.swap(frames);
    *run = std::move(out);
    return true;
}

// The buffer belongs to the caller and keeps its full size afterwards, so passing the same one
// again spares the allocation. Its size is not the file's: the length read is handed on
// separately.
bool run_replay_load(const char* path, std::string* buffer, RunReplay* run, std::string* error) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open: ") + strerror(errno);
        return false;
    }
    // One byte above the limit, so that a file of just the largest size, which is accepted, can be
    // told from a longer one.
    buffer->resize(RUN_REPLAY_MAX_BYTES + 1);
    size_t got = 0;
    while (got < buffer->size()) {
        const ssize_t n = read(fd, &(*buffer)[got], buffer->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read: ") + strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        got += (size_t)n;
    }
    close(fd);
    if (got > RUN_REPLAY_MAX_BYTES) {
        *error = "larger than a run replay can be";
        return false;
    }
    return run_replay_parse(buffer->data(), got, run, error);
}

// Writes the header in an order the parser accepts: rules, level, clock and pictures all stand
// before the first frame. Names are written as they are, so they must not hold a newline.
std::string run_replay_format(const RunReplay* run) {
    std::string text;
    text.reserve(256 + run->frames.size() * 64);
    // The longest frame line is 72 characters: 10 for the step, 26 for the three masks, 32 for two
    // hashes, 3 spaces and the newline. The names have no such bound and are joined as strings
    // instead.
    char line[160];
    snprintf(line, sizeof line, "zelto-run %d\nrules %u\n", RUN_REPLAY_FORMAT_VERSION, run->rules);
    text += line;
    if (!run->build.empty()) text += "build " + run->build + "\n";
    text += "level " + run_level_hash_hex(run->level) + " " + run->level_name + "\n";
    // Picked by the value of run->clock, so the order here must be that of the RUN_CLOCK_ values.
    static const char* const clocks[] = {"headless", "steady", "wall"};
    // Nine significant digits are enough for a float to be read back unchanged; the elapsed time
    // goes out as its bits in hex.
    snprintf(line, sizeof line,
             "start clock %s\nstart target %.9g\nstart elapsed %x\nstart held %x\n"
             "start pictures %d\n",
             clocks[run->clock], (double)run->target, run->elapsed_bits, run->held,
             run->pictures ? 1 : 0);
    text += line;
    text += "start player ";
    for (size_t i = 0; i < RUN_CARRY_COUNT; ++i) {
        snprintf(line, sizeof line, i == 0 ? "%x" : ",%x", run->carry[i]);
        text += line;
    }
    text += "\n";
    for (const RunFrame& f : run->frames) {
        if (run->pictures) {
            snprintf(line, sizeof line, "%u %x/%x/%x %016llx %016llx\n", f.step, f.make, f.press,
                     f.broke, (unsigned long long)f.state, (unsigned long long)f.picture);
        } else {
            snprintf(line, sizeof line, "%u %x/%x/%x %016llx -\n", f.step, f.make, f.press, f.broke,
                     (unsigned long long)f.state);
        }
        text += line;
    }
    snprintf(line, sizeof line, "end %zu\n", run->frames.size());
    text += line;
    return text;
}

// first_unsteady counts from 1, as the frame numbers in the verdicts do: a wrong step at index 2
// gives 3, and 0 means that each step was RUN_STEADY_STEP. A run on the wall clock returns false
// even then, with first_unsteady at 0.
bool run_replay_steady(const RunReplay* run, uint32_t* first_unsteady) {
    for (size_t i = 0; i < run->frames.size(); ++i) {
        if (run->frames[i].step != RUN_STEADY_STEP) {
            *first_unsteady = (uint32_t)(i + 1);
            return false;
        }
    }
    *first_unsteady = 0;
    return run->clock != RUN_CLOCK_WALL;
}
