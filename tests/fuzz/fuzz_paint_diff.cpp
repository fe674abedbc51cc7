// The fast painting against the reference painting, on random small levels and pad scripts.
// The input becomes a level (walls solid and ephemeral, near the screen, on its edges, far away
// and huge; objectives, a goal, a spawn) and up to 600 frames of pad (runs, jumps, slow motion,
// hook shots, reeling, pauses with the free camera, restarts, back to the menu). This process
// plays a fresh game on it with the default game library; a helper process,
// fuzz_paint_diff_reference beside this program, plays the same bytes with the reference game
// library. Every shown frame must be the same in both.
//
// The two game libraries define the same symbols, so the reference one lives in a program of
// its own. The helper is started once and kept: it reads each input from a pipe and answers
// with its hashes while this process plays the fast game, under the fuzzer's eyes.
//
// With ZELTO_PAINT_DIFF_DUMP=DIR, each input's level and script are also written to DIR, as a
// disc (DIR/disc) and an input script (DIR/input.txt) that zelto-headless and
// zelto-headless-reference play the same way. ZELTO_PAINT_DIFF_REFERENCE=PROGRAM runs another
// reference player in place of the one beside this program (another build's, or a test's).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "paint_diff_play.h"

extern char** environ;

namespace {

pid_t helper = -1;
int to_helper = -1;
int from_helper = -1;

std::string helper_path() {
    const char* chosen = getenv("ZELTO_PAINT_DIFF_REFERENCE");
    if (chosen != nullptr && chosen[0] != '\0') {
        return chosen;
    }
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    FUZZ_CHECK(n > 0, "cannot find this program's folder: %s", strerror(errno));
    std::string dir(exe, (size_t)n);
    return dir.substr(0, dir.find_last_of('/')) + "/fuzz_paint_diff_reference";
}

// At exit: the end of its input lets the helper finish and clean up after itself; one that
// does not within a few seconds is killed.
void stop_helper() {
    if (helper <= 0) {
        return;
    }
    close(to_helper);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(helper, nullptr, WNOHANG) == helper) {
            return;
        }
        usleep(10000);
    }
    kill(helper, SIGKILL);
    waitpid(helper, nullptr, 0);
}

void start_helper() {
    const std::string path = helper_path();
    FUZZ_CHECK(access(path.c_str(), X_OK) == 0,
               "the reference player %s cannot be run (build the target fuzz_paint_diff_reference)",
               path.c_str());
    int requests[2] = {-1, -1};
    int replies[2] = {-1, -1};
    FUZZ_CHECK(pipe2(requests, O_CLOEXEC) == 0 && pipe2(replies, O_CLOEXEC) == 0,
               "cannot make the pipes to the reference player: %s", strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[0], 0);
    posix_spawn_file_actions_adddup2(&actions, replies[1], 1);
    const std::string parent = std::to_string((long)getpid());
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(parent.c_str()),
                          nullptr};
    const int spawned = posix_spawn(&helper, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    FUZZ_CHECK(spawned == 0, "cannot start the reference player %s: %s", path.c_str(),
               strerror(spawned));
    close(requests[0]);
    close(replies[1]);
    to_helper = requests[1];
    from_helper = replies[0];
    atexit(stop_helper);
    // A helper that has died shows as a failed write or an early end of its answer.
    signal(SIGPIPE, SIG_IGN);
}

// Stops the run: the helper died or broke the protocol. One still running after a second is
// stopped.
[[noreturn]] void helper_failed(const char* what) {
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 100 && ended == 0; ++i) {
        ended = waitpid(helper, &status, WNOHANG);
        if (ended == 0) {
            usleep(10000);
        }
    }
    std::string how = "failed";
    if (ended == 0) {
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, 0);
        how = "was still running and is stopped";
    } else if (ended == helper) {
        how = WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                  : "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    helper = -1;
    FUZZ_CHECK(false, "the reference player %s: %s (its messages are above)", how.c_str(), what);
    abort();
}

void send_all(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(to_helper, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            helper_failed("it stopped reading");
        }
        p += n;
        size -= (size_t)n;
    }
}

void receive_all(void* data, size_t size) {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = read(from_helper, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            helper_failed("its answer ended early");
        }
        p += n;
        size -= (size_t)n;
    }
}

// Asks for the input's hashes (and, from capture_frame 1 on, that frame's picture).
void ask(const uint8_t* data, size_t size, uint32_t capture_frame) {
    const uint32_t header[2] = {capture_frame, (uint32_t)size};
    send_all(header, sizeof header);
    send_all(data, size);
}

std::vector<uint64_t> answer(uint32_t capture_frame, std::vector<uint8_t>* picture) {
    uint32_t n = 0;
    receive_all(&n, sizeof n);
    if (n > paint_diff::max_frames) {
        helper_failed("it announced too many frames");
    }
    std::vector<uint64_t> hashes(n);
    receive_all(hashes.data(), n * sizeof(uint64_t));
    if (capture_frame >= 1 && capture_frame <= n) {
        picture->resize(paint_diff::picture_bytes);
        receive_all(picture->data(), picture->size());
    }
    return hashes;
}

void dump(const paint_diff::Plan& plan, const char* dir) {
    const std::string disc = std::string(dir) + "/disc";
    mkdir(dir, 0755);
    mkdir(disc.c_str(), 0755);
    mkdir((disc + "/resources").c_str(), 0755);
    mkdir((disc + "/resources/levels").c_str(), 0755);
    for (const char* kind : {"sprites", "sounds"}) {
        const std::string link = disc + "/resources/" + kind;
        const std::string target = paint_diff::real_disc() + "/resources/" + kind;
        unlink(link.c_str());
        FUZZ_CHECK(symlink(target.c_str(), link.c_str()) == 0, "cannot link %s to %s: %s",
                   link.c_str(), target.c_str(), strerror(errno));
    }
    fuzz::write_file(disc + "/resources/levels/Level1.level", plan.level_file.data(),
                     plan.level_file.size());
    const std::string script = paint_diff::script_text(plan);
    fuzz::write_file(std::string(dir) + "/input.txt",
                     reinterpret_cast<const uint8_t*>(script.data()), script.size());
}

// Both pictures of the first frame that differs, compared pixel by pixel, then the stop.
[[noreturn]] void report_difference(const uint8_t* data, size_t size, const paint_diff::Plan& plan,
                                    uint32_t frame, uint64_t fast_hash, uint64_t reference_hash) {
    ask(data, size, frame);
    std::vector<uint8_t> reference_picture;
    answer(frame, &reference_picture);
    std::vector<uint8_t> fast_picture;
    paint_diff::play(plan, frame, &fast_picture);

    size_t differing = 0;
    int left = 480;
    int right = -1;
    int top = 272;
    int bottom = -1;
    std::string first;
    for (int y = 0; y < 272; ++y) {
        for (int x = 0; x < 480; ++x) {
            const uint8_t* f = &fast_picture[((size_t)y * 480 + (size_t)x) * 4];
            const uint8_t* r = &reference_picture[((size_t)y * 480 + (size_t)x) * 4];
            if (memcmp(f, r, 4) == 0) {
                continue;
            }
            ++differing;
            left = x < left ? x : left;
            right = x > right ? x : right;
            top = y < top ? y : top;
            bottom = y > bottom ? y : bottom;
            if (differing <= 8) {
                char line[160];
                snprintf(line, sizeof line, "\n  (%d, %d): reference %u,%u,%u,%u, fast %u,%u,%u,%u",
                         x, y, r[0], r[1], r[2], r[3], f[0], f[1], f[2], f[3]);
                first += line;
            }
        }
    }
    FUZZ_CHECK(false,
               "frame %u of %u differs: reference hash %016llx, fast hash %016llx; %zu pixels "
               "differ, in columns %d-%d, rows %d-%d:%s\n(ZELTO_PAINT_DIFF_DUMP=DIR writes the "
               "level and the script for zelto-headless)",
               frame, plan.frames, (unsigned long long)reference_hash,
               (unsigned long long)fast_hash, differing, left, right, top, bottom, first.c_str());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Set up at the first input, not before: libFuzzer's fork mode runs inputs only in the
    // processes it starts, and the game's platform takes over SIGINT and SIGTERM.
    paint_diff::setup();
    if (helper < 0) {
        start_helper();
    }
    const paint_diff::Plan plan = paint_diff::decode(data, size);
    const char* dump_dir = getenv("ZELTO_PAINT_DIFF_DUMP");
    if (dump_dir != nullptr && dump_dir[0] != '\0') {
        dump(plan, dump_dir);
    }

    // The helper plays its game while this process plays its own.
    ask(data, size, 0);
    const std::vector<uint64_t> fast = paint_diff::play(plan, 0, nullptr);
    const std::vector<uint64_t> reference = answer(0, nullptr);

    FUZZ_CHECK(fast.size() == plan.frames && reference.size() == plan.frames,
               "%u frames planned; the fast game showed %zu, the reference %zu", plan.frames,
               fast.size(), reference.size());
    for (size_t i = 0; i < fast.size(); ++i) {
        if (fast[i] != reference[i]) {
            report_difference(data, size, plan, (uint32_t)(i + 1), fast[i], reference[i]);
        }
    }
    return 0;
}
