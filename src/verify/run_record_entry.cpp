// ZELTO_RECORD_RUN=FILE: every run that touches its goal is written to FILE, in place of the
// one before (FILE.part, then renamed), so FILE holds the last finished run.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "entry/run_record.h"
#include "platform/common/frame_hash.h"
#include "platform/host.h"
#include "platform/system.h"
#include "verify/run_record.h"

// The recorder and the file it writes to. A null hook stands for recording being off, and the
// before and after calls then do nothing.
struct RunRecordHook_st {
    RunRecorder recorder;
    std::string path;
};

RunRecordHook* run_record_open(void) {
    const char* path = getenv("ZELTO_RECORD_RUN");
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    // A folder could not be replaced by the rename, which would come to light only after a whole
    // run had been played, so it is refused at the start.
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        fprintf(stderr, "%s: ZELTO_RECORD_RUN: '%s' is a folder\n", program_invocation_short_name,
                path);
        exit(2);
    }
    RunRecordHook* hook = new RunRecordHook_st();
    hook->path = path;
    // The pictures are the console's only with the extras off; with them on, a run carries its
    // states alone.
    run_recorder_init(&hook->recorder, system_option(SYSTEM_OPTION_EXTRAS) == 0,
                      ZELTO_REPLAY_BUILD);
    return hook;
}

void run_record_before(RunRecordHook* hook, const GameFrame* frame, const GameState* game) {
    if (hook != nullptr) {
        run_recorder_before(&hook->recorder, frame, game);
    }
}

// Puts the text in the .part file and renames it over path, so path holds either the old run or
// the whole new one. If a step fails, the .part is removed and the program ends with status 1.
static void run_record_write(const std::string& path, const std::string& text, size_t frames) {
    const std::string part = path + ".part";
    // O_EXCL refuses a name that exists, so a .part left by an earlier process has to go first.
    unlink(part.c_str());
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A short write goes on from done; a write of 0 bytes counts as a failure, or the loop
        // could go round for ever.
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
    fprintf(stderr, "%s: run recorded: %zu frames\n", program_invocation_short_name,
            frames);
}

void run_record_after(RunRecordHook* hook, const GameState* game) {
    if (hook == nullptr) {
        return;
    }
    uint64_t picture = 0;
    // The displayed buffer is hashed only when the result will be stored, which spares the work in
    // the menu and in runs without pictures.
    if (hook->recorder.recording && hook->recorder.pictures) {
        picture = frame_hash_picture(FRAME_HASH_XXH3, host_displayed_buffer(), 512);
    }
    if (run_recorder_after(&hook->recorder, game, picture)) {
        run_record_write(hook->path, run_replay_format(&hook->recorder.run),
                         hook->recorder.run.frames.size());
    }
}
