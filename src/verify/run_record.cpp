/*
 * Builds a RunReplay from a level as it is played, one RunFrame for each game step, and tells the
 * caller when the goal has just been touched. Entering a level arms the recorder, which hashes the
 * level's files and copies the starting values; the next run_recorder_before turns armed into
 * recording, and run_recorder_after adds frames until the goal's timer starts or the level is
 * left. After run_recorder_init, the before and after calls go in pairs around each step. The
 * before call also prepares the hasher that the after call hashes the state with.
 */
#include "verify/run_record.h"

#include <string.h>

#include "level/level.h"
#include "platform/io.h"
#include "utils/input.h"

void run_recorder_init(RunRecorder* recorder, bool pictures, const char* build) {
    recorder->pictures = pictures;
    recorder->armed = false;
    recorder->recording = false;
    recorder->was_ending = false;
    recorder->step = 0;
    recorder->run = RunReplay{};
    recorder->run.build = build;
    recorder->state_before = GAME_STATE_LOAD;
    recorder->taken = false;
    recorder->finished_now = false;
}

// The whole file at a console path, or false when it cannot be read.
static bool run_record_read(const char* path, std::string* bytes) {
    bytes->clear();
    const SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0);
    if (fd < 0) {
        return false;
    }
    char block[16384];
    for (;;) {
        const int n = sceIoRead(fd, block, sizeof block);
        if (n < 0) {
            sceIoClose(fd);
            return false;
        }
        if (n == 0) break;
        bytes->append(block, (size_t)n);
    }
    sceIoClose(fd);
    return true;
}

// The level's name as the disc has it: its file's name without the folder and ".level".
static std::string run_record_level_name(const char* path) {
    const char* slash = strrchr(path, '/');
    std::string name = slash != nullptr ? slash + 1 : path;
    const size_t dot = name.rfind(".level");
    if (dot != std::string::npos && dot + 6 == name.size()) {
        name.resize(dot);
    }
    return name;
}

// Needs the level loaded and not yet stepped: it copies the clock's target, the time left over,
// the held buttons and the player's values as the first frame will find them. A level file that
// cannot be read leaves the recorder unarmed, so that run is skipped.
static void run_record_arm(RunRecorder* recorder, const GameState* game) {
    RunReplay* run = &recorder->run;
    const char* path = all_leveles[game->level_id].path;
    std::string level, meta;
    if (!run_record_read(path, &level)) {
        recorder->armed = false;
        return;
    }
    std::string meta_path = path;
    if (meta_path.size() > 6 && meta_path.compare(meta_path.size() - 6, 6, ".level") == 0) {
        meta_path.resize(meta_path.size() - 6);
    }
    meta_path += ".meta";
    // No readable .meta counts as an empty one, and the hash is then made with a size of 0 for it.
    if (!run_record_read(meta_path.c_str(), &meta)) {
        meta.clear();
    }
    run_level_hash(level.data(), level.size(), meta.data(), meta.size(), run->level);
    run->level_name = run_record_level_name(path);
    run->rules = RUN_RULES_VERSION;
    run->target = game->level->level_clock.target_time;
    // The bits are copied, not the number, so the text form can bring back the very same float.
    memcpy(&run->elapsed_bits, &game->delta_accumulated, sizeof run->elapsed_bits);
    run->held = latch.uiPress;
    run->pictures = recorder->pictures;
    run_carry_take(game, run->carry);
    // The last run's frames are dropped here and not when it finishes, so the caller can still
    // format them after run_recorder_after has returned true.
    run->frames.clear();
    recorder->armed = true;
}

void run_recorder_enter(RunRecorder* recorder, const GameState* game) {
    run_record_arm(recorder, game);
}

void run_recorder_before(RunRecorder* recorder, const GameFrame* frame, const GameState* game) {
    recorder->step = frame->end - frame->start;
    recorder->taken = false;
    recorder->finished_now = false;
    recorder->state_before = game->state_id;
    recorder->was_ending = game->end_level_timer.running != 0;
    // Armed lasts for one step: the run starts now or not at all.
    if (recorder->armed) {
        recorder->armed = false;
        recorder->recording = game->state_id == GAME_STATE_LEVEL && !game->level_failed;
        if (recorder->recording) {
            run_state_begin(&recorder->hasher, game);
        }
    }
}

bool run_recorder_after(RunRecorder* recorder, const GameState* game, uint64_t picture) {
    // A second call after the same step adds nothing, so one step cannot give two frames.
    if (recorder->taken) {
        return false;
    }
    recorder->taken = true;
    if (recorder->recording) {
        if (game->state_id != GAME_STATE_LEVEL || game->level_failed ||
            recorder->run.frames.size() >= RUN_REPLAY_MAX_FRAMES) {
            recorder->recording = false; // back in the menu without the goal, or too long
        } else {
            RunFrame f{};
            f.step = recorder->step;
            f.make = latch.uiMake;
            f.press = latch.uiPress;
            f.broke = latch.uiBreak;
            f.state = run_state_hash(&recorder->hasher, game);
            f.picture = recorder->pictures ? picture : 0;
            recorder->run.frames.push_back(f);
            // The frame is already stored, so a finished run's last frame is the one in which the
            // timer started.
            if (!recorder->was_ending && game->end_level_timer.running) {
                recorder->recording = false;
                recorder->finished_now = true;
                return true;
            }
        }
    }
    // This step began in the menu and ended in the level, so it is not part of the run; the next
    // step gives frame 1.
    if (recorder->state_before == GAME_STATE_MENU && game->state_id == GAME_STATE_LEVEL) {
        run_record_arm(recorder, game);
    }
    return false;
}
