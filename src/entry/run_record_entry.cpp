// ZELTO_RECORD_RUN=FILE: every run that touches its goal is written to FILE, in place of the
// one before (FILE.part, then renamed), so FILE holds the last finished run.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "assets/assets.h"
#include "entry/run_record_hook.h"
#include "level/level.h"
#include "platform/common/board_host.h"
#include "platform/common/frame_hash.h"
#include "platform/common/io_host.h"
#include "platform/host.h"
#include "platform/io.h"
#include "platform/system.h"
#include "verify/run_record.h"
#include "verify/run_replay.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The rules version a run replay recorded here names: the boards the page lists are keyed by it.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t web_run_rules(void) {
    return RUN_RULES_VERSION;
}
#endif

struct RunRecordHook_st {
    RunRecorder recorder;
    std::string path;      // ZELTO_RECORD_RUN, or empty
    const GameState* game; // the game whose frames are recorded
};

static RunRecordHook* run_record_hook = nullptr;

static uint64_t run_record_picture(const RunRecordHook* hook) {
    if (!hook->recorder.recording || !hook->recorder.pictures) {
        return 0;
    }
    return frame_hash_picture(FRAME_HASH_XXH3, host_displayed_buffer(), 512);
}

// The save's call, from the frame that touched the goal: the run, finished with this frame.
static int run_record_save(const char* path) {
    RunRecordHook* hook = run_record_hook;
    if (hook == nullptr || hook->game == nullptr) {
        return -ENODEV;
    }
    run_recorder_after(&hook->recorder, hook->game, run_record_picture(hook));
    if (!hook->recorder.finished_now) {
        return -ENODEV;
    }
    const std::string text = run_replay_format(&hook->recorder.run);
    return io_write_new_file(path, text.data(), text.size());
}

RunRecordHook* run_record_open(void) {
    // The boards are found by the content of the game's level files.
    std::string level_paths[_LEVEL_ID_COUNT_];
    for (size_t i = 0; i < _LEVEL_ID_COUNT_; ++i) {
        level_paths[i] = all_leveles[i].path;
    }
    board_host_set_levels(level_paths, _LEVEL_ID_COUNT_, RUN_RULES_VERSION);
    const char* path = getenv("ZELTO_RECORD_RUN");
    const bool to_file = path != nullptr && path[0] != '\0';
    // Recorded while a save is kept, for its best runs, or into ZELTO_RECORD_RUN.
    if (!to_file && system_option(SYSTEM_OPTION_SAVE) == 0) {
        return nullptr;
    }
    struct stat st;
    if (to_file && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        fprintf(stderr, "%s: ZELTO_RECORD_RUN: '%s' is a folder\n", program_invocation_short_name,
                path);
        exit(2);
    }
    RunRecordHook* hook = new RunRecordHook_st();
    hook->path = to_file ? path : "";
    hook->game = nullptr;
    // The pictures are the console's only with the extras off; with them on, a run carries its
    // states alone.
    run_recorder_init(&hook->recorder, system_option(SYSTEM_OPTION_EXTRAS) == 0,
                      ZELTO_REPLAY_BUILD);
    // How the console's clock runs: the window's 60 Hz schedule unless told to use the
    // desktop's clock; zelto-headless's own. The steps themselves decide whether a run is steady.
    const char* clock = getenv("ZELTO_CLOCK");
    if (clock != nullptr && strcmp(clock, "wall") == 0) {
        hook->recorder.run.clock = RUN_CLOCK_WALL;
    } else if (strstr(program_invocation_short_name, "headless") != nullptr) {
        hook->recorder.run.clock = RUN_CLOCK_HEADLESS;
    } else {
        hook->recorder.run.clock = RUN_CLOCK_STEADY;
    }
    run_record_hook = hook;
    host_run_saver_set(run_record_save);
    return hook;
}

void run_record_before(RunRecordHook* hook, const GameFrame* frame, const GameState* game) {
    if (hook != nullptr) {
        hook->game = game;
        run_recorder_before(&hook->recorder, frame, game);
    }
}

static void run_record_write(const std::string& path, const std::string& text, size_t frames) {
    const std::string part = path + ".part";
    unlink(part.c_str());
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        done += ok ? (size_t)n : 0;
    }
    const int saved = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
    }
    if (ok && rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        fprintf(stderr, "%s: ZELTO_RECORD_RUN: cannot write '%s': %s\n",
                program_invocation_short_name, path.c_str(), strerror(errno ? errno : saved));
        unlink(part.c_str());
        exit(1);
    }
    fprintf(stderr, "%s: run recorded: %zu frames\n", program_invocation_short_name, frames);
}

// A finished run that beats the player's best on its board goes to the board's client, which
// signs, queues and sends it on its own thread; a slower one is not even formatted.
static void run_record_to_board(const RunRecordHook* hook, const GameState* game) {
    if (!board_host_on() || game->level == nullptr || game->level_id >= _LEVEL_ID_COUNT_) {
        return;
    }
    const RunReplay* run = &hook->recorder.run;
    const std::string board = run_level_hash_hex(run->level) + "/" + std::to_string(run->rules);
    const float time = game->level->level_clock.current_time;
    if (!board_host_wants_run(board, time)) {
        return;
    }
    BoardRunHandoff handed;
    handed.board = board;
    handed.time = time;
    handed.replay = run_replay_format(run);
    const char* level_path = all_leveles[game->level_id].path;
    if (system_level_key(level_path)[0] != '\0') {
        handed.served_path = level_path;
    }
    board_host_post_run(std::move(handed));
}

void run_record_entered(RunRecordHook* hook, const GameState* game) {
    if (hook != nullptr) {
        run_recorder_enter(&hook->recorder, game);
    }
}

void run_record_after(RunRecordHook* hook, const GameState* game) {
    if (hook == nullptr) {
        return;
    }
    run_recorder_after(&hook->recorder, game, run_record_picture(hook));
    if (hook->recorder.finished_now && !hook->path.empty()) {
        run_record_write(hook->path, run_replay_format(&hook->recorder.run),
                         hook->recorder.run.frames.size());
    }
    if (hook->recorder.finished_now) {
        run_record_to_board(hook, game);
    }
}
