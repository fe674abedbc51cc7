// The extras over a game with a saved best: the ghost of the best run is drawn where the saved
// run was at the clock's time, restarts with the level, is shown and hidden by the note button
// (G), and never changes the game; START chooses a level in the menu; the window's title names
// the level and its best time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extras/extras.h"
#include "game_harness.h"
#include "level/level.h"
#include "player/player.h"
#include "save/save.h"

namespace {

namespace fs = std::filesystem;

const unsigned CROSS = PSP_CTRL_CROSS, START = PSP_CTRL_START, SELECT = PSP_CTRL_SELECT,
               NOTE = PSP_CTRL_NOTE, CIRCLE = PSP_CTRL_CIRCLE;

// Level 1's spawn point, as its file gives it (its first two floats).
Vec2 level1_spawn() {
    std::ifstream file(std::string(ZELTO_DISC_DIR) + "/resources/levels/Level1.level",
                       std::ios::binary);
    float xy[2] = {0.0f, 0.0f};
    file.read((char*)xy, sizeof xy);
    return Vec2{xy[0], xy[1]};
}

// A save whose level 1 has a best of 5 s with a ghost of its own making: up and to the right of
// the spawn, moving right a pixel every four frames, turned left from the second half on.
void write_save(const std::string& stick) {
    const std::string folder = stick + "/PSP/SAVEDATA/ZELTO";
    fs::remove_all(stick);
    fs::create_directories(folder);
    std::ofstream(folder + "/zelto.save")
        << "zelto-save 1\nserial 1\nlevel 1 target -1 best 5 finished 1 run 1\n";
    std::ofstream ghost(folder + "/level01-1.ghost");
    ghost << "zelto-ghost 1\nlevel 1\n";
    const Vec2 spawn = level1_spawn();
    for (int k = 0; k <= 300; ++k) {
        char line[96];
        snprintf(line, sizeof line, "%.9g,%.9g,%.9g,%d%c\n", (double)((float)k / 60.0f),
                 (double)(spawn.x + 60.0f + (float)k * 0.25f), (double)(spawn.y - 40.0f),
                 (int)SPRITE_ID_PLAYER_JUMP, k >= 150 ? 'l' : 'r');
        ghost << line;
    }
}

harness::Game& game_with_a_saved_best() {
    static bool made = false;
    if (!made) {
        // A stick of this process's own: ctest runs each test in a process of its own, side
        // by side.
        const std::string stick =
            std::string(ZELTO_BINARY_DIR) + "/tests/extras/stick-" + std::to_string((long)getpid());
        write_save(stick);
        setenv("ZELTO_MS0", stick.c_str(), 1);
        setenv("ZELTO_EXTRAS", "1", 1);
        setenv("ZELTO_GHOST", "1", 1);
        made = true;
    }
    return harness::game();
}

// A copy of what the display shows now.
std::vector<Color> shown() {
    const Color* buffer = static_cast<const Color*>(host_displayed_buffer());
    return std::vector<Color>(buffer, buffer + (size_t)BUFFER_WIDTH * SCREEN_HEIGHT);
}

struct Moment {
    std::vector<Color> picture;
    Vec2 body;
    float clock;
    int ghost_x, ghost_y; // where the ghost's sprite goes on the screen
    bool has_ghost;
    bool flip_x;
};

// One run of level 1 from its reset, no button held; the moments at the given frames of play.
std::vector<Moment> play(const std::vector<int>& at, unsigned first_tap = 0) {
    harness::Game& g = harness::game();
    const GhostRun* run = &g.clock.save->levels[0].best_run;
    std::vector<Moment> moments;
    for (int frame = 1; frame <= at.back(); ++frame) {
        harness::frame(0, frame == 1 ? first_tap : 0);
        if (std::find(at.begin(), at.end(), frame) == at.end()) {
            continue;
        }
        const float clock = g.state.level->level_clock.current_time;
        const GhostSample* sample = ghost_run_sample_at(run, clock);
        Moment m = {shown(),           g.state.player->entity.position,    clock, 0, 0,
                    sample != nullptr, sample != nullptr && sample->flip_x};
        if (sample != nullptr) {
            const Vec2 screen = game_state_camera_transform(&g.state, &sample->position);
            m.ghost_x = (int)screen.x;
            m.ghost_y = (int)screen.y;
        }
        moments.push_back(m);
    }
    return moments;
}

bool same_color(const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

bool same_picture(const std::vector<Color>& a, const std::vector<Color>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_color);
}

TEST(ExtrasGhost, IsDrawnWhereTheSavedRunWasRestartsWithTheLevelAndTogglesWithG) {
    harness::Game& g = game_with_a_saved_best();
    ASSERT_TRUE(g.clock.extras->on);
    ASSERT_EQ(g.clock.save->levels[0].best_run.n_samples, 301u) << "the saved ghost was read";
    harness::frame();         // the loading frame
    harness::frame(0, CROSS); // level 1
    harness::frame();         // its reset
    ASSERT_EQ(g.state.state_id, GAME_STATE_LEVEL);
    const std::vector<int> at = {1, 30, 120, 200};

    const std::vector<Moment> first = play(at);
    harness::frame(0, SELECT); // a restart, and the ghost with it
    const std::vector<Moment> again = play(at);
    harness::frame(0, NOTE); // hidden
    harness::frame(0, SELECT);
    const std::vector<Moment> hidden = play(at);

    const Sprite* sprite = &all_sprites[SPRITE_ID_PLAYER_JUMP];
    for (size_t i = 0; i < at.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(at[i]) + " of play");
        ASSERT_TRUE(first[i].has_ghost);
        EXPECT_EQ(again[i].clock, first[i].clock) << "the clock restarted";
        EXPECT_TRUE(same_picture(again[i].picture, first[i].picture))
            << "after a restart the ghost is where it was at the same time of the first run";
        // The ghost never touches the game: hidden, the body and the clock are the same.
        EXPECT_EQ(hidden[i].body.x, first[i].body.x);
        EXPECT_EQ(hidden[i].body.y, first[i].body.y);
        EXPECT_EQ(hidden[i].clock, first[i].clock);
        // Shown and hidden, the pictures differ where the ghost's sprite is opaque, in the pose
        // and facing of the saved run, and nowhere else.
        EXPECT_EQ(first[i].flip_x, at[i] >= 150) << "the saved run turned left halfway";
        int differ = 0;
        int wrong = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                const size_t idx = (size_t)y * BUFFER_WIDTH + (size_t)x;
                const bool changed = !same_color(first[i].picture[idx], hidden[i].picture[idx]);
                const int sx = x - first[i].ghost_x;
                const int sy = y - first[i].ghost_y;
                bool opaque = false;
                if (sx >= 0 && sx < sprite->meta.width && sy >= 0 && sy < sprite->meta.height) {
                    const int column = first[i].flip_x ? sprite->meta.width - 1 - sx : sx;
                    opaque = sprite->bitmap[sy * sprite->meta.width + column].alpha != 0;
                }
                differ += changed ? 1 : 0;
                wrong += changed != opaque ? 1 : 0;
            }
        }
        EXPECT_GT(differ, 40) << "the ghost's sprite at (" << first[i].ghost_x << ", "
                              << first[i].ghost_y << ")";
        EXPECT_EQ(wrong, 0) << "pixels that are not the ghost's sprite at (" << first[i].ghost_x
                            << ", " << first[i].ghost_y << ")";
    }
}

TEST(ExtrasGhost, EndsWhereTheSavedRunEnded) {
    harness::Game& g = game_with_a_saved_best();
    harness::frame();
    harness::frame(0, CROSS);
    harness::frame();
    // The best run ended at 5 s: after that there is no ghost to show.
    while (g.state.level->level_clock.current_time <= 5.0f) {
        harness::frame();
    }
    EXPECT_EQ(ghost_run_sample_at(&g.clock.save->levels[0].best_run,
                                  g.state.level->level_clock.current_time),
              nullptr);
}

TEST(ExtrasMenu, StartChoosesTheHighlightedLevelAsCrossDoes) {
    harness::Game& g = game_with_a_saved_best();
    harness::frame();
    ASSERT_EQ(g.state.state_id, GAME_STATE_MENU);
    harness::frame(0, PSP_CTRL_RIGHT);
    harness::frame(0, START);
    EXPECT_EQ(g.state.state_id, GAME_STATE_LEVEL);
    EXPECT_EQ(g.state.level_id, LEVEL_ID_TWO);
    harness::frame();
    harness::frame(0, START); // in a level, start pauses as ever
    EXPECT_TRUE(g.state.paused);
    harness::frame(0, CIRCLE);
    EXPECT_EQ(g.state.state_id, GAME_STATE_MENU);
}

TEST(ExtrasTitle, NamesTheLevelAndItsBestTime) {
    game_with_a_saved_best();
    harness::frame();
    EXPECT_EQ(host_title(), "Zelto");
    harness::frame(0, CROSS);
    EXPECT_EQ(host_title(), "Zelto \xe2\x80\x94 1. First steps \xe2\x80\x94 best 0:05.000");
    harness::frame();
    harness::frame(0, START);
    harness::frame(0, CIRCLE);
    harness::frame(0, PSP_CTRL_RIGHT);
    harness::frame(0, CROSS);
    EXPECT_EQ(host_title(), "Zelto \xe2\x80\x94 2. Glide \xe2\x80\x94 no best yet");
    // A new best while the level is played shows at once, as a finished run's would.
    game_with_a_saved_best().clock.save->levels[LEVEL_ID_TWO].best_time = 7.5f;
    harness::frame();
    EXPECT_EQ(host_title(), "Zelto \xe2\x80\x94 2. Glide \xe2\x80\x94 best 0:07.500");
    harness::frame(0, START);
    harness::frame(0, CIRCLE);
    EXPECT_EQ(host_title(), "Zelto");
}

} // namespace
