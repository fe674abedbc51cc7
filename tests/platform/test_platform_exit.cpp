// Runs of the game that something outside it ends: a library's exit(), from another thread or
// from the game's own, and a recording that fills up. Each ends promptly with a message and a
// status that is not 0, and a recording under way still becomes a complete replay. The game runs
// in a child process of each test, as main runs it, on the headless console.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "game_harness.h"
#include "platform/common/host_options.h"
#include "platform/common/replay.h"
#include "platform/ctrl.h"
#include "platform/host.h"
#include "platform/kernel.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, under <build>/tests/platform_exit/, emptied first.
std::string work_dir(const std::string& name) {
    const fs::path dir = fs::path(ZELTO_BINARY_DIR) / "tests" / "platform_exit" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// A run that never ends would hold the test up for good: each child gives up after this long,
// killed by SIGALRM.
constexpr unsigned kChildSeconds = 30;

// The game recording into path, with mid_frame called in every frame.
[[noreturn]] void record(const std::string& path, const std::function<void(int)>& mid_frame) {
    alarm(kChildSeconds);
    setenv("ZELTO_RECORD", path.c_str(), 1);
    harness::run_until_exit([&](int frame) {
        // A player's run has its exit callback long before a library could end it; headless
        // frames can come before the callback thread has registered it.
        while (!kernel_exit_callback_registered()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        mid_frame(frame);
    });
}

// The replay at path played back; the status and message tell how it went.
[[noreturn]] void play(const std::string& path) {
    alarm(kChildSeconds);
    setenv("ZELTO_REPLAY", path.c_str(), 1);
    harness::run_until_exit([](int) {});
}

Replay load_replay(const std::string& path) {
    Replay replay = {};
    std::string error;
    EXPECT_TRUE(replay_load(path.c_str(), &replay, &error)) << error;
    return replay;
}

// A program that is not the game (no exit callback registered) may end by exit() while a thread
// sleeps in the kernel: nothing it leaves behind holds the end up.
TEST(ExitDeathTest, ExitWhileAThreadSleepsInTheKernelDoesNotHang) {
    EXPECT_EXIT(
        {
            alarm(kChildSeconds);
            const SceUID id = sceKernelCreateThread(
                "sleeper", [](SceSize, void*) { return sceKernelSleepThreadCB(); }, 17, 4000, 0,
                nullptr);
            sceKernelStartThread(id, 0, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A library gives up on a thread of its own (an audio server's, say): the game ends its run as
// if asked to quit, and the replay plays back to its last frame.
TEST(ExitDeathTest, ExitFromAnotherThreadLetsTheGameEndItsRun) {
    const std::string dir = work_dir("another_thread");
    const std::string path = dir + "/run.replay";
    EXPECT_EXIT(record(path,
                       [](int frame) {
                           if (frame == 20) {
                               std::thread([] { exit(3); }).detach();
                           }
                       }),
                testing::ExitedWithCode(3),
                "ended from inside a library \\(exit status 3\\)(.|\n)*replay recorded: ");
    EXPECT_FALSE(fs::exists(path + ".part")) << "the recording was left unfinished";
    const Replay replay = load_replay(path);
    EXPECT_GE(replay.frame_count, 20u) << "the frames shown before the exit";
    EXPECT_EXIT(play(path), testing::ExitedWithCode(0),
                "replay verified: " + std::to_string(replay.frame_count) + " frames");
}

// A library gives up on the game's own thread, in the middle of a frame (as Xlib does when the
// display goes, if nothing catches that): the game cannot finish the frame, so the run ends at
// once with the frames it showed. They all play back; the playback then tells that the game
// ended differently after the last one.
TEST(ExitDeathTest, ExitOnTheGamesThreadEndsAtOnceWithTheFramesShown) {
    const std::string dir = work_dir("game_thread");
    const std::string path = dir + "/run.replay";
    EXPECT_EXIT(record(path,
                       [](int frame) {
                           if (frame == 20) {
                               exit(0);
                           }
                       }),
                testing::ExitedWithCode(1),
                "ended from inside a library \\(exit status 0\\)(.|\n)*replay recorded: 19 frames");
    EXPECT_FALSE(fs::exists(path + ".part")) << "the recording was left unfinished";
    const Replay replay = load_replay(path);
    EXPECT_EQ(replay.frame_count, 19u);
    EXPECT_EXIT(play(path), testing::ExitedWithCode(1),
                "replay: after frame 19 the game differs \\(expected a clock reading, got the "
                "game's end\\)");
}

// Right tapped in every frame: the menu's highlight moves each time, so no two frames in a row
// are alike and every frame takes a line of the replay.
void tap_right(int) {
    host_pad_press(PSP_CTRL_RIGHT);
    host_pad_release(PSP_CTRL_RIGHT);
}

// A replay that would grow past what playback accepts: the game ends where it is still a whole
// one, and it plays back to that frame.
TEST(ExitDeathTest, ARecordingThatFillsUpEndsTheGameWithAPlayableReplay) {
    const std::string dir = work_dir("full");
    const std::string path = dir + "/run.replay";
    const uint64_t limit = 16384;
    EXPECT_EXIT(
        {
            host_replay_limit_set(limit);
            record(path, tap_right);
        },
        testing::ExitedWithCode(1),
        "ZELTO_RECORD: the replay is full at frame [0-9]+ \\(a replay holds at most 16384 "
        "bytes\\); the game ends here(.|\n)*replay recorded: [0-9]+ frames");
    ASSERT_TRUE(fs::exists(path));
    const uintmax_t size = fs::file_size(path);
    EXPECT_LE(size, limit);
    EXPECT_GT(size, limit / 2) << "the replay ended long before it was full";
    const Replay replay = load_replay(path);
    EXPECT_GT(replay.runs.size(), 100u) << "expected a line for each frame of the taps";
    EXPECT_EXIT(play(path), testing::ExitedWithCode(0),
                "replay verified: " + std::to_string(replay.frame_count) + " frames");
}

} // namespace
