// Faults the game must ride out, on the headless console: resources missing from the disc, a
// level file that turns to garbage between two visits, the microsecond clock wrapping in the
// middle of a level, and a quit signal that arrives in the middle of a frame.
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "committed_run.h"
#include "game_harness.h"
#include "level/level.h"
#include "platform/host.h"
#include "player/player.h"
#include "states/menu_state.h"
#include "utils/exit_callback.h"
#include "utils/float_exact.h"
#include "utils/input.h"

namespace {

namespace fs = std::filesystem;

// Only pictures and a sound that play needs no more of, and a level nobody needs: the run of
// level 2 still plays the same without them.
const char* const missing_files[] = {
    "sprites/Objective_Active3.sprite",
    "sprites/Goal_Active.sprite",
    "sounds/Chime_All.mp3",
    "levels/Level3.level",
};

std::string resource_path(const std::string& sub_path) {
    return std::string(ZELTO_RESOURCE_ROOT) + sub_path;
}

// The disc of these tests: a copy of the built one less the missing files, set up before the
// game starts. Start-up's messages are kept for the tests to look at.
class FaultDisc : public testing::Environment {
  public:
    static std::string resources; // the host folder the resource root maps to
    static std::string startup_output;

    void SetUp() override {
        const std::string root = ZELTO_RESOURCE_ROOT;
        const std::string parent = std::string(ZELTO_BINARY_DIR) + "/tests/faults";
        dir_ = parent + "/disc-" + std::to_string(getpid());
        const std::string& dir = dir_;
        fs::create_directories(parent);
        // Discs of earlier processes that ended without tearing down (a death test's child).
        // Other test processes come and go meanwhile, so nothing here may throw.
        std::error_code error;
        for (fs::directory_iterator it(parent, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.rfind("disc-", 0) == 0 && kill(atoi(name.c_str() + 5), 0) != 0) {
                std::error_code ignored;
                fs::remove_all(it->path(), ignored);
            }
        }
        fs::remove_all(dir);
        const bool stick = root.rfind("ms0:/", 0) == 0;
        resources = dir + "/" + root.substr(root.find(":/") + 2);
        fs::create_directories(resources);
        fs::copy(std::string(ZELTO_BINARY_DIR) + "/disc/resources", resources,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* file : missing_files) {
            fs::remove(resources + "/" + file);
        }
        setenv(stick ? "ZELTO_MS0" : "ZELTO_UMD0", dir.c_str(), 1);

        testing::internal::CaptureStdout();
        harness::game();
        fflush(stdout);
        startup_output = testing::internal::GetCapturedStdout();
        harness::frame(); // the loading frame: on to the menu
    }

    void TearDown() override { fs::remove_all(dir_); }

  private:
    std::string dir_;
};

std::string FaultDisc::resources;
std::string FaultDisc::startup_output;
testing::Environment* const fault_disc = testing::AddGlobalTestEnvironment(new FaultDisc);

GameState& state() {
    return harness::game().state;
}

void tap(unsigned button) {
    harness::frame(0, button);
}

void leave_to_menu() {
    if (state().state_id != GAME_STATE_LEVEL) {
        return;
    }
    if (!state().paused) {
        tap(INPUT_BUTTON_START);
    }
    tap(INPUT_BUTTON_CIRCLE);
    harness::frame();
}

// From the menu: highlight level n's button and press cross; then the frame after, in which
// the level play state either resets the level or goes back to the menu.
void choose_level(int level_number) {
    ASSERT_EQ(state().state_id, GAME_STATE_MENU) << "choosing a level from elsewhere";
    for (int i = 0; i < 14 && state().buttons.highlighted_idx != (size_t)(level_number - 1); ++i) {
        tap(INPUT_BUTTON_RIGHT);
    }
    tap(INPUT_BUTTON_CROSS);
    harness::frame();
}

// Standard output over a few frames of choosing a level.
std::string output_of_choosing(int level_number) {
    testing::internal::CaptureStdout();
    choose_level(level_number);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

TEST(MissingResources, EachIsReportedOnceAtStartUp) {
    std::string expected;
    for (const char* file : missing_files) {
        const std::string sub_path = file;
        if (sub_path.rfind("sprites/", 0) == 0) {
            expected += "Sprite " + resource_path(sub_path) + " couldn't be loaded\n";
        } else if (sub_path.rfind("sounds/", 0) == 0) {
            expected += "Sound " + resource_path(sub_path) + " couldn't be loaded\n";
        }
    }
    EXPECT_EQ(FaultDisc::startup_output, expected);
}

TEST(MissingResources, PlayGoesOnWithoutThem) {
    const std::string run = faults::committed_run(2);
    if (run.empty()) {
        GTEST_SKIP() << "level 2 has no committed run yet";
    }
    leave_to_menu();
    // Objectives switch on with a frame of their animation missing, and the goal opens without
    // its chime and its open picture: the run still ends at the goal.
    std::string why;
    EXPECT_TRUE(faults::play_committed_run(run, harness::frame, &why)) << why;
    EXPECT_GT(state().buttons_data[1].level_target_time, 0.0f)
        << "the menu keeps the run's time as level 2's next target";
}

TEST(MissingResources, AMissingLevelIsReportedAndTheMenuComesBack) {
    leave_to_menu();
    EXPECT_EQ(output_of_choosing(3),
              "Level " + resource_path("levels/Level3.level") + " couldn't be loaded\n");
    EXPECT_EQ(state().state_id, GAME_STATE_MENU) << "back to the menu after the message";
    harness::frames(10);
    EXPECT_EQ(state().state_id, GAME_STATE_MENU);

    EXPECT_EQ(output_of_choosing(1), "");
    ASSERT_EQ(state().state_id, GAME_STATE_LEVEL) << "another level is played as usual";
    harness::frames(60, INPUT_BUTTON_RIGHT);
    EXPECT_EQ(state().state_id, GAME_STATE_LEVEL);
}

typedef struct GarbageCase_st {
    const char* name;
    std::vector<uint8_t> (*make)(const std::vector<uint8_t>& good);
} GarbageCase;

const GarbageCase garbage_cases[] = {
    {"an empty file", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>(); }},
    {"the first half of the file",
     [](const std::vector<uint8_t>& good) {
         return std::vector<uint8_t>(good.begin(), good.begin() + (long)good.size() / 2);
     }},
    {"random bytes of the same length",
     [](const std::vector<uint8_t>& good) {
         std::mt19937 random(11);
         std::vector<uint8_t> bytes(good.size());
         for (uint8_t& b : bytes) {
             b = (uint8_t)random();
         }
         return bytes;
     }},
    {"an objective count beyond the file",
     [](const std::vector<uint8_t>& good) {
         std::vector<uint8_t> bytes = good;
         memset(bytes.data() + 20, 0xFF, 4);
         return bytes;
     }},
    {"a spawn that is not a number",
     [](const std::vector<uint8_t>& good) {
         std::vector<uint8_t> bytes = good;
         const uint8_t nan[4] = {0x00, 0x00, 0xC0, 0x7F};
         memcpy(bytes.data(), nan, 4);
         return bytes;
     }},
};

TEST(LevelFileTurnedToGarbage, BetweenTwoVisitsItIsReportedAndTheMenuComesBack) {
    const std::string path = FaultDisc::resources + "/levels/Level1.level";
    const std::vector<uint8_t> good = read_bytes(path);
    ASSERT_GE(good.size(), 32u) << "the built disc needs level 1";
    const std::string message =
        "Level " + resource_path("levels/Level1.level") + " couldn't be loaded\n";

    for (const GarbageCase& c : garbage_cases) {
        SCOPED_TRACE(c.name);
        leave_to_menu();
        EXPECT_EQ(output_of_choosing(1), "");
        ASSERT_EQ(state().state_id, GAME_STATE_LEVEL) << "the good file plays";
        harness::frames(30, INPUT_BUTTON_RIGHT);
        leave_to_menu();

        write_bytes(path, c.make(good));
        EXPECT_EQ(output_of_choosing(1), message);
        EXPECT_EQ(state().state_id, GAME_STATE_MENU) << "expected the menu right after the message";
        harness::frames(5);
        EXPECT_EQ(state().state_id, GAME_STATE_MENU);

        write_bytes(path, good);
        EXPECT_EQ(output_of_choosing(1), "");
        ASSERT_EQ(state().state_id, GAME_STATE_LEVEL) << "the file, good again, plays again";
        const Vec2 spawn = state().level->spawn_position;
        const Vec2 at = state().player->entity.position;
        EXPECT_TRUE(float_equal(at.x, spawn.x) && float_equal(at.y, spawn.y))
            << "expected the player at the spawn (" << spawn.x << ", " << spawn.y << "), got ("
            << at.x << ", " << at.y << ")";
    }

    // A folder where the file was cannot be opened at all.
    leave_to_menu();
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(output_of_choosing(1), message);
    EXPECT_EQ(state().state_id, GAME_STATE_MENU);
    fs::remove(path);
    write_bytes(path, good);
}

// Counts the frames whose clock readings straddle the wrap, and checks that every frame's
// readings are one blank apart.
struct ClockWatch {
    static uint64_t frames;
    static uint64_t wrapped;
    static uint64_t wrong;
    static uint64_t set_at; // the frame after which the clock is set near the wrap; 0: never
    static uint32_t set_to;

    static void frame(unsigned held, unsigned tapped) {
        harness::Game& g = harness::game();
        if (g.clock.end - g.clock.start != 16667u) {
            ++wrong;
        }
        wrapped += g.clock.end < g.clock.start ? 1 : 0;
        harness::frame(held, tapped);
        if (++frames == set_at) {
            host_clock_set(set_to);
        }
    }
};

uint64_t ClockWatch::frames = 0;
uint64_t ClockWatch::wrapped = 0;
uint64_t ClockWatch::wrong = 0;
uint64_t ClockWatch::set_at = 0;
uint32_t ClockWatch::set_to = 0;

TEST(ClockWrap, ALevelPlayedAcrossTheWrapTakesExactlyAsLongAsWithout) {
    const std::string run = faults::committed_run(2);
    if (run.empty()) {
        GTEST_SKIP() << "level 2 has no committed run yet";
    }
    leave_to_menu();
    harness::frame(); // a frame whose readings are one blank apart, as every later one
    std::string why;
    ASSERT_TRUE(faults::play_committed_run(run, ClockWatch::frame, &why)) << why;
    const float straight = state().buttons_data[1].level_target_time;
    ASSERT_EQ(ClockWatch::wrong, 0u) << "frames whose readings are not one blank apart";

    // 120 frames into the level the clock is put 3.5 blanks below 2^32: it wraps during the
    // fourth frame after.
    ClockWatch::frames = 0;
    ClockWatch::set_at = 120;
    ClockWatch::set_to = (uint32_t)(UINT64_C(4294967296) - 16667u * 3u - 8333u);
    ASSERT_TRUE(faults::play_committed_run(run, ClockWatch::frame, &why)) << why;
    const float across = state().buttons_data[1].level_target_time;

    EXPECT_EQ(ClockWatch::wrapped, 1u) << "one frame's readings straddle the wrap";
    EXPECT_EQ(ClockWatch::wrong, 0u) << "that frame's delta is one blank too";
    EXPECT_EQ(across, straight) << "expected the run's time " << straight << " s across the wrap"
                                << ", got " << across << " s";
}

// In frame quit_frame, after the update and before the drawing is shown, SIGTERM is raised,
// and the frame waits until the request has reached the loop's flag, as a frame still at work
// would.
void run_until_sigterm_in_frame(int quit_frame) {
    harness::run_until_exit([=](int frame) {
        if (frame != quit_frame) {
            return;
        }
        raise(SIGTERM);
        for (int i = 0; i < 5000 && running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

TEST(QuitSignalDeathTest, SigtermInTheMiddleOfAFrameLetsItFinishAndEndsWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_until_sigterm_in_frame(7), testing::ExitedWithCode(0),
                "^7 frames, 7 blanks, last shown: yes\n");
}

} // namespace
