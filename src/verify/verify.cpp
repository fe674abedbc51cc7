/*
 * Plays recorded runs through the game itself and gives a verdict on each. verify_start sets the
 * game up, the verify_add functions fill a table of levels found by content hash, and verify_run
 * loads the run's level, feeds it the recorded buttons and steps, and compares the state after
 * each frame. Levels have to be added before the runs that need them. One static verifier holds
 * the game, the pad's state and the buffers, so runs must go one after another.
 */
#include "verify/verify.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "frame/game_frame.h"
#include "level/level.h"
#include "level/level_clock.h"
#include "platform/common/frame_hash.h"
#include "platform/host.h"
#include "save/save.h"
#include "states/level_state.h"
#include "utils/input.h"
#include "verify/run_state.h"

namespace {

// The files' bytes are kept whole because host_file_serve is given pointers into them; a map
// leaves its entries in place when others are added.
struct KnownLevel {
    std::string name;
    std::string level;
    std::string meta;
};

// One game serves all the runs, so verify_run sets its starting values anew each time. The file
// buffer and the parsed run stay here to keep their storage from file to file.
struct Verifier {
    bool started = false;
    GameState game = {};
    GameFrame frame = {};
    RunStateHasher hasher;
    std::map<std::string, KnownLevel> levels; // by the content hash's bytes
    std::string file_buffer;
    RunReplay run;
    uint32_t down = 0; // the buttons the pad holds
    // A save of the verifier's own that follows a run for its ghost, as the game's save does;
    // it keeps nothing and writes nothing (no run is ever stored by its menu). Made on first use.
    Save* follower = nullptr;
};

Verifier verifier;

// Processor time and not time on the wall, so a busy machine does not use up a run's limit. It
// counts the whole process, hence verify_run works with differences.
double cpu_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

bool read_file(const char* path, size_t limit, std::string* out, std::string* error) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string(path) + ": " + strerror(errno);
        return false;
    }
    out->clear();
    char block[65536];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string(path) + ": " + strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(block, (size_t)n);
        // Tested after each block, so a file of exactly the limit passes and a larger one is given
        // up at most one block beyond it.
        if (out->size() > limit) {
            *error = std::string(path) + ": too large for a level";
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

// The pad as the run's latch has it: the game's next read gives exactly make, press and broke
// when a pad can give them.
void feed_pad(uint32_t make, uint32_t press, uint32_t broke) {
    uint32_t down = verifier.down;
    // A held button that broke goes up before the presses, so one released and pressed again
    // within a frame gives both edges: with down, make, press and broke all 1, it goes up, then
    // down, and ends held.
    const uint32_t up_first = broke & down;
    host_pad_release(up_first);
    down &= ~up_first;
    host_pad_press(make);
    down |= make;
    // A button that was up and has both edges was tapped: with down 0, make 1, broke 1 and press
    // 0, it goes down above and up again here.
    const uint32_t tapped = make & broke & ~up_first;
    host_pad_release(tapped);
    down &= ~tapped;
    // Brings the pad to the recorded press even where the edges do not lead there, so the next
    // frame starts from the recorded buttons.
    host_pad_release(down & ~press);
    host_pad_press(press & ~down);
    verifier.down = press;
}

std::string frame_verdict(const char* what, uint32_t frame) {
    char text[64];
    snprintf(text, sizeof text, "%s %u", what, frame);
    return text;
}

const size_t level_limit = 4u * 1024u * 1024u;

// The follower, ready for a run that begins: no level followed yet.
Save* follower_begin(void) {
    // The struct and its sample buffer are allocated once and reused by later runs; only the
    // fields set below are put back for each. Running out of memory ends the process.
    if (verifier.follower == nullptr) {
        verifier.follower = (Save*)calloc(1, sizeof(Save));
        GhostSample* samples = (GhostSample*)calloc(GHOST_MAX_SAMPLES, sizeof(GhostSample));
        if (verifier.follower == nullptr || samples == nullptr) {
            fprintf(stderr, "zelto-verify: out of memory for a ghost\n");
            abort();
        }
        verifier.follower->run.samples = samples;
        verifier.follower->run.capacity = GHOST_MAX_SAMPLES;
    }
    Save* save = verifier.follower;
    save->run_level = _LEVEL_ID_COUNT_;
    save->run.n_samples = 0;
    save->run_clock = 0.0f;
    save->goal_seen = 0;
    save->goal_pending = 0;
    return save;
}

// Leaves an empty string when the follower has no samples.
void follower_samples(const Save* save, std::string* ghost) {
    ghost->clear();
    if (save->run.n_samples == 0) {
        return;
    }
    // Room for the longest words at once, so that the samples are formatted once (their
    // numbers' formatting is most of a ghost's cost); measured again only if they do not fit.
    ghost->resize(save->run.n_samples * 64 + 1);
    // The length returned is taken as that of the whole text without its closing zero, so a length
    // equal to the size already means it was cut. Ten samples get 641 bytes: a text of 640 fits,
    // and one of 641 is formatted again with 642.
    size_t length = ghost_run_format_samples(&save->run, ' ', &(*ghost)[0], ghost->size());
    if (length >= ghost->size()) {
        ghost->resize(length + 1);
        length = ghost_run_format_samples(&save->run, ' ', &(*ghost)[0], ghost->size());
    }
    ghost->resize(length);
}

} // namespace

// Works once; a later call returns at the top, even with another disc_dir.
void verify_start(const char* disc_dir) {
    if (verifier.started) {
        return;
    }
    // The runs are driven from here: nothing of the environment may feed the pad, end the game,
    // keep a save or draw the extras.
    for (const char* name :
         {"ZELTO_INPUT", "ZELTO_FRAMES", "ZELTO_CAPTURE", "ZELTO_CAPTURE_FRAMES",
          "ZELTO_FRAME_HASHES", "ZELTO_CLOCK_START", "ZELTO_RECORD", "ZELTO_RECORD_VERSION",
          "ZELTO_REPLAY", "ZELTO_MS0", "ZELTO_EXTRAS", "ZELTO_GHOST", "ZELTO_RECORD_RUN",
          "ZELTO_AUDIO_LOG", "ZELTO_IO_FAULT"}) {
        unsetenv(name);
    }
    // The list above does not clear ZELTO_UMD0, so a null disc_dir leaves it as the caller's
    // environment has it.
    if (disc_dir != nullptr) {
        setenv("ZELTO_UMD0", disc_dir, 1);
    }
    verifier.started = true;
    game_frame_init(&verifier.frame, &verifier.game);
    // The loading frame: the sprites, once.
    game_frame_run(&verifier.frame, &verifier.game, 0, nullptr, nullptr);
}

void verify_add_level_bytes(const std::string& name, const std::string& level,
                            const std::string& meta, uint8_t hash[32]) {
    run_level_hash(level.data(), level.size(), meta.data(), meta.size(), hash);
    // The key is the 32 raw bytes with their length given, since a hash may contain zero bytes.
    // The same content added again replaces the entry, and the last name stays.
    verifier.levels[std::string((const char*)hash, 32)] = KnownLevel{name, level, meta};
}

bool verify_add_level(const char* path, std::string* error) {
    std::string level, meta;
    if (!read_file(path, level_limit, &level, error)) {
        return false;
    }
    std::string meta_path = path;
    if (meta_path.size() > 6 && meta_path.compare(meta_path.size() - 6, 6, ".level") == 0) {
        meta_path.resize(meta_path.size() - 6);
    }
    meta_path += ".meta";
    std::string ignored;
    // A level may have no .meta and is then hashed with an empty one, as the recorder does. One
    // that exists but cannot be read is an error, since the hash would be that of another level.
    if (access(meta_path.c_str(), F_OK) == 0 &&
        !read_file(meta_path.c_str(), level_limit, &meta, error)) {
        return false;
    }
    (void)ignored;
    uint8_t hash[32];
    const char* slash = strrchr(path, '/');
    verify_add_level_bytes(slash != nullptr ? slash + 1 : path, level, meta, hash);
    return true;
}

bool verify_add_levels(const char* folder, std::string* error) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        *error = std::string(folder) + ": " + strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The size test leaves out a file called just ".level".
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".level") == 0) {
            names.push_back(name);
        }
    }
    closedir(dir);
    for (const std::string& name : names) {
        // The first level that fails ends the loop; those added before it stay in the table.
        if (!verify_add_level((std::string(folder) + "/" + name).c_str(), error)) {
            return false;
        }
    }
    return true;
}

// Gives its answer in result->verdict, where an empty string means undecided: the frame loop goes
// on only while it is empty, and the code after the loop fills it in if no frame did. hooks and
// ghost may be null. The early returns leave the ghost empty and cpu_seconds at 0.
void verify_run(const RunReplay* run, VerifyMode mode, double cpu_limit, VerifyResult* result,
                const VerifyHooks* hooks, std::string* ghost) {
    const double cpu_start = cpu_now();
    Save* follower = ghost != nullptr ? follower_begin() : nullptr;
    if (ghost != nullptr) {
        ghost->clear();
    }
    result->verdict.clear();
    result->rules = run->rules;
    memcpy(result->level, run->level, 32);
    result->has_level = true;
    result->finished = false;
    result->time = 0.0f;
    result->frames = 0;
    result->pictures_checked = false;
    result->cpu_seconds = 0.0;
    if (run->rules != RUN_RULES_VERSION) {
        result->verdict = "other rules";
        return;
    }
    const auto known = verifier.levels.find(std::string((const char*)run->level, 32));
    if (known == verifier.levels.end()) {
        result->verdict = "level not found";
        return;
    }
    GameState* game = &verifier.game;
    // The run's level, played from level 1's place as the menu's first button would.
    const char* path = all_leveles[LEVEL_ID_ONE].path;
    // Comes before the load, which then finds the run's level under level one's path.
    host_file_serve(path, known->second.level.data(), known->second.level.size());
    game->state_id = GAME_STATE_LEVEL;
    game->store_time = 0;
    game->paused = 0;
    level_state_load_level(game, LEVEL_ID_ONE, run->target);
    if (game->level_failed) {
        game->state_id = GAME_STATE_MENU;
        result->verdict = "malformed: the game refuses the level file";
        return;
    }
    // The recorder takes these values once the level is entered and before its first step, so they
    // are put back at the same point, after the load.
    memcpy(&game->delta_accumulated, &run->elapsed_bits, sizeof(float));
    run_carry_apply(game, run->carry);
    host_pad_reset(run->held);
    verifier.down = run->held;
    if (hooks != nullptr && hooks->after_load != nullptr) {
        hooks->after_load(game, hooks->context);
    }
    // Follows the hook, so changes the hook makes to the level count in the walls' hash.
    run_state_begin(&verifier.hasher, game);
    const bool draw = mode == VERIFY_FULL;
    const bool pictures = draw && run->pictures;
    result->pictures_checked = pictures;
    const size_t count = run->frames.size();
    bool finished = false;
    for (size_t i = 0; i < count && result->verdict.empty(); ++i) {
        const RunFrame& f = run->frames[i];
        const uint32_t number = (uint32_t)(i + 1);
        if (finished) {
            // The goal was touched before the run's last frame.
            result->verdict = frame_verdict("differs at frame", number);
            break;
        }
        // The clock is read before frames 256, 512 and so on, not in each one. A run shorter than
        // 256 frames therefore ends without being held to the limit.
        if ((i & 255) == 255 && cpu_now() - cpu_start > cpu_limit) {
            result->verdict = "cpu limit";
            break;
        }
        feed_pad(f.make, f.press, f.broke);
        // The game sees a frame that lasts end - start, the difference the recorder stored as the
        // step.
        verifier.frame.start = 0;
        verifier.frame.end = f.step;
        // Taken before the step, so that the timer's start is seen in the same frame as the
        // recorder saw it.
        const bool ending = game->end_level_timer.running != 0;
        if (hooks != nullptr && hooks->before_frame != nullptr) {
            hooks->before_frame(game, number, hooks->context);
        }
        game_frame_run(&verifier.frame, game, draw ? 1 : 0,
                       hooks != nullptr ? hooks->before_show : nullptr,
                       hooks != nullptr ? hooks->context : nullptr);
        result->frames = number;
        // Stands before the comparison, so the follower also sees a frame that is then found to
        // differ.
        if (follower != nullptr && game->state_id == GAME_STATE_LEVEL) {
            // As the game's frame has its save follow the state that updated: the level's.
            save_after_step(follower, game, GAME_STATE_LEVEL, 0);
        }
        // The latch is compared too, which catches button edges that no pad could have given. The
        // hash comes last, as the costliest of these tests, and is worked out only if the others
        // pass.
        if (latch.uiMake != f.make || latch.uiPress != f.press || latch.uiBreak != f.broke ||
            game->state_id != GAME_STATE_LEVEL ||
            run_state_hash(&verifier.hasher, game) != f.state) {
            result->verdict = frame_verdict("differs at frame", number);
            break;
        }
        if (pictures &&
            frame_hash_picture(FRAME_HASH_XXH3, host_displayed_buffer(), 512) != f.picture) {
            result->verdict = frame_verdict("differs at frame", number);
            break;
        }
        if (!ending && game->end_level_timer.running) {
            finished = true;
            result->time = game->level->level_clock.current_time;
        }
    }
    // Back to the menu, as a run dropped from the pause would go.
    game->state_id = GAME_STATE_MENU;
    game->end_level_timer.running = 0;
    // The time is already set when the goal is touched, but the picture of that frame or a frame
    // after it may still end the run. finished then stays false, and the JSON gives null for the
    // time.
    result->finished = finished && result->verdict.empty();
    if (result->verdict.empty()) {
        uint32_t unsteady = 0;
        if (!finished) {
            result->verdict = "did not finish";
        } else if (!run_replay_steady(run, &unsteady)) {
            // The run matched and reached its goal, so finished stays true and its time is still
            // reported.
            result->verdict = "not steady";
        } else {
            result->verdict = "verified";
        }
    }
    if (follower != nullptr) {
        follower_samples(follower, ghost);
    }
    result->cpu_seconds = cpu_now() - cpu_start;
}

void verify_file(const char* path, VerifyMode mode, double cpu_limit, VerifyResult* result,
                 std::string* ghost) {
    std::string error;
    if (!run_replay_load(path, &verifier.file_buffer, &verifier.run, &error)) {
        *result = VerifyResult{};
        result->verdict = "malformed: " + error;
        if (ghost != nullptr) {
            ghost->clear();
        }
        return;
    }
    verify_run(&verifier.run, mode, cpu_limit, result, nullptr, ghost);
}

static void json_string(std::string* out, const std::string& text) {
    *out += '"';
    for (const char byte : text) {
        const unsigned char c = (unsigned char)byte;
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += (char)c;
        } else if (c < 0x20 || c == 0x7f) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            *out += esc;
        } else {
            *out += (char)c; // other bytes as they are: a name's UTF-8 stays readable
        }
    }
    *out += '"';
}

// A null ghost leaves the key out, while an empty one is written as an empty string.
std::string verify_result_json(const char* file, const VerifyResult* r, const std::string* ghost) {
    std::string out = "{\"file\":";
    json_string(&out, file);
    out += ",\"level\":";
    if (r->has_level) {
        json_string(&out, run_level_hash_hex(r->level));
    } else {
        out += "null";
    }
    char text[160];
    snprintf(text, sizeof text, ",\"rules\":%u,\"verdict\":", r->rules);
    out += text;
    json_string(&out, r->verdict);
    if (r->finished) {
        const LevelClockFormatted f = level_clock_format(r->time);
        uint32_t bits = 0;
        // The bits go beside the readable time, which stops at milliseconds, so two times can be
        // compared exactly: 0.5 is written as 3f000000.
        memcpy(&bits, &r->time, sizeof bits);
        snprintf(text, sizeof text, ",\"time\":\"%u:%02u.%03u\",\"time_bits\":\"%08x\"",
                 (unsigned)f.minutes, (unsigned)f.seconds, (unsigned)f.milliseconds, bits);
        out += text;
    } else {
        out += ",\"time\":null,\"time_bits\":null";
    }
    snprintf(text, sizeof text, ",\"frames\":%u,\"pictures\":%s,\"cpu_ms\":%.3f", r->frames,
             r->pictures_checked ? "true" : "false", r->cpu_seconds * 1000.0);
    out += text;
    if (ghost != nullptr) {
        out += ",\"ghost\":";
        json_string(&out, *ghost);
    }
    out += '}';
    return out;
}
